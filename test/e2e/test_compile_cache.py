"""The on-disk compile cache of CommonJS modules: a first run fills the
directory named by VORN_COMPILE_CACHE, a second run takes the code from it;
VORN_DISABLE_COMPILE_CACHE vetoes it; scripts enable it through module."""
import os
import re
import tempfile
import unittest

from vorn_e2e import clean_env, run

MAIN = "const dep = require('./dep.js');\nconsole.log('sum', dep.add(2, 3));\n"
DEP = "exports.add = (a, b) => a + b;\n"


class CompileCacheFromEnvironment(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.app = os.path.join(self.tmp.name, 'app')
        os.mkdir(self.app)
        for name, text in (('main.js', MAIN), ('dep.js', DEP)):
            with open(os.path.join(self.app, name), 'w') as f:
                f.write(text)
        self.cache = os.path.join(self.tmp.name, 'cache')

    def run_app(self, **extra):
        proc = run(os.path.join(self.app, 'main.js'),
                   env=clean_env(VORN_DEBUG_NATIVE='COMPILE_CACHE', **extra),
                   cwd=self.tmp.name)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'sum 5\n')
        return proc.stderr.decode('utf-8', 'replace')

    def cache_files(self):
        found = []
        for root, _, files in os.walk(self.cache):
            found += [os.path.join(root, f) for f in files]
        return found

    def test_second_run_takes_the_code_from_the_cache(self):
        log = self.run_app(VORN_COMPILE_CACHE=self.cache)
        self.assertEqual(len(re.findall(
            r'V8 code cache for CommonJS \S+ was not initialized, '
            r'initializing the in-memory entry', log)), 2, log)
        files = self.cache_files()
        self.assertEqual(len(files), 2, log)
        for path in files:
            self.assertRegex(os.path.basename(path), r'^[0-9a-f]{8}$')
            with open(path, 'rb') as f:
                self.assertEqual(f.read(4), (0x8adfdbb2).to_bytes(4, 'little'))
        stamps = {p: os.stat(p).st_mtime_ns for p in files}

        log = self.run_app(VORN_COMPILE_CACHE=self.cache)
        self.assertEqual(len(re.findall(
            r'V8 code cache for CommonJS \S+ was accepted, keeping the '
            r'in-memory entry', log)), 2, log)
        self.assertIn('because cache was the same', log)
        # Accepted entries are never rewritten.
        self.assertEqual({p: os.stat(p).st_mtime_ns for p in files}, stamps)

    def test_changed_source_is_recompiled_and_rewritten(self):
        self.run_app(VORN_COMPILE_CACHE=self.cache)
        with open(os.path.join(self.app, 'dep.js'), 'w') as f:
            f.write('exports.add = (a, b) => b + a;\n')
        log = self.run_app(VORN_COMPILE_CACHE=self.cache)
        self.assertIn('code hash mismatch', log)
        self.assertEqual(len(re.findall(r'initializing the in-memory entry',
                                        log)), 1, log)

    def test_empty_variable_and_veto(self):
        log = self.run_app(VORN_COMPILE_CACHE='')
        self.assertNotIn('[compile cache]', log)
        log = self.run_app(VORN_COMPILE_CACHE=self.cache,
                           VORN_DISABLE_COMPILE_CACHE='')
        self.assertIn('[compile cache] Disabled by VORN_DISABLE_COMPILE_CACHE.',
                      log)
        self.assertFalse(os.path.exists(self.cache))

    def test_unwritable_directory_fails_quietly(self):
        log = self.run_app(VORN_COMPILE_CACHE='/dev/null/cache')
        self.assertIn('[compile cache] Cannot create cache directory: '
                      'not a directory\n', log)


class CompileCacheFromScripts(unittest.TestCase):
    def test_module_enable_compile_cache(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, 'main.js')
            with open(script, 'w') as f:
                f.write("""
const module_ = require('module');
const { compileCacheStatus: S } = module_.constants;
console.log(Object.keys(S).join());
console.log(module_.getCompileCacheDir());
const first = module_.enableCompileCache('cache');
console.log(first.status === S.ENABLED, first.directory === require('path').resolve('cache'));
const second = module_.enableCompileCache('elsewhere');
console.log(second.status === S.ALREADY_ENABLED, second.directory === module_.getCompileCacheDir());
require('./dep.js');
module_.flushCompileCache();
try { module_.flushCompileCache(1); } catch (e) { console.log(e.code, e.message); }
try { module_.enableCompileCache({ directory: 5 }); } catch (e) { console.log(e.code, e.message); }
""")
            with open(os.path.join(tmp, 'dep.js'), 'w') as f:
                f.write(DEP)
            proc = run(script, env=clean_env(), cwd=tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stdout.decode().splitlines(), [
                'FAILED,ENABLED,ALREADY_ENABLED,DISABLED',
                'undefined',
                'true true',
                'true true',
                'ERR_INVALID_ARG_TYPE keepDeserializedCache should be a boolean',
                'ERR_INVALID_ARG_TYPE cacheDir should be a string',
            ])
            cached = [f for _, _, fs in os.walk(os.path.join(tmp, 'cache'))
                      for f in fs]
            self.assertEqual(len(cached), 1)


if __name__ == '__main__':
    unittest.main()
