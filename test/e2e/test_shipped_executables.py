"""What users ship: the runtime, Pellomar and any --build-sea output carry
no debug sections; the runtime links to its debug file beside it, and
native stacks in diagnostic reports still name our functions."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN

OUT = os.path.dirname(os.path.abspath(VORN))


def sections(path):
    listing = subprocess.run(['readelf', '-S', '-W', path], check=True,
                             capture_output=True, text=True).stdout
    return set(re.findall(r'^\s*\[\s*\d+\]\s+(\S+)', listing, re.M))


def debug_link(path):
    # The name is followed by a checksum, whose bytes may be any.
    dump = subprocess.run(['readelf', '--string-dump=.gnu_debuglink', path],
                          check=True, capture_output=True).stdout
    names = re.findall(rb'^\s*\[\s*0\]\s+(\S+)', dump, re.M)
    return names[0].decode() if names else None


def report_stack(executable, *args):
    proc = subprocess.run([executable, *args], capture_output=True, timeout=120)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout)


STACK_SCRIPT = ('console.log(JSON.stringify('
                'process.report.getReport().nativeStack.map((f) => f.symbol)))')


class ShippedExecutables(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        with open(os.path.join(cls.tmp, 'app.js'), 'w') as f:
            f.write(STACK_SCRIPT)
        with open(os.path.join(cls.tmp, 'sea.json'), 'w') as f:
            json.dump({'main': 'app.js', 'output': 'app'}, f)
        proc = subprocess.run([VORN, '--build-sea', 'sea.json'], cwd=cls.tmp,
                              capture_output=True, timeout=300)
        assert proc.returncode == 0, proc.stderr
        cls.sea = os.path.join(cls.tmp, 'app')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_no_debug_sections_in_what_is_shipped(self):
        for path in [VORN, os.path.join(OUT, 'pellomar'), self.sea]:
            with self.subTest(path=os.path.basename(path)):
                found = sections(path)
                self.assertEqual([s for s in found if s.startswith('.debug')], [])
                # Native frames are named from the symbol table.
                self.assertIn('.symtab', found)
                self.assertEqual(debug_link(path), 'vorn.debug')
                self.assertLess(os.path.getsize(path),
                                os.path.getsize(os.path.join(OUT, 'vorn.debug')))

    def test_debug_file_beside_the_runtime_holds_the_debug_information(self):
        found = sections(os.path.join(OUT, 'vorn.debug'))
        self.assertIn('.debug_info', found)
        self.assertIn('.debug_line', found)
        # The debugger matches the two by build id.
        ids = [re.search(rb'Build ID: (\w+)', subprocess.run(
                   ['readelf', '-n', path], check=True, capture_output=True).stdout)
               .group(1) for path in [VORN, os.path.join(OUT, 'vorn.debug')]]
        self.assertEqual(ids[0], ids[1])

    def test_report_native_stack_names_our_functions(self):
        for name, stack in [
            ('vorn', report_stack(VORN, '-e', STACK_SCRIPT)),
            ('single executable', report_stack(self.sea)),
        ]:
            with self.subTest(name=name):
                ours = [s for s in stack if s.startswith('vorn::')]
                self.assertTrue(any('GetReport' in s for s in ours), stack)


if __name__ == '__main__':
    unittest.main()
