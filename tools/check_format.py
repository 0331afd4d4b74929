#!/usr/bin/env python3
"""Checks that the C and C++ sources follow .clang-format.

Older code is brought in line as it is touched, so the tree still holds
lines clang-format would change. tools/format-debt lists them, per file, as
a short hash of each line's text (a file's repeated lines are listed as
often as they occur). A line clang-format would change whose text is not
listed is a finding: a new or edited line that is not formatted. A file
not listed must be formatted throughout.

The check reads only the files as they are, so it runs the same in any
clone, a shallow one included, and needs no history.

  tools/check_format.py           check; exit 0 when clean, 1 with findings
  tools/check_format.py --prune   drop from the list the lines now formatted
  tools/check_format.py --record  list every unformatted line as it stands
                                  (only to start the list: a reviewer sees
                                  each line it adds in tools/format-debt)

Without clang-format the check cannot run: it exits 77 (skipped) on a
developer's machine and 1 under CI (CI=true), where a check that does not
run must not pass. Findings print clang-format's version of the lines; to
apply it to the lines you changed, run `git clang-format main`.
"""
import collections
import concurrent.futures
import difflib
import hashlib
import os
import shutil
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEBT = os.path.join(TOP, 'tools', 'format-debt')
DIRS = ['src', 'deps', 'include', 'app', 'test', 'bench', 'tools']
EXTENSIONS = ('.c', '.cc', '.h')
UNDER_CI = os.environ.get('CI', '').lower() in ('1', 'true', 'yes')


def fail_to_run(message):
    print('format: ' + message)
    if UNDER_CI:
        print('format: under CI a check that cannot run fails')
        sys.exit(1)
    sys.exit(77)


def sources():
    """The tracked sources (every source under DIRS outside a checkout)."""
    try:
        out = subprocess.run(['git', '-C', TOP, 'ls-files', '-z', '--'] + DIRS,
                             capture_output=True, check=True).stdout
        names = [n for n in out.decode().split('\0') if n]
    except (OSError, subprocess.CalledProcessError):
        names = []
        for top in DIRS:
            for root, dirs, files in os.walk(os.path.join(TOP, top)):
                dirs[:] = [d for d in dirs if not d.startswith('.')]
                names += [os.path.relpath(os.path.join(root, f), TOP) for f in files]
    return sorted(n for n in names if n.endswith(EXTENSIONS)
                  and os.path.isfile(os.path.join(TOP, n)))


def fingerprint(line):
    return hashlib.sha1(line.encode('utf-8', 'surrogateescape')).hexdigest()[:8]


def unformatted(name):
    """(line number, text, clang-format's lines) for each line it would change."""
    path = os.path.join(TOP, name)
    with open(path, 'rb') as f:
        data = f.read()
    done = subprocess.run(['clang-format', '--style=file', '--assume-filename=' + path],
                          input=data, capture_output=True, cwd=TOP)
    if done.returncode != 0:
        return name, None, done.stderr.decode(errors='replace')
    before = data.decode('utf-8', 'surrogateescape').split('\n')
    after = done.stdout.decode('utf-8', 'surrogateescape').split('\n')
    found = []
    matcher = difflib.SequenceMatcher(None, before, after, autojunk=False)
    for tag, i1, i2, j1, j2 in matcher.get_opcodes():
        if tag == 'equal':
            continue
        # Lines clang-format only adds belong to the line before them.
        lines = range(i1, i2) if i2 > i1 else range(max(i1 - 1, 0), max(i1, 1))
        for i in lines:
            if i < len(before):
                found.append((i + 1, before[i], after[j1:j2]))
    return name, found, None


def read_debt():
    debt = {}
    if os.path.exists(DEBT):
        with open(DEBT) as f:
            for line in f:
                if line.startswith('#') or not line.strip():
                    continue
                name, *hashes = line.split()
                debt[name] = collections.Counter(hashes)
    return debt


def write_debt(debt):
    with open(DEBT, 'w') as f:
        f.write('# Lines of the C and C++ sources not yet formatted, by file: a hash of\n'
                '# each line\'s text. Written by tools/check_format.py (see there).\n')
        for name in sorted(debt):
            hashes = sorted(debt[name].elements())
            if hashes:
                f.write(name + ' ' + ' '.join(hashes) + '\n')


def main(argv):
    if shutil.which('clang-format') is None:
        fail_to_run('clang-format is missing (tools/debian-packages.txt lists it)')
    mode = argv[1] if len(argv) > 1 else 'check'
    if mode not in ('check', '--prune', '--record'):
        print(__doc__)
        return 2
    debt = read_debt()
    names = sources()
    workers = min(8, os.cpu_count() or 1)
    with concurrent.futures.ThreadPoolExecutor(workers) as pool:
        results = list(pool.map(unformatted, names))
    findings = []
    now = {}
    paid = 0
    for name, found, error in results:
        if found is None:
            findings.append(f'{name}: clang-format failed: {error.strip()}')
            continue
        current = collections.Counter(fingerprint(text) for _, text, _ in found)
        allowed = debt.get(name, collections.Counter())
        paid += sum((allowed - current).values())
        now[name] = current if mode == '--record' else current & allowed
        left = allowed.copy()
        for number, text, wanted in found:
            key = fingerprint(text)
            if left[key] > 0:
                left[key] -= 1
                continue
            findings.append(f'{name}:{number}: not formatted: {text.strip()}\n'
                            + ''.join(f'    clang-format: {w}\n' for w in wanted[:6]))
    if mode != 'check':
        write_debt(now)
        print(f'format: {os.path.relpath(DEBT, TOP)} lists '
              f'{sum(sum(c.values()) for c in now.values())} lines in '
              f'{sum(1 for c in now.values() if c)} files')
        return 0
    for finding in findings:
        print(finding.rstrip('\n'))
    if paid:
        print(f'format: {paid} listed lines are formatted now '
              '(tools/check_format.py --prune drops them from tools/format-debt)')
    if findings:
        print(f'format: {len(findings)} line(s) differ from .clang-format in {len(names)} files '
              '(`git clang-format main` formats the lines you changed)')
        return 1
    print(f'format: {len(names)} files follow .clang-format but for the lines tools/format-debt lists')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
