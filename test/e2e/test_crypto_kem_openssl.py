"""RSA key encapsulation (RSASVE) against the openssl tool: the shared
secret is a number below the modulus and the ciphertext is that number
raised to the public exponent, with no padding. openssl decrypts what the
runtime encapsulated to the same secret, and the runtime decapsulates what
openssl encrypted."""
import os
import shutil
import subprocess
import tempfile
import unittest

from vorn_e2e import run

OPENSSL = shutil.which('openssl')


def openssl(*args):
    proc = subprocess.run([OPENSSL, *args], capture_output=True, timeout=120)
    if proc.returncode != 0:
        raise AssertionError('openssl %s: %s' % (' '.join(args), proc.stderr.decode()))
    return proc.stdout


@unittest.skipIf(OPENSSL is None, 'openssl is not installed')
class RsaKemAgainstOpenSSL(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.key = self.path('rsa.pem')
        openssl('genpkey', '-algorithm', 'RSA', '-pkeyopt', 'rsa_keygen_bits:2048',
                '-out', self.key)
        openssl('pkey', '-in', self.key, '-pubout', '-out', self.path('rsa.pub'))

    def path(self, name):
        return os.path.join(self.tmp.name, name)

    def vorn(self, script, *args):
        proc = run('-e', script, '--', *args)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())

    def test_openssl_decrypts_what_was_encapsulated(self):
        self.vorn(r'''
const fs = require('fs');
const [pub, ct, ss] = process.argv.slice(-3);
const { sharedKey, ciphertext } = require('crypto').encapsulate(fs.readFileSync(pub));
fs.writeFileSync(ct, ciphertext);
fs.writeFileSync(ss, sharedKey);
''', self.path('rsa.pub'), self.path('ct'), self.path('ss'))
        secret = openssl('pkeyutl', '-decrypt', '-inkey', self.key,
                         '-pkeyopt', 'rsa_padding_mode:none', '-in', self.path('ct'))
        with open(self.path('ss'), 'rb') as f:
            self.assertEqual(secret, f.read())
        self.assertEqual(len(secret), 256)

    def test_what_openssl_encrypted_decapsulates(self):
        # A number below any 2048-bit modulus: the top byte is below 0x80.
        number = b'\x5a' + os.urandom(255)
        with open(self.path('number'), 'wb') as f:
            f.write(number)
        openssl('pkeyutl', '-encrypt', '-pubin', '-inkey', self.path('rsa.pub'),
                '-pkeyopt', 'rsa_padding_mode:none', '-in', self.path('number'),
                '-out', self.path('ct'))
        self.vorn(r'''
const fs = require('fs');
const [key, ct, out] = process.argv.slice(-3);
fs.writeFileSync(out, require('crypto').decapsulate(fs.readFileSync(key), fs.readFileSync(ct)));
''', self.key, self.path('ct'), self.path('out'))
        with open(self.path('out'), 'rb') as f:
            self.assertEqual(f.read(), number)


if __name__ == '__main__':
    unittest.main()
