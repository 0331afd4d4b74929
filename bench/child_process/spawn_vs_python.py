#!/usr/bin/env python3
"""Starts /bin/true 1,000 times one after another: with spawn (each waited
for through its 'exit' event) against Python's subprocess.run doing the
same, in the same run (A B A B ...). Prints the milliseconds per child of
each and the ratio python/vorn of whole-process times (above 1: vorn is
faster), the median of the paired runs.

Usage: bench/child_process/spawn_vs_python.py [path/to/vorn] [runs] [count]
"""
import statistics
import subprocess
import sys
import time

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
COUNT = int(sys.argv[3]) if len(sys.argv) > 3 else 1000

SPAWN = r"""
const { spawn } = require('child_process');
let left = Number(process.argv[1]);
(function next() {
  if (left-- === 0) return;
  spawn('/bin/true', [], { stdio: 'ignore' }).on('exit', (code) => {
    if (code !== 0) process.exit(1);
    next();
  });
})();
"""

PYTHON = r"""
import subprocess, sys
for _ in range(int(sys.argv[1])):
    subprocess.run(['/bin/true'], check=True, stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
"""


def timed(argv):
    start = time.perf_counter()
    subprocess.run(argv, check=True)
    return time.perf_counter() - start


def main():
    vorn = [VORN, '-e', SPAWN, str(COUNT)]
    python = ['/usr/bin/python3', '-c', PYTHON, str(COUNT)]
    timed(vorn)
    timed(python)
    a, b = [], []
    for _ in range(RUNS):
        a.append(timed(vorn))
        b.append(timed(python))
    ratios = [y / x for x, y in zip(a, b)]
    print(f'spawn x{COUNT}  vorn {statistics.median(a) / COUNT * 1e3:6.3f} ms/child   '
          f'python {statistics.median(b) / COUNT * 1e3:6.3f} ms/child   '
          f'ratio {statistics.median(ratios):.2f}')


main()
