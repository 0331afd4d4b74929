#!/usr/bin/env python3
"""Start-up of a TypeScript main module: a generated 1.5 MB .ts program (A)
against the same program as JavaScript (B, the .ts stripped by esbuild),
whole processes in turn (A B E A B E ...), with esbuild's own strip of the
same file (E) as the reference for what stripping costs.

Prints each one's median wall time, the median of the run-by-run ratios
A/B (the goal is at most 1.5) and (A - B) / E: how the runtime's extra
start-up for TypeScript compares with a native stripper's whole run.
Pairing keeps the ratios meaningful when a shared machine's speed drifts.

Usage: bench/typescript/start.py [path/to/vorn] [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 10
ESBUILD = ['esbuild', '--loader=ts', '--log-level=error',
           '--tsconfig-raw={"compilerOptions":{"useDefineForClassFields":true}}']


def timed(argv, stdin=None):
    with open(stdin or os.devnull, 'rb') as source:
        start = time.perf_counter()
        subprocess.run(argv, stdin=source, stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


def main():
    if shutil.which('esbuild') is None:
        sys.exit('esbuild is not installed')
    with tempfile.TemporaryDirectory() as tmp:
        ts = os.path.join(tmp, 'program.ts')
        js = os.path.join(tmp, 'program.js')
        subprocess.run([sys.executable, os.path.join(HERE, 'make_declarations.py'),
                        ts, '1500000'], check=True)
        with open(ts, 'rb') as source, open(js, 'wb') as out:
            subprocess.run(ESBUILD, stdin=source, stdout=out, check=True)
        outputs = [subprocess.run([VORN, path], check=True, capture_output=True).stdout
                   for path in (ts, js)]
        if outputs[0] != outputs[1]:
            sys.exit(f'outputs disagree: {outputs[0]!r} vs {outputs[1]!r}')
        print(f'{os.path.getsize(ts)} bytes of TypeScript (A) against '
              f'{os.path.getsize(js)} bytes of JavaScript (B); E = esbuild stripping A')
        a, b, e = [], [], []
        for run in range(RUNS + 1):
            row = (timed([VORN, ts]), timed([VORN, js]), timed(ESBUILD, ts))
            if run == 0:
                continue  # warm-up: file cache, page cache of the executable
            a.append(row[0])
            b.append(row[1])
            e.append(row[2])
    for name, values in (('A vorn program.ts', a), ('B vorn program.js', b),
                         ('E esbuild strip', e)):
        print(f'{name:<20} median {statistics.median(values) * 1000:8.1f} ms '
              f'(min {min(values) * 1000:.1f}, max {max(values) * 1000:.1f})')
    ratios = [x / y for x, y in zip(a, b)]
    extra = [(x - y) / z for x, y, z in zip(a, b, e)]
    print(f'A/B       median of pairs {statistics.median(ratios):.2f} '
          f'(min {min(ratios):.2f}, max {max(ratios):.2f})')
    print(f'(A-B)/E   median of rows  {statistics.median(extra):.2f}')


main()
