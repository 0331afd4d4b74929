"""The build's check of the protocol agent's units (deps/v8adapter/tools/
check_protocol_units.js, run by the engine's shell): the units as they are
pass, and each way a unit reaches a name it was not given fails."""
import os
import shutil
import subprocess
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(TOP, 'deps', 'v8adapter', 'src')
CHECK = os.path.join(TOP, 'deps', 'v8adapter', 'tools', 'check_protocol_units.js')
UNITS = ['remote_objects', 'runtime', 'debugger', 'profiler', 'heap_profiler', 'console']
CONSOLE_IMPORTS = 'const {command, commands, kDomains} = shared;'
CASES = [
    # (what, replacement of the console unit's import line, expected message)
    ('another unit\'s name', CONSOLE_IMPORTS + '\nremoteObject();', 'uses remoteObject'),
    ('a typo', CONSOLE_IMPORTS + '\ncomand();', 'uses comand'),
    ('a name nobody gives', 'const {command, commands, kDomains, nothing} = shared;',
     'imports nothing'),
    ('a late read of nothing', CONSOLE_IMPORTS + '\nshared.nothing();', 'reads shared.nothing'),
    ('shared passed on', CONSOLE_IMPORTS + '\nObject.keys(shared);', 'uses shared other than'),
]


@unittest.skipIf(shutil.which('js102') is None, 'the engine shell js102 is missing')
class ProtocolUnitsCheck(unittest.TestCase):
    def run_check(self, folder):
        files = [os.path.join(folder, 'inspector_protocol_agent.js')] + [
            os.path.join(folder, f'inspector_protocol_{unit}.js') for unit in UNITS]
        return subprocess.run(['js102', CHECK, *files], capture_output=True, text=True, timeout=60)

    def test_units_as_they_are_pass(self):
        done = self.run_check(SRC)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)

    def test_names_not_given_fail(self):
        for what, line, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                for name in os.listdir(SRC):
                    if name.startswith('inspector_protocol_') and name.endswith('.js'):
                        shutil.copy(os.path.join(SRC, name), folder)
                path = os.path.join(folder, 'inspector_protocol_console.js')
                with open(path) as f:
                    text = f.read()
                self.assertIn(CONSOLE_IMPORTS, text)
                with open(path, 'w') as f:
                    f.write(text.replace(CONSOLE_IMPORTS, line))
                done = self.run_check(folder)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(expected, done.stdout)


if __name__ == '__main__':
    unittest.main()
