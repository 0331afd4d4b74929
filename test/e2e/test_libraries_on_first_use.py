"""Optional libraries (OpenSSL, SQLite, c-ares, nghttp2, Zstandard, Brotli,
argon2, ICU) are loaded on first use: an empty script maps none of them, each
feature loads what it needs, the first calls may race from several threads,
and a library that cannot be loaded ends the process with a message naming
it."""
import json
import os
import shutil
import tempfile
import unittest

from vorn_e2e import run

LIBRARIES = ['libcrypto.so.3', 'libssl.so.3', 'libsqlite3.so.0',
             'libcares.so.2', 'libnghttp2.so.14', 'libzstd.so.1',
             'libbrotlienc.so.1', 'libbrotlidec.so.1', 'libargon2.so.1',
             'libicuuc.so.72', 'libicui18n.so.72', 'libicudata.so.72']
ICU = ['libicuuc.so.72', 'libicudata.so.72']

# Prints which of LIBRARIES are mapped after running `action` (JS source).
SCRIPT = r'''
const fs = require('fs');
const names = %s;
const result = (() => { %s })();
const maps = fs.readFileSync('/proc/self/maps', 'latin1');
// Mapped under the file's full name: libzstd.so.1 is libzstd.so.1.5.4.
const loaded = names.filter((name) => maps.split('\n').some((line) =>
  line.endsWith('/' + name) || line.includes('/' + name + '.')));
console.log(JSON.stringify({ loaded, result: result === undefined ? null : result }));
'''


def run_script(action, *args, env=None):
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, 'main.js')
        with open(path, 'w') as f:
            f.write(SCRIPT % (json.dumps(LIBRARIES), action))
        return run(*args, path, env=env, cwd=tmp)


def clean_env():
    return {k: v for k, v in os.environ.items()
            if not k.startswith('VORN_') and k != 'OPENSSL_CONF'}


class LibrariesOnFirstUse(unittest.TestCase):
    def loaded_by(self, action, *args, env=None):
        proc = run_script(action, *args, env=env or clean_env())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return json.loads(proc.stdout)

    def test_each_feature_loads_only_what_it_uses(self):
        cases = [
            ('', [], None),
            ('return process.versions.vorn', [], None),
            ("return require('crypto').createHash('sha256').update('a')"
             ".digest('hex').slice(0, 8)", ['libcrypto.so.3', 'libssl.so.3'],
             'ca978112'),
            ("return process.versions.openssl.split('.')[0]",
             ['libcrypto.so.3'], '3'),
            ("require('tls').createSecureContext(); return 1",
             ['libcrypto.so.3', 'libssl.so.3'], 1),
            # A double through a first call: the stubs keep vector registers.
            ("const { DatabaseSync } = require('vorn:sqlite');"
             "const db = new DatabaseSync(':memory:');"
             "db.exec('CREATE TABLE t (x REAL)');"
             "db.prepare('INSERT INTO t VALUES (?)').run(2.5);"
             "return db.prepare('SELECT x * 2 AS y FROM t').get().y",
             ['libsqlite3.so.0'], 5),
            ("const z = require('zlib');"
             "return z.brotliDecompressSync(z.brotliCompressSync('abc'))"
             ".toString()",
             ['libbrotlienc.so.1', 'libbrotlidec.so.1'], 'abc'),
            ("const z = require('zlib');"
             "return z.zstdDecompressSync(z.zstdCompressSync('abc'))"
             ".toString()", ['libzstd.so.1'], 'abc'),
            ("return new (require('dns').Resolver)().getServers().length >= 0",
             ['libcares.so.2'], True),
            ("return typeof process.versions.nghttp2",
             ['libnghttp2.so.14'], 'string'),
            ("return new TextDecoder('latin1').decode(new Uint8Array([0xe9]))",
             ICU, '\u00e9'),
            ("return require('url').domainToASCII('b\u00fccher.example')",
             ICU, 'xn--bcher-kva.example'),
            ("return /^\\d+\\.\\d+$/.test(process.versions.unicode)", ICU, True),
            ("return /^\\d{4}[a-z]$/.test(process.versions.tz)",
             ICU + ['libicui18n.so.72'], True),
            ("return new URL('http://example.com/a').host", [], 'example.com'),
        ]
        for action, expected, result in cases:
            with self.subTest(action=action):
                out = self.loaded_by(action)
                self.assertEqual(sorted(out['loaded']), sorted(expected))
                if result is not None:
                    self.assertEqual(out['result'], result)

    def test_versions_read_like_fixed_values(self):
        out = self.loaded_by(
            "'use strict';"
            "const v = process.versions;"
            "const keys = Object.keys(v);"
            "const zstd = v.zstd;"
            "let threw = '';"
            "try { v.sqlite = 'x'; } catch (e) { threw = e.name; }"
            "return [keys[0], keys.length, threw, v.sqlite !== 'x',"
            "  /^3\\.\\d+\\.\\d+$/.test(v.sqlite),"
            "  Object.getOwnPropertyDescriptor(v, 'zstd').value,"
            "  JSON.parse(JSON.stringify(v)).brotli === v.brotli, zstd];")
        (keys0, count, threw, kept, sqlite_ok, settled, brotli_same,
         zstd) = out['result']
        self.assertEqual((keys0, count, threw, kept, sqlite_ok, brotli_same),
                         ('vorn', 31, 'TypeError', True, True, True))
        # Once read, a plain data property.
        self.assertEqual(settled, zstd)
        self.assertRegex(zstd, r'^\d+\.\d+\.\d+$')

    def test_first_calls_race_from_workers_and_the_thread_pool(self):
        action = r'''
          const { Worker } = require('worker_threads');
          const crypto = require('crypto');
          const code = `
            const { parentPort } = require('worker_threads');
            const c = require('crypto');
            const z = require('zlib');
            parentPort.postMessage(c.createHash('sha1').update('x').digest('hex') +
              z.zstdDecompressSync(z.zstdCompressSync('y')).toString());`;
          let pending = 8;
          const seen = new Set();
          const done = (value) => {
            seen.add(value);
            if (--pending === 0) console.log(JSON.stringify([...seen].sort()));
          };
          for (let i = 0; i < 4; i++) {
            new Worker(code, { eval: true }).on('message', done);
            crypto.pbkdf2('p', 's', 1, 8, 'sha256', (err, key) =>
              done(err ? String(err) : key.toString('hex')));
          }
        '''
        for _ in range(3):
            proc = run_script(action, env=clean_env())
            self.assertEqual(proc.returncode, 0, proc.stderr)
            lines = proc.stdout.decode().splitlines()
            self.assertEqual(json.loads(lines[-1]), [
                '11f6ad8ec52a2984abaafd7c3b516503785c2072y',
                '372cc9815244c4a2'])

    def test_a_configuration_set_by_the_script_does_not_count(self):
        # The default configuration is read when OpenSSL is first loaded;
        # an OPENSSL_CONF the script set after the start is not it.
        with tempfile.TemporaryDirectory() as tmp:
            bad = os.path.join(tmp, 'bad.cnf')
            with open(bad, 'w') as f:
                f.write('vidoze_conf = s\n[s]\n[[[broken\n')
            out = self.loaded_by(
                'process.env.OPENSSL_CONF = %s;'
                "return require('crypto').createHash('md5').update('')"
                ".digest('hex')" % json.dumps(bad))
            self.assertEqual(out['result'], 'd41d8cd98f00b204e9800998ecf8427e')

    def test_a_library_that_cannot_be_loaded_is_named(self):
        with tempfile.TemporaryDirectory() as tmp:
            with open(os.path.join(tmp, 'libsqlite3.so.0'), 'wb') as f:
                f.write(b'not a library')
            env = clean_env()
            env['LD_LIBRARY_PATH'] = tmp
            # Not needed, not loaded: the start does not notice.
            self.assertEqual(self.loaded_by('', env=env)['loaded'], [])
            proc = run_script("new (require('vorn:sqlite').DatabaseSync)"
                              "(':memory:')", env=env)
            self.assertEqual(proc.returncode, 10, proc.stderr)
            self.assertIn(b'cannot load libsqlite3.so.0: ', proc.stderr)
            self.assertNotIn(b'Segmentation', proc.stderr)

    @unittest.skipUnless(shutil.which('cc'), 'needs a C compiler')
    def test_a_missing_function_is_named(self):
        # A library by the right name that lacks a function the runtime
        # calls: the first call of that function ends the process clearly.
        import subprocess
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, 'fake.c')
            with open(source, 'w') as f:
                f.write('const char* ZSTD_versionString(void) '
                        '{ return "0.0.1-fake"; }\n')
            subprocess.run(['cc', '-shared', '-fPIC', '-o',
                            os.path.join(tmp, 'libzstd.so.1'),
                            '-Wl,-soname,libzstd.so.1', source],
                           check=True, timeout=120)
            env = clean_env()
            env['LD_LIBRARY_PATH'] = tmp
            self.assertEqual(
                self.loaded_by('return process.versions.zstd',
                               env=env)['result'], '0.0.1-fake')
            proc = run_script("require('zlib').zstdCompressSync('a')", env=env)
            self.assertEqual(proc.returncode, 10, proc.stderr)
            self.assertRegex(proc.stderr,
                             rb'cannot load libzstd\.so\.1: no function ZSTD_')


class FfiAndAddOnsSeeTheLibraries(unittest.TestCase):
    def test_the_process_handle_finds_their_functions(self):
        proc = run_script(
            "const ffi = require('vorn:ffi');"
            "const self = ffi.dlopen(null, {"
            "  sqlite3_libversion_number: { return: 'i32' },"
            "  OpenSSL_version_num: { return: 'u64' } });"
            "return [self.functions.sqlite3_libversion_number() > 3000000,"
            "  Number(self.functions.OpenSSL_version_num()) > 0x30000000]",
            '--experimental-ffi', '--no-warnings', env=clean_env())
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(json.loads(proc.stdout)['result'], [True, True])

    @unittest.skipUnless(shutil.which('cc'), 'needs a C compiler')
    def test_an_add_on_finds_them_unlinked(self):
        # Add-ons may call these libraries without naming them, as they
        # could while the executable linked them.
        import subprocess
        from vorn_e2e import VORN
        include = os.path.join(os.path.dirname(os.path.abspath(VORN)),
                               'include')
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, 'uses.c')
            with open(source, 'w') as f:
                f.write('''
#include <vopi.h>
unsigned long OpenSSL_version_num(void);
int sqlite3_libversion_number(void);
VOPI_EXTERN vopi_value vopi_register_module_v1(vopi_env env,
                                               vopi_value exports) {
  vopi_value v;
  vopi_get_boolean(env, OpenSSL_version_num() >= 0x30000000UL &&
                        sqlite3_libversion_number() > 3000000, &v);
  vopi_set_named_property(env, exports, "sawThem", v);
  return exports;
}
''')
            addon = os.path.join(tmp, 'uses.vorn')
            subprocess.run(['cc', '-shared', '-fPIC', '-I', include, '-o',
                            addon, source], check=True, timeout=120)
            proc = run_script('return require(%s).sawThem' % json.dumps(addon),
                              env=clean_env())
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertIs(json.loads(proc.stdout)['result'], True)


if __name__ == '__main__':
    unittest.main()
