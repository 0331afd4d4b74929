"""What the debugger tests share: the program under the debugger (its
banner read off standard error) and the front ends that speak to it: a
blocking one of the standard library's own (Socket, Session) and asyncio
ones over Debian's python3-websockets (Client, RoutingClient and its
WorkerSession)."""
import asyncio
import base64
import json
import os
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

from vorn_e2e import VORN

try:
    import websockets
except ImportError:  # Debian's package, when another interpreter runs us.
    sys.path.append('/usr/lib/python3/dist-packages')
    import websockets

BANNER = re.compile(
    rb'Debugger listening on ws://([^/\s]+):(\d+)/([0-9a-f-]{36})\n')

# Keeps the loop alive until stdin closes.
IDLE = ("process.stdin.on('data', () => {}); process.stdin.on('end', () => "
        "process.exit(0)); console.log('ready');")


def banner_url(match):
    """The debugger's address from a BANNER match."""
    return 'ws://%s:%s/%s' % tuple(group.decode() for group in match.groups())


def read_banner(test, proc):
    """Reads the program's standard error a line at a time up to the
    debugger's banner; returns the debugger's address."""
    stderr = b''
    while not BANNER.search(stderr):
        line = proc.stderr.readline()
        test.assertTrue(line, stderr)
        stderr += line
    return banner_url(BANNER.search(stderr))


class InspectedProcess:
    """A vorn process with its standard error read on a thread, so that a
    test may wait for a line while the program runs on. With a banner,
    host, port, target and url say where the debugger listens."""

    def __init__(self, argv, stdin=subprocess.PIPE, cwd=None, wait_banner=True):
        self.proc = subprocess.Popen([VORN, *argv], cwd=cwd, stdin=stdin,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.stderr = b''
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read_stderr, daemon=True)
        self.reader.start()
        if wait_banner:
            self.wait_banner()

    def wait_banner(self):
        try:
            match = self.wait_stderr(BANNER)
        except AssertionError:
            self.proc.kill()
            self.proc.wait()
            raise
        self.host = match.group(1).decode()
        self.port = int(match.group(2))
        self.target = match.group(3).decode()
        self.url = banner_url(match)

    def _read_stderr(self):
        while True:
            chunk = self.proc.stderr.read1(4096)
            if not chunk:
                return
            with self.lock:
                self.stderr += chunk

    def wait_stderr(self, pattern, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            with self.lock:
                match = pattern.search(self.stderr)
            if match:
                return match
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.02)
        raise AssertionError('no %r on stderr: %r' % (pattern.pattern,
                                                      self.stderr))

    def command(self, line):
        self.proc.stdin.write(line.encode() + b'\n')
        self.proc.stdin.flush()

    def close(self):
        """Closes stdin and waits for the program to end; kills it after
        ten seconds."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.reader.join(timeout=5)
        self.proc.stdout.close()
        self.proc.stderr.close()


class Inspected(InspectedProcess):
    """A script (and the `files` beside it) in a temporary directory, run
    with the options and its debugger listening."""

    def __init__(self, *options, script=IDLE, script_name='app.js', files=None,
                 wait_banner=True):
        self.dir = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.dir.name, script_name)
        for name, text in {script_name: script, **(files or {})}.items():
            with open(os.path.join(self.dir.name, name), 'w') as f:
                f.write(text)
        super().__init__([*options, self.path], wait_banner=wait_banner)

    @property
    def ws_url(self):
        return 'ws://127.0.0.1:%d/%s' % (self.port, self.target)

    def get(self, path):
        out = subprocess.run(
            ['curl', '-s', '-i', '--http1.1', '--max-time', '10',
             'http://127.0.0.1:%d%s' % (self.port, path)],
            capture_output=True, timeout=20)
        head, _, body = out.stdout.partition(b'\r\n\r\n')
        return head.decode(), body

    def close(self):
        super().close()
        self.dir.cleanup()


class WithProgramFile:
    """Mixed into a unittest.TestCase: the class's PROGRAM written to
    prog.js (self.path) in a temporary directory (self.dir) for each test,
    removed after tearDown."""

    def setUp(self):
        super().setUp()
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.path = os.path.join(self.dir.name, 'prog.js')
        with open(self.path, 'w') as f:
            f.write(self.PROGRAM)


class Socket:
    """One WebSocket connection, text frames only."""

    def __init__(self, url):
        m = re.match(r'ws://([^:/]+):(\d+)(/.*)', url)
        self.sock = socket.create_connection((m.group(1), int(m.group(2))), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f'GET {m.group(3)} HTTP/1.1\r\nHost: {m.group(1)}:{m.group(2)}\r\n'
                           f'Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n'
                           'Sec-WebSocket-Version: 13\r\n\r\n').encode())
        head = b''
        while b'\r\n\r\n' not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise RuntimeError('handshake refused')
            head += chunk
        if b' 101 ' not in head.split(b'\r\n')[0]:
            raise RuntimeError(head.decode(errors='replace'))
        self.buffer = b''

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + len(data).to_bytes(2, 'big')
        else:
            header += bytes([0x80 | 127]) + len(data).to_bytes(8, 'big')
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))

    def _need(self, n, deadline):
        while len(self.buffer) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError('no frame')
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            chunk = self.sock.recv(65536)
            if not chunk:
                raise ConnectionError('closed')
            self.buffer += chunk

    def receive(self, timeout=10):
        deadline = time.monotonic() + timeout
        message = b''
        while True:
            self._need(2, deadline)
            fin, opcode, length = self.buffer[0] & 0x80, self.buffer[0] & 0x0F, self.buffer[1] & 0x7F
            at = 2
            if length == 126:
                self._need(4, deadline)
                length, at = int.from_bytes(self.buffer[2:4], 'big'), 4
            elif length == 127:
                self._need(10, deadline)
                length, at = int.from_bytes(self.buffer[2:10], 'big'), 10
            self._need(at + length, deadline)
            payload, self.buffer = self.buffer[at:at + length], self.buffer[at + length:]
            if opcode == 8:
                raise ConnectionError('closed by the server')
            if opcode in (0, 1):
                message += payload
                if fin:
                    return message.decode()

    def close(self):
        self.sock.close()


class Session:
    """A blocking front end: answers are returned, events kept until a
    wait_for takes them."""

    def __init__(self, url):
        self.ws = Socket(url)
        self.next_id = 1
        self.events = []

    def call(self, method, **params):
        call_id = self.next_id
        self.next_id += 1
        self.ws.send(json.dumps({'id': call_id, 'method': method, 'params': params}))
        while True:
            message = json.loads(self.ws.receive())
            if message.get('id') == call_id:
                return message
            self.events.append(message)

    def wait_for(self, method, timeout=10, where=lambda params: True):
        deadline = time.monotonic() + timeout
        while True:
            for n, event in enumerate(self.events):
                if event.get('method') == method and where(event.get('params', {})):
                    del self.events[n]
                    return event['params']
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError(method)
            self.events.append(json.loads(self.ws.receive(left)))


def start(path, *options):
    """Runs `path` with the options; returns the process and the debugger's
    address from its banner."""
    proc = subprocess.Popen([VORN, *options, path], stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    deadline = time.monotonic() + 20
    line = b''
    while time.monotonic() < deadline:
        line = proc.stderr.readline()
        m = re.search(rb'(ws://\S+)', line)
        if m:
            return proc, m.group(1).decode()
        if not line and proc.poll() is not None:
            break
    proc.kill()
    raise RuntimeError('no debugger address: ' + line.decode(errors='replace'))


def end(proc, session, timeout=20):
    """Closes the session and waits for the program to end; kills it after
    `timeout` seconds (at once with 0)."""
    session.ws.close()
    try:
        proc.wait(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    proc.stdout.close()
    proc.stderr.close()


class Client:
    """An asyncio front end with keyword parameters: answers are returned,
    whatever arrives before them is kept in `events`."""

    def __init__(self, ws, timeout=20):
        self.ws = ws
        self.timeout = timeout
        self.next_id = 1
        self.events = []

    async def call(self, method, **params):
        call_id = self.next_id
        self.next_id += 1
        await self.ws.send(json.dumps({'id': call_id, 'method': method, 'params': params}))
        while True:
            message = json.loads(await asyncio.wait_for(self.ws.recv(), self.timeout))
            if message.get('id') == call_id:
                return message
            self.events.append(message)

    async def ok(self, method, **params):
        answer = await self.call(method, **params)
        if 'error' in answer:
            raise AssertionError('%s: %r' % (method, answer['error']))
        return answer['result']

    async def event(self, method, request_id=None):
        while True:
            for i, message in enumerate(self.events):
                if message.get('method') == method and (
                        request_id is None or message['params']['requestId'] == request_id):
                    return self.events.pop(i)
            self.events.append(json.loads(await asyncio.wait_for(self.ws.recv(),
                                                                 self.timeout)))


class RoutingClient:
    """An asyncio front end that keeps every message and waits for the one it
    needs, whatever arrives in between."""

    def __init__(self, ws):
        self.ws = ws
        self.seen = []
        self.next_id = 1

    async def send(self, method, params=None, session=None):
        message = {'id': self.next_id, 'method': method}
        self.next_id += 1
        if params is not None:
            message['params'] = params
        if session is not None:
            message['sessionId'] = session
        await self.ws.send(json.dumps(message))
        return message['id']

    async def wait(self, predicate, timeout=20):
        for message in self.seen:
            if predicate(message):
                self.seen.remove(message)
                return message
        deadline = time.time() + timeout
        while True:
            left = deadline - time.time()
            if left <= 0:
                raise AssertionError('no such message; seen %s' % [
                    json.dumps(m)[:200] for m in self.seen[-20:]])
            message = json.loads(await asyncio.wait_for(self.ws.recv(), left))
            if predicate(message):
                return message
            self.seen.append(message)

    async def call(self, method, params=None, session=None):
        call_id = await self.send(method, params, session)
        return await self.wait(lambda m: m.get('id') == call_id)

    async def event(self, method):
        return await self.wait(lambda m: m.get('method') == method)


class WorkerSession:
    """Messages into one worker through VornWorker.sendMessageToWorker,
    answers read out of receivedMessageFromWorker."""

    def __init__(self, client, session_id):
        self.client = client
        self.session_id = session_id
        self.next_id = 1

    def _inner(self, message, predicate):
        if message.get('method') != 'VornWorker.receivedMessageFromWorker':
            return False
        if message['params']['sessionId'] != self.session_id:
            return False
        return predicate(json.loads(message['params']['message']))

    async def wait(self, predicate):
        message = await self.client.wait(
            lambda m: self._inner(m, predicate))
        return json.loads(message['params']['message'])

    async def send(self, method, params=None):
        inner = {'id': self.next_id, 'method': method}
        self.next_id += 1
        if params is not None:
            inner['params'] = params
        answer = await self.client.call('VornWorker.sendMessageToWorker', {
            'sessionId': self.session_id, 'message': json.dumps(inner)})
        assert answer == {'id': answer['id'], 'result': {}}, answer
        return inner['id']

    async def call(self, method, params=None):
        call_id = await self.send(method, params)
        return await self.wait(lambda m: m.get('id') == call_id)


def start_browser(test, chromium, profile, *options):
    """A headless browser whose own debugging port is one it picks; returns
    the process and the port once the browser has written it down."""
    proc = subprocess.Popen(
        [chromium, '--headless', '--no-sandbox', '--remote-debugging-port=0',
         '--user-data-dir=' + profile, *options, 'about:blank'],
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        start_new_session=True)
    # The browser writes its port (and then its path) once it listens.
    port_file = os.path.join(profile, 'DevToolsActivePort')
    deadline = time.monotonic() + 180
    while True:
        try:
            with open(port_file) as f:
                lines = f.read().split('\n')
            if len(lines) >= 2 and lines[0].isdigit():
                return proc, int(lines[0])
        except FileNotFoundError:
            pass
        test.assertIsNone(proc.poll(), 'chromium ended')
        test.assertLess(time.monotonic(), deadline, 'chromium did not listen')
        time.sleep(0.05)


def stop_browser(proc):
    """The browser's helper processes outlive a kill of its first process
    and go on writing into the profile: ends the whole group, and waits
    until none of it is left, so that the profile's folder may go."""
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    proc.wait()
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        try:
            os.killpg(proc.pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.05)
