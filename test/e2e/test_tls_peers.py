"""TLS against peers written elsewhere: Python's ssl module and the openssl
command as servers and clients on 127.0.0.1, with certificates made at test
time. The negative cases run against a server that records every byte it
receives: a client that rejects the server must not have sent any."""
import os
import shutil
import socket
import ssl
import stat
import subprocess
import tempfile
import threading
import unittest

from vorn_e2e import run, start_server
from tls_fixtures import Pki, WithPki, s_server

TLS_BUILT = run('-e', "require('tls').connect").returncode == 0 and \
    run('-e', "new (require('tls').SecureContext)()").returncode == 0
OPENSSL = shutil.which('openssl')


class RecordingServer:
    """A Python ssl server that logs every application byte it receives,
    then answers "pong:" and the bytes. Each connection is one entry."""

    def __init__(self, cert, key, ca=None, require_client_cert=False):
        self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        self.context.load_cert_chain(cert, key)
        if ca:
            self.context.load_verify_locations(ca)
        if require_client_cert:
            self.context.verify_mode = ssl.CERT_REQUIRED
        self.received = []
        self.sock = socket.socket()
        self.sock.bind(('127.0.0.1', 0))
        self.sock.listen(8)
        self.sock.settimeout(30)
        self.port = self.sock.getsockname()[1]
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            raw, _ = self.sock.accept()
        except OSError:
            return
        raw.settimeout(30)
        data = b''
        try:
            with self.context.wrap_socket(raw, server_side=True) as conn:
                while True:
                    chunk = conn.recv(65536)
                    if not chunk:
                        break
                    data += chunk
                    if data.endswith(b'\n'):
                        conn.sendall(b'pong:' + data)
        except (OSError, ssl.SSLError):
            pass
        finally:
            self.received.append(data)

    def wait(self):
        self.thread.join(60)
        self.sock.close()
        return b''.join(self.received)


CLIENT = r"""
const tls = require('tls');
const fs = require('fs');
const [port, host, caFile, crlFile, servername] = process.argv.slice(1);
const options = { port: Number(port), host };
if (caFile) options.ca = fs.readFileSync(caFile);
if (crlFile) options.crl = fs.readFileSync(crlFile);
if (servername) options.servername = servername;
const socket = tls.connect(options, () => {
  console.log('connected', socket.authorized, socket.getProtocol());
});
// Written at once: it must wait until the server is verified.
socket.write('SECRET-REQUEST\n');
socket.on('data', (d) => {
  process.stdout.write(String(d));
  socket.end();
});
socket.on('error', (e) => {
  console.log('error', e.code);
  process.exitCode = 3;
});
"""


@unittest.skipUnless(TLS_BUILT and OPENSSL, 'tls module or openssl missing')
class TlsClientVerification(WithPki, unittest.TestCase):
    def connect(self, leaf, args=(), env=None, host='127.0.0.1'):
        server = RecordingServer(leaf['cert'], leaf['key'])
        proc = run('-e', CLIENT, str(server.port), host, *args, env=env)
        received = server.wait()
        return proc, received

    def test_trusted_server_gets_the_request(self):
        proc, received = self.connect(self.pki.good, [self.pki.ca['cert']])
        out = proc.stdout.decode()
        self.assertEqual(proc.returncode, 0, out + proc.stderr.decode())
        self.assertIn('connected true TLSv1.3', out)
        self.assertIn('pong:SECRET-REQUEST', out)
        self.assertEqual(received, b'SECRET-REQUEST\n')

    def test_untrusted_servers_receive_nothing(self):
        pki = self.pki
        cases = [
            ('self-signed', pki.self_signed, [pki.ca['cert']],
             'DEPTH_ZERO_SELF_SIGNED_CERT'),
            ('expired', pki.expired, [pki.ca['cert']], 'CERT_HAS_EXPIRED'),
            ('wrong host', pki.wrong_host, [pki.ca['cert']],
             'ERR_TLS_CERT_ALTNAME_INVALID'),
            ('unknown CA', pki.unknown_ca, [pki.ca['cert']],
             'UNABLE_TO_GET_ISSUER_CERT_LOCALLY'),
            ('no CA given', pki.good, [], 'UNABLE_TO_VERIFY_LEAF_SIGNATURE'),
            ('revoked', pki.revoked, [pki.ca['cert'], pki.crl], 'CERT_REVOKED'),
            ('host name by SNI', pki.good, [pki.ca['cert'], '', 'evil.example'],
             'ERR_TLS_CERT_ALTNAME_INVALID'),
        ]
        for name, leaf, args, code in cases:
            with self.subTest(name):
                proc, received = self.connect(leaf, args)
                out = proc.stdout.decode()
                self.assertEqual(proc.returncode, 3, out + proc.stderr.decode())
                self.assertIn('error ' + code, out)
                self.assertNotIn('connected', out)
                self.assertEqual(received, b'')

    def test_extra_ca_file_is_trusted(self):
        env = dict(os.environ, VORN_EXTRA_CA_CERTS=self.pki.ca['cert'])
        proc, received = self.connect(self.pki.good, ['', '', 'localhost'],
                                      env=env)
        self.assertEqual(proc.returncode, 0, proc.stdout + proc.stderr)
        self.assertEqual(received, b'SECRET-REQUEST\n')

    def test_unreadable_extra_ca_file_warns_and_trusts_nothing_more(self):
        env = dict(os.environ, VORN_EXTRA_CA_CERTS=self.pki.path('missing.pem'))
        proc, received = self.connect(self.pki.good, env=env)
        self.assertEqual(proc.returncode, 3)
        self.assertIn(b'Warning: Ignoring extra certs from', proc.stderr)
        self.assertEqual(received, b'')


SERVER = r"""
const tls = require('tls');
const fs = require('fs');
const [key, cert, ca, mode] = process.argv.slice(1);
const options = {
  key: fs.readFileSync(key), cert: fs.readFileSync(cert),
  ALPNProtocols: ['vorn-test', 'http/1.1'],
};
if (mode === 'client-cert') {
  options.ca = fs.readFileSync(ca);
  options.requestCert = true;
  options.rejectUnauthorized = true;
}
const server = tls.createServer(options, (socket) => {
  if (mode === 'end-at-once') {
    // Ended inside the handshake's own hook, before any byte is read.
    socket.on('error', () => {});
    socket.end();
    return;
  }
  socket.write(`hello ${socket.servername} ${socket.alpnProtocol} ` +
               `${socket.authorized}\n`);
  // One answer, then close: the peer waits for the close.
  socket.once('data', (d) => socket.end('echo:' + d));
});
if (mode === 'session-store') {
  // Sessions by id, without tickets: resumption goes through these events.
  const store = new Map();
  server.on('newSession', (id, data, done) => {
    store.set(id.toString('hex'), data);
    done();
  });
  server.on('resumeSession', (id, done) => {
    done(null, store.get(id.toString('hex')) ?? null);
  });
}
server.on('tlsClientError', (e) => console.log('client error', e.code));
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
process.stdin.on('data', () => {});
process.stdin.on('end', () => server.close());
"""


@unittest.skipUnless(TLS_BUILT and OPENSSL, 'tls module or openssl missing')
class TlsServerAgainstOpensslClient(WithPki, unittest.TestCase):
    def start_server(self, mode=''):
        pki = self.pki
        return start_server(self, '-e', SERVER, pki.good['key'], pki.good['cert'],
                            pki.ca['cert'], mode)

    def s_client(self, port, *args, data=b'ping\n'):
        return subprocess.run(
            ['openssl', 's_client', '-connect', '127.0.0.1:%d' % port,
             '-CAfile', self.pki.ca['cert'], '-verify_return_error',
             '-ign_eof', *args],
            input=data, capture_output=True, timeout=60)

    def test_versions_sni_and_alpn(self):
        _, port = self.start_server()
        for version in ('-tls1_2', '-tls1_3'):
            with self.subTest(version):
                proc = self.s_client(port, version, '-servername', 'localhost',
                                     '-alpn', 'vorn-test',
                                     '-verify_hostname', 'localhost')
                out = proc.stdout.decode(errors='replace')
                self.assertEqual(proc.returncode, 0, out + proc.stderr.decode())
                self.assertIn('Verification: OK', out)
                self.assertIn('ALPN protocol: vorn-test', out)
                self.assertIn('hello localhost vorn-test false', out)
                self.assertIn('echo:ping', out)

    def test_client_certificate_required(self):
        server, port = self.start_server('client-cert')
        good = self.s_client(port, '-cert', self.pki.client['cert'],
                             '-key', self.pki.client['key'])
        self.assertIn(b'hello false false true', good.stdout)
        self.assertIn(b'echo:ping', good.stdout)
        bad = self.s_client(port, '-tls1_2')
        self.assertNotIn(b'echo:ping', bad.stdout)

    def test_server_that_ends_every_connection_at_once_keeps_serving(self):
        # A close_notify whose write ends at once used to start the held
        # shutdown twice, and the second start crashed the server.
        server, port = self.start_server('end-at-once')
        proc = subprocess.run(['openssl', 's_time', '-connect', '127.0.0.1:%d' % port,
                               '-new', '-time', '1'], capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stdout.decode() + proc.stderr.decode())
        self.assertIn(b'connections in', proc.stdout)
        self.assertIsNone(server.poll())

    def test_session_resumption_through_server_events(self):
        _, port = self.start_server('session-store')
        session = self.pki.path('session-id.pem')
        first = self.s_client(port, '-tls1_2', '-no_ticket', '-sess_out', session)
        self.assertIn(b'echo:ping', first.stdout)
        self.assertIn(b'New, TLSv1.2', first.stdout)
        second = self.s_client(port, '-tls1_2', '-no_ticket', '-sess_in', session)
        self.assertIn(b'Reused, TLSv1.2', second.stdout)
        self.assertIn(b'echo:ping', second.stdout)

    def test_session_resumption(self):
        _, port = self.start_server()
        session = self.pki.path('session.pem')
        first = self.s_client(port, '-tls1_2', '-sess_out', session)
        self.assertIn(b'echo:ping', first.stdout)
        second = self.s_client(port, '-tls1_2', '-sess_in', session)
        self.assertIn(b'Reused, TLSv1.2', second.stdout)


RESUMING_CLIENT = r"""
const tls = require('tls');
const fs = require('fs');
const [port, ca] = process.argv.slice(1);
const options = { port: Number(port), host: '127.0.0.1', ca: fs.readFileSync(ca),
                  servername: 'localhost', ALPNProtocols: ['vorn-b', 'vorn-a'] };
function once(session, done) {
  let saved, reused;
  const socket = tls.connect({ ...options, session }, () => {
    reused = socket.isSessionReused();
    socket.write('x\n');
  });
  socket.on('session', (s) => { saved = s; });
  socket.on('data', () => socket.end());
  socket.on('close', () => done(saved, reused, socket));
  socket.on('error', (e) => { console.log('error', e.code, e.message); });
}
once(undefined, (session, reused, first) => {
  console.log('first', reused, first.alpnProtocol);
  once(session, (_, again) => console.log('second', again));
});
"""


@unittest.skipUnless(TLS_BUILT and OPENSSL, 'tls module or openssl missing')
class TlsClientAgainstOpensslServer(WithPki, unittest.TestCase):
    def s_server(self, *args):
        return s_server(self, '-naccept', '4', '-cert', self.pki.good['cert'],
                        '-key', self.pki.good['key'], '-rev', *args)[0]

    def test_session_resumption_and_alpn(self):
        for version in ('-tls1_2', '-tls1_3'):
            with self.subTest(version):
                port = self.s_server(version, '-alpn', 'vorn-a')
                proc = run('-e', RESUMING_CLIENT, str(port), self.pki.ca['cert'])
                out = proc.stdout.decode()
                self.assertIn('first false vorn-a', out, proc.stderr)
                self.assertIn('second true', out, proc.stderr)


X509_SCRIPT = r"""
const { X509Certificate, createPrivateKey } = require('crypto');
const fs = require('fs');
const [certFile, keyFile, caFile] = process.argv.slice(1);
const cert = new X509Certificate(fs.readFileSync(certFile));
const ca = new X509Certificate(fs.readFileSync(caFile));
const key = createPrivateKey(fs.readFileSync(keyFile));
console.log(JSON.stringify({
  keyType: cert.publicKey.asymmetricKeyType,
  ownKey: cert.checkPrivateKey(key),
  issuedByCa: cert.checkIssued(ca), signedByCa: cert.verify(ca.publicKey),
  fingerprint256: cert.fingerprint256, fingerprint: cert.fingerprint,
  serialNumber: cert.serialNumber, subject: cert.subject,
  issuer: cert.issuer, ca: cert.ca, validTo: cert.validTo,
  subjectAltName: cert.subjectAltName,
  host: cert.checkHost('localhost') ?? null,
  ip: cert.checkIP('127.0.0.1') ?? null,
}));
"""


@unittest.skipUnless(TLS_BUILT and OPENSSL, 'tls module or openssl missing')
class X509AgainstOpenssl(unittest.TestCase):
    def test_fields_match_openssl_output(self):
        import json
        pki = Pki()
        self.addCleanup(pki.cleanup)
        cases = [('ca', pki.ca, True), ('leaf', pki.good, False),
                 ('self-signed', pki.self_signed, False)]
        for name, info, is_ca in cases:
            with self.subTest(name):
                proc = run('-e', X509_SCRIPT, info['cert'], info['key'],
                           pki.ca['cert'])
                self.assertEqual(proc.returncode, 0, proc.stderr)
                got = json.loads(proc.stdout)

                def ossl(*args):
                    out = subprocess.run(
                        ['openssl', 'x509', '-in', info['cert'], '-noout', *args],
                        capture_output=True, timeout=30).stdout.decode()
                    return out.strip().split('=', 1)[1]
                self.assertEqual(got['fingerprint256'], ossl('-fingerprint', '-sha256'))
                self.assertEqual(got['fingerprint'], ossl('-fingerprint', '-sha1'))
                self.assertEqual(got['serialNumber'], ossl('-serial'))
                self.assertEqual(got['validTo'], ossl('-enddate'))
                self.assertEqual(got['ca'], is_ca)
                cn = ossl('-subject', '-nameopt', 'sname,sep_multiline').strip()
                self.assertEqual(got['subject'].strip(), cn)
        self.assertTrue(got['ownKey'])
        leaf = json.loads(run('-e', X509_SCRIPT, pki.good['cert'],
                              pki.good['key'], pki.ca['cert']).stdout)
        self.assertEqual(leaf['keyType'], 'rsa')
        self.assertTrue(leaf['issuedByCa'])
        self.assertTrue(leaf['signedByCa'])
        wrong = json.loads(run('-e', X509_SCRIPT, pki.good['cert'],
                               pki.client['key'], pki.other_ca['cert']).stdout)
        self.assertEqual((wrong['ownKey'], wrong['issuedByCa'], wrong['signedByCa']),
                         (False, False, False))
        self.assertEqual(leaf['subjectAltName'], 'DNS:localhost, IP Address:127.0.0.1')
        self.assertEqual(leaf['host'], 'localhost')
        self.assertEqual(leaf['ip'], '127.0.0.1')


SPKAC_SCRIPT = r"""
const { Certificate } = require('crypto');
const [spkac, tampered] = process.argv.slice(1);
console.log(JSON.stringify({
  ok: Certificate.verifySpkac(Buffer.from(spkac)),
  tampered: Certificate.verifySpkac(Buffer.from(tampered)),
  challenge: String(Certificate.exportChallenge(spkac)),
  key: String(new Certificate().exportPublicKey(spkac)),
  empty: Certificate.verifySpkac(Buffer.alloc(0)),
  garbage: [Certificate.verifySpkac(Buffer.from('%%%')),
            Certificate.exportPublicKey('%%%'), Certificate.exportChallenge('%%%')],
}));
"""


@unittest.skipUnless(TLS_BUILT and OPENSSL, 'tls module or openssl missing')
class SpkacAgainstOpenssl(unittest.TestCase):
    def test_verify_and_export(self):
        import base64
        import json
        pki = Pki()
        self.addCleanup(pki.cleanup)
        key = pki.good['key']
        out = subprocess.run(['openssl', 'spkac', '-key', key, '-challenge',
                              'vorn-challenge'], capture_output=True,
                             timeout=30, check=True).stdout.decode()
        spkac = out.strip().split('=', 1)[1]
        raw = bytearray(base64.b64decode(spkac))
        raw[-5] ^= 1  # inside the signature
        tampered = base64.b64encode(bytes(raw)).decode()
        proc = run('-e', SPKAC_SCRIPT, spkac, tampered)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        got = json.loads(proc.stdout)
        public = subprocess.run(['openssl', 'pkey', '-in', key, '-pubout'],
                                capture_output=True, timeout=30,
                                check=True).stdout.decode()
        self.assertEqual(got['ok'], True)
        self.assertEqual(got['tampered'], False)
        self.assertEqual(got['challenge'], 'vorn-challenge')
        self.assertEqual(got['key'], public)
        self.assertEqual(got['empty'], '')
        self.assertEqual(got['garbage'], [False, '', ''])


KEYLOG_CLIENT = r"""
const tls = require('tls');
const fs = require('fs');
const [port, ca] = process.argv.slice(1);
const socket = tls.connect({ port: Number(port), host: '127.0.0.1',
                             ca: fs.readFileSync(ca) }, () => socket.end('x\n'));
socket.on('error', (e) => console.log('error', e.code));
"""


@unittest.skipUnless(TLS_BUILT and OPENSSL, 'tls module or openssl missing')
class Keylog(unittest.TestCase):
    def test_keylog_file_is_private_and_filled(self):
        pki = Pki()
        self.addCleanup(pki.cleanup)
        server = RecordingServer(pki.good['cert'], pki.good['key'])
        keylog = pki.path('keys.log')
        proc = run('--tls-keylog=' + keylog, '-e', KEYLOG_CLIENT,
                   str(server.port), pki.ca['cert'])
        server.wait()
        self.assertEqual(proc.returncode, 0, proc.stderr)
        mode = stat.S_IMODE(os.stat(keylog).st_mode)
        self.assertEqual(mode, 0o600)
        with open(keylog) as f:
            text = f.read()
        self.assertIn('CLIENT_HANDSHAKE_TRAFFIC_SECRET', text)
        self.assertTrue(text.endswith('\n'))


if __name__ == '__main__':
    unittest.main()
