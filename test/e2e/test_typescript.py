"""TypeScript files as whole programs: against the esbuild peer (its
output of each corpus file must print what the file prints when run
directly), and the compile cache's store of stripped text."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from vorn_e2e import clean_env, run

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'typescript', 'corpus')
ESBUILD = shutil.which('esbuild')
# Class fields keep define semantics, as they do when types are erased.
TSCONFIG = '{"compilerOptions":{"useDefineForClassFields":true}}'
JS_NAME = {'.ts': '.js', '.mts': '.mjs', '.cts': '.cjs'}


class AgainstEsbuild(unittest.TestCase):
    def setUp(self):
        if ESBUILD is None:
            self.skipTest('esbuild is not installed')
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = os.path.join(self.tmp.name, 'corpus')
        shutil.copytree(CORPUS, self.dir)

    def esbuild(self, name):
        stem, ext = os.path.splitext(name)
        out = os.path.join(self.dir, stem + '.esbuild' + JS_NAME[ext])
        with open(os.path.join(self.dir, name), 'rb') as source:
            proc = subprocess.run([ESBUILD, '--loader=ts', '--tsconfig-raw=' + TSCONFIG,
                                   '--sourcefile=' + name, '--log-level=error'],
                                  stdin=source, capture_output=True, timeout=60)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        with open(out, 'wb') as f:
            f.write(proc.stdout)
        return out

    def test_each_file_prints_what_its_esbuild_output_prints(self):
        names = sorted(n for n in os.listdir(self.dir) if os.path.splitext(n)[1] in JS_NAME)
        self.assertGreaterEqual(len(names), 10)
        for name in names:
            with self.subTest(name):
                peer = self.esbuild(name)
                direct = run(name, cwd=self.dir, env=clean_env())
                stripped = run(peer, cwd=self.dir, env=clean_env())
                self.assertEqual(direct.returncode, 0, direct.stderr)
                self.assertEqual(stripped.returncode, 0, stripped.stderr)
                self.assertEqual(direct.stdout, stripped.stdout)
                self.assertEqual(direct.stderr, b'')


class CompileCache(unittest.TestCase):
    SOURCE = 'const n: number = 2;\nconsole.log(n as number * 21);\n'
    STRIPPED = 'const n         = 2;\nconsole.log(n           * 21);\n'

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.file = os.path.join(self.tmp.name, 'main.ts')
        self.cache = os.path.join(self.tmp.name, 'cache')
        self.write(self.SOURCE)

    def write(self, text):
        with open(self.file, 'w') as f:
            f.write(text)

    def run_main(self):
        proc = run(self.file, env=clean_env(VORN_COMPILE_CACHE=self.cache,
                                            VORN_DEBUG_NATIVE='COMPILE_CACHE'))
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return proc.stdout, proc.stderr.decode('utf-8', 'replace')

    def payloads(self):
        found = []
        for root, _, files in os.walk(self.cache):
            for name in files:
                with open(os.path.join(root, name), 'rb') as f:
                    found.append(f.read())
        return found

    def test_the_cache_keeps_the_stripped_text_and_serves_it(self):
        out, log = self.run_main()
        self.assertEqual(out, b'42\n')
        self.assertIn('no transpile cache for StrippedTypeScript ' + self.file, log)
        self.assertIn('saving transpilation cache for StrippedTypeScript ' + self.file, log)
        # One entry holds the text itself, after its header and digest.
        stripped = self.STRIPPED.encode()
        holders = [p for p in self.payloads() if p.endswith(stripped)]
        self.assertEqual(len(holders), 1, log)
        self.assertEqual(holders[0][:4], (0x8adfdbb2).to_bytes(4, 'little'))
        self.assertEqual(int.from_bytes(holders[0][4:8], 'little'), len(self.SOURCE.encode()))
        self.assertEqual(int.from_bytes(holders[0][8:12], 'little'), len(stripped))

        out, log = self.run_main()
        self.assertEqual(out, b'42\n')
        self.assertRegex(log, r'retrieving transpile cache for StrippedTypeScript \S+main\.ts\.\.\.success')
        self.assertNotIn('saving transpilation cache', log)

        # New text: stripped again and stored in place of the old.
        self.write(self.SOURCE.replace('21', '1'))
        out, log = self.run_main()
        self.assertEqual(out, b'2\n')
        self.assertIn('saving transpilation cache for StrippedTypeScript', log)
        self.assertTrue(any(p.endswith(self.STRIPPED.replace('21', '1').encode())
                            for p in self.payloads()))


if __name__ == '__main__':
    unittest.main()
