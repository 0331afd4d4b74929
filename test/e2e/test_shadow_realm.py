"""Shadow realms: either option spelling turns ShadowRealm on (also through
VORN_OPTIONS and in workers), turning the engine spelling off again after it
leaves it off, and a process with realms alive or already collected at exit
ends cleanly."""
import os
import tempfile
import unittest

from vorn_e2e import run

PROBE = ("const { Worker } = require('worker_threads');\n"
         "const here = typeof ShadowRealm === 'function' ?\n"
         "  new ShadowRealm().evaluate('6 * 7') : 'none';\n"
         "new Worker('require(\"worker_threads\").parentPort.postMessage('\n"
         "  + 'typeof ShadowRealm)', { eval: true })\n"
         "  .on('message', (there) => console.log(here, there));\n")


class ShadowRealmOptionTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith('VORN_')}

    def tearDown(self):
        self._dir.cleanup()

    def script(self, name, text):
        path = os.path.join(self._dir.name, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        return path

    def test_option_spellings(self):
        probe = self.script('probe.js', PROBE)
        cases = [
            ([], b'none undefined'),
            (['--experimental-shadow-realm'], b'42 function'),
            (['--harmony-shadow-realm'], b'42 function'),
            (['--no-harmony-shadow-realm', '--experimental-shadow-realm'],
             b'42 function'),
            (['--experimental-shadow-realm', '--no-harmony-shadow-realm'],
             b'none undefined'),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                proc = run(*args, probe, env=self.env)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.strip(), expected)

    def test_through_vorn_options(self):
        probe = self.script('probe.js', PROBE)
        env = dict(self.env, VORN_OPTIONS='--experimental-shadow-realm')
        proc = run(probe, env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.strip(), b'42 function')

    def test_exit_with_live_and_collected_realms(self):
        # Realms dropped and collected (their deletion queued), realms still
        # held, and wrapped functions still referring to them, at exit.
        script = self.script('many.js', (
            "const kept = [];\n"
            "for (let i = 0; i < 50; i++) {\n"
            "  const realm = new ShadowRealm();\n"
            "  const fn = realm.evaluate('(x) => x + ' + i);\n"
            "  if (i % 10 === 0) kept.push(realm, fn);\n"
            "}\n"
            "gc();\n"
            "setImmediate(() => { gc(); const fn = kept[1]; console.log(fn(1), kept.length); });\n"))
        proc = run('--expose-gc', '--experimental-shadow-realm', script,
                   env=self.env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.strip(), b'1 10')
        self.assertEqual(proc.stderr, b'')


if __name__ == '__main__':
    unittest.main()
