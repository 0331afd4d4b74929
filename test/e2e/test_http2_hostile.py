"""HTTP/2 peers that give up half way, against a vorn server and a vorn
client: python3-h2 clients that reset or drop a stream while a file or a
server-sent-events answer is being written, curl giving up on a timer, a
python3-h2 server that cuts a response short at each point of a table,
raw frames that break the protocol at the connection or at one stream,
and h2load connecting many times to show that closed sessions go away."""
import json
import os
import queue
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from http2_peer_tools import (CURL, H2LOAD, REQUEST, Reader, curl, h2, http2_written,
                              start_script, stop_server)
from vorn_e2e import VORN, run

# The server prints its two ports (plain stream API, compat API), then one
# JSON line per event the test waits for.
SERVER = r"""
const http2 = require('http2');
const fs = require('fs');
const [file] = process.argv.slice(1);
const log = (o) => console.log(JSON.stringify(o));
const server = http2.createServer();
server.on('stream', (stream, headers) => {
  const path = headers[':path'];
  stream.on('aborted', () => log({ path, event: 'aborted' }));
  stream.on('close', () => log({ path, event: 'close', rstCode: stream.rstCode }));
  if (path === '/file') {
    stream.respondWithFile(file);
  } else if (path === '/fd') {
    const fd = fs.openSync(file, 'r');
    stream.on('close', () => fs.closeSync(fd));
    stream.respondWithFD(fd);
  } else if (path === '/pipe') {
    stream.respond({ ':status': 200 });
    fs.createReadStream(file).pipe(stream);
  } else if (path === '/read') {
    // Reads the whole request, then answers without ending.
    stream.resume();
    stream.on('end', () => {
      stream.respond({ ':status': 200 });
      stream.write('partial answer');
      log({ path, event: 'answering' });
    });
  } else if (path === '/mem') {
    gc(); gc();
    stream.respond({ ':status': 200 });
    stream.end(JSON.stringify(process.memoryUsage()));
  } else {
    stream.respond({ ':status': 200 });
    stream.end('ok');
  }
});
server.on('sessionError', () => {});
const compat = http2.createServer((req, res) => {
  // Server-sent events: a write on a timer, until the client goes.
  const path = req.url;
  req.on('aborted', () => log({ path, event: 'req aborted' }));
  if (path === '/upload') {
    (async () => {
      let n = 0;
      for await (const c of req) n += c.length;
      return n;
    })().then((n) => log({ path, event: 'body', result: n }),
               (e) => log({ path, event: 'body', result: e.code }));
    return;
  }
  if (path === '/upload-events') {
    // No 'error' listener: only 'end' or its absence tells.
    let n = 0;
    let ended = false;
    req.on('data', (c) => { n += c.length; });
    req.on('end', () => { ended = true; });
    req.on('close', () => setTimeout(() => log({ path, event: 'body', result: ended ? n : 'cut' }), 20));
    return;
  }
  res.on('close', () => {
    log({ path, event: 'res close' });
    setTimeout(() => log({ path, event: 'write after close', result: res.write('late\n') }), 20);
  });
  res.writeHead(200, { 'content-type': 'text/event-stream' });
  const timer = setInterval(() => {
    res.write('data: tick\n\n');
    if (res.writableEnded || !res.stream || res.stream.destroyed) clearInterval(timer);
  }, 10);
  res.on('close', () => setTimeout(() => clearInterval(timer), 100));
});
server.listen(0, '127.0.0.1', () => compat.listen(0, '127.0.0.1', () =>
  console.log(`${server.address().port} ${compat.address().port}`)));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""


class Server:
    """The vorn server of SERVER, with its event lines read in a thread."""
    def __init__(self, file):
        self.proc = subprocess.Popen(
            [VORN, '--expose-gc', '-e', SERVER, file], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
            text=True)
        self.port, self.compat_port = map(int, self.proc.stdout.readline().split())
        self.events = queue.Queue()
        self.seen = []  # events read while waiting for another
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.proc.stdout:
            self.events.put(json.loads(line))

    def wait_for(self, path, event, seconds=20):
        for e in self.seen:
            if e['path'] == path and e['event'] == event:
                self.seen.remove(e)
                return e
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f'no {event!r} for {path}')
            try:
                e = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if e['path'] == path and e['event'] == event:
                return e
            self.seen.append(e)

    def drain(self):
        self.seen = []
        while not self.events.empty():
            self.events.get_nowait()

    def alive(self):
        out = curl('--http2-prior-knowledge', f'http://127.0.0.1:{self.port}/ok')
        return self.proc.poll() is None and out.stdout == 'ok'

    def stop(self):
        stop_server(self.proc)
        return self.proc.stderr.read()


def h2_client(port):
    sock = socket.create_connection(('127.0.0.1', port))
    sock.settimeout(20)
    conn = h2.connection.H2Connection(config=h2.config.H2Configuration(
        client_side=True, header_encoding='utf-8'))
    conn.initiate_connection()
    sock.sendall(conn.data_to_send())
    return sock, conn


def until(sock, conn, done, seconds=20):
    """Feeds received frames to conn until done(event) holds."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        data = sock.recv(65536)
        if not data:
            raise AssertionError('the server closed the connection')
        for event in conn.receive_data(data):
            if done(event):
                return event
        out = conn.data_to_send()
        if out:
            sock.sendall(out)
    raise AssertionError('no progress')


def give_up(sock, conn, how):
    """Ends stream 1 the way a client that gives up does."""
    if how == 'drop':
        sock.close()
        return
    conn.reset_stream(1, error_code=how)
    sock.sendall(conn.data_to_send())


@unittest.skipUnless(h2 and CURL and http2_written(), 'python3-h2, curl or http2 missing')
class ServerSurvivesClientsThatGiveUp(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.file = os.path.join(cls.tmp.name, 'big.bin')
        with open(cls.file, 'wb') as f:
            f.write(b'f' * (1 << 20))  # far more than one flow-control window
        cls.server = Server(cls.file)

    @classmethod
    def tearDownClass(cls):
        cls.stderr = cls.server.stop()
        cls.tmp.cleanup()

    def test_file_and_pipe_answers_reset_or_dropped_while_waiting_for_window(self):
        # INTERNAL_ERROR, PROTOCOL_ERROR, CANCEL and a dropped connection.
        for path in ('/file', '/fd', '/pipe'):
            for how in (2, 1, 8, 'drop'):
                with self.subTest(path=path, how=how):
                    self.server.drain()
                    sock, conn = h2_client(self.server.port)
                    conn.send_headers(1, REQUEST + [(':path', path)], end_stream=True)
                    sock.sendall(conn.data_to_send())
                    until(sock, conn, lambda e: isinstance(e, h2.events.DataReceived))
                    give_up(sock, conn, how)
                    self.server.wait_for(path, 'close')
                    if how != 'drop':
                        sock.close()
                    self.assertTrue(self.server.alive(), self.server.proc.stderr)

    def test_interrupted_answer_is_aborted_after_the_request_was_read(self):
        for how in (8, 'drop'):
            with self.subTest(how=how):
                self.server.drain()
                sock, conn = h2_client(self.server.port)
                conn.send_headers(1, REQUEST + [(':path', '/read')], end_stream=True)
                sock.sendall(conn.data_to_send())
                until(sock, conn, lambda e: isinstance(e, h2.events.DataReceived))
                give_up(sock, conn, how)
                self.server.wait_for('/read', 'aborted')
                self.server.wait_for('/read', 'close')
                if how != 'drop':
                    sock.close()

    def test_compat_request_body_cut_short_is_not_whole(self):
        for path in ('/upload', '/upload-events'):
            for how in (8, 'drop'):
                with self.subTest(path=path, how=how):
                    self.server.drain()
                    sock, conn = h2_client(self.server.compat_port)
                    conn.send_headers(1, [(':method', 'POST')] + REQUEST[1:] + [(':path', path)])
                    conn.send_data(1, b'part of a body')
                    sock.sendall(conn.data_to_send())
                    give_up(sock, conn, how)
                    body = self.server.wait_for(path, 'body')
                    self.assertIsInstance(body['result'], str)
                    self.server.wait_for(path, 'req aborted')
                    if how != 'drop':
                        sock.close()

    def test_compat_event_stream_outlives_its_client(self):
        url = f'http://127.0.0.1:{self.server.compat_port}'
        ways = [
            ('curl', lambda: curl('--http2-prior-knowledge', '--max-time', '1',
                                  f'{url}/curl')),
            ('cancel', None),
            ('drop', None),
        ]
        for name, action in ways:
            with self.subTest(name=name):
                self.server.drain()
                path = f'/{name}'
                if action is not None:
                    action()
                else:
                    sock, conn = h2_client(self.server.compat_port)
                    conn.send_headers(1, REQUEST + [(':path', path)], end_stream=True)
                    sock.sendall(conn.data_to_send())
                    until(sock, conn, lambda e: isinstance(e, h2.events.DataReceived))
                    give_up(sock, conn, 8 if name == 'cancel' else 'drop')
                self.server.wait_for(path, 'req aborted')
                self.server.wait_for(path, 'res close')
                late = self.server.wait_for(path, 'write after close')
                self.assertIs(late['result'], False)
                if action is None and name != 'drop':
                    sock.close()
        self.assertTrue(self.server.alive())


class CuttingServer:
    """A python3-h2 server that answers each connection's first request by
    cutting it short the way its path says:
      /rst-cancel   200, content-length 1000, 100 bytes, RST_STREAM CANCEL
      /rst-nocode   the same with RST_STREAM NO_ERROR
      /close-body   200, content-length 1000, 100 bytes, connection closed
      /close-head   connection closed before any HEADERS
      /goaway-body  200, content-length 1000, 100 bytes, GOAWAY INTERNAL_ERROR
      /short-end    200, content-length 1000, 100 bytes and END_STREAM
      /whole        200, content-length 1000, 1000 bytes (the control)"""
    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.errors = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        self.listener.settimeout(60)
        try:
            while True:
                sock, _ = self.listener.accept()
                with sock:
                    sock.settimeout(20)
                    self.answer(sock)
        except socket.timeout:
            pass
        except Exception as e:  # reported by the test
            self.errors.append(repr(e))

    def answer(self, sock):
        conn = h2.connection.H2Connection(config=h2.config.H2Configuration(
            client_side=False, header_encoding='utf-8', validate_outbound_headers=False))
        conn.initiate_connection()
        sock.sendall(conn.data_to_send())
        while True:
            data = sock.recv(65536)
            if not data:
                return
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    self.cut(sock, conn, event.stream_id, dict(event.headers)[':path'])
                    return
            out = conn.data_to_send()
            if out:
                sock.sendall(out)

    def cut(self, sock, conn, sid, path):
        sock.sendall(conn.data_to_send())
        if path == '/close-head':
            return
        conn.send_headers(sid, [(':status', '200'), ('content-length', '1000')])
        whole = path == '/whole'
        conn.send_data(sid, b'b' * (1000 if whole else 100),
                       end_stream=whole or path == '/short-end')
        if path == '/rst-cancel':
            conn.reset_stream(sid, error_code=8)
        elif path == '/rst-nocode':
            conn.reset_stream(sid, error_code=0)
        elif path == '/goaway-body':
            conn.close_connection(error_code=2, last_stream_id=sid)
        sock.sendall(conn.data_to_send())
        if path not in ('/close-body',):
            # Let the client read what was sent before the socket goes.
            try:
                while sock.recv(65536):
                    pass
            except OSError:
                pass


# Reads each cut answer three ways; prints, per path and way, the bytes read
# and the error's code ('none' when the body read as complete).
CLIENT = r"""
const http2 = require('http2');
const { pipeline, Writable } = require('stream');
const { finished } = require('stream/promises');
const [port, ...paths] = process.argv.slice(1);
const ways = {
  async iterate(req) {
    let n = 0;
    for await (const c of req) n += c.length;
    return n;
  },
  pipeline(req) {
    let n = 0;
    return new Promise((resolve, reject) => pipeline(req, new Writable({
      write(c, e, cb) { n += c.length; cb(); },
    }), (err) => (err ? reject(err) : resolve(n))));
  },
  async finished(req) {
    let n = 0;
    req.on('data', (c) => { n += c.length; });
    await finished(req);
    return n;
  },
};
(async () => {
  const out = {};
  for (const path of paths) {
    for (const [name, read] of Object.entries(ways)) {
      const session = http2.connect(`http://127.0.0.1:${port}`);
      session.on('error', () => {});
      const req = session.request({ ':path': path });
      try {
        const n = await read(req);
        out[`${path} ${name}`] = ['none', n];
      } catch (e) {
        out[`${path} ${name}`] = [e.code, null];
      }
      session.destroy();
    }
  }
  console.log(JSON.stringify(out));
})();
"""


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class ClientSeesAnswersCutShort(unittest.TestCase):
    def test_cut_points(self):
        server = CuttingServer()
        expected = {
            '/rst-cancel': 'ERR_HTTP2_STREAM_ERROR', '/rst-nocode': 'ERR_HTTP2_STREAM_ERROR',
            '/close-body': 'ECONNRESET', '/close-head': 'ECONNRESET',
            '/goaway-body': 'ERR_HTTP2_SESSION_ERROR',
            '/short-end': 'ERR_HTTP2_STREAM_ERROR',  # nghttp2 resets it: PROTOCOL_ERROR
        }
        paths = ['/whole', *expected]
        out = run('-e', CLIENT, str(server.port), *paths, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        got = json.loads(out.stdout)
        self.assertEqual(server.errors, [])
        for way in ('iterate', 'pipeline', 'finished'):
            self.assertEqual(got[f'/whole {way}'], ['none', 1000])
            for path in paths[1:]:
                with self.subTest(path=path, way=way):
                    code, n = got[f'{path} {way}']
                    self.assertNotEqual(code, 'none', f'{path} read {n} bytes as complete')
                    self.assertEqual(code, expected[path])


def frame(kind, flags, sid, payload=b''):
    return (len(payload).to_bytes(3, 'big') + bytes([kind, flags]) + sid.to_bytes(4, 'big') +
            payload)


def window_update(sid, increment):
    return frame(8, 0, sid, increment.to_bytes(4, 'big'))


@unittest.skipUnless(h2 and CURL and http2_written(), 'python3-h2, curl or http2 missing')
class ProtocolErrorsGetTheirOwnCodes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = Server('/dev/null')

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()

    def open_stream_1(self, ended):
        sock, conn = h2_client(self.server.port)
        # /read answers once the request ends and never ends its answer.
        conn.send_headers(1, REQUEST + [(':path', '/read')], end_stream=ended)
        sock.sendall(conn.data_to_send())
        if ended:
            until(sock, conn, lambda e: isinstance(e, h2.events.DataReceived))
        return sock, conn

    def test_connection_errors(self):
        import hpack
        even = hpack.Encoder().encode(REQUEST + [(':path', '/')])
        cases = [
            ('window overflow', window_update(0, 0x7fffffff), 3),
            ('zero increment', window_update(0, 0), 1),
            ('even stream id', frame(1, 5, 2, even), 1),
            # The library takes this stream error for one of the connection,
            # which the protocol allows.
            ('zero increment on a stream', frame(1, 4, 1, even) + window_update(1, 0), 1),
            ('data after END_STREAM', frame(1, 5, 1, even) + frame(0, 0, 1, b'late'), 5),
            ('unsolicited PING ACK', frame(6, 1, 0, b'12345678'), 1),
            ('empty DATA flood', frame(1, 4, 1, even) + frame(0, 0, 1) * 1002, 11),
            ('not a preface', None, 1),
        ]
        for name, data, code in cases:
            with self.subTest(name):
                if data is None:
                    sock = socket.create_connection(('127.0.0.1', self.server.port))
                    data = b'GET / HTTP/1.1\r\nHost: x\r\n\r\n' + b'\0' * 64
                else:
                    sock, conn = h2_client(self.server.port)
                with sock:
                    sock.sendall(data)
                    reader = Reader(sock)
                    reader.until(lambda: reader.goaway())
                    self.assertEqual(int.from_bytes(reader.goaway()[0][3][4:8], 'big'), code)
        self.assertTrue(self.server.alive())

    def test_stream_errors_stay_on_their_stream(self):
        cases = [
            ('window overflow', False, window_update(1, 0x7fffffff), 3),
        ]
        for name, ended, data, code in cases:
            with self.subTest(name):
                sock, conn = self.open_stream_1(ended)
                with sock:
                    sock.sendall(data)
                    conn.send_headers(3, REQUEST + [(':path', '/ok')], end_stream=True)
                    sock.sendall(conn.data_to_send())
                    reader = Reader(sock)
                    reader.until(lambda: reader.reset(1) is not None and reader.ended(3))
                    self.assertEqual(reader.reset(1), code)
                    self.assertEqual(reader.goaway(), [])


@unittest.skipUnless(H2LOAD and CURL and http2_written(), 'h2load, curl or http2 missing')
class ClosedSessionsAreFreed(unittest.TestCase):
    def test_memory_after_many_connections(self):
        server = Server('/dev/null')
        try:
            url = f'http://127.0.0.1:{server.port}/ok'

            def load(connections):
                out = subprocess.run([H2LOAD, '-n', str(connections), '-c', str(connections),
                                      url], capture_output=True, text=True, timeout=120)
                self.assertIn(f'{connections} succeeded', out.stdout, out.stdout)

            def memory():
                out = curl('--http2-prior-knowledge', f'http://127.0.0.1:{server.port}/mem')
                m = json.loads(out.stdout)
                return m['heapUsed'] + m['external']

            for _ in range(3):
                load(100)
            before = memory()
            for _ in range(15):
                load(100)
            grown = memory() - before
            # 1,500 sessions kept would hold far more than this.
            self.assertLess(grown, 8 << 20, f'{grown} bytes kept')
        finally:
            server.stop()
