#!/usr/bin/env python3
"""fetch against curl in the same run, both talking to one nginx:
  sequential  1,000 sequential GETs over keep-alive (vorn: fetch in a loop,
              awaiting each body; curl: one process given the 1,000 URLs,
              which reuses its connection); seconds and ratio vorn/curl.
  download    a large file read through the response body stream and
              dropped (not stored); MB/s and ratio vorn/curl, and the peak
              resident memory of each. Once with fetch, once with http.get.
Ratios are medians of paired runs (A B A B ...).

Usage: bench/fetch/fetch_bench.py [path/to/vorn] [runs] [MiB] [download]
Needs nginx and curl.
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import start_nginx  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 3
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
# A fourth argument 'download' skips the sequential requests.
REQUESTS_WANTED = not (len(sys.argv) > 4 and sys.argv[4] == 'download')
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

HTTP_GET = r"""
require('http').get(process.argv[1], (res) => {
  let n = 0;
  res.on('data', (chunk) => { n += chunk.length; });
  res.on('end', () => { if (n !== Number(process.argv[2])) process.exitCode = 9; });
});
"""


def timed(argv):
    return measured(argv)[0]


def measured(argv):
    """(wall seconds, peak resident MiB) of one whole process."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f'{argv[0]} failed with status {status}')
    return wall, usage.ru_maxrss / 1024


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
    for name, script in [('fetch', DOWNLOAD), ('http.get', HTTP_GET)]:
        a, b = [], []
        for _ in range(RUNS):
            a.append(measured([VORN, '-e', script, url, str(total)]))
            b.append(measured(['curl', '-sS', '-o', '/dev/null', url]))
        rate_a = [total / 1e6 / wall for wall, _ in a]
        rate_b = [total / 1e6 / wall for wall, _ in b]
        ratios = [x / y for x, y in zip(rate_a, rate_b)]
        print(f'download {name:8} vorn {statistics.median(rate_a):7.0f} MB/s  '
              f'curl {statistics.median(rate_b):7.0f} MB/s  ratio (speed) '
              f'{statistics.median(ratios):.2f}  peak RSS vorn '
              f'{statistics.median(r for _, r in a):5.1f} MiB  curl '
              f'{statistics.median(r for _, r in b):5.1f} MiB')


def main():
    with tempfile.TemporaryDirectory() as workdir:
        nginx, port = start_nginx(workdir)
        try:
            if MIB > 0:
                download(workdir, port)
            if REQUESTS_WANTED:
                sequential(workdir, port)
        finally:
            nginx.terminate()
            nginx.wait(timeout=30)


main()
