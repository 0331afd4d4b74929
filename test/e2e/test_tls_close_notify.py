"""A TLS connection that ends right after its handshake still sends every
encrypted byte, its close_notify last, before the TCP side shuts down: the
TLS 1.3 session tickets may still be in flight when the script ends the
connection. Peers written elsewhere judge the close: Python's ssl (with
ragged EOFs reported, so a missing close_notify is an SSLEOFError) and
`openssl s_client`, as clients of a vorn server and as a server of a vorn
client, over TLS 1.3 and 1.2; and an HTTP/2 server closing its sessions."""
import shutil
import socket
import ssl
import subprocess
import threading
import unittest

from tls_fixtures import WithPki
from vorn_e2e import VORN, start_server

OPENSSL = shutil.which('openssl')

# How the script ends the connection once it is secure; the client picks
# the row by the server name it asks for.
ENDINGS = r"""
const big = Buffer.alloc(1 << 20, 'z');
const endings = {
  'end-data': (c) => c.end('x'),
  'end-empty': (c) => c.end(),
  'write-end': (c) => { c.write('a'); c.end('b'); },
  'end-large': (c) => c.end(big),
  'destroy-soon': (c) => { c.write('x'); c.destroySoon(); },
  'end-in-callback': (c) => c.write('a', () => c.end('b')),
  'end-next-turn': (c) => setImmediate(() => c.end()),
  'end-data-next-turn': (c) => setImmediate(() => c.end('x')),
};
"""

EXPECTED = {
    'end-data': b'x',
    'end-empty': b'',
    'write-end': b'ab',
    'end-large': b'z' * (1 << 20),
    'destroy-soon': b'x',
    'end-in-callback': b'ab',
    'end-next-turn': b'',
    'end-data-next-turn': b'x',
}

SERVER = ENDINGS + r"""
const tls = require('tls');
const fs = require('fs');
const [cert, key, kind] = process.argv.slice(1);
const server = tls.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) });
// With session callbacks, output waits for each answer: the tickets, the
// data and the close_notify are all held when the script ends.
if (kind === 'sessions') server.on('newSession', (id, data, done) => setImmediate(done));
server.on('secureConnection', (c) => {
  c.on('error', (e) => console.error('server socket error', e.code, e.message));
  endings[c.servername](c);
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.resume();
process.stdin.on('end', () => server.close());
"""

CLIENT = ENDINGS + r"""
const tls = require('tls');
const [port, ending] = process.argv.slice(1);
const c = tls.connect({ port: Number(port), host: '127.0.0.1', rejectUnauthorized: false });
c.on('secureConnect', () => endings[ending](c));
c.on('error', (e) => console.error('client socket error', e.code, e.message));
c.resume();
"""


def read_to_close_notify(conn):
    """Everything the peer sent, up to its close_notify; SSLEOFError when
    the TCP side ended without one."""
    data = b''
    while True:
        chunk = conn.recv(65536)
        if not chunk:
            return data
        data += chunk


@unittest.skipUnless(OPENSSL, 'openssl missing')
class TlsCloseNotify(WithPki, unittest.TestCase):
    def server(self, kind='plain'):
        proc, port = start_server(self, '-e', SERVER, self.pki.good['cert'],
                                  self.pki.good['key'], kind)
        return proc, port

    def server_said(self, proc):
        proc.stdin.close()
        proc.wait(30)
        return proc.stderr.read().decode()

    def python_client(self, port, ending, version):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        ctx.minimum_version = ctx.maximum_version = version
        raw = socket.create_connection(('127.0.0.1', port), timeout=30)
        with ctx.wrap_socket(raw, server_hostname=ending,
                             suppress_ragged_eofs=False) as conn:
            data = read_to_close_notify(conn)
            # The tickets came before the close_notify, not after it.
            if version == ssl.TLSVersion.TLSv1_3:
                self.assertTrue(conn.session is not None and conn.session.has_ticket)
            return data

    def test_python_client_gets_data_and_close_notify(self):
        for kind in ('plain', 'sessions'):
            proc, port = self.server(kind)
            for version in (ssl.TLSVersion.TLSv1_3, ssl.TLSVersion.TLSv1_2):
                for ending, expected in EXPECTED.items():
                    # A few rounds: the race with the tickets is not every time.
                    for _ in range(3):
                        with self.subTest(kind=kind, version=version.name, ending=ending):
                            self.assertEqual(self.python_client(port, ending, version),
                                             expected)
            with self.subTest(kind=kind):
                self.assertEqual(self.server_said(proc), '')

    def test_s_client_sees_a_clean_close(self):
        proc, port = self.server()
        for flag in ('-tls1_3', '-tls1_2'):
            for ending in ('end-data', 'end-empty', 'destroy-soon'):
                with self.subTest(flag=flag, ending=ending):
                    out = subprocess.run(
                        ['openssl', 's_client', '-quiet', flag, '-connect',
                         f'127.0.0.1:{port}', '-servername', ending],
                        stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                    self.assertEqual(out.stdout, EXPECTED[ending])
                    self.assertNotIn(b'unexpected eof', out.stderr)
                    self.assertNotIn(b':error:', out.stderr)
        # The server heard of no alert from the clients.
        self.assertEqual(self.server_said(proc), '')

    def test_python_server_gets_data_and_close_notify(self):
        for version in (ssl.TLSVersion.TLSv1_3, ssl.TLSVersion.TLSv1_2):
            for ending, expected in EXPECTED.items():
                with self.subTest(version=version.name, ending=ending):
                    received, proc = self.serve_one_vorn_client(ending, version)
                    self.assertEqual(received, expected, proc.stderr)

    def serve_one_vorn_client(self, ending, version):
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(self.pki.good['cert'], self.pki.good['key'])
        ctx.minimum_version = ctx.maximum_version = version
        listener = socket.socket()
        self.addCleanup(listener.close)
        listener.bind(('127.0.0.1', 0))
        listener.listen(1)
        listener.settimeout(60)
        result = {}

        def serve():
            raw, _ = listener.accept()
            raw.settimeout(60)
            with ctx.wrap_socket(raw, server_side=True,
                                 suppress_ragged_eofs=False) as conn:
                try:
                    result['data'] = read_to_close_notify(conn)
                except ssl.SSLError as e:
                    result['data'] = e
                # Our own close_notify lets the client end cleanly too.
                try:
                    conn.unwrap()
                except (OSError, ssl.SSLError):
                    pass

        thread = threading.Thread(target=serve, daemon=True)
        thread.start()
        proc = subprocess.run([VORN, '-e', CLIENT, str(listener.getsockname()[1]),
                               ending], capture_output=True, timeout=60)
        thread.join(60)
        return result.get('data'), proc


# An HTTP/2 server that closes its session at once, or once it answered.
HTTP2_SERVER = r"""
const http2 = require('http2');
const fs = require('fs');
const [cert, key] = process.argv.slice(1);
const server = http2.createSecureServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key) });
server.on('session', (session) => {
  session.on('error', (e) => console.error('session error', e.code, e.message));
  if (session.socket.servername === 'close-at-once') session.close();
});
server.on('stream', (stream) => {
  stream.respond({ ':status': 200 });
  stream.end('hello', () => stream.session.close());
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.resume();
process.stdin.on('end', () => server.close());
"""

PREFACE = b'PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n'
SETTINGS = b'\x00\x00\x00\x04\x00\x00\x00\x00\x00'
# GET / on stream 1, ending the stream: :method GET, :scheme https and
# :path / from the static table, :authority "x" as a literal.
GET = b'\x00\x00\x06\x01\x05\x00\x00\x00\x01\x82\x87\x84\x41\x01x'


def frame_types(data):
    types = []
    while len(data) >= 9:
        length = int.from_bytes(data[:3], 'big')
        types.append(data[3])
        data = data[9 + length:]
    return types


@unittest.skipUnless(OPENSSL, 'openssl missing')
class Http2SessionCloseNotify(WithPki, unittest.TestCase):
    def test_closed_session_ends_with_goaway_then_close_notify(self):
        proc, port = start_server(self, '-e', HTTP2_SERVER, self.pki.good['cert'],
                                  self.pki.good['key'])
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
        ctx.check_hostname = False
        ctx.verify_mode = ssl.CERT_NONE
        ctx.set_alpn_protocols(['h2'])
        for name, request in (('close-at-once', b''), ('close-after', GET)):
            for _ in range(3):
                with self.subTest(name=name):
                    raw = socket.create_connection(('127.0.0.1', port), timeout=30)
                    with ctx.wrap_socket(raw, server_hostname=name,
                                         suppress_ragged_eofs=False) as conn:
                        conn.sendall(PREFACE + SETTINGS + request)
                        data = read_to_close_notify(conn)
                    types = frame_types(data)
                    self.assertEqual(types[-1], 7, types)  # GOAWAY
                    if request:
                        self.assertIn(b'hello', data)
        proc.stdin.close()
        proc.wait(30)
        self.assertEqual(proc.stderr.read(), b'')


if __name__ == '__main__':
    unittest.main()
