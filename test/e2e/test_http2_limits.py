"""HTTP/2 server limits and options seen from peers written elsewhere:
the session memory limit and the refused-streams rule (python3-h2 and raw
frames), padding as the peer receives it, unknownProtocolTimeout over TLS,
ORIGIN frames over TLS, and h2load's many concurrent streams."""
import json
import socket
import ssl
import subprocess
import time
import unittest

from http2_peer_tools import (CURL, H2LOAD, REQUEST, Reader, curl, exchange, frames, h2,
                              http2_written, start_script, stop_server)
from tls_fixtures import WithPki
from vorn_e2e import run

SERVER = r"""
const http2 = require('http2');
const fs = require('fs');
const [optionsJson, cert, key] = process.argv.slice(1);
const options = JSON.parse(optionsJson);
if (cert) { options.cert = fs.readFileSync(cert); options.key = fs.readFileSync(key); }
const server = cert ? http2.createSecureServer(options) : http2.createServer(options);
server.on('stream', (stream, headers) => {
  const path = headers[':path'];
  if (path === '/hold') return;  // its header block stays in session memory
  if (path === '/destroy-while-writing') {
    // Ends the session while a large answer is still being written.
    stream.respond({ ':status': 200 });
    stream.write(Buffer.alloc(4 << 20, 'w'));
    setTimeout(() => stream.session.destroy(http2.constants.NGHTTP2_ENHANCE_YOUR_CALM), 300);
    return;
  }
  const m = /^\/bytes\/(\d+)$/.exec(path);
  stream.respond({ ':status': 200 });
  stream.end(m ? Buffer.alloc(Number(m[1]), 'b') : `ok ${path}\n`);
});
if (options.watchUnknown) server.on('unknownProtocol', () => console.error('unknown protocol'));
server.on('sessionError', () => {});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""


def start(options, cert=None, key=None):
    return start_script(SERVER, json.dumps(options), *([cert, key] if cert else []))


@unittest.skipUnless(h2 and CURL and http2_written(), 'python3-h2, curl or http2 missing')
class SessionMemory(unittest.TestCase):
    def setUp(self):
        self.proc, self.port = start({'maxSessionMemory': 1})

    def tearDown(self):
        stop_server(self.proc)

    def filled_then(self, extra):
        """60 held streams of about 30 KB of headers each (more than the
        1 MB limit), then `extra` small new streams."""
        conn = h2.connection.H2Connection()
        conn.initiate_connection()
        sid = 1
        for i in range(60):
            fields = [(f'x-f{j}', f'{i:04}{j:04}' + 'v' * 992) for j in range(30)]
            conn.send_headers(sid, REQUEST + [(':path', '/hold')] + fields, end_stream=True)
            sid += 2
        for _ in range(extra):
            conn.send_headers(sid, REQUEST + [(':path', '/small')], end_stream=True)
            sid += 2
        got = exchange(self.port, conn.data_to_send())
        resets = {f[2]: int.from_bytes(f[3], 'big') for f in got if f[0] == 3}
        goaways = [f for f in got if f[0] == 7]
        return resets, goaways

    def assert_still_serving(self):
        out = curl('--http2-prior-knowledge', f'http://127.0.0.1:{self.port}/alive')
        self.assertEqual(out.stdout, 'ok /alive\n', out.stderr)

    def test_memory_limit_refuses_new_streams_and_header_blocks(self):
        resets, goaways = self.filled_then(0)
        # The first held streams fit; once the limit is reached every new
        # stream is reset with ENHANCE_YOUR_CALM and the session goes on.
        self.assertNotIn(1, resets)
        self.assertIn(119, resets)
        self.assertEqual(set(resets.values()), {11})
        self.assertEqual(goaways, [])
        self.assert_still_serving()


    def test_burst_after_the_limit_answers_or_resets_every_stream(self):
        # 50 blocks of ~30 KB of headers, then 102 small streams, all in one
        # burst. How the socket reads split decides which small streams fit
        # (accepted ones hold memory until their answers leave), so the
        # outcome varies; what must hold for every split: each small stream
        # is answered to its end or reset with ENHANCE_YOUR_CALM, unless
        # more than 100 refusals in a row ended the session with a GOAWAY;
        # a session that lives on answers the next request.
        for piece, pause in ((None, 0), (1400, 0.0005), (16384, 0.002)):
            with self.subTest(piece=piece):
                self.burst(piece, pause)
        self.assert_still_serving()

    def burst(self, piece, pause):
        conn = h2.connection.H2Connection()
        conn.initiate_connection()
        for i in range(50):
            fields = [(f'x-f{j}', f'{i:04}{j:04}' + 'v' * 992) for j in range(30)]
            conn.send_headers(1 + 2 * i, REQUEST + [(':path', '/hold')] + fields,
                              end_stream=True)
        small = range(101, 101 + 2 * 102, 2)
        for sid in small:
            conn.send_headers(sid, REQUEST + [(':path', '/small')], end_stream=True)
        data = conn.data_to_send()
        with socket.create_connection(('127.0.0.1', self.port)) as s:
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            for i in range(0, len(data), piece or len(data)):
                s.sendall(data[i:i + (piece or len(data))])
                time.sleep(pause)
            got = Reader(s)
            got.until(lambda: got.goaway() or got.closed or
                      all(got.reset(sid) or got.ended(sid) for sid in small))
            if got.goaway():
                self.assertNotEqual(int.from_bytes(got.goaway()[0][3][4:8], 'big'), 0)
                return
            self.assertFalse(got.closed, 'closed without a GOAWAY')
            for sid in small:
                self.assertIn(got.reset(sid), (None, 11), sid)
            # Held streams fit before the limit: the first is never reset.
            self.assertIsNone(got.reset(1))
            after = small[-1] + 2
            conn.send_headers(after, REQUEST + [(':path', '/after')], end_stream=True)
            s.sendall(conn.data_to_send())
            got.until(lambda: got.ended(after) or got.reset(after) or got.closed)
            self.assertTrue(got.ended(after), got.frames[-3:])

    def refusals_in_a_row(self, count):
        """One stream whose answer waits in session memory behind a closed
        window (more than the 1 MB limit), then `count` new streams."""
        conn = h2.connection.H2Connection()
        conn.initiate_connection()
        conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 0})
        conn.send_headers(1, REQUEST + [(':path', '/bytes/1200000')], end_stream=True)
        with socket.create_connection(('127.0.0.1', self.port)) as s:
            s.sendall(conn.data_to_send())
            # Its HEADERS mean the answer is queued: the memory is taken.
            s.settimeout(10)
            received = b''
            while not any(f[0] == 1 and f[2] == 1 for f in frames(received)):
                chunk = s.recv(65536)
                self.assertTrue(chunk, 'closed before answering')
                received += chunk
            for i in range(count):
                conn.send_headers(3 + 2 * i, REQUEST + [(':path', '/small')], end_stream=True)
            s.sendall(conn.data_to_send())
            s.settimeout(1.5)
            try:
                while True:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    received += chunk
            except (socket.timeout, ConnectionResetError):
                pass
        got = frames(received)
        resets = [f[2] for f in got if f[0] == 3 and int.from_bytes(f[3], 'big') == 11]
        goaways = [f for f in got if f[0] == 7]
        return resets, goaways

    def test_more_than_101_refused_streams_in_a_row_end_the_session(self):
        # The first 101 refusals are answered one by one; the 102nd ends
        # the session with a GOAWAY ENHANCE_YOUR_CALM (the resets
        # still queued with it may be dropped).
        resets, goaways = self.refusals_in_a_row(101)
        self.assertEqual(resets, list(range(3, 3 + 2 * 101, 2)))
        self.assertEqual(goaways, [])
        resets, goaways = self.refusals_in_a_row(102)
        self.assertEqual(len(goaways), 1)
        self.assertEqual(int.from_bytes(goaways[0][3][4:8], 'big'), 11)  # ENHANCE_YOUR_CALM
        self.assert_still_serving()


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class GoawayWhileWriting(unittest.TestCase):
    def test_goaway_follows_a_write_in_progress(self):
        proc, port = start({})
        self.addCleanup(stop_server, proc)
        conn = h2.connection.H2Connection()
        conn.initiate_connection()
        conn.update_settings({h2.settings.SettingCodes.INITIAL_WINDOW_SIZE: 2 ** 31 - 1})
        conn.increment_flow_control_window(2 ** 31 - 1 - 65535)
        conn.send_headers(1, REQUEST + [(':path', '/destroy-while-writing')], end_stream=True)
        with socket.socket() as s:
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.connect(('127.0.0.1', port))
            s.sendall(conn.data_to_send())
            # Not reading: the server's write stays in progress while the
            # session is destroyed.
            time.sleep(1.0)
            s.settimeout(5)
            received = b''
            try:
                while True:
                    chunk = s.recv(1 << 20)
                    if not chunk:
                        break
                    received += chunk
            except (socket.timeout, ConnectionResetError):
                pass
        goaways = [f for f in frames(received) if f[0] == 7]
        self.assertEqual(len(goaways), 1, frames(received)[-2:])
        self.assertEqual(int.from_bytes(goaways[0][3][4:8], 'big'), 11)


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class Padding(unittest.TestCase):
    def test_padding_strategies_as_received(self):
        # (strategy, body length, [(data, length the peer's flow control
        # counts)] per DATA frame). end(body) sends the body and END_STREAM
        # in one frame.
        cases = [
            (0, 10, [(10, 10)]),       # none
            (1, 10, [(10, 15)]),       # aligned: 9 + 15 = 24 bytes, whole words
            (1, 7, [(7, 7)]),          # 9 + 7 is already 16
            (2, 10, [(10, 266)]),      # max: as much as nghttp2 allows
            (3, 10, [(10, 10)]),       # unknown strategies pad nothing
        ]
        for strategy, length, seen in cases:
            with self.subTest(strategy=strategy, length=length):
                self.assertEqual(self.fetch(strategy, length), seen)

    def fetch(self, strategy, length):
        proc, port = start({'paddingStrategy': strategy})
        try:
            conn = h2.connection.H2Connection()
            conn.initiate_connection()
            conn.send_headers(1, REQUEST + [(':path', f'/bytes/{length}')], end_stream=True)
            seen = []
            with socket.create_connection(('127.0.0.1', port)) as s:
                s.settimeout(10)
                s.sendall(conn.data_to_send())
                ended = False
                while not ended:
                    data = s.recv(65536)
                    if not data:
                        break
                    for event in conn.receive_data(data):
                        if isinstance(event, h2.events.DataReceived):
                            seen.append((len(event.data), event.flow_controlled_length))
                        elif isinstance(event, h2.events.StreamEnded):
                            ended = True
                    s.sendall(conn.data_to_send())
            return seen
        finally:
            stop_server(proc)


@unittest.skipUnless(http2_written(), 'http2 missing')
class SecureServerAndLoad(WithPki, unittest.TestCase):
    def closed_after(self, port, alpn):
        """Seconds from the handshake until the server closes the socket."""
        context = ssl.create_default_context(cafile=self.pki.ca['cert'])
        if alpn:
            context.set_alpn_protocols(alpn)
        with socket.create_connection(('127.0.0.1', port)) as raw:
            with context.wrap_socket(raw, server_hostname='localhost') as s:
                started = time.monotonic()
                s.settimeout(20)
                try:
                    while s.recv(1024):
                        pass
                except (ConnectionResetError, ssl.SSLError):
                    pass
                return time.monotonic() - started

    def test_unknown_protocol_timeout(self):
        cert, key = self.pki.good['cert'], self.pki.good['key']
        # (options, seconds at least, seconds at most) for a client that
        # asks for no protocol at all.
        cases = [
            ({'unknownProtocolTimeout': 600, 'watchUnknown': True}, 0.5, 8),
            ({'unknownProtocolTimeout': 100, 'watchUnknown': True}, 0.05, 5),
            ({'unknownProtocolTimeout': 60000}, 0, 5),  # nobody watches: at once
        ]
        for options, least, most in cases:
            with self.subTest(options=options):
                proc, port = start(options, cert, key)
                try:
                    took = self.closed_after(port, None)
                    self.assertGreaterEqual(took, least)
                    self.assertLess(took, most)
                finally:
                    stop_server(proc)

    @unittest.skipUnless(H2LOAD, 'h2load missing')
    def test_h2load_many_concurrent_streams(self):
        tls = [self.pki.good['cert'], self.pki.good['key']]
        for scheme, args in (('http', []), ('https', tls)):
            with self.subTest(scheme=scheme):
                proc, port = start({'settings': {'maxConcurrentStreams': 64}}, *args)
                try:
                    out = subprocess.run([H2LOAD, '-n', '3000', '-c', '4', '-m', '64',
                                          f'{scheme}://127.0.0.1:{port}/bytes/3000'],
                                         capture_output=True, text=True, timeout=120)
                    self.assertIn('3000 succeeded, 0 failed, 0 errored', out.stdout, out.stdout)
                    self.assertIn('status codes: 3000 2xx', out.stdout)
                finally:
                    stop_server(proc)

    def test_origin_frames_over_tls(self):
        cert, key = self.pki.good['cert'], self.pki.good['key']
        proc, port = start({'origins': ['https://a.example.com', 'https://b.example.com:8443']},
                           cert, key)
        client = r"""
const http2 = require('http2');
const fs = require('fs');
const [url, ca] = process.argv.slice(1);
const session = http2.connect(url, { ca: fs.readFileSync(ca) });
const seen = [];
session.on('origin', (origins) => seen.push(origins));
const req = session.request({ ':path': '/o' });
req.resume();
req.on('end', () => {
  console.log(JSON.stringify({ seen, set: session.originSet }));
  session.close();
});
req.end();
"""
        try:
            out = run('-e', client, f'https://localhost:{port}', self.pki.ca['cert'])
            self.assertEqual(out.returncode, 0, out.stderr)
            result = json.loads(out.stdout)
            self.assertEqual(result['seen'], [['https://a.example.com',
                                               'https://b.example.com:8443']])
            self.assertEqual(sorted(result['set']),
                             ['https://a.example.com', 'https://b.example.com:8443',
                              f'https://localhost:{port}'])
        finally:
            stop_server(proc)


if __name__ == '__main__':
    unittest.main()
