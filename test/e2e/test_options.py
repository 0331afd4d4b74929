"""Runtime options as a user meets them: the command line, VORN_OPTIONS,
.env files and the JSON configuration file, their messages and precedence.
A valid invocation gets past option processing (it then starts the
environment, whatever becomes of the script); option values are observed
through the messages that echo them."""
import fcntl
import os
import pty
import re
import struct
import subprocess
import termios
import tempfile
import unittest

from vorn_e2e import VORN, clean_env, run

PERCENT = (b'--max-old-space-size-percentage must be greater than 0 and up '
           b'to 100. Got: ')


def help_rows(text, section='Options:'):
    """The rows of a section of --help: the name column, and the
    description joined from its lines."""
    rows = {}
    name = None
    lines = text.splitlines()
    lines = lines[lines.index(section) + 1:]
    for line in lines:
        if not line.startswith(' '):
            break
        if line.startswith('  ') and not line.startswith('   '):
            name, _, description = line[2:].partition('  ')
            rows[name] = description.strip()
        elif line.startswith('   ') and name is not None:
            rows[name] = (rows[name] + ' ' + line.strip()).strip()
        else:
            name = None
    return rows


class OptionsTestCase(unittest.TestCase):
    def setUp(self):
        self._dir = tempfile.TemporaryDirectory()
        self.dir = self._dir.name

    def tearDown(self):
        self._dir.cleanup()

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, 'w', encoding='utf-8') as f:
            f.write(text)
        return path

    def vorn(self, *args, **env):
        return run(*args, env=clean_env(**env), cwd=self.dir)

    def assertAccepted(self, proc, *messages):
        # 9 and 12 are the codes of rejected options.
        self.assertNotIn(proc.returncode, (9, 12), proc.stderr)
        for message in messages:
            self.assertIn(message, proc.stderr)

    def assertFails(self, proc, *messages):
        self.assertEqual(proc.returncode, 9, proc.stderr)
        for message in messages:
            self.assertIn(message, proc.stderr)


class CommandLine(OptionsTestCase):
    def test_messages_and_exit_codes(self):
        cases = [
            (('--no-title',), b': --no-title is an invalid negation because '
                              b'it is not a boolean option\n'),
            (('--secure-heap=3',), b': --secure-heap must be a power of 2\n'),
            (('--title',), b': --title requires an argument\n'),
            (('--inspect=',), b': --inspect= requires an argument\n'),
            (('--inspect-port=80',),
             b': must be 0 or in range 1024 to 65535.\n'),
            (('--use-largepages=On',),
             b': invalid value for --use-largepages: "On" (expected off, on or silent)\n'),
            (('--check', '-e', '1'),
             b': either --check or --eval can be used, not both\n'),
            (('--debug',), b': [DEP0062]: `vorn --debug`'),
            (('--no-such-option',), b': bad option: --no-such-option\n'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                proc = self.vorn(*args)
                self.assertFails(proc, message)
                self.assertEqual(proc.stdout, b'')

    def test_messages_say_what_is_expected(self):
        """A wrong value or a mistyped name says what would be right."""
        self.write('a.test.js', "require('vorn:test')('a', () => {});\n")
        cases = [
            (('--max-old-space-size=lots',),
             b': bad option: --max-old-space-size=lots (the value must be a '
             b'whole number of MiB, as in --max-old-space-size=4096)\n'),
            (('--stack-size=big',), b'(the value must be a whole number of KiB'),
            (('--stack-trace-limit=-1',), b'(the value must be a whole number of frames'),
            (('--no-max-old-space-size',), b'(--max-old-space-size takes a value and cannot be negated)\n'),
            (('--expose-gc=yes',), b': bad option: --expose-gc=yes (--expose-gc takes no value)\n'),
            (('--unhandled-rejections=sometimes',),
             b': invalid value for --unhandled-rejections: "sometimes" (expected '
             b'strict, throw, warn, none or warn-with-error-code)\n'),
            (('--trace-require-module=some',),
             b'invalid value for --trace-require-module: "some" (expected all or no-vorn-modules)\n'),
            (('--test', '--test-isolation=thread'),
             b'invalid value for --test-isolation: "thread" (expected process or none)\n'),
            (('--inpsect',), b': bad option: --inpsect (did you mean --inspect?)\n'),
            (('--inspect-brkk=0',), b': bad option: --inspect-brkk=0 (did you mean --inspect-brk?)\n'),
            (('--jitles',), b': bad option: --jitles (did you mean --jitless?)\n'),
            (('--test', '--test-random-seed=abc', 'a.test.js'),
             b': invalid value for --test-random-seed: "abc" (expected a whole number, 0 or more)\n'),
            (('--test', '--test-random-seed=-5', 'a.test.js'),
             b': invalid value for --test-random-seed: "-5" (expected a whole number, 0 or more)\n'),
            (('--input-type=cjs',),
             b': invalid value for --input-type: "cjs" (expected module, commonjs, '
             b'module-typescript or commonjs-typescript)\n'),
            (('--test', '--test-reporter=fancy', 'a.test.js'),
             b': --test-reporter=fancy: no such reporter (built-in: spec, tap, dot, '
             b'junit, lcov, rerun; any other is the path or package name of a reporter module)\n'),
            (('--test-reporter=fancy', 'a.test.js'), b': --test-reporter=fancy: no such reporter'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                proc = self.vorn(*args, '-e', '0') if 'a.test.js' not in args else self.vorn(*args)
                self.assertFails(proc, message)
                self.assertNotIn(b'    at ', proc.stderr)
                self.assertEqual(proc.stdout, b'')
        # A program that gives no near name gets none.
        proc = self.vorn('--no-such-option')
        self.assertFails(proc, b': bad option: --no-such-option\n')
        # An --inspect address that is no port and no host is named, and the
        # program runs on without the debugger, as when the server cannot start.
        proc = self.vorn('--inspect=notaport', '-e', 'console.log("ran")')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'ran\n')
        # Said once: the server does not try the host again.
        self.assertRegex(proc.stderr, rb'\A[^\n]*: --inspect: "notaport" is neither a port number '
                         rb'nor a host name that resolves \(expected PORT, HOST or HOST:PORT\); '
                         rb'the program runs without the debugger\n\Z')

    def test_help_describes_this_runtime(self):
        proc = self.vorn('--help')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        text = proc.stdout.decode()
        for word in ('V8', 'ETW', 'Windows'):
            self.assertNotIn(word, text)
        described = help_rows(text)
        cases = [
            ('--enable-etw-stack-walking', 'accepted and ignored'),
            ('--interpreted-frames-native-stack', 'accepted and ignored'),
            ('--disable-wasm-trap-handler', 'accepted and ignored'),
            ('--icu-data-dir=...', 'refused'),
            ('--entry-url', 'as a URL'),
            ('--prof', 'tick log'),
            ('--cpu-prof', "the engine's CPU sampler"),
            ('--v8-options', 'engine options'),
        ]
        for option, fragment in cases:
            with self.subTest(option=option):
                self.assertIn(fragment, described.get(option, ''))
        # What the help promises of an ignored option holds: it runs.
        proc = self.vorn('--enable-etw-stack-walking', '--interpreted-frames-native-stack',
                         '--disable-wasm-trap-handler', '-p', '6 * 7')
        self.assertEqual((proc.returncode, proc.stdout), (0, b'42\n'), proc.stderr)

    def test_help_wraps_descriptions_to_the_terminal(self):
        def on_terminal(columns):
            leader, follower = pty.openpty()
            fcntl.ioctl(follower, termios.TIOCSWINSZ, struct.pack('HHHH', 50, columns, 0, 0))
            proc = subprocess.Popen([VORN, '--help'], stdout=follower,
                                    stderr=subprocess.DEVNULL, env=clean_env(), cwd=self.dir)
            os.close(follower)
            out = b''
            while True:
                try:
                    chunk = os.read(leader, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                out += chunk
            os.close(leader)
            self.assertEqual(proc.wait(), 0)
            return out.decode().replace('\r\n', '\n')

        piped = self.vorn('--help').stdout.decode()
        for columns, text in [(80, piped), (120, on_terminal(120)), (64, on_terminal(64))]:
            with self.subTest(columns=columns):
                lines = text.splitlines()[text.splitlines().index('Options:'):]
                # Only a name too long for the line, alone on it, or a single
                # word too long for the description column may pass the edge.
                wide = [line for line in lines
                        if len(line) > columns and len(line.split()) > 1 and
                        '  ' in line.strip()]
                self.assertEqual(wide, [])
                rows = help_rows(text)
                self.assertGreater(len(rows), 150)
                self.assertEqual(rows, help_rows(piped))
                # Descriptions start in one column.
                starts = {len(line) - len(line.lstrip()) for line in lines
                          if line.startswith('   ')}
                self.assertEqual(len(starts), 1, starts)
                if columns > 80:
                    self.assertTrue(any(len(line) > 80 for line in lines))

    def test_valid_invocations_are_accepted(self):
        for args in [('app.js',), ('--title', 'x', 'app.js', '--no-title'),
                     ('--expose-gc', '--max-old-space-size=100', '-e', '1'),
                     ('--', '--no-title'), ('-',)]:
            with self.subTest(args=args):
                proc = self.vorn(*args)
                self.assertAccepted(proc)

    def test_disable_warning_by_code_and_type(self):
        script = ("process.on('warning', (w) => console.log('event', w.name));"
                  "process.emitWarning('by code', 'CustomWarning', 'MY_CODE');"
                  "process.emitWarning('by type', 'ExperimentalWarning');"
                  "process.emitWarning('shown', 'OtherWarning');")
        proc = self.vorn('--disable-warning=MY_CODE', '--disable-warning=ExperimentalWarning',
                         '-e', script)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertNotIn(b'by code', proc.stderr)
        self.assertNotIn(b'by type', proc.stderr)
        self.assertIn(b'OtherWarning: shown', proc.stderr)
        # Listeners still hear every warning.
        self.assertEqual(proc.stdout.count(b'event'), 3)

    def test_engine_options_take_effect(self):
        cases = [
            # A context that refuses code generation from strings.
            (('--disallow-code-generation-from-strings', '-p',
              '[() => eval("1"), () => new Function("return 1")].map((f) => '
              '{ try { f(); return "ran"; } catch (e) { return e.name; } }).join()'),
             b'EvalError,EvalError\n'),
            (('-p', 'eval("1") + new Function("return 1")()'), b'2\n'),
            (('--stack-trace-limit=3', '-p', 'Error.stackTraceLimit'), b'3\n'),
            (('--stack-trace-limit=3', '-p',
              'function f(n) { return n ? f(n - 1) : new Error("x").stack; }'
              'f(10).split("\\n").length - 1'), b'3\n'),
        ]
        for args, out in cases:
            with self.subTest(args=args):
                proc = self.vorn(*args)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, out)

    def test_heap_limit_is_applied(self):
        import resource
        import subprocess
        from vorn_e2e import VORN
        script = 'const a = []; for (;;) a.push({ i: a.length, s: "x" + a.length });'
        proc = subprocess.run(
            [VORN, '--max-old-space-size=32', '-e', script], capture_output=True,
            timeout=120, env=clean_env(), cwd=self.dir,
            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
        self.assertIn(b'JavaScript heap out of memory', proc.stderr)
        self.assertNotEqual(proc.returncode, 0)

    def test_options_that_would_do_nothing_work_or_say_why_not(self):
        # Refused with the reason, never accepted and ignored.
        refused = [
            (('--icu-data-dir=/tmp',), b'--icu-data-dir is not supported'),
        ]
        for args, message in refused:
            with self.subTest(args=args):
                proc = self.vorn(*args, '-e', 'console.log("ran")')
                self.assertFails(proc, message)
                self.assertEqual(proc.stdout, b'')
        # The ICU data variable is refused as the option is; empty is unset.
        proc = self.vorn('-e', 'console.log("ran")', VORN_ICU_DATA='/tmp')
        self.assertFails(proc, b'VORN_ICU_DATA is not supported: '
                               b"the engine's ICU data is built in")
        self.assertEqual(proc.stdout, b'')
        proc = self.vorn('-e', 'console.log("ran")', VORN_ICU_DATA='')
        self.assertEqual((proc.returncode, proc.stdout), (0, b'ran\n'), proc.stderr)
        # Options that now act: [options, script, expected output]
        works = [
            (['--entry-url'], 'console.log("eval")', 'eval'),
            (['--experimental-import-text'], 'console.log("text")', 'text'),
            (['--test-randomize'], 'console.log("r")', 'r'),
            (['--test-random-seed=3'], 'console.log("s")', 's'),
            (['--test-coverage-include-all'], 'console.log("all")', 'all'),
            ([], 'console.log(typeof WebSocket, typeof EventSource)', 'function undefined'),
            (['--no-experimental-websocket'], 'console.log(typeof WebSocket)', 'undefined'),
            (['--experimental-eventsource'], 'console.log(typeof EventSource)', 'function'),
            (['--track-heap-objects'], 'console.log("ran")', 'ran'),
        ]
        for options, script, out in works:
            with self.subTest(options=options):
                proc = self.vorn(*options, '-e', script)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.decode().strip(), out)
        # DEP0119 once, only with --pending-deprecation.
        script = ('const uv = process.binding("uv");'
                  'console.log(uv.errname(-2), uv.errname(-13));'
                  'require("fs").stat("/nonexistent", (e) => console.log(e.code));')
        for options, warnings in (([], 0), (['--pending-deprecation'], 1)):
            with self.subTest(options=options):
                proc = self.vorn(*options, '-e', script)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, b'ENOENT EACCES\nENOENT\n')
                self.assertEqual(proc.stderr.count(b'[DEP0119]'), warnings, proc.stderr)

    def test_trace_tls_traces_every_tls_socket(self):
        key, cert = os.path.join(self.dir, 'k.pem'), os.path.join(self.dir, 'c.pem')
        made = subprocess.run(['openssl', 'req', '-x509', '-newkey', 'rsa:2048', '-nodes',
                               '-keyout', key, '-out', cert, '-days', '1',
                               '-subj', '/CN=localhost'], capture_output=True, timeout=120)
        self.assertEqual(made.returncode, 0, made.stderr)
        script = ('const tls = require("tls"), fs = require("fs");'
                  'const server = tls.createServer({ key: fs.readFileSync("k.pem"),'
                  '  cert: fs.readFileSync("c.pem") }, (s) => s.end("hi"));'
                  'server.listen(0, "127.0.0.1", () => {'
                  '  const c = tls.connect(server.address().port, "127.0.0.1",'
                  '    { rejectUnauthorized: false }, () => {});'
                  '  c.on("data", (d) => console.log(String(d)));'
                  '  c.on("end", () => server.close());'
                  '});')
        for options, traced in (([], False), (['--trace-tls'], True)):
            with self.subTest(options=options):
                proc = self.vorn(*options, '-e', script)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, b'hi\n')
                self.assertEqual(b'ClientHello' in proc.stderr, traced, proc.stderr[:300])

    def test_informational_options(self):
        proc = self.vorn('--completion-bash')
        self.assertEqual(proc.returncode, 0)
        self.assertTrue(proc.stdout.startswith(b'_vorn_complete() {\n'))
        self.assertTrue(proc.stdout.endswith(
            b'-F _vorn_complete vorn vorn_g\n'))
        # It offers the names --help lists, and nothing else.
        words = re.search(rb"compgen -W '([^']*)'", proc.stdout).group(1).decode().split()
        help_text = self.vorn('--help').stdout.decode()
        listed = [name.split('=')[0].split('[')[0] for row in help_rows(help_text)
                  for name in row.split(', ') if name not in ('-', '--')]
        self.assertEqual(words, listed)
        for word in ('--inspect-port', '--inspect', '-e', '--test-random-seed'):
            self.assertIn(word, words)
        for word in ('--inspect-brk-vorn', '[has_eval_string]', '-pe', '<arg>'):
            self.assertNotIn(word, words)

        for flag in ('--help', '-h'):
            proc = self.vorn(flag)
            self.assertEqual(proc.returncode, 0)
            self.assertTrue(proc.stdout.startswith(b'Usage: vorn [options]'))
            self.assertIn(b'-e, --eval=...', proc.stdout)
            self.assertIn(b'--no-warnings', proc.stdout)

        proc = self.vorn('-v', 'app.js')
        self.assertEqual((proc.returncode, proc.stdout), (0, b'v26.7.0\n'))


class VornOptionsVariable(OptionsTestCase):
    def test_disallowed_options(self):
        for text, name in [('--eval 1', b'--eval'), ('-p', b'-p'),
                           ('--test', b'--test'), ('--', b'--'),
                           ('--no-such-flag', b'--no-such-flag')]:
            with self.subTest(text=text):
                proc = self.vorn(VORN_OPTIONS=text)
                self.assertFails(proc, name + b' is not allowed in VORN_OPTIONS')

    def test_quoting(self):
        proc = self.vorn(VORN_OPTIONS='--max-old-space-size-percentage="my app"')
        self.assertFails(proc, PERCENT + b'my app\n')
        proc = self.vorn(VORN_OPTIONS='"--max-old-space-size-percentage=a\\"b"')
        self.assertFails(proc, PERCENT + b'a"b\n')
        proc = self.vorn(VORN_OPTIONS='--title="open')
        self.assertFails(
            proc, b'invalid value for VORN_OPTIONS (unterminated string)\n')
        proc = self.vorn(VORN_OPTIONS='  --require  x  ')
        self.assertAccepted(proc)

    def test_command_line_is_parsed_after_the_variable(self):
        # The variable's own parse is checked before the command line runs.
        proc = self.vorn('--use-largepages=on',
                         VORN_OPTIONS='--use-largepages=bad')
        self.assertFails(proc, b'invalid value for --use-largepages')
        proc = self.vorn('--use-largepages=bad',
                         VORN_OPTIONS='--use-largepages=on')
        self.assertFails(proc, b'invalid value for --use-largepages')


class DotenvFiles(OptionsTestCase):
    def test_vorn_options_from_env_file(self):
        self.write('a.env', '# comment\r\n'
                            "export VORN_OPTIONS='--max-old-space-size-"
                            "percentage=\"from env\"'   # trailing\n"
                            'OTHER=1\n')
        proc = self.vorn('--env-file=a.env')
        self.assertFails(proc, PERCENT + b'from env\n')
        # A real VORN_OPTIONS replaces the file's.
        proc = self.vorn('--env-file', 'a.env', VORN_OPTIONS='')
        self.assertAccepted(proc)

    def test_missing_files(self):
        proc = self.vorn('--env-file=missing.env', 'app.js')
        self.assertFails(proc, b': missing.env: not found\n')
        proc = self.vorn('--env-file-if-exists=missing.env', 'app.js')
        self.assertAccepted(proc, b'missing.env not found. Continuing '
                                  b'without it.\n')

    def test_program_arguments_are_scanned_up_to_a_double_dash(self):
        # The files named after the script are read too; after "--" they
        # are the program's alone.
        self.write('app.js', '')
        self.write('p.env', 'VORN_OPTIONS=--max-old-space-size-percentage=0\n')
        for args in [('app.js', '--env-file=missing.env'),
                     ('--title', 't', 'app.js', '--env-file', 'missing.env')]:
            with self.subTest(args=args):
                self.assertFails(self.vorn(*args), b': missing.env: not found\n')
        self.assertFails(self.vorn('app.js', '--env-file', 'p.env'), PERCENT + b'0\n')
        for args in [('--', '--env-file=missing.env'),
                     ('app.js', '--', '--env-file=missing.env'),
                     ('app.js', '--env-file-if-exists=missing.env')]:
            with self.subTest(args=args):
                proc = self.vorn(*args)
                self.assertAccepted(proc)
                self.assertNotIn(b': not found', proc.stderr)


class ConfigurationFile(OptionsTestCase):
    def test_schema_errors(self):
        cases = [
            ('{"vornVersion": 25}',
             b'"vornVersion" 25 does not match current Vorn.js version 26 for '
             b'vorn.config.json\n'),
            ('{"configs": [], "vornOptions": {}}',
             b'"configs" cannot be mixed with other configuration fields for '
             b'vorn.config.json\n'),
            ('{"configs": [{"vornVersion": 24, "config": {}}]}',
             b'No config found for current Vorn.js version 26 in "configs" '
             b'for vorn.config.json\n'),
            ('{"testRunner": {}}', b'the "testRunner" namespace has been '
                                   b'removed. Use "test" instead.\n'),
            ('{"vornOptions": {"eval": "1"}}',
             b'Unknown or not allowed option eval for namespace '
             b'vornOptions\n'),
        ]
        for text, message in cases:
            with self.subTest(text=text):
                self.write('vorn.config.json', text)
                proc = self.vorn('--experimental-default-config-file')
                self.assertFails(proc, message,
                                 b': vorn.config.json: invalid content\n')

    def test_arguments(self):
        proc = self.vorn('--experimental-config-file=missing.json')
        self.assertFails(proc, b'Cannot read configuration from missing.json',
                         b': missing.json: not found\n')
        proc = self.vorn('--experimental-default-config-file=x')
        self.assertFails(proc, b': --experimental-default-config-file does '
                               b'not take an argument\n')
        # A program argument is not a configuration request.
        proc = self.vorn('app.js', '--experimental-config-file=missing.json')
        self.assertAccepted(proc)

    def test_namespaces_switch_themselves_on(self):
        self.write('c.json', '{"watch": {"watch-path": "src"}, '
                             '"test": {"test-only": true}}')
        proc = self.vorn('--experimental-config-file', 'c.json')
        # Not "c.json" as a script: the bare switch names the default file.
        self.assertFails(proc, b'Cannot read configuration from '
                               b'vorn.config.json')
        proc = self.vorn('--experimental-config-file=c.json')
        self.assertFails(proc, b': --watch-path cannot be used in '
                               b'combination with --test\n')

    def test_string_values_are_split_as_vorn_options(self):
        # The file's options are one VORN_OPTIONS text: a value that splits
        # into more arguments than the file has flags is refused, quotes
        # and backslashes are read as that text's.
        count = (b"The number of VORN_OPTIONS doesn't match the number of "
                 b'flags in the config file\n')
        for value in ('my app', 'my \\"big\\" app', 'a\\" \\"b'):
            with self.subTest(value=value):
                self.write('vorn.config.json', '{"vornOptions": '
                           '{"max-old-space-size-percentage": "%s"}}' % value)
                proc = self.vorn('--experimental-default-config-file')
                if value == 'a\\" \\"b':
                    # Quoted, the space stays inside one argument.
                    self.assertFails(proc, PERCENT + b'a b\n')
                    self.assertNotIn(b"doesn't match", proc.stderr)
                else:
                    self.assertFails(proc, count)

    def test_precedence_between_sources(self):
        self.write('vorn.config.json',
                   '{"vornOptions": {"use-largepages": "bad"}}')
        # Alone, the file's bad value is reported.
        proc = self.vorn('--experimental-default-config-file')
        self.assertFails(proc, b'invalid value for --use-largepages')
        # A .env VORN_OPTIONS comes later in the same text and wins.
        self.write('fix.env', 'VORN_OPTIONS=--use-largepages=on\n')
        proc = self.vorn('--experimental-default-config-file',
                         '--env-file=fix.env')
        self.assertAccepted(proc)
        self.assertNotIn(b'largepages', proc.stderr)
        # A real VORN_OPTIONS, even empty, discards both.
        proc = self.vorn('--experimental-default-config-file',
                         VORN_OPTIONS='')
        self.assertAccepted(proc)
        self.assertNotIn(b'largepages', proc.stderr)


if __name__ == '__main__':
    unittest.main()
