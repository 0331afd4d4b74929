#!/usr/bin/env python3
"""Times two commands as whole processes, in turn (A B A B ...), and prints
each one's wall and CPU seconds (min, median, max) and the median of the
run-by-run ratios A/B. Pairing keeps the ratio meaningful when a shared
machine's speed drifts during the run.

Usage: paired.py [--runs N] [--warmup N] [--stdout-pipe] --a 'CMD A' --b 'CMD B'
--stdout-pipe gives each command a pipe for its standard output, read to its
end by this script, in place of /dev/null.
"""
import argparse
import os
import shlex
import statistics
import subprocess
import time


def run_once(argv, pipe=False):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE if pipe else subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    if pipe:
        while process.stdout.read1(1 << 16):
            pass
        process.stdout.close()
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit(f"{shlex.join(argv)} failed with status {status}")
    return wall, usage.ru_utime + usage.ru_stime


def spread(values):
    return (f"{min(values) * 1000:8.1f} {statistics.median(values) * 1000:8.1f} "
            f"{max(values) * 1000:8.1f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--warmup", type=int, default=3)
    parser.add_argument("--a", required=True)
    parser.add_argument("--b", required=True)
    parser.add_argument("--stdout-pipe", action="store_true")
    args = parser.parse_args()
    a, b = shlex.split(args.a), shlex.split(args.b)
    for _ in range(args.warmup):
        run_once(a, args.stdout_pipe)
        run_once(b, args.stdout_pipe)
    results = {"A": ([], []), "B": ([], [])}
    for _ in range(args.runs):
        for name, argv in (("A", a), ("B", b)):
            wall, cpu = run_once(argv, args.stdout_pipe)
            results[name][0].append(wall)
            results[name][1].append(cpu)
    print(f"A = {args.a}\nB = {args.b}\n{args.runs} runs each, in turn")
    print(f"{'':12} {'min ms':>8} {'median':>8} {'max ms':>8}")
    for name in ("A", "B"):
        print(f"{name} wall      {spread(results[name][0])}")
        print(f"{name} cpu       {spread(results[name][1])}")
    for index, label in ((0, "wall"), (1, "cpu")):
        ratios = [x / y for x, y in zip(results["A"][index], results["B"][index])]
        print(f"A/B {label:6} median of pairs {statistics.median(ratios):.3f} "
              f"(min {min(ratios):.3f}, max {max(ratios):.3f})")


if __name__ == "__main__":
    main()
