"""HTTP/2 peers that leave at every point of a connection, some without
acknowledging our SETTINGS, and what the other side keeps of them: a vorn
server (h2c and TLS) facing raw python3-h2 clients, and a vorn client
facing a raw server that never acknowledges. Memory is read after a full
collection once a batch of connections has closed, then again after a
second batch as large: a side that kept something of each connection
would have grown by as much again."""
import json
import queue
import select
import socket
import ssl
import struct
import subprocess
import threading
import unittest

from http2_peer_tools import Reader, frames, h2, http2_written
from tls_fixtures import Pki, WithPki
from vorn_e2e import VORN

PREFACE = b'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n'
SETTINGS_FRAME = b'\x00\x00\x00\x04\x00\x00\x00\x00\x00'
BATCH = 150
# Far below the 28 KB or more a kept session costs, far above the noise of
# a collected heap.
PER_CONNECTION_BOUND = 4096

# Prints its port, then for each line "N" on stdin waits until N sessions
# have closed and prints the memory in use after a full collection.
SERVER = r"""
const http2 = require('http2');
const fs = require('fs');
const [cert, key] = process.argv.slice(1);
const onStream = (stream, headers) => {
  stream.on('error', () => {});
  if (headers[':path'] === '/upload') {
    // Answers at once and keeps reading a body that never ends.
    stream.respond({ ':status': 200 });
    stream.resume();
    return;
  }
  stream.respond({ ':status': 200 });
  // More than a stream's first window: the rest waits for the client.
  stream.end(headers[':path'] === '/big' ? Buffer.alloc(256 << 10) : 'ok');
};
const server = cert ?
  http2.createSecureServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) }) :
  http2.createServer();
let closed = 0;
let waiting = null;
const report = () => {
  if (waiting === null || closed < waiting) return;
  waiting = null;
  setImmediate(() => {
    gc(); gc();
    const m = process.memoryUsage();
    console.log(JSON.stringify({ closed, used: m.heapUsed + m.external }));
  });
};
// Idle timers run on every session and stream, and each session has a
// PING out that no departing client answers; all must go with them.
server.setTimeout(120000);
server.on('session', (session) => {
  session.on('error', () => {});
  session.setTimeout(120000);
  session.ping(() => {});
  session.on('close', () => { closed++; report(); });
});
server.on('stream', onStream);
server.on('sessionError', () => {});
server.on('tlsClientError', () => {});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
require('readline').createInterface({ input: process.stdin })
  .on('line', (line) => { waiting = Number(line); report(); })
  .on('close', () => server.close());
"""


def read_line(proc, what, seconds=120):
    """The next line the process prints; fails, rather than hangs, when
    none comes (a session that never closes keeps the server silent)."""
    ready, _, _ = select.select([proc.stdout], [], [], seconds)
    line = proc.stdout.readline() if ready else ''
    if not line:
        raise AssertionError(f'no answer from the {what}' +
                             ('' if ready else f' in {seconds} s (a session left open?)'))
    return line


def server_settings(reader):
    return any(f[0] == 4 and not f[1] & 1 for f in reader.frames)


def stream_frames(reader, sid=1, kind=1):
    return [f for f in reader.frames if f[0] == kind and f[2] == sid]


def request(conn, path, method='GET', end=True):
    conn.send_headers(1, [(':method', method), (':scheme', 'http'), (':authority', 'x'),
                          (':path', path)], end_stream=end)


def leave(sock, how):
    """Runs one connection to its end the way `how` names. The server's
    frames are read raw and never fed to the h2 state machine, which would
    acknowledge its SETTINGS, except where acknowledging is the point."""
    reader = Reader(sock)
    conn = h2.connection.H2Connection(h2.config.H2Configuration(client_side=True))
    conn.initiate_connection()
    if how == 'nothing sent':
        conn.clear_outbound_data_buffer()
        reader.until(lambda: server_settings(reader))
    elif how == 'half a preface':
        conn.clear_outbound_data_buffer()
        reader.until(lambda: server_settings(reader))
        sock.sendall(PREFACE[:10])
    elif how == 'preface only':
        conn.clear_outbound_data_buffer()
        sock.sendall(PREFACE)
        reader.until(lambda: server_settings(reader))
    elif how in ('settings, no ack', 'settings acknowledged'):
        sock.sendall(conn.data_to_send())
        reader.until(lambda: server_settings(reader))
        if how == 'settings acknowledged':
            conn.receive_data(reader.data)
            sock.sendall(conn.data_to_send())
    elif how in ('after a request', 'after goaway'):
        # 'after a request' leaves without a GOAWAY.
        request(conn, '/')
        sock.sendall(conn.data_to_send())
        reader.until(lambda: reader.ended(1))
        if how == 'after goaway':
            conn.close_connection()
            sock.sendall(conn.data_to_send())
    elif how == 'mid-response':
        request(conn, '/big')
        sock.sendall(conn.data_to_send())
        reader.until(lambda: stream_frames(reader, 1, kind=0))
    elif how in ('mid-body', 'socket reset', 'stream reset'):
        request(conn, '/upload', method='POST', end=False)
        sock.sendall(conn.data_to_send())
        reader.until(lambda: stream_frames(reader, 1))
        if how == 'mid-body':
            conn.send_data(1, b'x' * 1000)
            sock.sendall(conn.data_to_send())
        elif how == 'stream reset':
            conn.reset_stream(1)
            sock.sendall(conn.data_to_send())
        else:
            # An abortive close: the server reads a reset, not an end.
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack('ii', 1, 0))
    else:
        raise ValueError(how)
    sock.close()


class Server:
    def __init__(self, pki=None):
        args = [pki.good['cert'], pki.good['key']] if pki else []
        self.proc = subprocess.Popen([VORN, '--expose-gc', '-e', SERVER, *args],
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True)
        self.port = int(self.proc.stdout.readline())
        self.sessions = 0
        self.tls = None
        if pki:
            self.tls = ssl.create_default_context(cafile=pki.ca['cert'])
            self.tls.set_alpn_protocols(['h2'])

    def connect(self):
        sock = socket.create_connection(('127.0.0.1', self.port), timeout=20)
        self.sessions += 1
        if self.tls is None:
            return sock
        return self.tls.wrap_socket(sock, server_hostname='localhost')

    def memory(self):
        """Memory in use once every session so far has closed."""
        self.proc.stdin.write(f'{self.sessions}\n')
        self.proc.stdin.flush()
        return json.loads(read_line(self.proc, 'server'))['used']

    def stop(self):
        self.proc.stdin.close()
        try:
            self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.proc.stdout.close()
        self.proc.stderr.close()


def growth_per_connection(connect_and_leave, memory):
    """Bytes kept per connection over a second batch as large as the first."""
    for _ in range(20):
        connect_and_leave()
    memory()
    for _ in range(BATCH):
        connect_and_leave()
    after_one = memory()
    for _ in range(BATCH):
        connect_and_leave()
    after_two = memory()
    return (after_two - after_one) / BATCH


DEPARTURES = ['nothing sent', 'half a preface', 'preface only', 'settings, no ack', 'settings acknowledged', 'after a request',
              'mid-body', 'mid-response', 'after goaway', 'socket reset', 'stream reset']


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class ServerForgetsClientsThatLeft(unittest.TestCase):
    def check(self, pki, departures):
        for how in departures:
            with self.subTest(how=how, tls=bool(pki)):
                server = Server(pki)
                try:
                    kept = growth_per_connection(lambda: leave(server.connect(), how),
                                                 server.memory)
                finally:
                    server.stop()
                self.assertLess(kept, PER_CONNECTION_BOUND,
                                f'{kept:.0f} bytes kept per connection')

    def test_cleartext(self):
        self.check(None, DEPARTURES)

    def test_tls(self):
        pki = Pki()
        try:
            self.check(pki, ['preface only', 'settings, no ack', 'after a request', 'mid-body',
                             'mid-response', 'socket reset'])
        finally:
            pki.cleanup()

    def test_every_tls_session_closes(self):
        # A client that hangs up with the server's PING unread resets the
        # connection; a server write that then failed at once used to leave
        # the TLS layer waiting for its completion, and the session, no
        # longer reading, never learnt that its peer had gone. One
        # connection in a few hundred meets the reset at that moment.
        pki = Pki()
        server = Server(pki)
        try:
            for _ in range(1000):
                leave(server.connect(), 'settings, no ack')
            server.memory()
        finally:
            server.stop()
            pki.cleanup()


# Connects once per line "request" or "connect" on stdin, waits for the
# session to close, and prints the memory in use after a full collection
# on each line "mem".
CLIENT = r"""
const http2 = require('http2');
const fs = require('fs');
const [port, ca] = process.argv.slice(1);
const authority = ca ? `https://localhost:${port}` : `http://127.0.0.1:${port}`;
const options = ca ? { ca: fs.readFileSync(ca) } : {};
const lines = require('readline').createInterface({ input: process.stdin });
lines.on('line', (line) => {
  if (line === 'mem') {
    gc(); gc();
    const m = process.memoryUsage();
    console.log(JSON.stringify({ used: m.heapUsed + m.external }));
    return;
  }
  const session = http2.connect(authority, options);
  session.on('error', () => {});
  if (line === 'request') {
    const req = session.request({ ':path': '/' });
    req.on('error', () => {});
    req.resume();
  }
  session.on('close', () => setImmediate(() => console.log('{}')));
});
"""


class SilentServer:
    """Sends its SETTINGS (unless `speaks` is false), never acknowledges
    the client's, and hangs up once it has read the frame type it is
    given for the connection (the client's SETTINGS, or its request)."""
    def __init__(self, speaks=True, pki=None):
        self.speaks = speaks
        self.tls = None
        if pki:
            self.tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
            self.tls.load_cert_chain(pki.good['cert'], pki.good['key'])
            self.tls.set_alpn_protocols(['h2'])
        self.listener = socket.create_server(('127.0.0.1', 0))
        self.port = self.listener.getsockname()[1]
        self.wanted = queue.Queue()
        self.errors = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            wanted = self.wanted.get()
            try:
                if self.tls:
                    sock.settimeout(20)
                    sock = self.tls.wrap_socket(sock, server_side=True)
                with sock:
                    sock.settimeout(20)
                    if self.speaks:
                        sock.sendall(SETTINGS_FRAME)
                    data = b''
                    while True:
                        seen = frames(data[len(PREFACE):]) if len(data) >= len(PREFACE) else []
                        if any(f[0] == wanted for f in seen):
                            break
                        chunk = sock.recv(65536)
                        if not chunk:
                            break
                        data += chunk
            except OSError as e:
                self.errors.append(e)

    def close(self):
        self.listener.close()


@unittest.skipUnless(http2_written(), 'http2 missing')
class ClientForgetsServersThatLeft(WithPki, unittest.TestCase):
    def test_server_never_acknowledges(self):
        for how, frame_type, speaks, tls in [('connect', 4, True, False), ('request', 1, True, False),
                                             ('connect', 4, False, False), ('request', 1, True, True)]:
            with self.subTest(how=how, server_sends_settings=speaks, tls=tls):
                server = SilentServer(speaks, self.pki if tls else None)
                ca = [self.pki.ca['cert']] if tls else []
                client = subprocess.Popen([VORN, '--expose-gc', '-e', CLIENT, str(server.port), *ca],
                                          stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True)

                def ask(line):
                    client.stdin.write(line + '\n')
                    client.stdin.flush()
                    return json.loads(read_line(client, 'client'))

                def connect_and_leave():
                    server.wanted.put(frame_type)
                    ask(how)

                try:
                    kept = growth_per_connection(connect_and_leave, lambda: ask('mem')['used'])
                finally:
                    client.stdin.close()
                    client.wait(timeout=20)
                    client.stdout.close()
                    client.stderr.close()
                    server.close()
                self.assertEqual(server.errors, [])
                self.assertLess(kept, PER_CONNECTION_BOUND,
                                f'{kept:.0f} bytes kept per connection')


if __name__ == '__main__':
    unittest.main()
