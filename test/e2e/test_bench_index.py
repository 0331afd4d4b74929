"""bench/README.md names every benchmark file under bench/, so the index
stays the one place to find them."""
import os
import subprocess
import unittest

TOP = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


class BenchIndex(unittest.TestCase):
    def test_every_benchmark_file_is_listed(self):
        with open(os.path.join(TOP, 'bench', 'README.md')) as f:
            index = f.read()
        listed = subprocess.run(['git', '-C', TOP, 'ls-files', 'bench'], capture_output=True,
                                text=True)
        if listed.returncode != 0:
            self.skipTest('not a git checkout')
        missing = [name for name in listed.stdout.split()
                   if os.path.basename(name) not in ('CMakeLists.txt', 'README.md')
                   and '(' + name[len('bench/'):] + ')' not in index]
        self.assertEqual(missing, [], 'add a line for each to bench/README.md')


if __name__ == '__main__':
    unittest.main()
