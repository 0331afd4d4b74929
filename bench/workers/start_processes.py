#!/usr/bin/env python3
"""The peer of start_together.js: starts N whole runtime processes at once
(default 100); each reads one line, writes it back and ends.
Usage: start_processes.py VORN [count]
"""
import subprocess
import sys

vorn = sys.argv[1]
count = int(sys.argv[2]) if len(sys.argv) > 2 else 100
source = ("process.stdin.once('data', (d) => {"
          " process.stdout.write(d); process.stdin.pause(); });")
children = [subprocess.Popen([vorn, "-e", source], stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE) for _ in range(count)]
for i, child in enumerate(children):
    child.stdin.write(b"%d\n" % i)
    child.stdin.close()
for i, child in enumerate(children):
    if child.stdout.read() != b"%d\n" % i or child.wait() != 0:
        sys.exit(1)
