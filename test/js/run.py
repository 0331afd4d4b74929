#!/usr/bin/env python3
"""Runs one script test on the built executable and checks what it did.

A test file states what it expects in comment lines at its top:
  // exit: 3                  expected exit status (default 0)
  // args: --foo bar          extra arguments before the script
  // stderr: some text        standard error must contain this text (repeatable)
A sibling file with the extension .out holds the exact expected standard
output; without it, standard output is not checked.
"""
import os
import re
import shlex
import subprocess
import sys

DIRECTIVE = re.compile(r'^//\s*(exit|args|stderr):\s?(.*)$')


def read_directives(path):
    expect = {'exit': 0, 'args': [], 'stderr': []}
    with open(path, encoding='utf-8') as f:
        for line in f:
            m = DIRECTIVE.match(line.strip())
            if not m:
                if line.strip() and not line.startswith(('//', '#!', "'use strict'")):
                    break
                continue
            key, value = m.groups()
            if key == 'exit':
                expect['exit'] = int(value)
            elif key == 'args':
                expect['args'] = shlex.split(value)
            else:
                expect['stderr'].append(value)
    return expect


def main():
    # The test runs in its own folder, so a relative path to the executable
    # (out/vorn) is taken from where run.py was started; a bare name is
    # looked up on PATH as usual.
    vorn = sys.argv[1]
    if os.sep in vorn:
        vorn = os.path.abspath(vorn)
    script = os.path.abspath(sys.argv[2])
    expect = read_directives(script)
    proc = subprocess.run([vorn, *expect['args'], script], cwd=os.path.dirname(script),
                          capture_output=True, timeout=300, stdin=subprocess.DEVNULL)
    out = proc.stdout.decode('utf-8', 'replace')
    err = proc.stderr.decode('utf-8', 'replace')
    failures = []
    if proc.returncode != expect['exit']:
        failures.append(f'exit status {proc.returncode}, expected {expect["exit"]}')
    for text in expect['stderr']:
        if text not in err:
            failures.append(f'standard error lacks {text!r}')
    expected_out = os.path.splitext(script)[0] + '.out'
    if os.path.exists(expected_out):
        with open(expected_out, encoding='utf-8') as f:
            want = f.read()
        if out != want:
            failures.append(f'standard output differs:\n--- expected\n{want}--- got\n{out}')
    if failures:
        print('\n'.join(failures))
        print(f'--- stdout\n{out}--- stderr\n{err}')
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
