"""The handshake hooks against openssl in both roles: the server picks its
certificate by the client's server name (SNICallback and addContext),
pre-shared keys instead of certificates, and stapled certificate status
(OCSP) asked for by the client and supplied by the server."""
import shutil
import subprocess
import unittest

from vorn_e2e import VORN, start_server
from tls_fixtures import WithPki, openssl, s_server

OPENSSL = shutil.which('openssl')

PSK_HEX = '1a2b3c4d5e6f708192a3b4c5d6e7f801'

# A server over the given mode; prints its port, serves until stdin ends.
SERVER = r"""
const tls = require('tls');
const fs = require('fs');
const [mode, ...files] = process.argv.slice(1);
const read = (f) => fs.readFileSync(f);
let options;
if (mode === 'sni' || mode === 'contexts') {
  const [key, cert, keyA, certA, keyB, certB] = files.map(read);
  const b = tls.createSecureContext({ key: keyB, cert: certB });
  options = { key, cert };
  if (mode === 'sni') {
    options.SNICallback = (name, cb) => cb(null, name === 'b.test' ? b : undefined);
  } else {
    var addContexts = () => {
      server.addContext('*.a.test', { key: keyA, cert: certA });
      server.addContext('b.test', b);
    };
  }
} else if (mode === 'psk') {
  options = {
    ciphers: 'PSK',
    maxVersion: 'TLSv1.2',
    pskIdentityHint: 'vorn-hint',
    pskCallback(socket, identity) {
      console.error('identity', identity);
      if (identity === 'client-id') return Buffer.from(files[0], 'hex');
      return undefined;
    },
  };
} else if (mode === 'ocsp') {
  const [key, cert, response] = files.map(read);
  options = { key, cert };
  var ocspResponse = response;
} else if (mode === 'later') {
  // Nothing to look up at first; a context and a status listener come
  // with the first connection's data.
  const [key, cert, keyB, certB, response] = files.map(read);
  options = { key, cert };
  var addLater = () => {
    addLater = undefined;
    server.addContext('b.test', { key: keyB, cert: certB });
    server.on('OCSPRequest', (c, i, cb) => cb(null, response));
  };
}
const server = tls.createServer(options, (socket) => {
  socket.on('data', (d) => {
    if (typeof addLater === 'function') addLater();
    socket.end(`echo:${d}`);
  });
  socket.on('error', () => {});
});
if (typeof addContexts === 'function') addContexts();
if (ocspResponse) {
  server.on('OCSPRequest', (cert, issuer, cb) => {
    console.error('ocsp request', Buffer.isBuffer(cert), Buffer.isBuffer(issuer));
    cb(null, ocspResponse);
  });
}
server.on('tlsClientError', (e) => console.error('client error', e.code));
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('end', () => server.close());
process.stdin.resume();
"""

PSK_CLIENT = r"""
const tls = require('tls');
const [port, key, identity] = process.argv.slice(1);
const socket = tls.connect({
  port: Number(port), host: '127.0.0.1', ciphers: 'PSK', maxVersion: 'TLSv1.2',
  checkServerIdentity: () => undefined,
  pskCallback(hint) {
    console.log('hint', hint);
    return { psk: Buffer.from(key, 'hex'), identity };
  },
}, () => {
  console.log('secure', socket.getCipher().name);
  socket.write('psk hello\n');
});
socket.on('data', (d) => { process.stdout.write(String(d)); socket.end(); });
socket.on('error', (e) => { console.log('error', e.code); process.exitCode = 3; });
"""

OCSP_CLIENT = r"""
const tls = require('tls');
const fs = require('fs');
const [port, ca, expected] = process.argv.slice(1);
const socket = tls.connect({ port: Number(port), host: '127.0.0.1', ca: fs.readFileSync(ca),
                             servername: 'localhost', requestOCSP: true });
socket.on('OCSPResponse', (response) => {
  console.log('response', Buffer.isBuffer(response) &&
              response.equals(fs.readFileSync(expected)));
});
socket.on('secureConnect', () => socket.write('status\n'));
socket.on('data', (d) => { process.stdout.write(String(d)); socket.end(); });
socket.on('error', (e) => { console.log('error', e.code); process.exitCode = 3; });
"""


@unittest.skipUnless(OPENSSL, 'openssl missing')
class HandshakeHooks(WithPki, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        pki = cls.pki
        cls.leaf_a = pki.leaf('a', 'www.a.test', 'DNS:www.a.test')
        cls.leaf_b = pki.leaf('b', 'b.test', 'DNS:b.test')
        # A status response for the good leaf, signed by the test CA.
        request = pki.path('ocsp-req.der')
        cls.ocsp_response = pki.path('ocsp-resp.der')
        openssl('ocsp', '-issuer', pki.ca['cert'], '-cert', pki.good['cert'],
                '-reqout', request, '-no_nonce')
        openssl('ocsp', '-index', pki.path('ca-db/index.txt'), '-rsigner',
                pki.ca['cert'], '-rkey', pki.ca['key'], '-CA', pki.ca['cert'],
                '-reqin', request, '-respout', cls.ocsp_response, '-ndays', '1')

    def start_server(self, mode, *files):
        return start_server(self, '-e', SERVER, mode, *files)

    def s_client(self, port, *args, data=b'ping\n'):
        return subprocess.run(
            ['openssl', 's_client', '-connect', '127.0.0.1:%d' % port, '-ign_eof',
             *args],
            input=data, capture_output=True, timeout=60)

    def test_server_picks_certificate_by_name(self):
        pki = self.pki
        files = (pki.good['key'], pki.good['cert'], self.leaf_a['key'],
                 self.leaf_a['cert'], self.leaf_b['key'], self.leaf_b['cert'])
        # The server's own certificate names localhost.
        cases = [('sni', 'b.test', 'b.test'), ('sni', 'www.a.test', 'localhost'),
                 ('contexts', 'www.a.test', 'www.a.test'),
                 ('contexts', 'b.test', 'b.test'),
                 ('contexts', 'x.www.a.test', 'localhost'),
                 ('contexts', 'other.test', 'localhost')]
        ports = {mode: self.start_server(mode, *files)[1]
                 for mode in ('sni', 'contexts')}
        for mode, name, cn in cases:
            with self.subTest(mode=mode, name=name):
                proc = self.s_client(ports[mode], '-servername', name,
                                     '-CAfile', pki.ca['cert'])
                out = proc.stdout.decode(errors='replace')
                self.assertRegex(out, r'subject=/?CN ?= ?' + cn.replace('.', r'\.') + r'\n')
                self.assertIn('echo:ping', out)

    def test_contexts_and_status_added_while_serving(self):
        pki = self.pki
        server, port = self.start_server('later', pki.good['key'], pki.good['cert'],
                                         self.leaf_b['key'], self.leaf_b['cert'],
                                         self.ocsp_response)
        args = ('-servername', 'b.test', '-status', '-CAfile', pki.ca['cert'])
        first = self.s_client(port, *args).stdout.decode(errors='replace')
        second = self.s_client(port, *args).stdout.decode(errors='replace')
        for out, cn, stapled in [(first, 'localhost', False), (second, r'b\.test', True)]:
            self.assertRegex(out, r'subject=/?CN ?= ?' + cn + r'\n')
            self.assertEqual('OCSP Response Status: successful' in out, stapled, out)
            self.assertIn('echo:ping', out)

    def test_psk_server_against_s_client(self):
        server, port = self.start_server('psk', PSK_HEX)
        good = self.s_client(port, '-psk', PSK_HEX, '-psk_identity', 'client-id',
                             '-tls1_2', '-cipher', 'PSK')
        out = good.stdout.decode(errors='replace')
        self.assertIn('echo:ping', out, good.stderr)
        self.assertIn('PSK', out)
        # A wrong identity gets no key: no application data flows.
        bad = self.s_client(port, '-psk', PSK_HEX, '-psk_identity', 'stranger',
                            '-tls1_2', '-cipher', 'PSK')
        self.assertNotIn(b'echo:ping', bad.stdout)

    def test_psk_client_against_s_server(self):
        port, _ = s_server(self, '-naccept', '1', '-nocert', '-psk', PSK_HEX,
                           '-psk_hint', 'server-hint', '-tls1_2', '-cipher', 'PSK', '-rev')
        result = subprocess.run([VORN, '-e', PSK_CLIENT, str(port), PSK_HEX,
                                 'client-id'], capture_output=True, timeout=60)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out + result.stderr.decode())
        self.assertIn('hint server-hint', out)
        self.assertRegex(out, r'secure \S*PSK')
        self.assertIn('olleh ksp', out)

    def test_client_receives_stapled_status(self):
        pki = self.pki
        port, _ = s_server(self, '-naccept', '1', '-cert', pki.good['cert'],
                           '-key', pki.good['key'], '-status_file', self.ocsp_response,
                           '-rev')
        result = subprocess.run([VORN, '-e', OCSP_CLIENT, str(port), pki.ca['cert'],
                                 self.ocsp_response], capture_output=True, timeout=60)
        out = result.stdout.decode()
        self.assertEqual(result.returncode, 0, out + result.stderr.decode())
        self.assertIn('response true', out)
        self.assertIn('sutats', out)

    def test_server_staples_status(self):
        pki = self.pki
        server, port = self.start_server('ocsp', pki.good['key'], pki.good['cert'],
                                         self.ocsp_response)
        proc = self.s_client(port, '-status', '-CAfile', pki.ca['cert'])
        out = proc.stdout.decode(errors='replace')
        self.assertIn('OCSP Response Status: successful', out)
        self.assertIn('Cert Status: good', out)
        self.assertIn('echo:ping', out)
        # Without a request for status the listener is not asked.
        plain = self.s_client(port, '-CAfile', pki.ca['cert'])
        self.assertNotIn(b'OCSP Response Status', plain.stdout)
        self.assertIn(b'echo:ping', plain.stdout)


if __name__ == '__main__':
    unittest.main()
