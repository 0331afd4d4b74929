"""Start-up compiles the built-in scripts from the code cache built into
the executable: every script the bootstrap compiles is decoded from it,
none is parsed from its text."""
import os
import re
import tempfile
import unittest

from vorn_e2e import run


class BootstrapCodeCache(unittest.TestCase):
    def test_bootstrap_builtins_are_accepted_from_the_cache(self):
        with tempfile.TemporaryDirectory() as tmp:
            script = os.path.join(tmp, 'empty.js')
            open(script, 'w').close()
            env = {k: v for k, v in os.environ.items()
                   if not k.startswith('VORN_')}
            env['VORN_DEBUG_NATIVE'] = 'CODE_CACHE'
            proc = run(script, env=env, cwd=tmp)
        log = proc.stderr.decode('utf-8', 'replace')
        compiled = re.findall(r'^Compiling (\S+) (with|without) code cache',
                              log, re.M)
        self.assertTrue(compiled, log)
        ids = [name for name, _ in compiled]
        # The per-context scripts and the realm bootstrap run at every start.
        for name in ('internal/per_context/primordials',
                     'internal/bootstrap/realm'):
            self.assertIn(name, ids)
        self.assertEqual([n for n, how in compiled if how == 'without'], [],
                         log)
        accepted = re.findall(r'^Code cache of (\S+) \S+ is accepted$', log,
                              re.M)
        self.assertEqual(sorted(set(accepted)), sorted(set(ids)), log)
        self.assertNotIn('is rejected', log)


if __name__ == '__main__':
    unittest.main()
