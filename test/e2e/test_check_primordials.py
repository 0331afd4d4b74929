"""The primordials check (tools/check_primordials.js) on a small library of
its own: each way a built-in prototype's method is reached through a value
is a finding, and the forms that reach no prototype pass."""
import os
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN

CHECK = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                     'tools', 'check_primordials.js')
CASES = [
    # (source line, finding expected)
    ("fn.call(this, 1);", 'FunctionPrototypeCall'),
    ("obj.method.apply(null, args);", 'FunctionPrototypeApply'),
    ("[].concat(list);", 'ArrayPrototypeConcat'),
    ("'-'.repeat(3);", 'StringPrototypeRepeat'),
    ("`${a}`.split(',');", 'StringPrototypeSplit'),
    ("/x/.test(s);", 'RegExpPrototypeTest'),
    ("FunctionPrototypeCall(fn, this, 1);", None),
    ("this.#call(1);", None),
    ("stream.push(chunk);", None),
]


class CheckPrimordials(unittest.TestCase):
    def test_each_form(self):
        for line, expected in CASES:
            with self.subTest(line=line):
                with tempfile.TemporaryDirectory() as lib:
                    with open(os.path.join(lib, 'mod.js'), 'w') as f:
                        f.write("'use strict';\nclass C { #call() {} m() {\n" + line + "\n} }\n")
                    done = subprocess.run([VORN, '--expose-internals', CHECK, lib],
                                          capture_output=True, text=True, timeout=60)
                    if expected is None:
                        self.assertEqual(done.returncode, 0, done.stdout)
                    else:
                        self.assertEqual(done.returncode, 1, done.stdout)
                        self.assertIn('mod.js:3:', done.stdout)
                        self.assertIn(expected, done.stdout)

    def test_libraries_under_deps_are_checked_but_the_tick_processor(self):
        # The libraries under internal/deps/ are held to the rule like the
        # rest of lib/; only the tick-log processor is left out.
        with tempfile.TemporaryDirectory() as lib:
            folders = {'fennick': True, 'sabrel/dist': True, 'v8/tools': False}
            for folder in folders:
                os.makedirs(os.path.join(lib, 'internal', 'deps', folder))
                with open(os.path.join(lib, 'internal', 'deps', folder, 'mod.js'), 'w') as f:
                    f.write("'use strict';\nfn.call(this, 1);\n")
            done = subprocess.run([VORN, '--expose-internals', CHECK, lib],
                                  capture_output=True, text=True, timeout=60)
            self.assertEqual(done.returncode, 1, done.stdout)
            for folder, checked in folders.items():
                finding = f'internal/deps/{folder}/mod.js:2:'
                if checked:
                    self.assertIn(finding, done.stdout)
                else:
                    self.assertNotIn(finding, done.stdout)


if __name__ == '__main__':
    unittest.main()
