"""What a TLS or HTTPS server makes of its options, with peers written
elsewhere over loopback: a cipher list that names only TLS 1.2 ciphers
(or only TLS 1.3 suites, or both) against `openssl s_client` and Python's
ssl offering both versions, the same list on a vorn client against
`openssl s_server`, and the options a server keeps as its properties."""
import json
import re
import shutil
import socket
import ssl
import subprocess
import unittest

from tls_fixtures import WithPki, s_server
from vorn_e2e import VORN, run, start_server

OPENSSL = shutil.which('openssl')

# Answers each client's first line with the protocol and cipher agreed.
SERVER = r"""
const tls = require('tls');
const fs = require('fs');
const [key, cert, options] = process.argv.slice(1);
const server = tls.createServer(
  { key: fs.readFileSync(key), cert: fs.readFileSync(cert), ...JSON.parse(options) },
  (socket) => {
    socket.on('error', () => {});
    socket.once('data', () => socket.end(`${socket.getProtocol()} ${socket.getCipher().name}\n`));
  });
server.on('tlsClientError', (e) => console.log(JSON.stringify({ refused: e.message })));
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => server.close());
"""

CLIENT = r"""
const tls = require('tls');
const fs = require('fs');
const [port, ca, ciphers] = process.argv.slice(1);
const socket = tls.connect({ port: +port, host: '127.0.0.1', servername: 'localhost',
                             ca: fs.readFileSync(ca), ciphers }, () => {
  console.log(`${socket.getProtocol()} ${socket.getCipher().name}`);
  socket.destroy();
});
socket.on('error', (e) => console.log(`error ${e.message}`));
"""

ONLY_12 = 'ECDHE-RSA-AES128-GCM-SHA256'
ONLY_13 = 'TLS_AES_128_GCM_SHA256'


@unittest.skipUnless(OPENSSL, 'openssl missing')
class CipherLists(WithPki, unittest.TestCase):
    def server(self, **options):
        proc, port = start_server(self, '-e', SERVER, self.pki.good['key'],
                                  self.pki.good['cert'], json.dumps(options))
        return port

    def s_client(self, port, *args):
        proc = subprocess.run(
            ['openssl', 's_client', '-connect', f'127.0.0.1:{port}', '-CAfile',
             self.pki.ca['cert'], '-verify_return_error', '-ign_eof', *args],
            input=b'hello\n', capture_output=True, timeout=60)
        # The server's answer among what s_client prints about the session.
        answer = re.search(r'^TLSv1\.\d \S+$', proc.stdout.decode(errors='replace'), re.M)
        return answer.group(0) if answer else proc.stderr.decode()

    def python_client(self, port, maximum=None):
        ctx = ssl.create_default_context(cafile=self.pki.ca['cert'])
        if maximum:
            ctx.maximum_version = maximum
        try:
            with socket.create_connection(('127.0.0.1', port), timeout=30) as raw, \
                    ctx.wrap_socket(raw, server_hostname='localhost') as sock:
                sock.sendall(b'hello\n')
                return sock.recv(100).decode().strip()
        except (ssl.SSLError, OSError) as e:
            return str(e)

    def test_server_agrees_on_a_version_its_list_allows(self):
        both = f'{ONLY_12}:{ONLY_13}'
        cases = [
            # (ciphers, client, what the server answers)
            (ONLY_12, 'openssl', f'TLSv1.2 {ONLY_12}'),
            (ONLY_12, 'python', f'TLSv1.2 {ONLY_12}'),
            (ONLY_13, 'openssl', f'TLSv1.3 {ONLY_13}'),
            (ONLY_13, 'python', f'TLSv1.3 {ONLY_13}'),
            (both, 'openssl', f'TLSv1.3 {ONLY_13}'),
            (both, 'python', f'TLSv1.3 {ONLY_13}'),
            (both, 'openssl -tls1_2', f'TLSv1.2 {ONLY_12}'),
            (both, 'python 1.2', f'TLSv1.2 {ONLY_12}'),
        ]
        ports = {}
        for ciphers, client, expected in cases:
            with self.subTest(ciphers=ciphers, client=client):
                if ciphers not in ports:
                    ports[ciphers] = self.server(ciphers=ciphers)
                port = ports[ciphers]
                if client.startswith('openssl'):
                    got = self.s_client(port, *client.split()[1:])
                else:
                    got = self.python_client(
                        port, ssl.TLSVersion.TLSv1_2 if client.endswith('1.2') else None)
                self.assertEqual(got, expected)

    def test_an_explicit_version_range_is_kept(self):
        # TLS 1.3 only and a list of TLS 1.2 ciphers leave nothing to agree on.
        port = self.server(ciphers=ONLY_12, minVersion='TLSv1.3')
        self.assertNotIn('TLSv', self.python_client(port))

    def test_client_list_of_tls12_ciphers_against_openssl_server(self):
        port, _ = s_server(self, '-cert', self.pki.good['cert'], '-key', self.pki.good['key'],
                           '-www')
        for ciphers, expected in [(ONLY_12, f'TLSv1.2 {ONLY_12}'),
                                  (ONLY_13, f'TLSv1.3 {ONLY_13}')]:
            with self.subTest(ciphers=ciphers):
                proc = run('-e', CLIENT, str(port), self.pki.ca['cert'], ciphers)
                self.assertEqual(proc.stdout.decode().strip(), expected, proc.stderr)


# Prints what the servers kept, then whether a client that trusts the
# server's own `cert` gets through.
KEPT = r"""
const https = require('https');
const tls = require('tls');
const fs = require('fs');
const [key, cert] = process.argv.slice(1).map((f) => fs.readFileSync(f));
const options = { key, cert, ciphers: 'HIGH', minVersion: 'TLSv1.2', sessionTimeout: 60 };
const kept = (server) => ({
  key: server.key === key, cert: server.cert === cert, ciphers: server.ciphers ?? null,
  minVersion: server.minVersion ?? null, sessionTimeout: server.sessionTimeout ?? null,
  ca: server.ca === undefined ? null : server.ca === cert,
});
const out = {};
const secure = tls.createServer(options);
out.tls = kept(secure);
secure.setSecureContext({ key, cert, ca: cert });
out.replaced = kept(secure);
const server = https.createServer(options, (req, res) => res.end('trusted'));
out.https = kept(server);
server.listen(0, '127.0.0.1', () => {
  https.get({ port: server.address().port, host: '127.0.0.1', servername: 'localhost',
              ca: server.cert }, (res) => {
    res.setEncoding('utf8');
    res.on('data', (d) => { out.body = d; });
    res.on('end', () => { console.log(JSON.stringify(out)); server.close(); });
  }).on('error', (e) => { out.body = e.message; console.log(JSON.stringify(out)); server.close(); });
});
"""


class KeptOptions(WithPki, unittest.TestCase):
    def test_servers_keep_their_options(self):
        proc = run('-e', KEPT, self.pki.self_signed['key'], self.pki.self_signed['cert'])
        self.assertEqual(proc.returncode, 0, proc.stderr)
        out = json.loads(proc.stdout)
        given = {'key': True, 'cert': True, 'ciphers': 'HIGH', 'minVersion': 'TLSv1.2',
                 'sessionTimeout': 60, 'ca': None}
        self.assertEqual(out['tls'], given)
        self.assertEqual(out['https'], given)
        # A new context replaces all of them.
        self.assertEqual(out['replaced'], {'key': True, 'cert': True, 'ciphers': None,
                                           'minVersion': None, 'sessionTimeout': None,
                                           'ca': True})
        self.assertEqual(out['body'], 'trusted')


if __name__ == '__main__':
    unittest.main()
