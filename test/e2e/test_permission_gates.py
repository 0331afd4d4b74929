"""The permission model's gates at each scope's creation call: refused
with ERR_ACCESS_DENIED without the scope's --allow-* flag (nested and
hook threads included), let through with it; a denied module file is
reported as denied, not missing; the test runner reports a refused child
through its stream."""
import json
import os
import tempfile
import unittest

from vorn_e2e import run

# Runs argv[2] (an expression) and prints what happened as one JSON line.
PROBE = r"""
const code = process.argv[2];
(async () => {
  let line;
  try {
    await eval(code);
    line = { result: 'started' };
  } catch (e) {
    line = { code: e?.code, permission: e?.permission, name: e?.name };
  }
  console.log(JSON.stringify(line));
})();
"""

# Codes a creation call may give while its feature is not built yet; the
# call must still never succeed under the model.
NOT_BUILT = {'ERR_NOT_SUPPORTED_YET', 'ERR_UNKNOWN_BUILTIN_MODULE', None}

# Without --allow-addons the permission set-up turns --addons off, so a
# load stops at that switch, before the model is asked.
REFUSAL = {'Addon': 'ERR_DLOPEN_DISABLED'}

# [scope as errors name it, its flag, creation call, built today]
GATES = [
    ('WorkerThreads', '--allow-worker',
     "new (require('worker_threads').Worker)('1', { eval: true }).terminate()", True),
    ('ChildProcess', '--allow-child-process', "require('child_process').spawnSync('true')", True),
    ('ChildProcess', '--allow-child-process',
     "new Promise((resolve, reject) => require('child_process').execFile('true', (e) => (e ? reject(e) : resolve())))",
     True),
    ('ChildProcess', '--allow-child-process',
     "new (process.binding('process_wrap').Process)().spawn({})", None),
    ('Addon', '--allow-addons', "process.dlopen({ exports: {} }, '/nonexistent.node')", False),
    ('WASI', '--allow-wasi', "new (require('wasi').WASI)({ version: 'preview1' })", True),
    ('Inspector', '--allow-inspector', "require('inspector').open()", False),
    ('FFI', '--allow-ffi', "require('vorn:ffi').dlopen(null, {})", False),
]


class PermissionGates(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = os.path.realpath(self.tmp.name)
        self.probe_file = self.write('probe.js', PROBE)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, name, text):
        path = os.path.join(self.root, name)
        with open(path, 'w') as f:
            f.write(text)
        return path

    def probe(self, code, *flags):
        proc = run('--permission', f'--allow-fs-read={self.root}', '--experimental-ffi',
                   *flags, self.probe_file, code)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return json.loads(proc.stdout.decode().splitlines()[-1])

    def test_each_scope_is_refused_at_its_creation_call(self):
        for scope, flag, code, built in GATES:
            with self.subTest(scope=scope, code=code):
                r = self.probe(code)
                self.assertNotEqual(r.get('result'), 'started', r)
                if scope in REFUSAL:
                    self.assertEqual(r.get('code'), REFUSAL[scope], r)
                elif built is False:
                    self.assertTrue(r.get('code') == 'ERR_ACCESS_DENIED' or r.get('code') in NOT_BUILT, r)
                else:
                    self.assertEqual(r.get('code'), 'ERR_ACCESS_DENIED', r)
                if r.get('code') == 'ERR_ACCESS_DENIED':
                    self.assertEqual(r['permission'], scope, r)
                if built:
                    self.assertEqual(self.probe(code, flag), {'result': 'started'})

    def test_workers_started_with_the_grant_keep_the_model(self):
        # A worker of a granted parent may start its own; a hook thread
        # (the runtime's own worker) runs user code under the same model.
        self.write('nested.js', r"""
const { Worker, isMainThread, parentPort } = require('worker_threads');
if (isMainThread) {
  new Worker(__filename).on('message', (m) => console.log(JSON.stringify(m)));
} else {
  let r = 'started';
  try { new Worker('1', { eval: true }).terminate(); } catch (e) { r = e.code; }
  parentPort.postMessage([r, process.permission.has('worker')]);
}
""")
        proc = run('--permission', f'--allow-fs-read={self.root}', '--allow-worker',
                   os.path.join(self.root, 'nested.js'))
        self.assertEqual(json.loads(proc.stdout.decode()), ['started', True], proc.stderr.decode())

        self.write('hooks.mjs', r"""
import { Worker } from 'worker_threads';
let r = 'started';
try { new Worker('1', { eval: true }).terminate(); } catch (e) { r = e.code; }
console.log(`hook thread: ${r}`);
export async function resolve(specifier, context, next) { return next(specifier, context); }
""")
        self.write('empty.mjs', '')
        self.write('main.mjs', "import { register } from 'module';\n"
                               "register('./hooks.mjs', import.meta.url);\n"
                               "await import('./empty.mjs');\n")
        proc = run('--permission', f'--allow-fs-read={self.root}', os.path.join(self.root, 'main.mjs'))
        self.assertIn('hook thread: ERR_ACCESS_DENIED', proc.stdout.decode(), proc.stderr.decode())

    def test_a_denied_module_file_is_denied_not_missing(self):
        with tempfile.TemporaryDirectory() as other:
            secret = os.path.join(os.path.realpath(other), 'secret.mjs')
            with open(secret, 'w') as f:
                f.write('export default 1;\n')
            for code in (f'import({json.dumps(secret)})', f'require({json.dumps(secret)})',
                         f'require({json.dumps(secret[:-4])})'):
                with self.subTest(code=code):
                    r = self.probe(code)
                    self.assertEqual((r.get('code'), r.get('permission')),
                                     ('ERR_ACCESS_DENIED', 'FileSystemRead'), r)
            missing = os.path.join(self.root, 'none.mjs')
            self.assertEqual(self.probe(f'import({json.dumps(missing)})').get('code'),
                             'ERR_MODULE_NOT_FOUND')

    def test_the_test_runner_reports_a_refused_child_through_its_stream(self):
        self.write('a.test.js', "require('vorn:test').test('t', () => {});\n")
        self.write('runner.mjs', r"""
import { run } from 'vorn:test';
const events = [];
const stream = run({ files: [new URL('./a.test.js', import.meta.url).pathname] });
stream.on('data', (e) => events.push([e.type, e.data?.details?.error?.message ?? null]));
stream.on('end', () => console.log(JSON.stringify(events)));
""")
        proc = run('--permission', f'--allow-fs-read={self.root}', os.path.join(self.root, 'runner.mjs'))
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        events = dict((t, m) for t, m in json.loads(proc.stdout.decode()))
        self.assertIn('test:fail', events)
        self.assertIn('ERR_ACCESS_DENIED', events['test:fail'])


if __name__ == '__main__':
    unittest.main()
