"""TLS over streams that have no TCP socket of their own: a script Duplex
(in memory, or wrapped around a TCP socket), a child process's pipes, and
a local-domain socket, with openssl s_server/s_client and Python's ssl
module as the other end."""
import shutil
import subprocess
import unittest

from vorn_e2e import VORN, run
from tls_fixtures import WithPki, s_server
from test_tls_peers import RecordingServer

OPENSSL = shutil.which('openssl')
SOCAT = shutil.which('socat')

# Both ends in one process over an in-memory pair: a megabyte each way,
# then each side ends and both close.
IN_MEMORY = r"""
const tls = require('tls');
const fs = require('fs');
const { duplexPair } = require('stream');
const [key, cert, ca] = process.argv.slice(1).map((f) => fs.readFileSync(f));
const [a, b] = duplexPair();
const server = new tls.TLSSocket(b, { isServer: true, key, cert });
const client = tls.connect({ socket: a, ca, servername: 'localhost' });
const size = 1 << 20;
const payload = Buffer.alloc(size, 'c');
let serverGot = 0, clientGot = 0, closed = 0;
server.on('data', (d) => { serverGot += d.length; });
server.on('end', () => server.end(Buffer.alloc(size, 's')));
client.on('secureConnect', () => {
  console.log('secure', client.authorized, client.getProtocol());
  client.end(payload);
});
client.on('data', (d) => { clientGot += d.length; });
for (const s of [server, client]) {
  s.on('error', (e) => { console.log('error', e.code, e.message); });
  s.on('close', () => {
    if (++closed === 2) console.log('done', serverGot, clientGot);
  });
}
"""

# A client through a Duplex that is not a net.Socket: the TCP socket sits
# behind plain stream calls.
THROUGH_DUPLEX = r"""
const tls = require('tls');
const net = require('net');
const fs = require('fs');
const { Duplex } = require('stream');
const [port, ca, servername] = process.argv.slice(1);
const raw = net.connect(Number(port), '127.0.0.1');
const duplex = new Duplex({
  read() { raw.resume(); },
  write(chunk, enc, cb) { raw.write(chunk, cb); },
  final(cb) { raw.end(); cb(); },
  destroy(err, cb) { raw.destroy(); cb(err); },
});
raw.on('data', (d) => { if (!duplex.push(d)) raw.pause(); });
raw.on('end', () => duplex.push(null));
raw.on('error', (e) => duplex.destroy(e));
const socket = tls.connect({ socket: duplex, ca: fs.readFileSync(ca), servername });
// Written at once: it must wait until the server is verified.
socket.write('SECRET-REQUEST\n');
socket.on('secureConnect', () => console.log('secure', socket.authorized));
socket.on('data', (d) => { process.stdout.write(String(d)); socket.end(); });
socket.on('error', (e) => { console.log('error', e.code); process.exitCode = 3; });
socket.on('close', () => console.log('closed'));
"""

# A client over a child's stdin and stdout: socat carries the bytes to the
# server.
THROUGH_PIPE = r"""
const tls = require('tls');
const fs = require('fs');
const { spawn } = require('child_process');
const { Duplex } = require('stream');
const [port, ca] = process.argv.slice(1);
const child = spawn('socat', ['STDIO', `TCP:127.0.0.1:${port}`]);
const duplex = Duplex.from({ readable: child.stdout, writable: child.stdin });
const socket = tls.connect({ socket: duplex, ca: fs.readFileSync(ca), servername: 'localhost' });
socket.on('secureConnect', () => {
  console.log('secure', socket.authorized, socket.getProtocol());
  socket.write('hello over a pipe\n');
});
socket.on('data', (d) => { process.stdout.write(String(d)); socket.end(); });
socket.on('error', (e) => { console.log('error', e.code); process.exitCode = 3; });
socket.on('close', () => console.log('closed'));
"""

OVER_LOCAL_SOCKET = r"""
const tls = require('tls');
const fs = require('fs');
const [path, key, cert, ca] = process.argv.slice(1);
const server = tls.createServer({ key: fs.readFileSync(key), cert: fs.readFileSync(cert) },
                                (s) => s.on('data', (d) => s.end(`echo:${d}`)));
server.listen(path, () => {
  const socket = tls.connect({ path, ca: fs.readFileSync(ca), servername: 'localhost' }, () => {
    console.log('secure', socket.authorized);
    socket.write('local socket\n');
  });
  socket.on('data', (d) => { process.stdout.write(String(d)); socket.end(); });
  socket.on('close', () => server.close());
  socket.on('error', (e) => { console.log('error', e.code, e.message); process.exitCode = 3; });
});
"""

# A server whose TLS runs over a Duplex wrapped around each accepted
# connection; it echoes one line and closes.
SERVER_OVER_DUPLEX = r"""
const tls = require('tls');
const net = require('net');
const fs = require('fs');
const { Duplex } = require('stream');
const [key, cert] = process.argv.slice(1).map((f) => fs.readFileSync(f));
const server = net.createServer((raw) => {
  const duplex = new Duplex({
    read() { raw.resume(); },
    write(chunk, enc, cb) { raw.write(chunk, cb); },
    final(cb) { raw.end(); cb(); },
  });
  raw.on('data', (d) => { if (!duplex.push(d)) raw.pause(); });
  raw.on('end', () => duplex.push(null));
  raw.on('close', () => duplex.destroy());
  const secure = new tls.TLSSocket(duplex, { isServer: true, key, cert });
  secure.on('data', (d) => secure.end('echo:' + d));
  secure.on('error', (e) => console.error('server error', e.code));
  secure.on('close', () => server.close());
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
"""


# Writes after the carrier below the TLS socket has ended: each, the empty
# one too, must report the carrier's refusal, not success.
AFTER_CARRIER_ENDS = r"""
const tls = require('tls');
const fs = require('fs');
const { duplexPair } = require('stream');
const [key, cert, ca] = process.argv.slice(1).map((f) => fs.readFileSync(f));
const [a, b] = duplexPair();
const server = new tls.TLSSocket(b, { isServer: true, key, cert });
const client = tls.connect({ socket: a, ca, servername: 'localhost' });
server.on('error', () => {});
client.on('error', (e) => console.log('error', e.code));
const writes = [['empty', ''], ['bytes', 'x'], ['empty buffer', Buffer.alloc(0)]];
function next(i) {
  if (i === writes.length) { client.destroy(); server.destroy(); return; }
  const [name, data] = writes[i];
  client.write(data, (err) => {
    console.log(name, err ? err.code : 'ok');
    next(i + 1);
  });
}
client.on('secureConnect', () => setImmediate(() => {
  client.write('', (err) => {
    console.log('before', err ? err.code : 'ok');
    a.end();
    a.once('finish', () => next(0));
  });
}));
"""

@unittest.skipUnless(OPENSSL, 'openssl missing')
class TlsOverScriptStreams(WithPki, unittest.TestCase):
    def s_server(self, *args):
        """openssl s_server that reverses each line; returns its port."""
        return s_server(self, '-naccept', '1', '-cert', self.pki.good['cert'],
                        '-key', self.pki.good['key'], '-rev', *args)[0]

    def test_both_ends_in_one_process(self):
        pki = self.pki
        proc = run('-e', IN_MEMORY, pki.good['key'], pki.good['cert'],
                   pki.ca['cert'])
        out = proc.stdout.decode()
        self.assertIn('secure true TLSv1.3', out, proc.stderr)
        self.assertIn('done 1048576 1048576', out, proc.stderr)
        self.assertNotIn('error', out)

    def test_writes_after_the_carrier_ends_report_its_refusal(self):
        pki = self.pki
        proc = run('-e', AFTER_CARRIER_ENDS, pki.good['key'], pki.good['cert'],
                   pki.ca['cert'])
        out = proc.stdout.decode().split('\n')
        self.assertIn('before ok', out, proc.stderr)
        for name in ('empty', 'bytes', 'empty buffer'):
            self.assertIn(name + ' EPIPE', out, proc.stderr)

    def test_client_through_duplex_against_s_server(self):
        for version in ('-tls1_2', '-tls1_3'):
            with self.subTest(version):
                port = self.s_server(version)
                proc = run('-e', THROUGH_DUPLEX, str(port), self.pki.ca['cert'],
                           'localhost')
                out = proc.stdout.decode()
                self.assertEqual(proc.returncode, 0, out + proc.stderr.decode())
                self.assertIn('secure true', out)
                self.assertIn('TSEUQER-TERCES', out)
                self.assertIn('closed', out)

    def test_untrusted_server_through_duplex_receives_nothing(self):
        cases = [
            ('unknown CA', self.pki.unknown_ca, 'localhost',
             'UNABLE_TO_GET_ISSUER_CERT_LOCALLY'),
            ('wrong host', self.pki.wrong_host, 'localhost',
             'ERR_TLS_CERT_ALTNAME_INVALID'),
        ]
        for name, leaf, servername, code in cases:
            with self.subTest(name):
                server = RecordingServer(leaf['cert'], leaf['key'])
                proc = run('-e', THROUGH_DUPLEX, str(server.port),
                           self.pki.ca['cert'], servername)
                out = proc.stdout.decode()
                self.assertIn('error ' + code, out, proc.stderr)
                self.assertNotIn('SECRET', out)
                self.assertEqual(server.wait(), b'')

    @unittest.skipUnless(SOCAT, 'socat missing')
    def test_client_over_child_pipes(self):
        port = self.s_server()
        proc = run('-e', THROUGH_PIPE, str(port), self.pki.ca['cert'])
        out = proc.stdout.decode()
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode())
        self.assertIn('secure true TLSv1.3', out)
        self.assertIn('epip a revo olleh', out)
        self.assertIn('closed', out)

    def test_client_over_local_socket(self):
        pki = self.pki
        path = pki.path('tls.sock')
        proc = run('-e', OVER_LOCAL_SOCKET, path, pki.good['key'], pki.good['cert'],
                   pki.ca['cert'])
        out = proc.stdout.decode()
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode())
        self.assertIn('secure true', out)
        self.assertIn('echo:local socket', out)

    def test_server_over_duplex_against_s_client(self):
        pki = self.pki
        server = subprocess.Popen(
            [VORN, '-e', SERVER_OVER_DUPLEX, pki.good['key'], pki.good['cert']],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(server.wait, 30)
        self.addCleanup(server.stderr.close)
        self.addCleanup(server.stdout.close)
        line = server.stdout.readline()
        if not line:
            raise AssertionError(server.stderr.read().decode())
        port = int(line)
        client = subprocess.run(
            ['openssl', 's_client', '-connect', '127.0.0.1:%d' % port,
             '-CAfile', pki.ca['cert'], '-verify_return_error',
             '-verify_hostname', 'localhost', '-ign_eof'],
            input=b'ping\n', capture_output=True, timeout=60)
        out = client.stdout.decode(errors='replace')
        self.assertIn('Verification: OK', out, client.stderr)
        self.assertIn('echo:ping', out)
        self.assertEqual(server.wait(30), 0)


if __name__ == '__main__':
    unittest.main()
