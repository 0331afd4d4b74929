#!/usr/bin/env python3
"""HTTP/1 against peers in the same run:
  hello     requests per second that wrk (keep-alive, 8 connections) gets
            from a vorn "hello" server and from nginx returning the same
            body; ratio vorn/nginx (median of paired runs).
  download  a large file served by nginx, fetched by the vorn client and by
            curl; MB/s and ratio vorn/curl (median of paired runs).

Usage: bench/http/http_bench.py [path/to/vorn] [runs] [MiB] [seconds]
Needs wrk, nginx (nginx-light) and curl.
"""
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port, start_nginx  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
SECONDS = int(sys.argv[4]) if len(sys.argv) > 4 else 5
BODY = 'hello world\n'

HELLO = r"""
const http = require('http');
const body = 'hello world\n';
const server = http.createServer((req, res) => {
  res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': body.length });
  res.end(body);
});
server.listen(Number(process.argv[1]), '127.0.0.1', () => console.log('ready'));
process.stdin.on('data', () => {});
process.stdin.on('end', () => { server.close(); server.closeAllConnections(); });
"""

FETCH = r"""
const http = require('http');
let n = 0;
http.get(process.argv[1], { agent: false }, (res) => {
  res.on('data', (d) => { n += d.length; });
  res.on('end', () => { if (n !== Number(process.argv[2])) process.exitCode = 9; });
});
"""

def wrk(url):
    out = subprocess.run(['wrk', '-t2', '-c8', f'-d{SECONDS}s', url], check=True,
                         capture_output=True, text=True).stdout
    return float(re.search(r'Requests/sec:\s+([\d.]+)', out).group(1))


def hello(nginx_port):
    port = free_port()
    server = subprocess.Popen([VORN, '-e', HELLO, str(port)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    server.stdout.readline()
    a, b = [], []
    try:
        for _ in range(RUNS):
            a.append(wrk(f'http://127.0.0.1:{port}/hello'))
            b.append(wrk(f'http://127.0.0.1:{nginx_port}/hello'))
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    ratios = [x / y for x, y in zip(a, b)]
    print(f'hello     vorn {statistics.median(a):9.0f} req/s   nginx {statistics.median(b):9.0f} '
          f'req/s   ratio {statistics.median(ratios):.2f}')


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def download(workdir, nginx_port):
    total = MIB * 1024 * 1024
    path = os.path.join(workdir, 'www', 'big.bin')
    with open(path, 'wb') as f:
        f.truncate(total)
    url = f'http://127.0.0.1:{nginx_port}/big.bin'
    a, b = [], []
    for _ in range(RUNS):
        a.append(total / 1e6 / timed([VORN, '-e', FETCH, url, str(total)]))
        b.append(total / 1e6 / timed(['curl', '-sS', '-o', '/dev/null', url]))
    ratios = [x / y for x, y in zip(a, b)]
    print(f'download  vorn {statistics.median(a):9.0f} MB/s    curl  {statistics.median(b):9.0f} '
          f'MB/s    ratio {statistics.median(ratios):.2f}')


def main():
    with tempfile.TemporaryDirectory() as workdir:
        nginx, port = start_nginx(workdir, BODY)
        try:
            hello(port)
            download(workdir, port)
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)


main()
