"""Shared helpers for whole-program tests: where the executable is, and a
runner that never waits forever."""
import os
import subprocess

VORN = os.environ.get('VORN') or os.path.join(
    os.path.dirname(__file__), '..', '..', 'out', 'vorn')


def run(*args, input=None, env=None, cwd=None, timeout=60):
    return subprocess.run([VORN, *args], input=input, env=env, cwd=cwd,
                          capture_output=True, timeout=timeout)
