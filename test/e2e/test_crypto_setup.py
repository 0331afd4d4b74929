"""The process-wide crypto set-up seen from outside: the legacy provider
joins the default one, FIPS mode is refused cleanly where OpenSSL has no
FIPS provider (Debian's 3.0 ships none), and the secure heap is made and
counted."""
import json
import unittest

from vorn_e2e import run


def run_json(*args):
    proc = run(*args)
    if proc.returncode != 0:
        raise AssertionError(proc.stderr.decode())
    return json.loads(proc.stdout)


class LegacyProvider(unittest.TestCase):
    SCRIPT = r'''
const c = require('crypto');
const out = {};
const cases = {
  sha256: () => c.createHash('sha256').update('abc').digest('hex'),
  md4: () => c.createHash('md4').update('abc').digest('hex'),
  aes: () => c.createCipheriv('aes-128-cbc', Buffer.alloc(16), Buffer.alloc(16))
    .final('hex'),
  des3: () => c.createCipheriv('des-ede3-cbc', Buffer.alloc(24), Buffer.alloc(8))
    .final('hex'),
  ec: () => c.generateKeyPairSync('ec', { namedCurve: 'P-256' }).publicKey
    .asymmetricKeyType,
  random: () => c.randomBytes(8).length,
};
for (const [name, fn] of Object.entries(cases)) {
  try { out[name] = fn(); } catch (e) { out[name] = e.code || e.message; }
}
console.log(JSON.stringify(out));
'''

    def test_default_algorithms_stay_with_the_legacy_ones(self):
        plain = run_json('-e', self.SCRIPT)
        legacy = run_json('--openssl-legacy-provider', '-e', self.SCRIPT)
        self.assertEqual(legacy['sha256'],
                         'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad')
        self.assertEqual(legacy['md4'], 'a448017aaf21d8525fc10ae87aa6729d')
        for name in ('sha256', 'aes', 'des3', 'ec', 'random'):
            self.assertEqual(legacy[name], plain[name], name)
        self.assertEqual(legacy['ec'], 'ec')
        self.assertEqual(legacy['random'], 8)
        # MD4 lives only in the legacy provider.
        self.assertTrue(plain['md4'].startswith('ERR_'), plain['md4'])


class Fips(unittest.TestCase):
    def test_set_fips_is_refused_and_crypto_keeps_working(self):
        out = run_json('-e', r'''
const c = require('crypto');
let error;
try { c.setFips(true); } catch (e) { error = { code: e.code, message: e.message }; }
c.setFips(false);  // already off: no error
console.log(JSON.stringify({
  error, fips: c.getFips(),
  hash: c.createHash('sha1').update('').digest('hex'),
}));
''')
        self.assertEqual(out['error']['code'], 'ERR_CRYPTO_OPERATION_FAILED')
        self.assertIn('FIPS', out['error']['message'])
        self.assertEqual(out['fips'], 0)
        self.assertEqual(out['hash'], 'da39a3ee5e6b4b0d3255bfef95601890afd80709')

    def test_fips_options_stop_start_up(self):
        for flag in ('--enable-fips', '--force-fips'):
            with self.subTest(flag=flag):
                proc = run(flag, '-e', 'console.log("ran")')
                self.assertEqual(proc.returncode, 1)
                self.assertEqual(proc.stdout, b'')
                err = proc.stderr.decode()
                self.assertIn('OpenSSL error when trying to enable FIPS:\n', err)
                self.assertIn('no FIPS provider is available', err)


class SecureHeap(unittest.TestCase):
    SCRIPT = r'''
const c = require('crypto');
const before = c.secureHeapUsed();
const keys = c.generateKeyPairSync('ec', { namedCurve: 'P-256' });
const during = c.secureHeapUsed();
console.log(JSON.stringify({ before, during }));
'''

    def test_private_keys_live_in_the_secure_heap(self):
        out = run_json('--secure-heap=65536', '--secure-heap-min=64', '-e', self.SCRIPT)
        self.assertEqual(out['before'], {'total': 65536, 'min': 64, 'used': 0,
                                         'utilization': 0})
        during = out['during']
        self.assertGreater(during['used'], 0)
        self.assertEqual(during['utilization'], during['used'] / 65536)

    def test_without_a_secure_heap_nothing_is_counted(self):
        out = run_json('-e', self.SCRIPT)
        self.assertEqual(out['during']['used'], 0)
        self.assertEqual(out['during']['total'], 0)


if __name__ == '__main__':
    unittest.main()
