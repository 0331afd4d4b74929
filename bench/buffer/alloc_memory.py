#!/usr/bin/env python3
"""Peak memory and page faults of allocation loops (Buffer.allocUnsafeSlow,
allocUnsafe, Buffer.from and plain ArrayBuffer), each one whole process under
/usr/bin/time -v. Faults and peak memory do not move with machine load.

Usage: bench/buffer/alloc_memory.py [path/to/vorn] [iterations]
"""
import os
import re
import subprocess
import sys

VORN = sys.argv[1] if len(sys.argv) > 1 else 'out/vorn'
COUNT = sys.argv[2] if len(sys.argv) > 2 else '200000'
SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'paired.js')


def field(report, name):
    match = re.search(rf'{re.escape(name)}: (\d+)', report)
    return int(match.group(1)) if match else -1


def main():
    print(f"{'loop':<18} {'peak MiB':>9} {'faults':>9} {'sys ms':>7}  script")
    for loop in ('ArrayBuffer', 'allocUnsafeSlow', 'allocUnsafe', 'from'):
        result = subprocess.run(
            ['/usr/bin/time', '-v', VORN, SCRIPT, '--loop', loop, COUNT],
            capture_output=True, text=True, check=True)
        report = result.stderr
        system = re.search(r'System time \(seconds\): ([\d.]+)', report)
        print(f"{loop:<18} {field(report, 'Maximum resident set size (kbytes)') / 1024:9.0f} "
              f"{field(report, 'Minor (reclaiming a frame) page faults'):9d} "
              f"{float(system.group(1)) * 1000 if system else -1:7.0f}  "
              f"{result.stdout.strip()}")


if __name__ == '__main__':
    main()
