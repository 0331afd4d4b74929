"""Shadow realms: the engine of this build has none, so asking for them is
refused as an invalid option, with a message that says why, before any
script runs."""
import os
import tempfile
import unittest

from vorn_e2e import run

MESSAGE = (b'--experimental-shadow-realm is not supported: the JavaScript '
           b'engine of this build has no ShadowRealm')
INVALID_ARGUMENT = 9


class ShadowRealmOptionTest(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.script = os.path.join(self._dir.name, 'marker.js')
        self.marker = os.path.join(self._dir.name, 'ran')
        with open(self.script, 'w', encoding='utf-8') as f:
            f.write("require('fs').writeFileSync(%r, '')\n" % self.marker)

    def tearDown(self):
        self._dir.cleanup()

    def test_either_spelling_is_refused(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith('VORN_')}
        for args in (['--experimental-shadow-realm'],
                     ['--harmony-shadow-realm'],
                     ['--no-harmony-shadow-realm', '--experimental-shadow-realm']):
            with self.subTest(args=args):
                proc = run(*args, self.script, env=env)
                self.assertEqual(proc.returncode, INVALID_ARGUMENT)
                self.assertIn(MESSAGE, proc.stderr)
                self.assertFalse(os.path.exists(self.marker))

    def test_turned_off_again_is_no_error(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith('VORN_')}
        proc = run('--experimental-shadow-realm', '--no-harmony-shadow-realm',
                   self.script, env=env)
        # The engine flag itself may still be refused; the shadow-realm
        # option is off and raises nothing of its own.
        self.assertNotIn(MESSAGE, proc.stderr)

    def test_through_vorn_options(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith('VORN_')}
        env['VORN_OPTIONS'] = '--experimental-shadow-realm'
        proc = run(self.script, env=env)
        self.assertEqual(proc.returncode, INVALID_ARGUMENT)
        self.assertIn(MESSAGE, proc.stderr)


if __name__ == '__main__':
    unittest.main()
