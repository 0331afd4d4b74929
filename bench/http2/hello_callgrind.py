#!/usr/bin/env python3
"""Instructions per request of the vorn h2c "hello" server (the script of
http2_bench.py), counted by callgrind: the server warms up under
`h2load -n WARMUP -c 10 -m 10`, then callgrind counts only while
`h2load -n REQUESTS -c 10 -m 10` runs. Repeatable whatever the machine's
load, unlike the CPU figures; the split into frames per read still varies
with the scheduler, so runs differ by 1-2%.

With `clients` and `streams` (default 10 and 10) set to 1, one request is
in flight at a time and each read carries one request: the count then
repeats to about 0.1 K, as no batching depends on the scheduler.

Usage: bench/http2/hello_callgrind.py [path/to/vorn] [requests] [warmup] [out]
       [clients] [streams]
Needs valgrind (callgrind_control, callgrind_annotate) and h2load. The
profile stays in `out` (default: a temporary file) for callgrind_annotate.
"""
import os
import re
import subprocess
import sys
import tempfile

ARGS = sys.argv[1:]
sys.argv[1:] = []  # http2_bench reads its own arguments when imported
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from http2_bench import HELLO  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port  # noqa: E402

VORN = ARGS[0] if len(ARGS) > 0 else 'out/vorn'
REQUESTS = int(ARGS[1]) if len(ARGS) > 1 else 10000
WARMUP = int(ARGS[2]) if len(ARGS) > 2 else 2000
CLIENTS = ARGS[4] if len(ARGS) > 4 else '10'
STREAMS = ARGS[5] if len(ARGS) > 5 else '10'


def h2load(port, count):
    out = subprocess.run(['h2load', '-n', str(count), '-c', CLIENTS, '-m', STREAMS,
                          f'http://127.0.0.1:{port}/hello'],
                         capture_output=True, text=True, timeout=600).stdout
    ok = re.search(r'status codes: (\d+) 2xx', out)
    if not ok or int(ok.group(1)) != count:
        raise SystemExit('h2load failed:\n' + out)


def main():
    out = ARGS[3] if len(ARGS) > 3 else tempfile.mktemp(prefix='vorn-h2-callgrind-')
    port = free_port()
    proc = subprocess.Popen(['valgrind', '--tool=callgrind', '--instr-atstart=no',
                             f'--callgrind-out-file={out}', VORN, '-e', HELLO, str(port)],
                            stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    try:
        if proc.stdout.readline().strip() != b'ready':
            raise SystemExit('the server did not start')
        h2load(port, WARMUP)
        subprocess.run(['callgrind_control', '-i', 'on', str(proc.pid)], check=True,
                       capture_output=True)
        h2load(port, REQUESTS)
        subprocess.run(['callgrind_control', '-i', 'off', str(proc.pid)], check=True,
                       capture_output=True)
    finally:
        proc.stdin.close()
        proc.wait()
    totals = subprocess.run(['callgrind_annotate', out], capture_output=True, text=True).stdout
    match = re.search(r'([\d,]+) \(100.0%\)\s+PROGRAM TOTALS', totals)
    if not match:
        raise SystemExit('no totals in ' + out)
    instructions = int(match.group(1).replace(',', ''))
    print(f'{instructions / REQUESTS / 1000:.1f} K instructions per request '
          f'({REQUESTS} requests after {WARMUP}, -c {CLIENTS} -m {STREAMS}; profile {out})')


if __name__ == '__main__':
    main()
