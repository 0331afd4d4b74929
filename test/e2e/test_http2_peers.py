"""HTTP/2 against peers written elsewhere, over loopback: curl and nghttp
as clients of a vorn server (h2c and TLS with ALPN), the vorn client
against nghttpd, and hostile clients written with python3-h2 and raw
sockets, after each of which the server still answers curl."""
import json
import os
import socket
import subprocess
import tempfile
import threading
import unittest

from http2_peer_tools import (CURL, NGHTTP, NGHTTPD, curl, exchange, h2, http2_written,
                              start_script, stop_server)
from tls_fixtures import WithPki
from vorn_e2e import run, serve_on_free_port


SERVER = r"""
const http2 = require('http2');
const fs = require('fs');
const [mode, cert, key] = process.argv.slice(1);
const files = fs.mkdtempSync(require('os').tmpdir() + '/h2-files-');
fs.writeFileSync(files + '/empty', '');
fs.writeFileSync(files + '/short', 'abc');
process.on('exit', () => fs.rmSync(files, { recursive: true }));
const onStream = (stream, headers) => {
  const path = headers[':path'];
  if (path === '/push') {
    stream.pushStream({ ':path': '/pushed.txt' }, (err, push) => {
      if (err) { stream.respond({ ':status': 500 }); stream.end(); return; }
      push.respond({ ':status': 200, 'content-type': 'text/plain' });
      push.end('pushed body\n');
      stream.respond({ ':status': 200 });
      stream.end('with push\n');
    });
    return;
  }
  if (path === '/echo') {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => {
      stream.respond({ ':status': 200 });
      stream.end(`got ${Buffer.concat(chunks).length} bytes`);
    });
    return;
  }
  if (path === '/empty-file') {
    stream.respondWithFile(files + '/empty');
    return;
  }
  if (path === '/past-end') {
    stream.respondWithFile(files + '/short', {}, { offset: 5 });
    return;
  }
  if (path === '/trailers') {
    stream.respond({ ':status': 200 }, { waitForTrailers: true });
    stream.on('wantTrailers', () => stream.sendTrailers({ 'x-sum': '42' }));
    stream.end('body then trailers\n');
    return;
  }
  stream.respond({ ':status': 200, 'content-type': 'text/plain', 'x-path': path });
  stream.end(`${headers[':method']} ${path} over ${stream.session.alpnProtocol}\n`);
};
let server;
if (mode === 'tls') {
  server = http2.createSecureServer({
    cert: fs.readFileSync(cert), key: fs.readFileSync(key), allowHTTP1: true,
  });
  server.on('request', (req, res) => {
    if (req.httpVersion === '2.0') return;
    res.end(`http/1.1 fallback ${req.url}\n`);
  });
  server.on('stream', onStream);
} else {
  server = http2.createServer({
    settings: { maxConcurrentStreams: 100 }, maxSessionMemory: 10,
  });
  server.on('stream', onStream);
}
server.on('sessionError', () => {});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => process.exit(0));
"""


def start_server(mode='h2c', cert=None, key=None):
    return start_script(SERVER, mode, *([cert, key] if cert else []))


@unittest.skipUnless(CURL and http2_written(), 'curl or http2 missing')
class Http2ServerPeers(unittest.TestCase):
    def setUp(self):
        self.proc, self.port = start_server()
        self.base = f'http://127.0.0.1:{self.port}'

    def tearDown(self):
        stop_server(self.proc)

    def assert_still_serving(self):
        out = curl('--http2-prior-knowledge', self.base + '/alive')
        self.assertEqual(out.stdout, 'GET /alive over h2c\n', out.stderr)

    def test_curl_prior_knowledge(self):
        out = curl('--http2-prior-knowledge', '-i', self.base + '/hello')
        self.assertIn('HTTP/2 200', out.stdout, out.stderr)
        self.assertIn('x-path: /hello', out.stdout)
        self.assertTrue(out.stdout.endswith('GET /hello over h2c\n'))
        # A request body of 1 MiB, larger than every initial window.
        with tempfile.NamedTemporaryFile() as body:
            body.write(b'x' * (1 << 20))
            body.flush()
            out = curl('--http2-prior-knowledge', '--data-binary', '@' + body.name,
                       self.base + '/echo')
        self.assertEqual(out.stdout, f'got {1 << 20} bytes', out.stderr)
        out = curl('--http2-prior-knowledge', '-sv', self.base + '/trailers')
        self.assertEqual(out.stdout, 'body then trailers\n')
        self.assertIn('x-sum: 42', out.stderr)

    def test_files_with_nothing_to_send(self):
        for path in ('/empty-file', '/past-end'):
            with self.subTest(path=path):
                out = curl('--http2-prior-knowledge', '-i', self.base + path)
                self.assertIn('HTTP/2 200', out.stdout, out.stderr)
                self.assertIn('content-length: 0', out.stdout)
                self.assertTrue(out.stdout.endswith('\n\n'), out.stdout)
        self.assert_still_serving()

    @unittest.skipUnless(NGHTTP, 'nghttp missing')
    def test_nghttp_settings_and_push(self):
        out = subprocess.run([NGHTTP, '-nv', self.base + '/push'],
                             capture_output=True, text=True, timeout=30)
        self.assertIn('recv SETTINGS frame', out.stdout)
        self.assertIn('[SETTINGS_MAX_CONCURRENT_STREAMS(0x03):100]', out.stdout)
        self.assertIn('recv PUSH_PROMISE frame', out.stdout)
        self.assertIn(':path: /pushed.txt', out.stdout)
        out = subprocess.run([NGHTTP, self.base + '/push'],
                             capture_output=True, text=True, timeout=30)
        self.assertIn('with push', out.stdout)
        self.assertIn('pushed body', out.stdout)

    def test_bad_preface_closes_that_connection(self):
        got = exchange(self.port, b'GET / HTTP/1.1\r\nHost: x\r\n\r\n' + b'\0' * 64,
                       until=lambda got: any(f[0] == 7 for f in got))
        types = [f[0] for f in got]
        # Our SETTINGS may precede it; the peer gets a GOAWAY and the close.
        self.assertIn(7, types)
        self.assert_still_serving()

    @unittest.skipUnless(h2, 'python3-h2 missing')
    def test_empty_data_flood_fails_the_session(self):
        def empty_data(count):
            conn = h2.connection.H2Connection()
            conn.initiate_connection()
            conn.send_headers(1, [(':method', 'POST'), (':path', '/echo'),
                                  (':scheme', 'http'), (':authority', 'x')])
            out = conn.data_to_send()
            # Empty DATA without END_STREAM, written by hand: h2 would merge.
            out += b'\0\0\0\0\0\0\0\0\1' * count
            return out

        # 1001 are tolerated: the stream still answers once it ends.
        tolerated = empty_data(1001) + b'\0\0\0\0\1\0\0\0\1'
        frames = exchange(self.port, tolerated,
                          until=lambda got: any(f[0] == 1 and f[2] == 1 for f in got))
        self.assertTrue(any(f[0] == 1 and f[2] == 1 for f in frames), frames[-3:])
        # The 1002nd fails the session: a GOAWAY, no response.
        frames = exchange(self.port, empty_data(1002) + b'\0\0\0\0\1\0\0\0\1',
                          until=lambda got: any(f[0] == 7 for f in got))
        self.assertIn(7, [f[0] for f in frames])
        self.assertFalse(any(f[0] == 1 for f in frames))
        self.assert_still_serving()

    @unittest.skipUnless(h2, 'python3-h2 missing')
    def test_oversized_header_block_resets_the_stream(self):
        conn = h2.connection.H2Connection()
        conn.initiate_connection()
        headers = [(':method', 'GET'), (':path', '/big'), (':scheme', 'http'),
                   (':authority', 'x')]
        headers += [(f'x-field-{i}', 'v') for i in range(300)]
        conn.send_headers(1, headers, end_stream=True)
        conn.send_headers(3, headers[:4], end_stream=True)
        frames = exchange(self.port, conn.data_to_send(),
                          until=lambda got: any(f[0] == 1 and f[2] == 3 for f in got))
        resets = [f for f in frames if f[0] == 3]
        self.assertTrue(resets, frames)
        self.assertEqual(resets[0][2], 1)
        self.assertEqual(int.from_bytes(resets[0][3], 'big'), 11)  # ENHANCE_YOUR_CALM
        # The session goes on: stream 3 gets its answer.
        self.assertTrue(any(f[0] == 1 and f[2] == 3 for f in frames))
        self.assert_still_serving()

    @unittest.skipUnless(h2, 'python3-h2 missing')
    def test_stream_reset_burst_ends_the_session(self):
        def opened_and_reset(count, until=None):
            conn = h2.connection.H2Connection()
            conn.initiate_connection()
            out = conn.data_to_send()
            for i in range(count):
                sid = 1 + 2 * i
                conn.send_headers(sid, [(':method', 'GET'), (':path', '/r'),
                                        (':scheme', 'http'), (':authority', 'x')])
                conn.reset_stream(sid)
                out += conn.data_to_send()
            return exchange(self.port, out, read_for=2.0, until=until)

        # A few resets are ordinary; thousands at once end the session, by
        # the reset-rate limit the server sets by default.
        goaway = lambda got: any(f[0] == 7 for f in got)
        self.assertNotIn(7, [f[0] for f in opened_and_reset(20)])
        self.assertIn(7, [f[0] for f in opened_and_reset(3000, until=goaway)])
        self.assert_still_serving()


@unittest.skipUnless(CURL and http2_written(), 'curl or http2 missing')
class Http2SecureServerPeers(WithPki, unittest.TestCase):
    def test_alpn_h2_and_http1_fallback(self):
        proc, port = start_server('tls', self.pki.good['cert'], self.pki.good['key'])
        try:
            url = f'https://localhost:{port}/secure'
            resolve = f'localhost:{port}:127.0.0.1'
            out = curl('--http2', '--cacert', self.pki.ca['cert'], '--resolve', resolve,
                       '-i', url)
            self.assertIn('HTTP/2 200', out.stdout, out.stderr)
            self.assertTrue(out.stdout.endswith('GET /secure over h2\n'))
            out = curl('--http1.1', '--cacert', self.pki.ca['cert'], '--resolve', resolve,
                       url)
            self.assertEqual(out.stdout, 'http/1.1 fallback /secure\n', out.stderr)
        finally:
            stop_server(proc)


CLIENT = r"""
const http2 = require('http2');
const fs = require('fs');
const [url, path, ca] = process.argv.slice(1);
const session = http2.connect(url, ca ? { ca: fs.readFileSync(ca) } : {});
session.on('error', (e) => { console.log(JSON.stringify({ error: e.code })); });
const result = { pushed: [] };
session.on('stream', (pushed, headers) => {
  let body = '';
  pushed.on('push', (h) => { result.pushStatus = h[':status']; });
  pushed.setEncoding('utf8');
  pushed.on('data', (d) => body += d);
  pushed.on('end', () => result.pushed.push([headers[':path'], body.length]));
});
const req = session.request({ ':path': path });
req.on('response', (h) => { result.status = h[':status']; });
let length = 0;
req.on('data', (d) => length += d.length);
req.on('end', () => {
  result.length = length;
  setTimeout(() => { console.log(JSON.stringify(result)); session.close(); }, 200);
});
req.end();
"""


@unittest.skipUnless(NGHTTPD and http2_written(), 'nghttpd or http2 missing')
class Http2ClientAgainstNghttpd(WithPki, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.www = cls.pki.path('www')
        os.makedirs(cls.www)
        with open(os.path.join(cls.www, 'index.html'), 'wb') as f:
            f.write(b'i' * 300000)
        with open(os.path.join(cls.www, 'style.css'), 'wb') as f:
            f.write(b'c' * 1000)

    def nghttpd(self, *args):
        proc, port = serve_on_free_port(lambda port: subprocess.Popen(
            [NGHTTPD, '-d', self.www, *args, str(port), *self.tls],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True))
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        return port

    def fetch(self, url, path, ca=None):
        args = ['-e', CLIENT, url, path] + ([ca] if ca else [])
        out = run(*args, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        return json.loads(out.stdout.strip().splitlines()[-1])

    def test_h2c_with_push(self):
        self.tls = []
        port = self.nghttpd('--no-tls', '-p/index.html=/style.css')
        result = self.fetch(f'http://127.0.0.1:{port}', '/index.html')
        self.assertEqual(result['status'], 200)
        self.assertEqual(result['length'], 300000)
        self.assertEqual(result['pushed'], [['/style.css', 1000]])
        self.assertEqual(result['pushStatus'], 200)

    def test_tls_with_test_ca(self):
        self.tls = [self.pki.good['key'], self.pki.good['cert']]
        port = self.nghttpd()
        result = self.fetch(f'https://localhost:{port}', '/index.html', self.pki.ca['cert'])
        self.assertEqual(result['status'], 200)
        self.assertEqual(result['length'], 300000)



class H2PeerServer:
    """A one-connection HTTP/2 server written with python3-h2, in a thread:
    /trailers answers with a body then trailers, /big with more bytes than
    any initial window (it waits for WINDOW_UPDATE), /ping sends a PING of
    its own, and /goaway ends the connection with GOAWAY and debug data."""
    BIG = 3 * 1024 * 1024 + 17

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(('127.0.0.1', 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.ping_acks = []
        self.window_updates = 0
        self.errors = []
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        try:
            self.listener.settimeout(30)
            sock, _ = self.listener.accept()
            with sock:
                sock.settimeout(30)
                self.run(sock)
        except Exception as e:  # reported by the test
            self.errors.append(repr(e))
        finally:
            self.listener.close()

    def run(self, sock):
        conn = h2.connection.H2Connection(config=h2.config.H2Configuration(
            client_side=False, header_encoding='utf-8'))
        conn.initiate_connection()
        sock.sendall(conn.data_to_send())
        pending = {}  # stream id -> bytes still to send
        finished = False

        def pump():
            for sid in list(pending):
                while pending[sid]:
                    room = min(conn.local_flow_control_window(sid), conn.max_outbound_frame_size)
                    if room <= 0:
                        break
                    chunk, pending[sid] = pending[sid][:room], pending[sid][room:]
                    conn.send_data(sid, chunk, end_stream=not pending[sid])
                if not pending[sid]:
                    del pending[sid]

        while True:
            data = sock.recv(65536)
            if not data:
                return
            for event in conn.receive_data(data):
                if isinstance(event, h2.events.RequestReceived):
                    sid, path = event.stream_id, dict(event.headers)[':path']
                    if path == '/trailers':
                        conn.send_headers(sid, [(':status', '200'), ('content-type', 'text/plain')])
                        conn.send_data(sid, b'body before trailers')
                        conn.send_headers(sid, [('x-checksum', 'abc123'), ('x-count', '2')],
                                          end_stream=True)
                    elif path == '/big':
                        conn.send_headers(sid, [(':status', '200')])
                        pending[sid] = b'z' * self.BIG
                    elif path == '/ping':
                        conn.ping(b'pyping01')
                        conn.send_headers(sid, [(':status', '204')], end_stream=True)
                    elif path == '/goaway':
                        conn.close_connection(error_code=0, additional_data=b'going away now',
                                              last_stream_id=sid)
                        finished = True
                elif isinstance(event, h2.events.DataReceived):
                    conn.acknowledge_received_data(event.flow_controlled_length, event.stream_id)
                elif isinstance(event, h2.events.WindowUpdated):
                    self.window_updates += 1
                elif isinstance(event, h2.events.PingAckReceived):
                    self.ping_acks.append(event.ping_data)
            pump()
            out = conn.data_to_send()
            if out:
                sock.sendall(out)
            if finished:
                return


H2_CLIENT = r"""
const http2 = require('http2');
const [url] = process.argv.slice(1);
const session = http2.connect(url);
const result = {};
session.on('error', (e) => { result.sessionError = e.code; });
session.on('ping', (payload) => { result.peerPing = payload.toString(); });
session.on('goaway', (code, last, data) => {
  result.goaway = [code, last, data === undefined ? null : data.toString()];
});
session.on('close', () => console.log(JSON.stringify(result)));
function get(path) {
  return new Promise((resolve, reject) => {
    const req = session.request({ ':path': path });
    const out = { length: 0 };
    req.on('response', (h) => { out.status = h[':status']; });
    req.on('trailers', (t) => { out.trailers = [t['x-checksum'], t['x-count']]; });
    req.on('data', (d) => { out.length += d.length; if (!out.first) out.first = d.toString().slice(0, 20); });
    req.on('end', () => resolve(out));
    req.on('error', reject);
    req.end();
  });
}
(async () => {
  result.trailers = await get('/trailers');
  result.big = await get('/big');
  result.pingDuration = await new Promise((resolve, reject) => {
    session.ping(Buffer.from('vornping'), (err, ms, back) =>
      (err ? reject(err) : resolve(typeof ms === 'number' && back.toString())));
  });
  result.ping = await get('/ping');
  const closed = session.request({ ':path': '/goaway' });
  closed.on('error', (e) => { result.goawayStream = e.code; });
  closed.on('close', () => { result.goawayStreamCode = closed.rstCode; });
  closed.resume();
  closed.end();
})().catch((e) => { result.failed = String(e); session.destroy(); });
"""


@unittest.skipUnless(h2 and http2_written(), 'python3-h2 or http2 missing')
class Http2ClientAgainstH2Server(unittest.TestCase):
    def test_trailers_big_body_ping_and_goaway(self):
        server = H2PeerServer()
        out = run('-e', H2_CLIENT, f'http://127.0.0.1:{server.port}', timeout=60)
        server.thread.join(10)
        self.assertEqual(server.errors, [])
        self.assertEqual(out.returncode, 0, out.stderr)
        result = json.loads(out.stdout.decode().strip().splitlines()[-1])
        self.assertNotIn("failed", result, result)
        self.assertEqual(result['trailers'], {'length': 20, 'status': 200,
                                              'first': 'body before trailers',
                                              'trailers': ['abc123', '2']})
        # More than the initial window came through: the client opened it.
        self.assertEqual(result['big']['length'], H2PeerServer.BIG)
        self.assertGreater(server.window_updates, 0)
        # Both ways: our ping came back, and the peer's got its ack.
        self.assertEqual(result['pingDuration'], 'vornping')
        self.assertEqual(result['peerPing'], 'pyping01')
        self.assertEqual(server.ping_acks, [b'pyping01'])
        self.assertEqual(result['ping']['status'], 204)
        # GOAWAY with debug data reaches the session; the session ends
        # without an error since the code was NO_ERROR.
        self.assertEqual(result['goaway'], [0, 7, 'going away now'])
        self.assertNotIn('sessionError', result)


if __name__ == '__main__':
    unittest.main()
