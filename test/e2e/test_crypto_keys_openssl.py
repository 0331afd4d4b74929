"""Keys and signatures against the openssl command-line tool: keys that
openssl makes import in every encoding, signatures cross-verify in both
directions, exports parse back in openssl, and an RS256 token signed by a
script verifies with openssl against the public half."""
import base64
import json
import os
import shutil
import tempfile
import unittest

from tls_fixtures import openssl
from vorn_e2e import run

OPENSSL = shutil.which('openssl')


# name -> genpkey arguments
KEY_KINDS = {
    'rsa': ['-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048'],
    'rsa-pss': ['-algorithm', 'RSA-PSS', '-pkeyopt', 'rsa_keygen_bits:2048'],
    'ec': ['-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384'],
    'ed25519': ['-algorithm', 'ED25519'],
    'ed448': ['-algorithm', 'ED448'],
    'x25519': ['-algorithm', 'X25519'],
}


@unittest.skipIf(OPENSSL is None, 'openssl is not installed')
class KeysAgainstOpenSSL(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.dir = cls.tmp.name
        for name, args in KEY_KINDS.items():
            priv = cls.path(name + '.pem')
            openssl('genpkey', *args, '-out', priv)
            openssl('pkey', '-in', priv, '-pubout', '-out', cls.path(name + '.pub'))
            openssl('pkcs8', '-topk8', '-nocrypt', '-in', priv, '-outform', 'DER',
                    '-out', cls.path(name + '.p8.der'))
            openssl('pkey', '-in', priv, '-pubout', '-outform', 'DER',
                    '-out', cls.path(name + '.spki.der'))
        openssl('pkcs8', '-topk8', '-in', cls.path('rsa.pem'), '-v2', 'aes-256-cbc',
                '-passout', 'pass:s3cret', '-out', cls.path('rsa.enc.pem'))
        openssl('pkcs8', '-topk8', '-in', cls.path('rsa.pem'), '-v2', 'aes-256-cbc',
                '-passout', 'pass:s3cret', '-outform', 'DER', '-out', cls.path('rsa.enc.der'))
        openssl('rsa', '-in', cls.path('rsa.pem'), '-traditional', '-out', cls.path('rsa.pkcs1.pem'))
        openssl('rsa', '-in', cls.path('rsa.pem'), '-traditional', '-outform', 'DER',
                '-out', cls.path('rsa.pkcs1.der'))
        openssl('rsa', '-in', cls.path('rsa.pem'), '-RSAPublicKey_out', '-outform', 'DER',
                '-out', cls.path('rsa.pkcs1pub.der'))
        openssl('rsa', '-in', cls.path('rsa.pem'), '-RSAPublicKey_out',
                '-out', cls.path('rsa.pkcs1pub.pem'))
        openssl('ec', '-in', cls.path('ec.pem'), '-outform', 'DER', '-out', cls.path('ec.sec1.der'))
        openssl('ec', '-in', cls.path('ec.pem'), '-out', cls.path('ec.sec1.pem'))
        openssl('req', '-x509', '-new', '-key', cls.path('ec.pem'), '-subj', '/CN=t',
                '-days', '1', '-out', cls.path('ec.crt'))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.dir, name)

    def vorn(self, script):
        proc = run('-e', script, cwd=self.dir, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return proc.stdout.decode()

    def test_every_encoding_imports(self):
        # [file, options given with the bytes, expected kind, expected type]
        cases = [
            ['rsa.pem', {}, 'private', 'rsa'],
            ['rsa.pkcs1.pem', {}, 'private', 'rsa'],
            ['rsa.pkcs1.der', {'format': 'der', 'type': 'pkcs1'}, 'private', 'rsa'],
            ['rsa.enc.pem', {'passphrase': 's3cret'}, 'private', 'rsa'],
            ['rsa.enc.der', {'format': 'der', 'type': 'pkcs8', 'passphrase': 's3cret'}, 'private', 'rsa'],
            ['rsa.pub', {}, 'public', 'rsa'],
            ['rsa.spki.der', {'format': 'der', 'type': 'spki'}, 'public', 'rsa'],
            ['rsa.pkcs1pub.der', {'format': 'der', 'type': 'pkcs1'}, 'public', 'rsa'],
            ['rsa.pkcs1pub.pem', {}, 'public', 'rsa'],
            ['rsa-pss.pem', {}, 'private', 'rsa-pss'],
            ['ec.sec1.der', {'format': 'der', 'type': 'sec1'}, 'private', 'ec'],
            ['ec.sec1.pem', {}, 'private', 'ec'],
            ['ec.crt', {}, 'public', 'ec'],
        ] + [[k + '.pem', {}, 'private', k] for k in KEY_KINDS] + \
            [[k + '.p8.der', {'format': 'der', 'type': 'pkcs8'}, 'private', k] for k in KEY_KINDS] + \
            [[k + '.spki.der', {'format': 'der', 'type': 'spki'}, 'public', k] for k in KEY_KINDS]
        script = """
const crypto = require('crypto');
const fs = require('fs');
const cases = %s;
const out = [];
for (const [file, options, kind] of cases) {
  const input = { key: fs.readFileSync(file), ...options };
  const key = kind === 'private' ? crypto.createPrivateKey(input) : crypto.createPublicKey(input);
  out.push([file, key.type, key.asymmetricKeyType]);
}
console.log(JSON.stringify(out));
""" % json.dumps(cases)
        got = json.loads(self.vorn(script))
        self.assertEqual(got, [[c[0], c[2], c[3]] for c in cases])

    def test_exports_pass_openssl_checks(self):
        script = """
const crypto = require('crypto');
const fs = require('fs');
for (const name of %s) {
  const key = crypto.createPrivateKey(fs.readFileSync(name + '.pem'));
  fs.writeFileSync(name + '.out.pem', key.export({ type: 'pkcs8', format: 'pem' }));
  fs.writeFileSync(name + '.out.der', key.export({ type: 'pkcs8', format: 'der' }));
  fs.writeFileSync(name + '.outpub.pem', crypto.createPublicKey(key).export({ type: 'spki', format: 'pem' }));
}
const rsa = crypto.createPrivateKey(fs.readFileSync('rsa.pem'));
fs.writeFileSync('rsa.out.enc.pem', rsa.export({
  type: 'pkcs8', format: 'pem', cipher: 'aes-128-cbc', passphrase: 'pw' }));
fs.writeFileSync('rsa.out.pkcs1.pem', rsa.export({ type: 'pkcs1', format: 'pem' }));
const ec = crypto.createPrivateKey(fs.readFileSync('ec.pem'));
fs.writeFileSync('ec.out.sec1.pem', ec.export({ type: 'sec1', format: 'pem' }));
""" % json.dumps(list(KEY_KINDS))
        self.vorn(script)
        for name in KEY_KINDS:
            check = [] if name.startswith('x') else ['-check']
            openssl('pkey', '-in', self.path(name + '.out.pem'), '-noout', *check)
            openssl('pkey', '-in', self.path(name + '.out.der'), '-inform', 'DER', '-noout')
            ours = openssl('pkey', '-in', self.path(name + '.out.pem'), '-pubout')
            with open(self.path(name + '.pub'), 'rb') as f:
                self.assertEqual(ours, f.read(), name)
            with open(self.path(name + '.outpub.pem'), 'rb') as f:
                self.assertEqual(ours, f.read(), name)
        openssl('pkey', '-in', self.path('rsa.out.enc.pem'), '-passin', 'pass:pw', '-noout', '-check')
        openssl('rsa', '-in', self.path('rsa.out.pkcs1.pem'), '-noout', '-check')
        openssl('ec', '-in', self.path('ec.out.sec1.pem'), '-noout', '-check')

    def test_signatures_cross_verify(self):
        message = self.path('message.txt')
        with open(message, 'wb') as f:
            f.write(b'the message to sign\n' * 100)
        # [key, digest, signing options, openssl -sigopt list]
        cases = [
            ['rsa', 'sha256', {}, []],
            ['rsa', 'sha512', {'padding': 6, 'saltLength': 32},
             ['rsa_padding_mode:pss', 'rsa_pss_saltlen:32']],
            ['rsa-pss', 'sha256', {}, []],
            ['ec', 'sha384', {}, []],
        ]
        script = """
const crypto = require('crypto');
const fs = require('fs');
const message = fs.readFileSync('message.txt');
const cases = %s;
cases.forEach(([name, digest, options], i) => {
  const key = fs.readFileSync(name + '.pem');
  const streamed = crypto.createSign(digest).update(message).sign({ key, ...options });
  const oneShot = crypto.sign(digest, message, { key, ...options });
  fs.writeFileSync('stream' + i + '.sig', streamed);
  fs.writeFileSync('oneshot' + i + '.sig', oneShot);
});
for (const name of ['ed25519', 'ed448']) {
  fs.writeFileSync(name + '.sig', crypto.sign(null, message, fs.readFileSync(name + '.pem')));
}
""" % json.dumps(cases)
        self.vorn(script)
        for i, (name, digest, _, sigopts) in enumerate(cases):
            opts = [x for o in sigopts for x in ('-sigopt', o)]
            for kind in ('stream', 'oneshot'):
                out = openssl('dgst', '-' + digest, '-verify', self.path(name + '.pub'), *opts,
                              '-signature', self.path('%s%d.sig' % (kind, i)), message)
                self.assertIn(b'Verified OK', out)
            # and openssl's own signature verifies in vorn
            openssl('dgst', '-' + digest, '-sign', self.path(name + '.pem'), *opts,
                    '-out', self.path('openssl%d.sig' % i), message)
        for name in ('ed25519', 'ed448'):
            openssl('pkeyutl', '-verify', '-pubin', '-inkey', self.path(name + '.pub'),
                    '-rawin', '-in', message, '-sigfile', self.path(name + '.sig'))
            openssl('pkeyutl', '-sign', '-inkey', self.path(name + '.pem'), '-rawin',
                    '-in', message, '-out', self.path(name + '.openssl.sig'))
        script = """
const crypto = require('crypto');
const fs = require('fs');
const message = fs.readFileSync('message.txt');
const results = %s.map(([name, digest, options], i) => {
  const key = fs.readFileSync(name + '.pub');
  const sig = fs.readFileSync('openssl' + i + '.sig');
  const tampered = Buffer.from(sig); tampered[5] ^= 1;
  return [crypto.createVerify(digest).update(message).verify({ key, ...options }, sig),
          crypto.verify(digest, message, { key, ...options }, sig),
          crypto.verify(digest, message, { key, ...options }, tampered)];
});
for (const name of ['ed25519', 'ed448']) {
  const sig = fs.readFileSync(name + '.openssl.sig');
  results.push([crypto.verify(null, message, fs.readFileSync(name + '.pub'), sig),
                crypto.verify(null, Buffer.from('other'), fs.readFileSync(name + '.pub'), sig)]);
}
console.log(JSON.stringify(results));
""" % json.dumps(cases)
        got = json.loads(self.vorn(script))
        self.assertEqual(got, [[True, True, False]] * len(cases) + [[True, False]] * 2)

    def test_pkcs1_signature_equals_openssl_bytes(self):
        # PKCS#1 v1.5 signatures are deterministic: the bytes must match.
        script = """
const crypto = require('crypto');
const fs = require('fs');
const s = crypto.createSign('RSA-SHA256');
s.update('token text');
s.end();
process.stdout.write(s.sign(fs.readFileSync('rsa.pem', 'utf8'), 'hex'));
"""
        ours = self.vorn(script)
        theirs = openssl('dgst', '-sha256', '-sign', self.path('rsa.pem'), input=b'token text')
        self.assertEqual(ours, theirs.hex())

    def test_rs256_token_verifies_with_openssl(self):
        script = """
const crypto = require('crypto');
const fs = require('fs');
const b64url = (b) => Buffer.from(b).toString('base64url');
const header = b64url(JSON.stringify({ alg: 'RS256', typ: 'JWT' }));
const claims = b64url(JSON.stringify({ iss: 'svc@example.test', aud: 'token', iat: 1, exp: 3601 }));
const input = header + '.' + claims;
const signer = crypto.createSign('RSA-SHA256');
signer.update(input);
signer.end();
console.log(input + '.' + b64url(signer.sign(fs.readFileSync('rsa.pem', 'utf8'))));
"""
        token = self.vorn(script).strip()
        header, claims, sig = token.split('.')
        pad = '=' * (-len(sig) % 4)
        with open(self.path('jwt.sig'), 'wb') as f:
            f.write(base64.urlsafe_b64decode(sig + pad))
        out = openssl('dgst', '-sha256', '-verify', self.path('rsa.pub'),
                      '-signature', self.path('jwt.sig'),
                      input=(header + '.' + claims).encode())
        self.assertIn(b'Verified OK', out)
        decoded = json.loads(base64.urlsafe_b64decode(claims + '=' * (-len(claims) % 4)))
        self.assertEqual(decoded['iss'], 'svc@example.test')

    def test_passphrase_errors(self):
        script = """
const crypto = require('crypto');
const fs = require('fs');
const out = [];
for (const [file, options] of [['rsa.enc.pem', {}],
                               ['rsa.enc.der', { format: 'der', type: 'pkcs8' }],
                               ['rsa.enc.pem', { passphrase: 'wrong' }],
                               ['rsa.enc.pem', { passphrase: '' }]]) {
  try {
    crypto.createPrivateKey({ key: fs.readFileSync(file), ...options });
    out.push('ok');
  } catch (e) {
    out.push(e.code === 'ERR_MISSING_PASSPHRASE' ? e.code + ': ' + e.message : 'failed');
  }
}
console.log(JSON.stringify(out));
"""
        got = json.loads(self.vorn(script))
        missing = 'ERR_MISSING_PASSPHRASE: Passphrase required for encrypted key'
        self.assertEqual(got, [missing, missing, 'failed', 'failed'])

    def test_generated_keys_pass_openssl_check(self):
        script = """
const crypto = require('crypto');
const fs = require('fs');
const kinds = {
  rsa: { modulusLength: 2048 }, 'rsa-pss': { modulusLength: 2048, hashAlgorithm: 'sha256' },
  dsa: { modulusLength: 2048, divisorLength: 256 }, ec: { namedCurve: 'P-521' },
  ed25519: {}, ed448: {}, x25519: {}, x448: {}, dh: { group: 'modp14' },
};
for (const [type, options] of Object.entries(kinds)) {
  const { privateKey } = crypto.generateKeyPairSync(type, {
    ...options,
    privateKeyEncoding: { type: 'pkcs8', format: 'pem' },
  });
  fs.writeFileSync('gen-' + type + '.pem', privateKey);
}
"""
        self.vorn(script)
        for kind in ('rsa', 'rsa-pss', 'dsa', 'ec', 'ed25519', 'ed448', 'x25519', 'x448', 'dh'):
            openssl('pkey', '-in', self.path('gen-%s.pem' % kind), '-noout', *(
                [] if kind.startswith('x') else ['-check']))
            text = openssl('pkey', '-in', self.path('gen-%s.pem' % kind), '-noout', '-text')
            self.assertTrue(text, kind)

    def test_oaep_both_ways(self):
        plain = self.path('plain.bin')
        with open(plain, 'wb') as f:
            f.write(b'secret session key')
        script = """
const crypto = require('crypto');
const fs = require('fs');
const pub = fs.readFileSync('rsa.pub');
const plain = fs.readFileSync('plain.bin');
fs.writeFileSync('oaep1.bin', crypto.publicEncrypt(pub, plain));
fs.writeFileSync('oaep256.bin', crypto.publicEncrypt({ key: pub, oaepHash: 'sha256' }, plain));
"""
        self.vorn(script)
        for name, opts in (('oaep1.bin', []), ('oaep256.bin', ['-pkeyopt', 'rsa_oaep_md:sha256',
                                                               '-pkeyopt', 'rsa_mgf1_md:sha256'])):
            out = openssl('pkeyutl', '-decrypt', '-inkey', self.path('rsa.pem'),
                          '-pkeyopt', 'rsa_padding_mode:oaep', *opts, '-in', self.path(name))
            self.assertEqual(out, b'secret session key')
        openssl('pkeyutl', '-encrypt', '-pubin', '-inkey', self.path('rsa.pub'),
                '-pkeyopt', 'rsa_padding_mode:oaep', '-in', plain, '-out', self.path('theirs.bin'))
        got = self.vorn("""
const crypto = require('crypto');
const fs = require('fs');
process.stdout.write(crypto.privateDecrypt(fs.readFileSync('rsa.pem'), fs.readFileSync('theirs.bin')));
""")
        self.assertEqual(got, 'secret session key')

    def test_key_agreement_matches_openssl(self):
        # vorn makes a key pair per curve; openssl derives with its own key
        # and vorn's public half, vorn with its private key and openssl's.
        openssl('genpkey', '-algorithm', 'EC', '-pkeyopt', 'ec_paramgen_curve:P-384',
                '-out', self.path('peer-ec.pem'))
        openssl('pkey', '-in', self.path('peer-ec.pem'), '-pubout', '-out', self.path('peer-ec.pub'))
        openssl('genpkey', '-algorithm', 'X25519', '-out', self.path('peer-x25519.pem'))
        openssl('pkey', '-in', self.path('peer-x25519.pem'), '-pubout',
                '-out', self.path('peer-x25519.pub'))
        openssl('genpkey', '-algorithm', 'DH', '-pkeyopt', 'group:modp_2048',
                '-out', self.path('peer-dh.pem'))
        openssl('pkey', '-in', self.path('peer-dh.pem'), '-pubout', '-out', self.path('peer-dh.pub'))
        script = """
const crypto = require('crypto');
const fs = require('fs');
const out = {};
for (const [type, options] of [['ec', { namedCurve: 'P-384' }], ['x25519', {}],
                               ['dh', { group: 'modp14' }]]) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync(type, options);
  fs.writeFileSync('mine-' + type + '.pub', publicKey.export({ type: 'spki', format: 'pem' }));
  const peer = crypto.createPublicKey(fs.readFileSync('peer-' + type + '.pub'));
  out[type] = crypto.diffieHellman({ privateKey, publicKey: peer }).toString('hex');
}
// The ECDH object against openssl's EC key, through its raw point.
const peerEc = crypto.createPublicKey(fs.readFileSync('peer-ec.pub'));
const ecdh = crypto.createECDH('secp384r1');
ecdh.generateKeys();
const jwk = peerEc.export({ format: 'jwk' });
const raw = Buffer.concat([Buffer.from([4]), Buffer.from(jwk.x, 'base64url'), Buffer.from(jwk.y, 'base64url')]);
out.ecdh = ecdh.computeSecret(raw).toString('hex');
fs.writeFileSync('mine-ecdh.pub', crypto.createPublicKey({
  key: { kty: 'EC', crv: 'P-384', x: ecdh.getPublicKey().subarray(1, 49).toString('base64url'),
         y: ecdh.getPublicKey().subarray(49).toString('base64url') },
  format: 'jwk' }).export({ type: 'spki', format: 'pem' }));
console.log(JSON.stringify(out));
"""
        got = json.loads(self.vorn(script))
        for type_ in ('ec', 'x25519', 'dh', 'ecdh'):
            peer = 'peer-ec.pem' if type_ == 'ecdh' else 'peer-%s.pem' % type_
            # A DH secret has the prime's length, leading zero bytes included.
            pad = ['-pkeyopt', 'pad:1'] if type_ == 'dh' else []
            theirs = openssl('pkeyutl', '-derive', '-inkey', self.path(peer),
                             '-peerkey', self.path('mine-%s.pub' % type_), *pad)
            self.assertEqual(got[type_], theirs.hex(), type_)


if __name__ == '__main__':
    unittest.main()
