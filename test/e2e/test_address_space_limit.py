"""Under a limit on the address space (RLIMIT_AS) the runtime never aborts:
an engine that cannot start gives the coded start-up error, and a large
script (CommonJS, TypeScript, an ES module), or a script whose package.json
is that large, that does not fit in what is left ends with a catchable
out-of-memory error. Where such limits fall
depends on the machine, so the limit at which an empty script runs is
found first and the large scripts run from there up."""
import concurrent.futures
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN

MiB = 1 << 20
OUT_OF_MEMORY = (b'ERR_MEMORY_ALLOCATION_FAILED', b'out of memory')


def run_limited(limit, *args):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return subprocess.run([VORN, *args], capture_output=True, timeout=120,
                          preexec_fn=apply, env=dict(os.environ, VORN_OPTIONS=''))


class AddressSpaceLimit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One text that is JavaScript and TypeScript alike, under the three
        # names that load it as CommonJS, through the type stripper and as
        # an ES module.
        cls.dir = tempfile.mkdtemp()
        line = '// ' + 'x' * 100 + '\n'
        text = os.path.join(cls.dir, 'big.js')
        with open(text, 'w') as f:
            f.write('let a = 1;\n' + line * (64 * MiB // len(line)) + 'console.log("ran", a);\n')
        cls.scripts = {'big.js': text}
        for name in ('big.ts', 'big.mjs'):
            cls.scripts[name] = os.path.join(cls.dir, name)
            os.link(text, cls.scripts[name])
        # A small script whose package.json is as large: the loader reads
        # it to learn the script's module type.
        package = os.path.join(cls.dir, 'pkg')
        os.mkdir(package)
        with open(os.path.join(package, 'package.json'), 'w') as f:
            f.write('{"name": "big", "description": "' + 'x' * (64 * MiB) + '"}\n')
        cls.scripts['pkg/main.js'] = os.path.join(package, 'main.js')
        with open(cls.scripts['pkg/main.js'], 'w') as f:
            f.write('console.log("ran", 1);\n')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, True)

    def assertCodedEnd(self, proc, what):
        self.assertIn(proc.returncode, (0, 1, 9), (what, proc.stderr[-400:]))
        if proc.returncode == 1:
            self.assertTrue(any(code in proc.stderr for code in OUT_OF_MEMORY),
                            (what, proc.stderr[-400:]))
        if proc.returncode == 9:
            self.assertIn(b'could not start the engine', proc.stderr, what)

    def test_an_engine_without_room_to_start_says_so(self):
        for limit in (160 * MiB, 512 * MiB):
            with self.subTest(limit=limit):
                self.assertCodedEnd(run_limited(limit, '-e', '0'), limit)

    def test_large_scripts_end_with_a_catchable_error(self):
        # The smallest limit (to 32 MiB) at which an empty script runs.
        low, high = 128 * MiB, 32 << 30
        if run_limited(high, '-e', '0').returncode != 0:
            self.skipTest('the runtime does not run under a 32 GiB limit here')
        while high - low > 32 * MiB:
            middle = (low + high) // 2
            if run_limited(middle, '-e', '0').returncode == 0:
                high = middle
            else:
                low = middle
        runs = [(name, high + step * 64 * MiB)
                for name in self.scripts for step in range(0, 20)]
        with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
            results = pool.map(lambda run: (run, run_limited(run[1], self.scripts[run[0]])),
                               runs)
            for (name, limit), proc in results:
                with self.subTest(script=name, limit_mib=limit // MiB):
                    self.assertCodedEnd(proc, (name, limit // MiB))
                    if proc.returncode == 0:
                        self.assertEqual(proc.stdout, b'ran 1\n')


if __name__ == '__main__':
    unittest.main()
