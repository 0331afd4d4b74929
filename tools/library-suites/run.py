#!/usr/bin/env python3
"""Run the fetched library suites with a given vorn and count the results.

Usage: run.py VORN CACHE [--timeout SECONDS] [--logs DIR] [SUITE ...]

Each suite's command from packages.txt runs through /bin/sh in
CACHE/src/SUITE, with CACHE/guard (commands that refuse to start another
runtime or a package manager) and CACHE/bin (the test tools' shims) first
on PATH, and
VORN and SUITES_CACHE (the cache folder) set for them, and VORN_OPTIONS loading preload.js into each process. Its whole output goes to DIR/SUITE.log (default
CACHE/logs). The counts are read from the runner's own summary: mocha's
"N passing" / "N failing" / "N pending", TAP's "# pass" / "# fail", or the
pass and fail marks of a runner that prints no totals.
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def read_packages():
    suites = []
    with open(os.path.join(HERE, 'packages.txt')) as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith('#'):
                name, source, _, command = line.split(None, 3)
                suites.append((name, source, command))
    return suites


def count(output):
    """(passed, failed, skipped) from a runner's output, or None."""
    def last(pattern):
        found = re.findall(pattern, output, re.M)
        return int(found[-1]) if found else None

    passing = last(r'^\s*(\d+) passing')
    failing = last(r'^\s*(\d+) failing')
    if passing is not None or failing is not None:
        return passing or 0, failing or 0, last(r'^\s*(\d+) pending') or 0
    passing = last(r'^# pass\s+(\d+)')
    failing = last(r'^# fail\s+(\d+)')
    if passing is not None or failing is not None:
        return passing or 0, failing or 0, last(r'^# skip\s+(\d+)') or 0
    # A TAP runner that runs one file per subtest: its top-level points.
    passing = len(re.findall(r'^ok \d+', output, re.M))
    failing = len(re.findall(r'^not ok \d+', output, re.M))
    if passing or failing:
        return passing, failing, 0
    marks_ok = len(re.findall('\u221a ', output))
    marks_bad = len(re.findall('\u00d7 ', output))
    if marks_ok or marks_bad:
        return marks_ok, marks_bad, 0
    return None


def run_suite(vorn, cache, name, command, timeout, log_path):
    folder = os.path.join(cache, 'src', name)
    if not os.path.isdir(folder):
        return 'not fetched', None
    if command.split()[0] == 'vorn':
        command = '"$VORN"' + command[len('vorn'):]
    env = dict(os.environ)
    env['VORN'] = vorn
    env['SUITES_CACHE'] = cache
    guard = os.path.join(cache, 'guard')
    if not os.path.isdir(guard):
        return 'no guard folder: run fetch.py again', None
    env['PATH'] = os.pathsep.join([guard, os.path.join(cache, 'bin'),
                                   env.get('PATH', '')])
    env.pop('NO_COLOR', None)
    preload = os.path.join(HERE, 'preload.js')
    # The packages' conditional exports name the condition they were built
    # for; without it they resolve to their browser builds.
    env['VORN_OPTIONS'] = ('--require ' + preload + ' --conditions=node ' +
                           env.get('VORN_OPTIONS', '')).strip()
    started = time.monotonic()
    with open(log_path, 'wb') as log:
        log.write(('$ %s\n' % command).encode())
        log.flush()
        process = subprocess.Popen(['/bin/sh', '-c', command], cwd=folder,
                                   env=env, stdout=log,
                                   stderr=subprocess.STDOUT,
                                   stdin=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            status = process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, 9)
            process.wait()
            status = 'timeout'
    seconds = time.monotonic() - started
    with open(log_path, encoding='utf-8', errors='replace') as f:
        output = re.sub(r'\x1b\[[0-9;]*m', '', f.read())
    return status, count(output), seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    parser.add_argument('vorn')
    parser.add_argument('cache')
    parser.add_argument('suites', nargs='*')
    parser.add_argument('--timeout', type=float, default=900)
    parser.add_argument('--logs')
    args = parser.parse_intermixed_args()
    vorn = os.path.abspath(args.vorn)
    cache = os.path.abspath(args.cache)
    logs = os.path.abspath(args.logs or os.path.join(cache, 'logs'))
    os.makedirs(logs, exist_ok=True)
    rows = []
    for name, _, command in read_packages():
        if args.suites and name not in args.suites:
            continue
        result = run_suite(vorn, cache, name, command, args.timeout,
                           os.path.join(logs, name + '.log'))
        if result[1] is None and len(result) == 2:
            rows.append((name, result[0], None, 0))
        else:
            rows.append((name, result[0], result[1], result[2]))
        row = rows[-1]
        counts = row[2]
        print('%-14s %-12s %s' % (
            name, 'exit %s' % row[1] if row[1] != 'not fetched' else row[1],
            'passed %d, failed %d, skipped %d (%.0f s)' % (counts + (row[3],))
            if counts else 'no counts: see ' + os.path.join(logs, name + '.log')),
            flush=True)
    passed = sum(r[2][0] for r in rows if r[2])
    failed = sum(r[2][1] for r in rows if r[2])
    broken = [r[0] for r in rows if not r[2] or r[1] not in (0,)]
    print()
    print('suites: %d, with failures or no counts: %s' % (
        len(rows), ' '.join(broken) or 'none'))
    print('%d passed, %d failed' % (passed, failed))
    return 1 if broken else 0


if __name__ == '__main__':
    sys.exit(main())
