"""The interactive shell: driven through a pipe with -i (values, multi-line
input, `_`/`_error`, top-level await, dot commands, the CommonJS names and
built-in modules of its global scope, declarations made again), under tmux
on a real terminal (typing, completion, multi-line, .exit, history kept
across sessions, colours, Ctrl+C), and piped input without -i running as a
script, with no prompt."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest
import uuid

from vorn_e2e import VORN, run


def shell(text, *args, env=None, cwd=None):
    r = run('-i', *args, input=text.encode(), env=env, cwd=cwd, timeout=60)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def answers(out):
    """The shell's answer to each input line, in order."""
    return [a.rstrip('\n') for a in out.split('> ')[1:] if a != '']


class PipedShellTest(unittest.TestCase):
    def test_piped_input_without_i_runs_as_a_script(self):
        r = run(input=b'console.log(6 * 7)\n1 + 1\n')
        self.assertEqual((r.returncode, r.stdout), (0, b'42\n'))

    def test_values_and_errors(self):
        cases = [
            ('1 + 2', '3'),
            ("'a' + 'b'", "'ab'"),
            ('({ a: 1 })', '{ a: 1 }'),
            ('{ a: 1, b: [2] }', '{ a: 1, b: [ 2 ] }'),
            ('undefined', 'undefined'),
            ("throw new Error('boom')", 'Uncaught Error: boom'),
            ('nope.x', 'Uncaught ReferenceError'),
            ('await Promise.resolve(5)', '5'),
            ('await new Promise((r) => setTimeout(() => r("late"), 20))', "'late'"),
            ('await Promise.reject(new TypeError("no"))', 'Uncaught TypeError: no'),
            # The last statement's value, after a loop or a block ends.
            ('for await (const v of [1]) {} "done"', "'done'"),
            ('let n = 0; for (const v of [1, 2]) { n += await v } n * 10', '30'),
            ('if (await 1) { 2 } [3]', '[ 3 ]'),
            ('var a = await 1, b; [a, b]', '[ 1, undefined ]'),
            ('const c = await 1; c = 2', "Uncaught TypeError: invalid assignment to const 'c'"),
            ('.nonsense', 'is not a REPL command'),
        ]
        for line, expected in cases:
            with self.subTest(line):
                code, out, _ = shell(line + '\n')
                self.assertEqual(code, 0)
                self.assertIn(expected, out)

    def test_session(self):
        code, out, err = shell(
            'function add(a, b) {\n'
            '  return a + b;\n'
            '}\n'
            'add(40, 2)\n'
            '_ + 1\n'
            'const v = await Promise.resolve(7)\n'
            'v * 2\n'
            'let pending = [\n'
            '.break\n'
            'JSON.parse("{")\n'
            '_error.name\n'
            '_ = 5\n'
            '1 + 1\n'
            '_\n'
            '`multi\n'
            'line`\n'
            '.exit\n'
            'console.log("after exit")\n')
        self.assertEqual(code, 0, err)
        self.assertIn('... ', out)
        for value in ['42', '43', '14', "'SyntaxError'", 'Expression assignment to _ now disabled.',
                      "'multi\\nline'"]:
            self.assertIn(value, out)
        # After `_ = 5` the value sticks; 1 + 1 no longer replaces it.
        self.assertRegex(out, r'2\n> 5\n')
        self.assertNotIn('after exit', out)

    def test_help_save_and_load(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        saved = os.path.join(d, 'session.js')
        code, out, _ = shell(f'.help\nglobalThis.k = 21\n.save {saved}\n')
        self.assertEqual(code, 0)
        for command in ['.break', '.clear', '.editor', '.exit', '.help', '.load', '.save']:
            self.assertIn(command, out)
        with open(saved) as f:
            self.assertIn('globalThis.k = 21', f.read())
        code, out, _ = shell(f'.load {saved}\nk * 2\n.load {d}/missing.js\n')
        self.assertIn('42', out)
        self.assertIn('Failed to load', out)

    def test_commonjs_names_and_builtin_modules(self):
        d = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, d)
        with open(os.path.join(d, 'local.js'), 'w') as f:
            f.write('module.exports = 41;\n')
        os.makedirs(os.path.join(d, 'vorn_modules', 'pkg'))
        with open(os.path.join(d, 'vorn_modules', 'pkg', 'index.js'), 'w') as f:
            f.write("module.exports = 'from pkg';\n")
        lines = [
            ("require('./local') + 1", '42'),
            ("require('pkg')", "'from pkg'"),
            ('module.id', "'<repl>'"),
            ('exports === module.exports', 'true'),
            ('typeof __filename', "'undefined'"),
            ('[fs, os, path, http, crypto, child_process, zlib, util].map((m) => typeof m).join()',
             "'object,object,object,object,object,object,object,object'"),
            ("fs === require('fs') && crypto === require('crypto')", 'true'),
            ("fs = 'mine'", "'mine'"),
            ('fs', "'mine'"),
        ]
        code, out, err = shell(''.join(f'{line}\n' for line, _ in lines), cwd=d)
        self.assertEqual(code, 0, err)
        self.assertEqual(answers(out), [want for _, want in lines])
        code, out, _ = shell("require('./missing')\n", cwd=d)
        self.assertIn("Cannot find module './missing'\nRequire stack:\n- <repl>", out)

    def test_declarations_can_be_made_again(self):
        lines = [
            ('let x = 1', 'undefined'),
            ('let x = 2', 'undefined'),
            ('x', '2'),
            ('let y = notDefinedAnywhere;', None),
            ('typeof y', "'undefined'"),
            ('const y = 3', 'undefined'),
            ('y = 4', None),
            ('y', '3'),
            ('class A { v() { return 1 } }', 'undefined'),
            ('class A { v() { return 2 } }', 'undefined'),
            ('new A().v()', '2'),
            ('const { a, b: [c] } = { a: 5, b: [6] }', 'undefined'),
            ('const t = await Promise.resolve(a + c)', 'undefined'),
            ('t', '11'),
            ('let t = 0; for (let i = 0; i < 3; i++) t += i', '3'),
        ]
        code, out, err = shell(''.join(f'{line}\n' for line, _ in lines))
        self.assertEqual(code, 0, err)
        got = answers(out)
        self.assertEqual(len(got), len(lines), out)
        for (line, want), answer in zip(lines, got):
            with self.subTest(line):
                if want is not None:
                    self.assertEqual(answer, want)
        self.assertIn('ReferenceError: notDefinedAnywhere is not defined', got[3])
        self.assertIn("TypeError: invalid assignment to const 'y'", got[6])

    def test_eval_first_then_shell(self):
        code, out, _ = shell('x + 1\n', '-e', 'globalThis.x = 9')
        self.assertEqual(code, 0)
        self.assertIn('10', out)


class Tmux:
    def __init__(self, env):
        self.socket = f'vorn-repl-{uuid.uuid4().hex[:8]}'
        self.env = env

    def tmux(self, *args):
        return subprocess.run(['tmux', '-L', self.socket, *args], capture_output=True, text=True, timeout=30)

    def start(self):
        cmd = ' '.join(f'{k}={v}' for k, v in self.env.items()) + f' {VORN}'
        self.tmux('new-session', '-d', '-s', 'main', '-x', '100', '-y', '30', f'env {cmd}; echo vorn-exited=$?; sleep 30')

    def send(self, *keys):
        self.tmux('send-keys', '-t', 'main', *keys)

    def screen(self):
        return self.tmux('capture-pane', '-p', '-t', 'main').stdout

    def wait_for(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            screen = self.screen()
            if text in screen:
                return screen
            time.sleep(0.05)
        raise AssertionError(f'{text!r} not on screen:\n{self.screen()}')

    def close(self):
        self.tmux('kill-server')


@unittest.skipUnless(shutil.which('tmux'), 'tmux is not installed')
class TerminalShellTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)
        self.history = os.path.join(self.dir, 'history')

    def session(self):
        t = Tmux({'VORN_REPL_HISTORY': self.history, 'TERM': 'xterm'})
        self.addCleanup(t.close)
        t.start()
        t.wait_for('\n>')
        return t

    def test_type_complete_multiline_exit_and_history(self):
        t = self.session()
        screen = t.wait_for('Type ".help"')
        t.send('6 * 7', 'Enter')
        t.wait_for('42')
        t.send('Math.ma', 'Tab')
        t.wait_for('> Math.max')
        t.send('(1, 9)', 'Enter')
        t.wait_for('9\n')
        t.send('process.versi', 'Tab')
        t.wait_for('> process.version')
        t.send('Tab')
        t.wait_for('versions')
        t.send('C-u')
        # Through the result of require() of a built-in module.
        t.send("require('fs').existsS", 'Tab')
        t.wait_for("> require('fs').existsSync")
        t.send('C-u')
        t.send('if (true) {', 'Enter')
        t.wait_for('\n...')
        t.send("'inside'", 'Enter', '}', 'Enter')
        t.wait_for("'inside'")
        t.send('.exit', 'Enter')
        t.wait_for('vorn-exited=0')
        self.assertIn('Welcome to Vorn', screen)

    def test_colours_and_interrupts(self):
        t = self.session()
        t.send('6 * 7', 'Enter')
        t.wait_for('42')
        coloured = t.tmux('capture-pane', '-e', '-p', '-t', 'main').stdout
        self.assertIn('\x1b[33m42', coloured)
        # Ctrl+C stops a running loop and gives up an await that never
        # settles; either way the error is printed whole. Each Ctrl+C goes
        # once the code has said it is where the key is meant to reach it
        # (the markers are built at run time, so the echoed input does not
        # match them): the loop says so while it runs, with the terminal
        # cooked so that Ctrl+C is a signal; the await from a timer, once
        # the shell has its terminal raw again and takes Ctrl+C as a key.
        t.send("process.stdout.write('loop' + '-running\\n'); while (true) {}", 'Enter')
        t.wait_for('loop-running')
        t.send('C-c')
        t.wait_for('interrupted by `SIGINT`')
        t.send("setTimeout(() => process.stdout.write('await' + '-pending\\n'), 50); "
               "await new Promise(() => {})", 'Enter')
        t.wait_for('await-pending')
        t.send('C-c')
        t.send('6 * 9', 'Enter')
        t.wait_for('54')
        screen = t.tmux('capture-pane', '-p', '-J', '-t', 'main').stdout
        messages = [l for l in screen.splitlines() if 'interrupted by `SIGINT`' in l]
        self.assertEqual(len(messages), 2, screen)
        for message in messages:
            self.assertRegex(message, r"Uncaught Error: Script execution was interrupted by `SIGINT` "
                                      r"\{ code: 'ERR_SCRIPT_EXECUTION_INTERRUPTED' \}$")
        self.assertNotIn('\n  code:', screen)
        # A second Ctrl+C on an empty line leaves.
        t.send('C-c')
        t.wait_for('press Ctrl+C again')
        t.send('C-c')
        t.wait_for('vorn-exited=0')

    def test_history_kept_across_sessions(self):
        t = self.session()
        t.send('globalThis.remembered = 1234', 'Enter')
        t.wait_for('1234\n')
        t.send('C-d')
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and not os.path.exists(self.history):
            time.sleep(0.05)
        with open(self.history) as f:
            self.assertIn('globalThis.remembered = 1234', f.read())
        self.assertEqual(os.stat(self.history).st_mode & 0o777, 0o600)
        t.close()
        t2 = self.session()
        t2.send('Up')
        t2.wait_for('> globalThis.remembered = 1234')


if __name__ == '__main__':
    unittest.main()
