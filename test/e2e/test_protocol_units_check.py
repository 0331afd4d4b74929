"""The build's check of the protocol agent's units (deps/v8adapter/tools/
check_protocol_units.js, run by the engine's shell): the units as they are
pass, and each way a unit reaches a name it was not given fails."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SRC = os.path.join(TOP, 'deps', 'v8adapter', 'src')
CHECK = os.path.join(TOP, 'deps', 'v8adapter', 'tools', 'check_protocol_units.js')


def build_units():
    """The units in build order, as deps/v8adapter/CMakeLists.txt lists them."""
    with open(os.path.join(TOP, 'deps', 'v8adapter', 'CMakeLists.txt')) as f:
        text = f.read()
    listed = re.search(r'set\(VORN_PROTOCOL_UNITS\n(.*?)\)', text, re.S).group(1)
    return listed.split()


UNITS = build_units()
CONSOLE = 'inspector_protocol_console.js'
CONSOLE_IMPORTS = 'const {command, commands, kDomains} = shared;'
CONSOLE_GIVES = 'return {};'
AGENT = 'inspector_protocol_agent.js'
FACTORIES = 'makeHeapProfilerDomain, makeConsoleDomain]'
CASES = [
    # (what, file, text in it, its replacement, expected message)
    ('another unit\'s name', CONSOLE, CONSOLE_IMPORTS, CONSOLE_IMPORTS + '\nremoteObject();',
     'uses remoteObject'),
    ('a typo', CONSOLE, CONSOLE_IMPORTS, CONSOLE_IMPORTS + '\ncomand();', 'uses comand'),
    ('a name nobody gives', CONSOLE, CONSOLE_IMPORTS,
     'const {command, commands, kDomains, nothing} = shared;', 'imports nothing'),
    ('an import never used', CONSOLE, CONSOLE_IMPORTS,
     'const {command, commands, kDomains, host} = shared;', 'imports host, which it never uses'),
    ('a late read of nothing', CONSOLE, CONSOLE_IMPORTS, CONSOLE_IMPORTS + '\nshared.nothing();',
     'reads shared.nothing'),
    ('shared passed on', CONSOLE, CONSOLE_IMPORTS, CONSOLE_IMPORTS + '\nObject.keys(shared);',
     'uses shared other than'),
    ('a name given twice', CONSOLE, CONSOLE_GIVES, 'const remoteObject = 1;\nreturn {remoteObject};',
     'gives remoteObject, which is given already'),
    ('a unit the driver does not make', AGENT, FACTORIES, 'makeHeapProfilerDomain]',
     'not in build order'),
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
        for what, file, old, new, expected in CASES:
            with self.subTest(what), tempfile.TemporaryDirectory() as folder:
                for name in os.listdir(SRC):
                    if name.startswith('inspector_protocol_') and name.endswith('.js'):
                        shutil.copy(os.path.join(SRC, name), folder)
                path = os.path.join(folder, file)
                with open(path) as f:
                    text = f.read()
                self.assertIn(old, text)
                with open(path, 'w') as f:
                    f.write(text.replace(old, new))
                done = self.run_check(folder)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertIn(expected, done.stdout)


if __name__ == '__main__':
    unittest.main()
