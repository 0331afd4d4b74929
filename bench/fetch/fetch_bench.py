#!/usr/bin/env python3
"""fetch against curl in the same run, both talking to one nginx:
  sequential  1,000 sequential GETs over keep-alive (vorn: fetch in a loop,
              awaiting each body; curl: one process given the 1,000 URLs,
              which reuses its connection); seconds and ratio vorn/curl.
  download    a large file read through the response body stream and
              dropped (not stored); MB/s and ratio vorn/curl.
Ratios are medians of paired runs (A B A B ...).

Usage: bench/fetch/fetch_bench.py [path/to/vorn] [runs] [MiB]
Needs nginx (nginx-light) and curl.
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
REQUESTS = 1000

SEQUENTIAL = r"""
const url = process.argv[1];
(async () => {
  for (let i = 0; i < 1000; i++) {
    const text = await (await fetch(url)).text();
    if (text !== 'hello world\n') process.exit(9);
  }
})();
"""

DOWNLOAD = r"""
(async () => {
  const response = await fetch(process.argv[1]);
  let n = 0;
  for await (const chunk of response.body) n += chunk.byteLength;
  if (n !== Number(process.argv[2])) process.exitCode = 9;
})();
"""

NGINX_CONF = """
daemon off;
master_process off;
worker_processes 1;
pid {dir}/nginx.pid;
error_log {dir}/error.log;
events {{ worker_connections 256; }}
http {{
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path {dir}/body;
  proxy_temp_path {dir}/proxy;
  fastcgi_temp_path {dir}/fastcgi;
  uwsgi_temp_path {dir}/uwsgi;
  scgi_temp_path {dir}/scgi;
  sendfile off;
  server {{
    listen 127.0.0.1:{port};
    root {dir}/www;
    location = /hello {{ default_type text/plain; return 200 "hello world\\n"; }}
  }}
}}
"""


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_port(port):
    for _ in range(500):
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.01)
    raise SystemExit('server did not start')


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def sequential(workdir, port):
    url = f'http://127.0.0.1:{port}/hello'
    config = os.path.join(workdir, 'urls.curl')
    with open(config, 'w') as f:
        for _ in range(REQUESTS):
            f.write(f'url = "{url}"\noutput = "/dev/null"\n')
    a, b = [], []
    for _ in range(RUNS):
        a.append(timed([VORN, '-e', SEQUENTIAL, url]))
        b.append(timed(['curl', '-sS', '-K', config]))
    ratios = [x / y for x, y in zip(a, b)]
    print(f'sequential  vorn {statistics.median(a):7.3f} s     curl {statistics.median(b):7.3f} s'
          f'     ratio (time) {statistics.median(ratios):.2f}')


def download(workdir, port):
    total = MIB * 1024 * 1024
    with open(os.path.join(workdir, 'www', 'big.bin'), 'wb') as f:
        f.truncate(total)
    url = f'http://127.0.0.1:{port}/big.bin'
    a, b = [], []
    for _ in range(RUNS):
        a.append(total / 1e6 / timed([VORN, '-e', DOWNLOAD, url, str(total)]))
        b.append(total / 1e6 / timed(['curl', '-sS', '-o', '/dev/null', url]))
    ratios = [x / y for x, y in zip(a, b)]
    print(f'download    vorn {statistics.median(a):7.0f} MB/s  curl {statistics.median(b):7.0f} MB/s'
          f'  ratio (speed) {statistics.median(ratios):.2f}')


def main():
    with tempfile.TemporaryDirectory() as workdir:
        port = free_port()
        os.makedirs(os.path.join(workdir, 'www'))
        conf = os.path.join(workdir, 'nginx.conf')
        with open(conf, 'w') as f:
            f.write(NGINX_CONF.format(dir=workdir, port=port))
        nginx = subprocess.Popen(['nginx', '-p', workdir, '-c', conf],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_port(port)
            sequential(workdir, port)
            download(workdir, port)
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)


main()
