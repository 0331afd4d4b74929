"""The foreign-function module against C programs that compute the same with
libc, libm, zlib and SQLite (small typed arrays the engine made among the
arguments, collections forced inside callbacks); callbacks that misbehave end the process with
their message; the module gate and the permission model."""
import json
import os
import shutil
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, run

CC = shutil.which('cc') or shutil.which('gcc')
TESTLIB = os.path.join(os.path.dirname(os.path.abspath(VORN)), 'libvornffitest.so')

C_PEER = r"""
#include <math.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zlib.h>

static int cmp(const void* a, const void* b) {
  return *(const int*)a - *(const int*)b;
}

int main(void) {
  const char* text = "The quick brown fox";
  int values[] = {5, -3, 9, 0, 2, 7};
  qsort(values, 6, sizeof(int), cmp);
  printf("{\"strlen\": %zu, \"abs\": %d, ", strlen(text), abs(-42));
  printf("\"qsort\": [%d, %d, %d, %d, %d, %d], ", values[0], values[1],
         values[2], values[3], values[4], values[5]);
  printf("\"cos\": %.17g, \"pow\": %.17g, \"hypot\": %.17g, ", cos(1.0),
         pow(2.0, 0.5), hypot(3.5, 12.25));
  printf("\"crc32\": %lu, \"adler32\": %lu, \"compressBound\": %lu, ",
         crc32(0, (const Bytef*)text, strlen(text)),
         adler32(1, (const Bytef*)text, strlen(text)),
         compressBound(1000));
  printf("\"zlibVersion\": \"%s\", ", zlibVersion());
  int exponent = 0;
  double mantissa = frexp(40.0, &exponent);
  printf("\"frexp\": [%.17g, %d], ", mantissa, exponent);
  sqlite3* db = NULL;
  sqlite3_stmt* stmt = NULL;
  int opened = sqlite3_open(":memory:", &db);
  int prepared = sqlite3_prepare_v2(db, "select 6 * 7", -1, &stmt, NULL);
  int stepped = sqlite3_step(stmt);
  int answer = sqlite3_column_int(stmt, 0);
  sqlite3_finalize(stmt);
  printf("\"sqliteRun\": [%d, %d, %d, %d, %d], ", opened, prepared, stepped,
         answer, sqlite3_close(db));
  printf("\"sqliteNumber\": %d, \"sqliteVersion\": \"%s\"}\n",
         sqlite3_libversion_number(), sqlite3_libversion());
  return 0;
}
"""

SCRIPT = r"""
const ffi = require('vorn:ffi');
const libc = ffi.dlopen('libc.so.6', {
  strlen: { return: 'u64', arguments: ['string'] },
  abs: { return: 'i32', arguments: ['i32'] },
  qsort: { arguments: ['buffer', 'u64', 'u64', 'function'] },
});
const libm = ffi.dlopen('libm.so.6', {
  cos: { return: 'f64', arguments: ['f64'] },
  pow: { return: 'f64', arguments: ['f64', 'f64'] },
  hypot: { return: 'double', arguments: ['double', 'double'] },
  frexp: { return: 'f64', arguments: ['f64', 'buffer'] },
});
const libz = ffi.dlopen('libz.so.1', {
  crc32: { return: 'u64', arguments: ['u64', 'buffer', 'u32'] },
  adler32: { return: 'u64', arguments: ['u64', 'buffer', 'u32'] },
  compressBound: { return: 'u64', arguments: ['u64'] },
  zlibVersion: { return: 'string' },
});
const sqlite = ffi.dlopen('libsqlite3.so.0', {
  sqlite3_libversion_number: { return: 'i32' },
  sqlite3_libversion: { return: 'pointer' },
  sqlite3_open: { return: 'i32', arguments: ['string', 'buffer'] },
  sqlite3_prepare_v2: { return: 'i32',
                        arguments: ['pointer', 'string', 'i32', 'buffer', 'pointer'] },
  sqlite3_step: { return: 'i32', arguments: ['pointer'] },
  sqlite3_column_int: { return: 'i32', arguments: ['pointer', 'i32'] },
  sqlite3_finalize: { return: 'i32', arguments: ['pointer'] },
  sqlite3_close: { return: 'i32', arguments: ['pointer'] },
});
const text = 'The quick brown fox';
const bytes = Buffer.from(text);
// Small arrays the engine made keep their bytes inside the object, where a
// collection can move them; C gets them through a copy for the call.
const values = new Int32Array([5, -3, 9, 0, 2, 7]);
const cmp = libc.lib.registerCallback(
  { return: 'i32', arguments: ['pointer', 'pointer'] },
  (a, b) => { gc(); return ffi.getInt32(a) - ffi.getInt32(b); });
libc.functions.qsort(values, 6n, 4n, cmp);
const exponent = new Int32Array(1);
const mantissa = libm.functions.frexp(40.0, exponent);
const sq = sqlite.functions;
const dbOut = new BigUint64Array(1);
const opened = sq.sqlite3_open(':memory:', dbOut);
const stmtOut = new BigUint64Array(1);
const prepared = sq.sqlite3_prepare_v2(dbOut[0], 'select 6 * 7', -1, stmtOut, null);
const stepped = sq.sqlite3_step(stmtOut[0]);
const answer = sq.sqlite3_column_int(stmtOut[0], 0);
sq.sqlite3_finalize(stmtOut[0]);
const sqliteRun = [opened, prepared, stepped, answer, sq.sqlite3_close(dbOut[0])];
console.log(JSON.stringify({
  strlen: Number(libc.functions.strlen(text)),
  abs: libc.functions.abs(-42),
  qsort: [...values],
  cos: libm.functions.cos(1.0),
  pow: libm.functions.pow(2.0, 0.5),
  hypot: libm.functions.hypot(3.5, 12.25),
  crc32: Number(libz.functions.crc32(0n, bytes, bytes.length)),
  adler32: Number(libz.functions.adler32(1n, bytes, bytes.length)),
  compressBound: Number(libz.functions.compressBound(1000n)),
  zlibVersion: ffi.toString(libz.functions.zlibVersion()),
  frexp: [mantissa, exponent[0]],
  sqliteRun,
  sqliteNumber: sqlite.functions.sqlite3_libversion_number(),
  sqliteVersion: ffi.toString(sqlite.functions.sqlite3_libversion()),
}));
"""

# Each misbehaving callback, and the message the process ends with.
ABORTS = [
    ("{ return: 'i32' }", "() => 'text'", 'call_stored_i32',
     'Callback returned invalid value for declared FFI type'),
    ("{ return: 'i32' }", "() => 300.5", 'call_stored_i32',
     'Callback returned invalid value for declared FFI type'),
    ("{}", "() => { throw new Error('boom'); }", 'call_stored',
     'Callbacks cannot throw an exception'),
    ("{}", "async () => {}", 'call_stored', 'Callbacks cannot return promises'),
    ("{}", "() => {}", 'on_thread',
     'Callbacks can only be invoked on the system thread they were created on'),
]

ABORT_SCRIPT = r"""
const ffi = require('vorn:ffi');
const lib = new ffi.DynamicLibrary(process.argv.at(-1));
const cb = lib.registerCallback(%s, %s);
const store = lib.getFunction('store_cb', { arguments: ['pointer'] });
store(cb);
const which = '%s';
if (which === 'on_thread') {
  lib.getFunction('call_cb_on_thread', { arguments: ['pointer'] })(cb);
} else {
  lib.getFunction(which, { return: which.endsWith('i32') ? 'i32' : 'void' })();
}
console.log('survived');
"""


@unittest.skipUnless(CC, 'needs a C compiler')
class PeerLibraries(unittest.TestCase):
    def test_results_match_a_c_program(self):
        with tempfile.TemporaryDirectory() as tmp:
            source = os.path.join(tmp, 'peer.c')
            program = os.path.join(tmp, 'peer')
            with open(source, 'w') as f:
                f.write(C_PEER)
            subprocess.run([CC, '-O2', '-o', program, source, '-lm', '-lz',
                            '-lsqlite3'], check=True, timeout=120)
            expected = json.loads(subprocess.run(
                [program], capture_output=True, check=True, timeout=30).stdout)
        result = run('--experimental-ffi', '--expose-gc', '--no-warnings', '-e', SCRIPT)
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertEqual(json.loads(result.stdout), expected)


@unittest.skipUnless(os.path.exists(TESTLIB), 'needs the test library')
class MisbehavingCallbacks(unittest.TestCase):
    def test_each_ends_the_process_with_its_message(self):
        for signature, body, which, message in ABORTS:
            with self.subTest(message=message, body=body):
                script = ABORT_SCRIPT % (signature, body, which)
                result = run('--experimental-ffi', '--no-warnings', '-e',
                             script, TESTLIB, timeout=60)
                self.assertNotEqual(result.returncode, 0)
                self.assertNotIn(b'survived', result.stdout)
                self.assertIn(message.encode(), result.stderr)


@unittest.skipUnless(os.path.exists(TESTLIB), 'needs the test library')
class GateAndPermission(unittest.TestCase):
    def test_module_needs_the_flag_and_the_scheme(self):
        cases = [
            ([], "require('vorn:ffi')", b'No such built-in module: vorn:ffi'),
            (['--experimental-ffi'], "require('ffi')", b"Cannot find module 'ffi'"),
        ]
        for flags, code, message in cases:
            with self.subTest(code=code, flags=flags):
                result = run(*flags, '-e', code)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(message, result.stderr)
        result = run('--experimental-ffi', '-e', "require('vorn:ffi')")
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        self.assertIn(b'ExperimentalWarning: FFI is an experimental feature',
                      result.stderr)

    def test_permission_model(self):
        probe = r"""
        const ffi = require('vorn:ffi');
        const out = {};
        const tries = {
          open: () => new ffi.DynamicLibrary(process.argv.at(-1)),
          dlopen: () => ffi.dlopen(process.argv.at(-1)),
          loop: () => ffi.getCurrentEventLoop(),
          read: () => ffi.getInt8(1n),
          raw: () => ffi.getRawPointer(Buffer.alloc(200)),
          exportString: () => ffi.exportString('a', 1n, 2),
        };
        for (const [name, fn] of Object.entries(tries)) {
          try { fn(); out[name] = 'ok'; } catch (e) { out[name] = e.code; }
        }
        console.log(JSON.stringify(out));
        """
        denied = run('--experimental-ffi', '--no-warnings', '--permission',
                     '--allow-fs-read=*', '-e', probe, TESTLIB)
        self.assertEqual(denied.returncode, 0, denied.stderr.decode())
        self.assertEqual(set(json.loads(denied.stdout).values()),
                         {'ERR_ACCESS_DENIED'})
        allowed = run('--experimental-ffi', '--no-warnings', '--permission',
                      '--allow-fs-read=*', '--allow-ffi', '-e',
                      probe.replace("ffi.getInt8(1n)", "ffi.getInt8(ffi.getRawPointer(Buffer.alloc(200)))")
                      .replace("ffi.exportString('a', 1n, 2)",
                               "ffi.exportString('a', ffi.getRawPointer(Buffer.alloc(200)), 2)"),
                      TESTLIB)
        self.assertEqual(allowed.returncode, 0, allowed.stderr.decode())
        self.assertEqual(set(json.loads(allowed.stdout).values()), {'ok'})


if __name__ == '__main__':
    unittest.main()
