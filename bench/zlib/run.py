#!/usr/bin/env python3
"""Compression throughput against the command-line tools, in one run.

Generates a text file (100 MB by default) in a temporary directory, checks
that vorn's output decompresses with the tools, then times gzip -6 and
zstd -3 against vorn's gzip level 6 and zstd level 3 streams with
paired.py and prints MB/s for both and the ratio tool/vorn time.

Usage: run.py VORN [--mb N] [--runs N]
"""
import argparse
import os
import random
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PAIRED = os.path.join(HERE, '..', 'tools', 'paired.py')


def make_text(path, megabytes):
    words = ['alpha', 'beta', 'gamma', 'delta', 'request', 'response', 'vorn',
             'stream', 'buffer', 'value', 'error', 'count', 'index', 'table']
    rng = random.Random(17)
    target = megabytes * 1000 * 1000
    with open(path, 'w') as f:
        written = 0
        while written < target:
            line = ' '.join(rng.choice(words) for _ in range(rng.randint(4, 14)))
            line = f'{written:10d} {line} {rng.randint(0, 99999)}\n'
            f.write(line)
            written += len(line)


def check(vorn, script, path, fmt, level, decode):
    packed = subprocess.run([vorn, script, fmt, level, path], check=True,
                            capture_output=True).stdout
    plain = subprocess.run(decode, input=packed, check=True, capture_output=True).stdout
    with open(path, 'rb') as f:
        if plain != f.read():
            sys.exit(f'{fmt}: vorn output does not decompress to the input')


def median_wall(output, name):
    m = re.search(rf'^{name}\s+wall\s+\S+\s+(\S+)', output, re.M)
    return float(m.group(1)) / 1000 if m else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('vorn')
    parser.add_argument('--mb', type=int, default=100)
    parser.add_argument('--runs', type=int, default=3)
    args = parser.parse_args()
    script = os.path.join(HERE, 'compress.js')
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'input.txt')
        make_text(path, args.mb)
        size_mb = os.path.getsize(path) / 1e6
        cases = [('gzip', '6', ['gzip', '-6', '-c', path], ['gzip', '-dc']),
                 ('zstd', '3', ['zstd', '-3', '-q', '-c', path], ['zstd', '-dc', '-q'])]
        for fmt, level, tool, decode in cases:
            check(args.vorn, script, path, fmt, level, decode)
            result = subprocess.run(
                [sys.executable, PAIRED, '--runs', str(args.runs), '--warmup', '1',
                 '--a', ' '.join([args.vorn, script, fmt, level, path]),
                 '--b', ' '.join(tool)],
                check=True, capture_output=True, text=True).stdout
            print(result, end='')
            vorn_s, tool_s = median_wall(result, 'A'), median_wall(result, 'B')
            if vorn_s and tool_s:
                print(f'{fmt} -{level}: vorn {size_mb / vorn_s:.1f} MB/s, '
                      f'{tool[0]} {size_mb / tool_s:.1f} MB/s, ratio {tool_s / vorn_s:.2f}')


if __name__ == '__main__':
    main()
