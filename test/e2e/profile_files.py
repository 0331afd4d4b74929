"""What --cpu-prof and --heap-prof share: a test mixin for where profile
files go, which exits still write them, and what bad directories and option
values get. A test class names its kind of profile and its own reader."""
import glob
import json
import os
import re
import tempfile

from vorn_e2e import run


class ProfileFiles:
    """Mixed into a unittest.TestCase. The class sets:
    OPTION    the option that turns profiling on ('--cpu-prof')
    SUFFIX    the file suffix ('.cpuprofile')
    PREFIX    the first part of the default file name ('CPU')
    LABEL     how messages name the profile ('CPU profile')
    SCRIPT    the program setUp writes to self.script
    SCRIPT_NAME, BUSY_EVAL, WORKER_EVAL, EXTRA_NAME_CASES, BAD_INTERVALS
    and check_profile(test, profile), the format's own invariants."""

    EXTRA_NAME_CASES = []

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        self.script = os.path.join(self.dir, self.SCRIPT_NAME)
        with open(self.script, 'w') as f:
            f.write(self.SCRIPT)

    def tearDown(self):
        self.tmp.cleanup()

    def option(self, name):
        return f'{self.OPTION}-{name}'

    def profiles(self, where='.'):
        return sorted(glob.glob(os.path.join(self.dir, where, '*' + self.SUFFIX)))

    def check_file(self, path):
        with open(path) as f:
            return type(self).check_profile(self, json.load(f))

    def test_directory_and_name_options(self):
        default = f'{self.PREFIX}.*{self.SUFFIX}'
        # [options, where the profile is expected, relative to the cwd]
        cases = [
            ([self.option('dir=made/on/demand')], 'made/on/demand/' + default),
            (['--diagnostic-dir=diag'], 'diag/' + default),
            (['--diagnostic-dir=diag2', self.option('dir=own')], 'own/' + default),
            # The process id replaces ${pid} in the name.
            ([self.option('name=prof-${pid}' + self.SUFFIX)], 'prof-{pid}' + self.SUFFIX),
            ([self.option('name=a-${pid}-${pid}')], 'a-{pid}-{pid}'),
        ] + self.EXTRA_NAME_CASES
        for options, expected in cases:
            with self.subTest(options=options):
                proc = run(self.OPTION, *options, '-e',
                           'console.log(process.pid); ' + self.BUSY_EVAL, cwd=self.dir)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                pid = proc.stdout.decode().strip()
                found = glob.glob(os.path.join(self.dir, expected.format(pid=pid)))
                self.assertEqual(len(found), 1, os.listdir(self.dir))
                self.check_file(found[0])
                os.unlink(found[0])

    def test_exit_paths_write_the_profile(self):
        # [script, expected exit code]
        cases = [
            ('process.exit(3)', 3),
            ('process.exitCode = 4', 4),
            ('throw new Error("boom")', 1),
            ('setTimeout(() => {}, 50)', 0),
        ]
        for script, code in cases:
            with self.subTest(script=script):
                proc = run(self.OPTION, self.option('name=exit' + self.SUFFIX), '-e',
                           script, cwd=self.dir)
                self.assertEqual(proc.returncode, code, proc.stderr)
                path = os.path.join(self.dir, 'exit' + self.SUFFIX)
                self.check_file(path)
                os.unlink(path)

    def test_unusable_directory_prints_and_writes_nothing(self):
        with open(os.path.join(self.dir, 'blocker'), 'w'):
            pass
        os.mkdir(os.path.join(self.dir, 'locked'), 0o500)
        # [directory option, expected message]
        cases = [
            ('blocker/sub',
             f'ENOTDIR: Failed to create {self.LABEL} directory blocker/sub\n'.encode()),
        ]
        if os.geteuid() != 0:
            cases.append(('locked',
                          f'EACCES: Failed to write file locked/p{self.SUFFIX}\n'.encode()))
        for directory, message in cases:
            with self.subTest(directory=directory):
                proc = run(self.OPTION, self.option(f'dir={directory}'),
                           self.option('name=p' + self.SUFFIX), '-e',
                           'console.log("ran"); process.exitCode = 5', cwd=self.dir)
                self.assertEqual(proc.returncode, 5)
                self.assertEqual(proc.stdout, b'ran\n')
                self.assertEqual(proc.stderr, message)
        self.assertEqual(self.profiles('**'), [])

    def test_bad_option_values_are_refused_at_start(self):
        for value in self.BAD_INTERVALS:
            with self.subTest(value=value):
                proc = run(self.OPTION, self.option(f'interval={value}'), '-e',
                           'console.log("ran")', cwd=self.dir)
                self.assertEqual(proc.returncode, 9)
                self.assertEqual(proc.stdout, b'')
                # Text that is no whole number is refused as any number
                # option's is; a number out of the sampler's range by the
                # option's own check.
                name = self.option('interval')
                if value.isdigit():
                    message = f'{name} must be a positive integer\n'
                else:
                    message = (f'invalid value for {name}: "{value}" '
                               '(expected a whole number, 0 or more)\n')
                self.assertIn(message.encode(), proc.stderr)
        self.assertEqual(self.profiles(), [])

    def test_workers_write_their_own_profiles(self):
        script = ('const { Worker } = require("worker_threads");'
                  f'new Worker({json.dumps(self.WORKER_EVAL)},'
                  ' { eval: true });')
        proc = run(self.OPTION, '-e', script, cwd=self.dir)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        files = self.profiles()
        self.assertEqual(len(files), 2, files)
        thread_ids = sorted(re.match(re.escape(self.PREFIX) + r'\.\d+\.\d+\.\d+\.(\d+)\.',
                                     os.path.basename(f)).group(1) for f in files)
        self.assertEqual(thread_ids[0], '0')
        self.assertNotEqual(thread_ids[1], '0')
        for path in files:
            self.check_file(path)
