#!/usr/bin/env python3
"""WASI programs against the same C programs run natively: write_file.c
(100 MB to a file in a preopen, 64 KiB writes) and clock_calls.c
(1,000,000 clock_gettime calls). Each is built with gcc and with clang for
wasm32-wasi; the wasm build runs under the runtime with the working
directory preopened. Prints the median wall time of each and the ratio
wasm/native (targets: at most 3x for the writes, 20x for the clock calls).
The runtime's time includes its start-up and the module's compilation.

Usage: bench/wasi/wasi_bench.py [path/to/vorn] [runs]
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

VORN = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else 'out/vorn')
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, '..', '..', 'test', 'e2e', 'wasi_programs', 'run_wasi.cjs')


def timed(command, cwd):
    start = time.perf_counter()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    build = tempfile.mkdtemp(prefix='wasi-bench-')
    try:
        for name in ('write_file', 'clock_calls'):
            source = os.path.join(HERE, name + '.c')
            native = os.path.join(build, name)
            wasm = os.path.join(build, name + '.wasm')
            subprocess.run(['gcc', '-O2', '-o', native, source], check=True)
            subprocess.run(['clang', '--target=wasm32-wasi', '-O2', '-o', wasm, source],
                           check=True)
            native_times, wasm_times = [], []
            for _ in range(RUNS):
                native_times.append(timed([native], build))
                wasm_times.append(timed([VORN, RUNNER, wasm], build))
            n = statistics.median(native_times)
            w = statistics.median(wasm_times)
            print(f'{name}: native {n * 1000:.1f} ms, wasm {w * 1000:.1f} ms, '
                  f'ratio {w / n:.2f}x')
    finally:
        shutil.rmtree(build)


if __name__ == '__main__':
    main()
