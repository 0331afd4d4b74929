"""--use-largepages: whatever the kernel and the executable allow, the
script runs as usual; only "on" reports why nothing was moved."""
import os
import re
import tempfile
import unittest

from vorn_e2e import VORN, run

SCRIPT = ('const fs = require("fs");\n'
          'console.log("ran", [3, 1, 2].sort().join(""), '
          'fs.readFileSync(__filename, "utf8").length > 0);\n')
REPORTS = ('failed to find text region', 'Large pages are not enabled.',
           'Mapping code to large pages failed. Reverting to default page size.')


class LargePages(unittest.TestCase):
    def setUp(self):
        d = tempfile.TemporaryDirectory()
        self.addCleanup(d.cleanup)
        self.script = os.path.join(d.name, 'main.js')
        with open(self.script, 'w') as f:
            f.write(SCRIPT)

    def start(self, mode, debug=False):
        env = dict(os.environ)
        env.pop('VORN_DEBUG_NATIVE', None)
        if debug:
            env['VORN_DEBUG_NATIVE'] = 'hugepages'
        proc = run(f'--use-largepages={mode}', self.script, env=env)
        err = proc.stderr.decode()
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(proc.stdout, b'ran 123 true\n', err)
        return err

    def reports(self, err):
        return [line for line in err.splitlines()
                if line.startswith(f'{VORN}: ')]

    def test_on_runs_the_script_and_reports_at_most_one_reason(self):
        err = self.start('on')
        for line in self.reports(err):
            self.assertIn(line[len(VORN) + 2:], REPORTS, err)
        self.assertLessEqual(len(self.reports(err)), 1, err)
        # Only the mover's own system-error warnings may come besides.
        others = [line for line in err.splitlines()
                  if line not in self.reports(err)]
        self.assertTrue(all(line.startswith('Hugepages WARNING: ')
                            for line in others), err)

    def test_silent_runs_the_script_and_reports_nothing(self):
        err = self.start('silent')
        self.assertEqual(self.reports(err), [], err)

    def test_off_does_nothing(self):
        self.assertEqual(self.start('off', debug=True), '')

    def test_debug_lines_match_the_outcome(self):
        err = self.start('on', debug=True)
        reports = self.reports(err)
        if reports == [f'{VORN}: Large pages are not enabled.']:
            self.assertNotIn('Hugepages info:', err)
            return
        found = re.search(r'^Hugepages info: Found (\d+) huge pages$', err,
                          re.M)
        self.assertIsNotNone(found, err)
        self.assertRegex(err, r'(?m)^Hugepages info: start: 0x[0-9a-f]+ - '
                              r'sym: 0x[0-9a-f]+ - end: 0x[0-9a-f]+$')
        if int(found.group(1)) == 0:
            self.assertEqual(reports, [f'{VORN}: failed to find text region'],
                             err)
        else:
            self.assertNotIn('failed to find text region', err)


if __name__ == '__main__':
    unittest.main()
