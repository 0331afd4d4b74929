"""https against peers written elsewhere, over loopback: a vorn client of
`openssl s_server -WWW` (trusted through a CA option or
VORN_EXTRA_CA_CERTS, refused without one), and curl as the client of a
vorn https server."""
import json
import os
import shutil
import subprocess
import threading
import unittest

from tls_fixtures import WithPki
from vorn_e2e import VORN, accept_port, run

OPENSSL = shutil.which('openssl')
CURL = shutil.which('curl')


CLIENT = r"""
const https = require('https');
const fs = require('fs');
const [url, ca] = process.argv.slice(1);
const options = ca ? { ca: fs.readFileSync(ca) } : {};
https.get(url, options, (res) => {
  let body = '';
  res.setEncoding('utf8');
  res.on('data', (d) => body += d);
  res.on('end', () => console.log(JSON.stringify({ status: res.statusCode, body })));
}).on('error', (e) => console.log(JSON.stringify({ error: e.code })));
"""

SERVER = r"""
const https = require('https');
const fs = require('fs');
const [cert, key] = process.argv.slice(1);
const server = https.createServer(
  { cert: fs.readFileSync(cert), key: fs.readFileSync(key) },
  (req, res) => res.end(`${req.method} ${req.url} over ${req.socket.getProtocol()}`));
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => { server.close(); server.closeAllConnections(); });
"""


def https_module_written():
    return run('-e', "require('https').createServer()").returncode == 0


@unittest.skipUnless(OPENSSL and https_module_written(), 'openssl or https missing')
class HttpsPeers(WithPki, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.www = cls.pki.path('www')
        os.makedirs(cls.www)
        with open(os.path.join(cls.www, 'hello.txt'), 'w') as f:
            f.write('hello over tls\n')

    def s_server(self):
        proc = subprocess.Popen(
            ['openssl', 's_server', '-accept', '127.0.0.1:0', '-WWW',
             '-cert', self.pki.good['cert'], '-key', self.pki.good['key']],
            cwd=self.www, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
        self.addCleanup(lambda: (proc.kill(), proc.wait()))
        port = accept_port(proc)
        # What it prints per request must not fill the pipe.
        threading.Thread(target=proc.stdout.read, daemon=True).start()
        return port

    def client(self, url, ca=None, env=None):
        proc = subprocess.run([VORN, '-e', CLIENT, url] + ([ca] if ca else []),
                              capture_output=True, timeout=60,
                              env=dict(os.environ, **(env or {})))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def test_client_trusts_only_what_it_is_given(self):
        port = self.s_server()
        cases = [
            # (url host, ca option, environment, expected)
            ('127.0.0.1', self.pki.ca['cert'], None,
             {'status': 200, 'body': 'hello over tls\n'}),
            ('127.0.0.1', None, {'VORN_EXTRA_CA_CERTS': self.pki.ca['cert']},
             {'status': 200, 'body': 'hello over tls\n'}),
            ('127.0.0.1', None, None, {'error': 'UNABLE_TO_VERIFY_LEAF_SIGNATURE'}),
            ('127.0.0.1', self.pki.other_ca['cert'], None,
             {'error': 'UNABLE_TO_VERIFY_LEAF_SIGNATURE'}),
        ]
        for host, ca, env, expected in cases:
            with self.subTest(ca=ca, env=env):
                got = self.client(f'https://{host}:{port}/hello.txt', ca, env)
                self.assertEqual(got, expected)

    @unittest.skipUnless(CURL, 'curl is not installed')
    def test_curl_reaches_a_vorn_server(self):
        proc = subprocess.Popen(
            [VORN, '-e', SERVER, self.pki.good['cert'], self.pki.good['key']],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            port = int(proc.stdout.readline())
            out = subprocess.run(
                [CURL, '-sS', '--max-time', '20', '--cacert', self.pki.ca['cert'],
                 f'https://127.0.0.1:{port}/a', f'https://127.0.0.1:{port}/b'],
                capture_output=True, timeout=30)
            self.assertEqual(out.returncode, 0, out.stderr)
            self.assertEqual(out.stdout, b'GET /a over TLSv1.3GET /b over TLSv1.3')
            # Without the CA curl refuses the server.
            out = subprocess.run([CURL, '-sS', '--max-time', '20',
                                  f'https://127.0.0.1:{port}/a'],
                                 capture_output=True, timeout=30)
            self.assertNotEqual(out.returncode, 0)
        finally:
            proc.stdin.close()
            status = proc.wait(timeout=20)
            errors = proc.stderr.read()
            proc.stdout.close()
            proc.stderr.close()
            self.assertEqual(status, 0, errors)


if __name__ == '__main__':
    unittest.main()
