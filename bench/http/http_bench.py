#!/usr/bin/env python3
"""HTTP/1 against peers in the same run:
  hello     requests per second that wrk (keep-alive, -t2 -c64) gets
            from a vorn "hello" server and from nginx returning the same
            body; ratio vorn/nginx (median of paired runs); also each
            server's CPU microseconds per request and their ratio
            nginx/vorn.
  download  a large file served by nginx, fetched by the vorn client and by
            curl; MB/s and ratio vorn/curl (median of paired runs); also the
            clients' CPU seconds and their ratio curl/vorn.
On a busy machine the wall-clock figures follow the scheduler more than the
programs; the CPU figures much less.

Usage: bench/http/http_bench.py [path/to/vorn] [runs] [MiB] [seconds]
Needs wrk, nginx and curl.
"""
import os
import re
import resource
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port, start_nginx  # noqa: E402
from rates import print_rates  # noqa: E402
from hello_server import HELLO  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
SECONDS = int(sys.argv[4]) if len(sys.argv) > 4 else 5
BODY = 'hello world\n'

FETCH = r"""
const http = require('http');
let n = 0;
http.get(process.argv[1], { agent: false }, (res) => {
  res.on('data', (d) => { n += d.length; });
  res.on('end', () => { if (n !== Number(process.argv[2])) process.exitCode = 9; });
});
"""

def wrk(url):
    out = subprocess.run(['wrk', '-t2', '-c64', f'-d{SECONDS}s', url], check=True,
                         capture_output=True, text=True).stdout
    return float(re.search(r'Requests/sec:\s+([\d.]+)', out).group(1))


def proc_cpu(pid):
    """CPU seconds (user + system) a running process has used."""
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def wrk_cpu(url, pid):
    """(requests per second, server CPU microseconds per request)."""
    before = proc_cpu(pid)
    rate = wrk(url)
    return rate, (proc_cpu(pid) - before) * 1e6 / (rate * SECONDS)


def hello(nginx):
    port = free_port()
    server = subprocess.Popen([VORN, '-e', HELLO, str(port)], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE)
    server.stdout.readline()
    nginx_proc, nginx_port = nginx
    a, b = [], []
    try:
        for _ in range(RUNS):
            a.append(wrk_cpu(f'http://127.0.0.1:{port}/hello', server.pid))
            b.append(wrk_cpu(f'http://127.0.0.1:{nginx_port}/hello', nginx_proc.pid))
    finally:
        server.stdin.close()
        server.wait(timeout=30)
    ratios = [x[0] / y[0] for x, y in zip(a, b)]
    cpu_ratios = [y[1] / x[1] for x, y in zip(a, b)]
    print(f'hello     vorn {statistics.median(r for r, _ in a):9.0f} req/s   '
          f'nginx {statistics.median(r for r, _ in b):9.0f} '
          f'req/s   ratio {statistics.median(ratios):.2f}   '
          f'cpu vorn {statistics.median(c for _, c in a):6.1f} us/req   '
          f'nginx {statistics.median(c for _, c in b):6.1f} us/req   '
          f'ratio nginx/vorn {statistics.median(cpu_ratios):.2f} (target >= 0.5)')


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(argv):
    """(wall seconds, CPU seconds) of one run of argv."""
    cpu = children_cpu()
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start, children_cpu() - cpu


def download(workdir, nginx_port):
    total = MIB * 1024 * 1024
    path = os.path.join(workdir, 'www', 'big.bin')
    with open(path, 'wb') as f:
        f.truncate(total)
    url = f'http://127.0.0.1:{nginx_port}/big.bin'
    a, b = [], []
    for _ in range(RUNS):
        a.append(timed([VORN, '-e', FETCH, url, str(total)]))
        b.append(timed(['curl', '-sS', '-o', '/dev/null', url]))
    print_rates('download', 'curl', total, a, b)


def main():
    with tempfile.TemporaryDirectory() as workdir:
        nginx, port = start_nginx(workdir, BODY)
        try:
            hello((nginx, port))
            download(workdir, port)
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)


main()
