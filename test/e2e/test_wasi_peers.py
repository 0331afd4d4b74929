"""WASI against real peers: C programs built twice, natively with gcc and
for wasm32-wasi with clang and wasi-libc, must print the same, exit with
the same status and leave the same files. Hand-written modules (wat2wasm)
check the import table and the sandbox from inside a guest."""
import os
import shutil
import signal
import subprocess
import tempfile
import unittest

from vorn_e2e import VORN, run

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, 'wasi_programs')
RUNNER = os.path.join(PROGRAMS, 'run_wasi.cjs')


def build(source, out_dir):
    """Returns (native executable, wasm module) for one C source."""
    name = os.path.splitext(os.path.basename(source))[0]
    native = os.path.join(out_dir, name)
    wasm = os.path.join(out_dir, name + '.wasm')
    subprocess.run(['gcc', '-O1', '-o', native, source], check=True)
    subprocess.run(['clang', '--target=wasm32-wasi', '-O1', '-o', wasm, source],
                   check=True)
    return native, wasm


def snapshot(directory):
    """Every file and link below a directory with its content."""
    tree = {}
    for base, dirs, files in os.walk(directory):
        for name in sorted(dirs + files):
            path = os.path.join(base, name)
            key = os.path.relpath(path, directory)
            if os.path.islink(path):
                tree[key] = ('link', os.readlink(path))
            elif os.path.isdir(path):
                tree[key] = ('dir',)
            else:
                with open(path, 'rb') as f:
                    tree[key] = ('file', f.read())
    return tree


class WasiPeers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.build_dir = tempfile.mkdtemp(prefix='wasi-peers-')

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.build_dir)

    def run_both(self, name, args=(), stdin=b'', env_extra=None):
        native, wasm = build(os.path.join(PROGRAMS, name + '.c'), self.build_dir)
        results = []
        for kind in ('native', 'wasm'):
            work = tempfile.mkdtemp(prefix='wasi-work-')
            os.mkdir(os.path.join(work, 'input'))
            with open(os.path.join(work, 'input', 'data.txt'), 'w') as f:
                f.write('first\nsecond\n')
            env = dict(os.environ)
            env.pop('WASI_PEER', None)
            env.update(env_extra or {})
            if kind == 'native':
                proc = subprocess.run([native, *args], input=stdin, cwd=work, env=env,
                                      capture_output=True, timeout=60)
            else:
                proc = run(RUNNER, wasm, *args, input=stdin, cwd=work, env=env)
            results.append((proc.returncode, proc.stdout, proc.stderr, snapshot(work)))
            shutil.rmtree(work)
        native_result, wasm_result = results
        self.assertEqual(wasm_result[1].decode(), native_result[1].decode())
        self.assertEqual(wasm_result[0], native_result[0], wasm_result[2])
        self.assertEqual(wasm_result[3], native_result[3])
        return native_result, wasm_result

    def test_proc_raise_reaches_the_process(self):
        # The guest's process is the runtime's: KILL ends it, STOP stops it
        # until it is continued, and the call then returns success.
        script = (
            "const { WASI } = require('wasi');"
            "const w = new WASI({ version: 'preview1' });"
            "w.initialize({ exports: { memory: new WebAssembly.Memory({ initial: 1 }) } });"
            "console.log(w.wasiImport.proc_raise(Number(process.argv[1])));")
        proc = run('-e', script, '9')
        self.assertEqual((proc.returncode, proc.stdout), (-9, b''))
        child = subprocess.Popen([VORN, '-e', script, '18'], stdout=subprocess.PIPE)
        try:
            _, status = os.waitpid(child.pid, os.WUNTRACED)
            self.assertTrue(os.WIFSTOPPED(status))
            self.assertEqual(os.WSTOPSIG(status), signal.SIGSTOP)
            os.kill(child.pid, signal.SIGCONT)
            out = child.stdout.read()
            _, status = os.waitpid(child.pid, 0)
            child.returncode = os.waitstatus_to_exitcode(status)
        finally:
            if child.returncode is None:
                child.kill()
                child.wait()
            child.stdout.close()
        self.assertEqual((child.returncode, out), (0, b'0\n'))

    def test_arguments_environment_and_exit_status(self):
        cases = [
            ((), {}),
            (('one', 'two words', ''), {'WASI_PEER': 'value = with spaces'}),
            (('x',), {'WASI_PEER': ''}),
        ]
        for args, env in cases:
            with self.subTest(args=args):
                native, _ = self.run_both('args_env', args, env_extra=env)
        self.assertEqual(native[0], 0)
        # Four arguments make the program exit with 7, through proc_exit,
        # both with and without returnOnExit.
        for flag in ('0', '1'):
            with self.subTest(return_on_exit=flag):
                native, _ = self.run_both('args_env', ('a', 'b', 'c'),
                                          env_extra={'WASI_RETURN_ON_EXIT': flag})
                self.assertEqual(native[0], 7)

    def test_file_work_in_a_preopen(self):
        native, wasm = self.run_both('files')
        self.assertIn(b'listing out', native[1])
        self.assertIn('out/b.txt', native[3])

    def test_trailing_slash_on_path_calls(self):
        # Every path call given a name with a trailing slash, against the
        # native program: a slash on a file (or a link to one) is refused.
        native, wasm = self.run_both('trailing_slash')
        self.assertIn(b'unlink("f/")                 ENOTDIR', native[1])

    def test_poll_on_stdin_that_cannot_be_waited_on(self):
        # /dev/null and a regular file as standard input: the host cannot
        # poll them, and they are ready at once.
        native, wasm = build(os.path.join(PROGRAMS, 'poll_stdin.c'),
                             self.build_dir)
        data = os.path.join(self.build_dir, 'stdin.txt')
        with open(data, 'wb') as f:
            f.write(b'x' * 4)
        for source in ('/dev/null', data):
            outputs = []
            for command in ([native], [VORN, RUNNER, wasm]):
                with open(source, 'rb') as stdin:
                    proc = subprocess.run(command, stdin=stdin,
                                          capture_output=True, timeout=60,
                                          cwd=self.build_dir)
                outputs.append((proc.returncode, proc.stdout))
            self.assertEqual(outputs[1], outputs[0], source)
            self.assertIn(b'poll 1 readable 1', outputs[0][1])

    def test_standard_streams_and_clocks(self):
        data = b'hello wasi\n' * 5000
        native, wasm = self.run_both('stdin_clock', stdin=data)
        self.assertTrue(native[1].startswith(data.upper()))
        self.assertEqual(wasm[2], native[2])
        self.assertNotIn(b': no', native[1])

    def test_reactor_drives_the_import_table(self):
        wasm = os.path.join(self.build_dir, 'reactor.wasm')
        subprocess.run(['wat2wasm', os.path.join(PROGRAMS, 'reactor.wat'), '-o', wasm],
                       check=True)
        imports = subprocess.run(['wasm-objdump', '-j', 'Import', '-x', wasm],
                                 check=True, capture_output=True, text=True).stdout
        for name in ('path_open', 'fd_write', 'fd_read', 'clock_time_get',
                     'poll_oneoff', 'fd_close'):
            self.assertIn('<- wasi_snapshot_preview1.' + name, imports)
        root = tempfile.mkdtemp(prefix='wasi-reactor-')
        try:
            sandbox = os.path.join(root, 'sandbox')
            os.makedirs(os.path.join(root, 'sandboxes'))
            os.mkdir(sandbox)
            for path, text in (('secret', 'secret'), ('sandboxes/x', 'outside'),
                               ('sandbox/file', 'inside')):
                with open(os.path.join(root, path), 'w') as f:
                    f.write(text)
            os.symlink('../secret', os.path.join(sandbox, 'up'))
            os.symlink('/etc', os.path.join(sandbox, 'abs'))
            os.symlink('..', os.path.join(sandbox, 'parent'))
            proc = run(os.path.join(PROGRAMS, 'reactor.cjs'), wasm, sandbox)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            with open(os.path.join(PROGRAMS, 'reactor.expected')) as f:
                self.assertEqual(proc.stdout.decode(), f.read())
        finally:
            shutil.rmtree(root)

    def test_permission_scope(self):
        root = tempfile.mkdtemp(prefix='wasi-permission-')
        try:
            data = os.path.join(root, 'data')
            os.mkdir(data)
            script = os.path.join(root, 'probe.cjs')
            with open(script, 'w') as f:
                f.write(PERMISSION_PROBE)
            read = f'--allow-fs-read={root}'
            cases = [
                # (flags, expected output)
                ((), 'created\nopen for write: 0\n'),
                (('--permission', read), 'ERR_ACCESS_DENIED WASI\n'),
                (('--permission', f'--allow-fs-read={script}', '--allow-wasi'),
                 'ERR_ACCESS_DENIED FileSystemRead\n'),
                # Read grant only: the preopen is there, but read-only.
                (('--permission', read, '--allow-wasi'),
                 'created\nopen for write: 76\n'),
                (('--permission', read, f'--allow-fs-write={data}', '--allow-wasi'),
                 'created\nopen for write: 0\n'),
                (('--permission-audit',), 'created\nopen for write: 0\n'),
            ]
            for flags, expected in cases:
                with self.subTest(flags=flags):
                    proc = run(*flags, script, data)
                    self.assertEqual(proc.stdout.decode(), expected, proc.stderr)
        finally:
            shutil.rmtree(root)

    def test_debug_category_traces_each_call(self):
        script = ("const { WASI } = require('wasi');"
                  "const w = new WASI();"
                  "const memory = new WebAssembly.Memory({ initial: 1 });"
                  "w.initialize({ exports: { memory } });"
                  "w.wasiImport.fd_write(1, 0, 1, 8);"
                  "w.wasiImport.fd_pread(7, 0, 0, 5n, 8);"
                  "w.wasiImport.sched_yield();")
        env = dict(os.environ, VORN_DEBUG_NATIVE='WASI')
        proc = run('-e', script, env=env)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b'fd_write(1, 0, 1, 8)\n', proc.stderr)
        self.assertIn(b'tavrel_fd_pread(7, 0, 0, 5, 8)\n', proc.stderr)
        self.assertIn(b'sched_yield()\n', proc.stderr)
        quiet = run('-e', script)
        self.assertNotIn(b'fd_write(', quiet.stderr)


PERMISSION_PROBE = r"""
const { WASI } = require('wasi');
let wasi;
try {
  wasi = new WASI({ preopens: { '/data': process.argv[2] } });
} catch (error) {
  console.log(error.code, error.permission);
  process.exit(0);
}
console.log('created');
const memory = new WebAssembly.Memory({ initial: 1 });
wasi.initialize({ exports: { memory } });
new Uint8Array(memory.buffer).set(Buffer.from('f'), 0);
const rights = 0x40n | 0x4n;  // fd_write, fd_seek
console.log('open for write:',
            wasi.wasiImport.path_open(3, 0, 0, 1, 1, rights, 0n, 0, 100));
"""


if __name__ == '__main__':
    unittest.main()
