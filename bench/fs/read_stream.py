#!/usr/bin/env python3
"""Reads a file of random bytes (1 GiB by default, from the page cache) with
fs.createReadStream in 64 KiB chunks (taken by a 'data' listener, and piped
into a write stream to /dev/null), and with a readSync loop into one 64 KiB
buffer, against cat writing it to /dev/null in the same run; prints MB/s,
the ratio vorn/cat (median of paired runs), the CPU seconds with their ratio
cat/vorn, and vorn's median peak resident memory. Start-up is in every
figure.

Usage: bench/fs/read_stream.py [path/to/vorn] [runs] [MiB]
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'tools'))
from rates import print_rates  # noqa: E402

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 5
MIB = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
TOTAL = MIB * 1024 * 1024

STREAM = r"""
let n = 0;
require('fs').createReadStream(process.argv[1], { highWaterMark: 65536 })
  .on('data', (chunk) => { n += chunk.length; })
  .on('end', () => { if (n !== Number(process.argv[2])) process.exitCode = 9; });
"""

PIPE = r"""
const fs = require('fs');
fs.createReadStream(process.argv[1], { highWaterMark: 65536 })
  .pipe(fs.createWriteStream('/dev/null'))
  .on('finish', function() { if (this.bytesWritten !== Number(process.argv[2])) process.exitCode = 9; });
"""

READ_SYNC = r"""
const fs = require('fs');
const fd = fs.openSync(process.argv[1], 'r');
const buffer = Buffer.allocUnsafe(65536);
let n = 0;
let got;
while ((got = fs.readSync(fd, buffer, 0, 65536)) > 0) n += got;
if (n !== Number(process.argv[2])) process.exitCode = 9;
"""


def measured(argv, peaks=None):
    """(wall seconds, CPU seconds) of one whole process, output to /dev/null;
    its peak resident KiB goes to `peaks`."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f'{argv[0]} failed')
    if peaks is not None:
        peaks.append(usage.ru_maxrss)
    return wall, usage.ru_utime + usage.ru_stime


def main():
    with tempfile.TemporaryDirectory() as workdir:
        path = os.path.join(workdir, 'big.bin')
        with open(path, 'wb') as f:
            for _ in range(MIB):
                f.write(os.urandom(1 << 20))
        cat = ['cat', path]
        for name, script in [('stream', STREAM), ('pipe', PIPE), ('readSync', READ_SYNC)]:
            vorn = [VORN, '-e', script, path, str(TOTAL)]
            measured(vorn)
            measured(cat)
            a, b, peaks = [], [], []
            for _ in range(RUNS):
                a.append(measured(vorn, peaks))
                b.append(measured(cat))
            print_rates(name, 'cat', TOTAL, a, b)
            print(f'{"":9} vorn peak RSS {statistics.median(peaks) / 1024:.1f} MiB')


main()
