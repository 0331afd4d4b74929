"""Shared helpers for whole-program tests: where the executable is, and a
runner that never waits forever, and ways to start servers without
assuming that a port stays free."""
import json
import os
import re
import shutil
import socket
import subprocess
import tempfile
import time

VORN = os.environ.get('VORN') or os.path.join(
    os.path.dirname(__file__), '..', '..', 'out', 'vorn')


def run(*args, input=None, env=None, cwd=None, timeout=60):
    return subprocess.run([VORN, *args], input=input, env=env, cwd=cwd,
                          capture_output=True, timeout=timeout)


def clean_env(**extra):
    """This process's environment without the VORN_ variables, plus `extra`."""
    env = {k: v for k, v in os.environ.items() if not k.startswith('VORN_')}
    env.update(extra)
    return env


class ScratchDir:
    """Mixed into a unittest.TestCase: a temporary directory for each test
    (self.tmp), removed after it; path() names a file there and write()
    fills one (text or bytes) and returns its path."""

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, data):
        mode = 'wb' if isinstance(data, bytes) else 'w'
        with open(self.path(name), mode) as f:
            f.write(data)
        return self.path(name)


class Tree:
    """A temporary directory filled with the given files (text, or a dict or
    list written as JSON), removed when the `with` block ends."""

    def __init__(self, files):
        self.path = tempfile.mkdtemp(prefix='vorn-e2e-')
        for name, text in files.items():
            full = os.path.join(self.path, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            if isinstance(text, (dict, list)):
                text = json.dumps(text)
            with open(full, 'w', encoding='utf-8') as f:
                f.write(text)

    def __enter__(self):
        return self.path

    def __exit__(self, *exc):
        shutil.rmtree(self.path)


def start_server(test, *args):
    """Runs vorn with `args`: a server that prints its port as its first
    line. When `test` ends, its stdin closes and it has 30 seconds to end
    before it is killed. Returns (process, port)."""
    proc = subprocess.Popen([VORN, *args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def stop():
        proc.stdin.close()
        try:
            proc.wait(30)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.stdout.close()
        proc.stderr.close()
    test.addCleanup(stop)
    line = proc.stdout.readline()
    if not line:
        raise AssertionError(proc.stderr.read().decode())
    return proc, int(line)


class PermissionProbe:
    """Mixed into a unittest.TestCase: a temporary root (self.root, as its
    real path) holding the class's PROBE script (self.script); probe(*flags)
    runs it with the flags and the root, and returns the JSON records it
    prints, by name."""

    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.root = os.path.realpath(self.tmp.name)
        self.script = os.path.join(self.root, 'probe.js')
        with open(self.script, 'w') as f:
            f.write(self.PROBE)

    def probe(self, *flags):
        proc = run(*flags, self.script, self.root)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return {r['name']: r for r in map(json.loads, proc.stdout.decode().splitlines())}


def accept_port(proc):
    """The port an `openssl s_server -accept 0` (or HOST:0) chose, read from
    its "ACCEPT host:port" line: the server binds the port itself, so no
    other process can take it first."""
    while True:
        line = proc.stdout.readline()
        if not line:
            raise AssertionError('s_server did not start')
        found = re.search(rb'ACCEPT .*:(\d+)\s*$', line)
        if found:
            return int(found.group(1))


def free_port():
    """A loopback TCP port nobody listens on at this moment. Another process
    may take it before a server binds it: start servers that cannot bind
    port 0 themselves with serve_on_free_port."""
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def wait_for_port(port, proc, deadline=60):
    """Waits until something listens on the loopback port; fails at once
    when `proc`, the server meant to, has ended (with what it wrote to a
    piped stderr)."""
    end = time.monotonic() + deadline
    while time.monotonic() < end:
        if proc.poll() is not None:
            said = proc.stderr.read() if proc.stderr is not None else ''
            raise ServerEnded(f'the server ended early (status {proc.returncode}) {said!r}')
        try:
            socket.create_connection(('127.0.0.1', port), timeout=1).close()
            return
        except OSError:
            time.sleep(0.05)
    raise AssertionError('the server never listened')


class ServerEnded(AssertionError):
    pass


def serve_on_free_port(start, attempts=20):
    """For servers that take their port on the command line and cannot
    report one they chose: start(port) launches one and returns its process.
    A port taken between the choice and the server's bind ends that server
    at once; then another port is tried. Returns (process, port)."""
    for attempt in range(attempts):
        port = free_port()
        proc = start(port)
        try:
            wait_for_port(port, proc)
            return proc, port
        except ServerEnded:
            if attempt == attempts - 1:
                raise
