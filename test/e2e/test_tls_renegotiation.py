"""TLS 1.2 renegotiation: a client's renegotiate() completes against a vorn
server and against `openssl s_server -tls1_2`, also when asked from inside
the connect callback; a server that refuses, and a TLS 1.3 connection,
give the callback an error; a renegotiation the openssl server starts (its
"R" command) leaves the connection working."""
import shutil
import subprocess
import time
import unittest

from vorn_e2e import VORN, run
from tls_fixtures import WithPki, s_server

OPENSSL = shutil.which('openssl')


# argv: port, ca file, then "now" (renegotiate inside the connect
# callback) or "later" (from a timer). Prints what the callback got and the
# echo of a message written afterwards.
CLIENT = r'''
const tls = require('tls'), fs = require('fs');
const [port, ca, when, maxVersion] = process.argv.slice(-4);
const c = tls.connect({ port: +port, host: '127.0.0.1', servername: 'localhost',
                        ca: fs.readFileSync(ca), maxVersion }, () => {
  const go = () => {
    const started = c.renegotiate({}, (err) => {
      console.log('callback', err ? err.code : 'ok');
      if (err) return;
      c.write('after\n');
    });
    console.log('started', started);
  };
  when === 'now' ? go() : setTimeout(go, 50);
});
c.on('data', (d) => { console.log('data', JSON.stringify(String(d))); c.end(); });
c.on('error', () => {});
setTimeout(() => { console.log('timeout'); process.exit(1); }, 20000).unref();
'''

SERVER = r'''
const tls = require('tls'), fs = require('fs');
const [cert, key] = process.argv.slice(-2);
const server = tls.createServer({ cert: fs.readFileSync(cert), key: fs.readFileSync(key),
                                  maxVersion: 'TLSv1.2' }, (s) => {
  s.on('data', (d) => { s.end('echo:' + d); server.close(); });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
'''


@unittest.skipUnless(OPENSSL, 'openssl missing')
class Renegotiation(WithPki, unittest.TestCase):
    def client(self, port, when, max_version='TLSv1.2'):
        proc = run('-e', CLIENT, '--', str(port), self.pki.ca['cert'], when,
                   max_version)
        return proc.stdout.decode().splitlines()

    def s_server(self, *args):
        return s_server(self, '-cert', self.pki.good['cert'], '-key', self.pki.good['key'],
                        *args)

    def test_against_a_vorn_server(self):
        for when in ('now', 'later'):
            with self.subTest(when=when):
                server = subprocess.Popen(
                    [VORN, '-e', SERVER, '--',
                     self.pki.good['cert'], self.pki.good['key']],
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                self.addCleanup(server.kill)
                port = int(server.stdout.readline())
                lines = self.client(port, when)
                self.assertEqual(lines, ['started true', 'callback ok',
                                         'data "echo:after\\n"'])
                server.wait(timeout=30)
                server.stdout.close()
                server.stderr.close()

    def test_against_openssl_s_server(self):
        # -client_renegotiation lets clients renegotiate; -rev answers each
        # line reversed.
        port, _ = self.s_server('-tls1_2', '-client_renegotiation', '-rev')
        for when in ('now', 'later'):
            with self.subTest(when=when):
                self.assertEqual(self.client(port, when),
                                 ['started true', 'callback ok',
                                  'data "retfa\\n"'])

    def test_refused_renegotiation_reaches_the_callback(self):
        port, _ = self.s_server('-tls1_2', '-rev')
        self.assertEqual(self.client(port, 'later'),
                         ['started true', 'callback ERR_SSL_NO_RENEGOTIATION'])

    def test_tls13_has_no_renegotiation(self):
        port, _ = self.s_server('-tls1_3', '-rev')
        lines = self.client(port, 'later', 'TLSv1.3')
        self.assertEqual(lines[0], 'started false')
        self.assertTrue(lines[1].startswith('callback ERR_'), lines)

    def test_server_started_renegotiation(self):
        port, proc = self.s_server('-tls1_2')
        script = r'''
const tls = require('tls'), fs = require('fs');
const [port, ca] = process.argv.slice(-2);
const c = tls.connect({ port: +port, host: '127.0.0.1', servername: 'localhost',
                        ca: fs.readFileSync(ca) }, () => console.log('connected'));
c.on('data', (d) => { console.log('data', JSON.stringify(String(d))); c.end(); });
c.on('error', (e) => console.log('error', e.code));
setTimeout(() => { console.log('timeout'); process.exit(1); }, 20000).unref();
'''
        client = subprocess.Popen(
            [VORN, '-e', script, '--', str(port), self.pki.ca['cert']],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.addCleanup(client.kill)
        self.assertEqual(client.stdout.readline(), b'connected\n')
        # "R" renegotiates with a request for a client certificate (none is
        # sent; s_server goes on without one), then a line of data follows.
        proc.stdin.write(b'R\n')
        proc.stdin.flush()
        time.sleep(0.5)
        proc.stdin.write(b'hello\n')
        proc.stdin.flush()
        out, _ = client.communicate(timeout=30)
        self.assertEqual(out.decode().splitlines(), ['data "hello\\n"'])
        proc.kill()
        server_log = proc.stdout.read()
        self.assertIn(b'SSL_do_handshake -> 1', server_log)


if __name__ == '__main__':
    unittest.main()
