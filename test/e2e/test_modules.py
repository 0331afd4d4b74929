"""Whole programs made of CommonJS modules: the example program, errors in
required files, exit codes set by required modules, -e, -p and standard
input."""
import json
import os
import unittest

from vorn_e2e import Tree, run

ROOT = os.path.join(os.path.dirname(__file__), '..', '..')
EXAMPLE = os.path.join(ROOT, 'examples', 'wordstats')


class ExampleProgram(unittest.TestCase):
    def test_wordstats_writes_its_report_and_summary(self):
        with Tree({}) as tmp:
            report = os.path.join(tmp, 'report.txt')
            proc = run(EXAMPLE, os.path.join(EXAMPLE, 'sample.txt'), report)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            out = proc.stdout.decode()
            self.assertIn(f'wrote 8 lines to {report}', out)
            self.assertIn('most frequent: keeper (4 times)', out)
            with open(report, encoding='utf-8') as f:
                text = f.read()
            self.assertTrue(text.startswith('wordstats report for sample.txt\n'))
            self.assertIn('keeper   #### 4\n', text)

    def test_wordstats_empty_input_exits_one(self):
        with Tree({'empty.txt': ''}) as tmp:
            proc = run(EXAMPLE, os.path.join(tmp, 'empty.txt'),
                       os.path.join(tmp, 'r.txt'))
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b'no words to count', proc.stderr)


class FailingModules(unittest.TestCase):
    def test_syntax_error_in_required_file(self):
        with Tree({'main.js': "require('./lib/bad');\n",
                   'lib/bad.js': 'const a = 1;\nlet b = ;\n'}) as tmp:
            proc = run(os.path.join(tmp, 'main.js'))
            self.assertEqual(proc.returncode, 1)
            err = proc.stderr.decode()
            self.assertIn(os.path.join(tmp, 'lib', 'bad.js') + ':2\n', err)
            self.assertIn('let b = ;\n', err)
            self.assertIn('^', err)
            self.assertIn('SyntaxError', err)

    def test_missing_module_names_the_require_stack(self):
        with Tree({'main.js': "require('./a');\n",
                   'a.js': "require('./nowhere');\n"}) as tmp:
            proc = run(os.path.join(tmp, 'main.js'))
            self.assertEqual(proc.returncode, 1)
            err = proc.stderr.decode()
            self.assertIn("Cannot find module './nowhere'", err)
            self.assertIn(f"- {os.path.join(tmp, 'a.js')}\n- {os.path.join(tmp, 'main.js')}", err)

    def test_refused_requests_point_at_the_requesting_line(self):
        # The excerpt and the first frame are the line that asked for the
        # module, in the file that asked; an error thrown by the required
        # code keeps its own place.
        files = {
            'main.js': "require('./lib/a');\n",
            'lib/a.js': "'use strict';\n\nconst x = 1;\nrequire('./missing');\n",
            'resolve.js': "try {\n  require.resolve('nope');\n} catch (e) {\n"
                          "  console.log(e.stack.split('\\n').find((l) => l.includes(' at ')));\n}\n",
            'thrower.js': "require('./lib/throws');\n",
            'lib/throws.js': "'use strict';\nthrow new Error('own failure');\n",
            'main.mjs': "const a = 1;\n\nimport './nope.mjs';\n",
            'export.mjs': "// comment\nimport { b } from './x.mjs';\n",
            'x.mjs': "export const a = 1;\n",
        }
        with Tree(files) as tmp:
            cases = [
                ('main.js', f"{tmp}/lib/a.js:4\nrequire('./missing');\n       ^",
                 f"    at {tmp}/lib/a.js:4:8"),
                ('thrower.js', f"{tmp}/lib/throws.js:2\nthrow new Error('own failure');",
                 f"    at {tmp}/lib/throws.js:2:"),
                ('main.mjs', f"{tmp}/main.mjs:3\nimport './nope.mjs';\n       ^^^^^^^^^^^^",
                 f"    at file://{tmp}/main.mjs:3:8"),
                ('export.mjs', f"{tmp}/export.mjs:2\nimport {{ b }} from './x.mjs';\n         ^\n",
                 f"    at file://{tmp}/export.mjs:2:10"),
            ]
            for entry, excerpt, frame in cases:
                with self.subTest(entry):
                    proc = run(os.path.join(tmp, entry))
                    self.assertEqual(proc.returncode, 1)
                    err = proc.stderr.decode()
                    self.assertTrue(err.startswith(excerpt), err)
                    first = next(line for line in err.splitlines() if line.startswith('    at '))
                    self.assertTrue(first.startswith(frame), err)
            proc = run(os.path.join(tmp, 'resolve.js'))
            self.assertTrue(proc.stdout.decode().startswith(f"    at {tmp}/resolve.js:2:"), proc.stdout)

    def test_missing_entry(self):
        proc = run('/nonexistent/entry.js')
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b"Cannot find module '/nonexistent/entry.js'", proc.stderr)

    def test_es_module_entries_run(self):
        with Tree({'main.mjs': "console.log('mjs', typeof require);\n",
                   'pkg/package.json': '{"type": "module"}',
                   'pkg/index.js': "console.log('type module');\n"}) as tmp:
            for entry, out in (('main.mjs', b'mjs undefined\n'),
                               ('pkg/index.js', b'type module\n')):
                with self.subTest(entry=entry):
                    proc = run(os.path.join(tmp, entry))
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(proc.stdout, out)

    def test_entry_url(self):
        # The entry is a URL against the working directory's: its query and
        # fragment reach import.meta.url, and argv[1] names the file.
        show = ("const last2 = (s) => s.split('/').slice(-2).join('/');\n"
                "console.log(last2(import.meta.url), last2(process.argv[1]));\n")
        with Tree({'dir/main.mjs': show,
                   'dir/old.cjs': "console.log('cjs', __filename.split('/').pop());\n"}) as tmp:
            cases = [
                ('dir/main.mjs?a=1#b', 0, b'dir/main.mjs?a=1#b dir/main.mjs\n'),
                ('file://' + os.path.join(tmp, 'dir', 'old.cjs'), 0, b'cjs old.cjs\n'),
                ('./dir/%6Dain.mjs', 0, b'dir/main.mjs dir/main.mjs\n'),
                ('data:text/javascript,console.log(42)', 0, b'42\n'),
            ]
            for entry, code, out in cases:
                with self.subTest(entry=entry):
                    proc = run('--entry-url', entry, cwd=tmp)
                    self.assertEqual((proc.returncode, proc.stdout), (code, out), proc.stderr)
            proc = run('--entry-url', 'dir/missing.mjs', cwd=tmp)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b'ERR_MODULE_NOT_FOUND', proc.stderr)
            # Without the option the same text is a path.
            proc = run('dir/main.mjs?a=1', cwd=tmp)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b'Cannot find module', proc.stderr)

    def test_import_as_text(self):
        main = ("import notes from './notes.txt' with { type: 'text' };\n"
                "import self from './main.mjs' with { type: 'text' };\n"
                "import data from 'data:text/plain,a%20b' with { type: 'text' };\n"
                "import code from './code.mjs';\n"
                "import codeText from './code.mjs?as-text' with { type: 'text' };\n"
                "console.log(JSON.stringify([notes, self.split('\\n')[0], data, code, codeText]));\n")
        with Tree({'main.mjs': main, 'notes.txt': '\ufeffh\u00e9llo\nworld\n',
                   'code.mjs': 'export default 7;\n'}) as tmp:
            proc = run('--experimental-import-text', 'main.mjs', cwd=tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(json.loads(proc.stdout), [
                '\ufeffh\u00e9llo\nworld\n',
                "import notes from './notes.txt' with { type: 'text' };",
                'a b', 7, 'export default 7;\n'])
            # Without the option the attribute is refused, naming it,
            # whatever the file and whether it was loaded before; import()
            # cannot carry the attribute, which its failure says.
            needs = (b'Import attribute "type" with value "text" is not supported: '
                     b'text modules need --experimental-import-text')
            dynamic = (b'Unknown file extension ".txt" for %s; import() cannot pass import '
                       b'attributes on this engine, so a file to be read as text needs a '
                       b"static import with { type: 'text' }" % os.path.join(tmp, 'notes.txt').encode())
            cases = [
                ([], "import t from './code.mjs' with { type: 'text' };", needs),
                ([], "import t from './notes.txt' with { type: 'text' };", needs),
                ([], "import j from './data.json' with { type: 'text' };", needs),
                ([], "import c from './code.mjs';\n"
                     "import t from './code.mjs' with { type: 'text' };", needs),
                ([], "await import('./notes.txt', { with: { type: 'text' } });",
                 dynamic + b' and --experimental-import-text\n'),
                (['--experimental-import-text'],
                 "await import('./notes.txt', { with: { type: 'text' } });", dynamic + b'\n'),
            ]
            with open(os.path.join(tmp, 'data.json'), 'w') as f:
                f.write('{}')
            for options, text, message in cases:
                with self.subTest(text=text, options=options):
                    with open(os.path.join(tmp, 'plain.mjs'), 'w') as f:
                        f.write(text + '\n')
                    proc = run(*options, 'plain.mjs', cwd=tmp)
                    self.assertEqual(proc.returncode, 1)
                    self.assertIn(message, proc.stderr)


class ExitCodes(unittest.TestCase):
    def test_exit_code_and_exit_from_required_modules(self):
        with Tree({'code.js': "require('./lib/set');\n",
                   'lib/set.js': 'process.exitCode = 7;\n',
                   'exit.js': "require('./lib/quit'); console.log('not reached');\n",
                   'lib/quit.js': 'process.exit(4);\n'}) as tmp:
            self.assertEqual(run(os.path.join(tmp, 'code.js')).returncode, 7)
            proc = run(os.path.join(tmp, 'exit.js'))
            self.assertEqual(proc.returncode, 4)
            self.assertEqual(proc.stdout, b'')


class OtherEntryPoints(unittest.TestCase):
    def test_eval_and_print_can_require(self):
        with Tree({'lib.js': "module.exports = 'from lib';\n"}) as tmp:
            proc = run('-e', "console.log(require('./lib.js'))", cwd=tmp)
            self.assertEqual((proc.returncode, proc.stdout), (0, b'from lib\n'))
            proc = run('-p', "require('./lib.js').length", cwd=tmp)
            self.assertEqual((proc.returncode, proc.stdout), (0, b'8\n'))

    def test_script_on_stdin(self):
        with Tree({'lib.js': 'module.exports = 21;\n'}) as tmp:
            proc = run(input=b"console.log(require('./lib.js') * 2)", cwd=tmp)
            self.assertEqual((proc.returncode, proc.stdout), (0, b'42\n'))


if __name__ == '__main__':
    unittest.main()
