"""What the HTTP/2 end-to-end tests share: the peers found on this machine
(curl, nghttp, nghttpd, h2load, python3-h2), a vorn script server started
on a free port, raw frame exchanges and a bounded frame reader."""
import shutil
import socket
import subprocess
import sys
import time

from vorn_e2e import VORN, run, wait_for_port

CURL = shutil.which('curl')
NGHTTP = shutil.which('nghttp')
NGHTTPD = shutil.which('nghttpd')
H2LOAD = shutil.which('h2load')
try:
    import h2  # noqa: F401
except ImportError:
    # Debian's python3-h2 is pure Python; another interpreter can use it.
    sys.path.append('/usr/lib/python3/dist-packages')
try:
    import h2.config
    import h2.connection
    import h2.events
    import h2.settings
except ImportError:  # pragma: no cover - the package list installs it
    h2 = None

REQUEST = [(':method', 'GET'), (':scheme', 'http'), (':authority', 'x')]


def free_port():
    with socket.socket() as s:
        s.bind(('127.0.0.1', 0))
        return s.getsockname()[1]


def start_script(script, *args):
    """Runs a vorn server script that prints its port first and ends when
    its stdin closes; returns (process, port)."""
    proc = subprocess.Popen([VORN, '-e', script, *args], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline())
    wait_for_port(port, proc)
    return proc, port


def stop_server(proc):
    try:
        proc.stdin.close()
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def curl(*args):
    return subprocess.run([CURL, '-sS', '--max-time', '20', *args],
                          capture_output=True, text=True, timeout=30)


def http2_written():
    return run('-e', "require('http2').createServer()").returncode == 0


def frames(data):
    """(type, flags, stream, payload) of each whole frame in data."""
    out = []
    while len(data) >= 9:
        length = int.from_bytes(data[:3], 'big')
        if len(data) < 9 + length:
            break
        out.append((data[3], data[4], int.from_bytes(data[5:9], 'big') & 0x7fffffff,
                    data[9:9 + length]))
        data = data[9 + length:]
    return out


def exchange(port, data, read_for=1.5, until=None):
    """Sends bytes; returns the frames received until close, or until
    `until(frames)` holds, or, without `until`, after `read_for` seconds of
    silence. What a test waits for is best named with `until`: a loaded
    machine may be silent for long before it answers."""
    with socket.create_connection(('127.0.0.1', port)) as s:
        s.sendall(data)
        deadline = time.monotonic() + 60
        received = b''
        try:
            while until is None or not until(frames(received)):
                left = deadline - time.monotonic()
                if left <= 0:
                    break
                s.settimeout(read_for if until is None else left)
                chunk = s.recv(65536)
                if not chunk:
                    break
                received += chunk
        except (socket.timeout, ConnectionResetError):
            pass
    return frames(received)


class Reader:
    """Frames read from a socket until a condition holds (bounded)."""
    def __init__(self, sock):
        self.sock, self.data, self.frames, self.closed = sock, b'', [], False

    def until(self, done, seconds=20):
        deadline = time.monotonic() + seconds
        while not done():
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f'no progress; last frames {self.frames[-3:]}')
            self.sock.settimeout(left)
            try:
                chunk = self.sock.recv(65536)
            except socket.timeout:
                continue
            except ConnectionResetError:
                chunk = b''
            if not chunk:
                self.closed = True
                return
            self.data += chunk
            self.frames = frames(self.data)

    def reset(self, sid):
        """The RST_STREAM code for sid, or None."""
        for f in self.frames:
            if f[0] == 3 and f[2] == sid:
                return int.from_bytes(f[3], 'big')
        return None

    def ended(self, sid):
        return any(f[0] in (0, 1) and f[2] == sid and f[1] & 1 for f in self.frames)

    def goaway(self):
        return [f for f in self.frames if f[0] == 7]
