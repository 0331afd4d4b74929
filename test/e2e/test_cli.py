import unittest

from vorn_e2e import run


class VersionAndUsage(unittest.TestCase):
    def test_version_prints_and_exits_zero(self):
        proc = run('--version')
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, b'v26.7.0\n')

    def test_version_ignores_what_follows(self):
        proc = run('--version', 'extra')
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, b'v26.7.0\n')

    def test_bad_invocations_exit_nine(self):
        for args in [('--no-such-option',), ('--no-title',)]:
            with self.subTest(args=args):
                proc = run(*args)
                self.assertEqual(proc.returncode, 9)
                self.assertEqual(proc.stdout, b'')


if __name__ == '__main__':
    unittest.main()
