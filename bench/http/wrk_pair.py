#!/usr/bin/env python3
"""Two vorn builds' hello servers side by side (the http_bench.py hello
server), wrk -t2 -c64 against each in turn: requests per second and
server CPU microseconds per request, each run's pair and the medians of
the ratios B/A. For a before/after check of busy keep-alive connections.

Usage: bench/http/wrk_pair.py VORN_A VORN_B [runs] [seconds]
Needs wrk.
"""
import os
import re
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from nginx_peer import free_port  # noqa: E402
from hello_server import HELLO  # noqa: E402


def proc_cpu(pid):
    with open(f'/proc/{pid}/stat') as f:
        fields = f.read().rsplit(')', 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf('SC_CLK_TCK')


def main():
    a, b = sys.argv[1], sys.argv[2]
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 5
    servers = []
    for vorn in (a, b):
        port = free_port()
        proc = subprocess.Popen([vorn, '-e', HELLO, str(port)], stdin=subprocess.PIPE,
                                stdout=subprocess.PIPE)
        proc.stdout.readline()
        servers.append((proc, port))
    results = ([], [])
    try:
        for _ in range(runs):
            for i, (proc, port) in enumerate(servers):
                before = proc_cpu(proc.pid)
                out = subprocess.run(['wrk', '-t2', '-c64', f'-d{seconds}s',
                                      f'http://127.0.0.1:{port}/'],
                                     check=True, capture_output=True, text=True).stdout
                rate = float(re.search(r'Requests/sec:\s+([\d.]+)', out).group(1))
                cpu = (proc_cpu(proc.pid) - before) * 1e6 / (rate * seconds)
                results[i].append((rate, cpu))
    finally:
        for proc, _ in servers:
            proc.stdin.close()
            proc.wait(timeout=30)
    for (ra, ca), (rb, cb) in zip(*results):
        print(f'A {ra:8.0f} req/s {ca:6.1f} us/req   B {rb:8.0f} req/s {cb:6.1f} us/req')
    print(f'median B/A: rate {statistics.median(y[0] / x[0] for x, y in zip(*results)):.3f}'
          f'  cpu per request {statistics.median(y[1] / x[1] for x, y in zip(*results)):.3f}')


if __name__ == '__main__':
    main()
