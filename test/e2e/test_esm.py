"""ES modules end to end: small fixture trees run as whole programs
(import and export forms, cycles, live bindings, top-level await, JSON and
CommonJS imports, require() of ES modules, package conditions and patterns,
data: URLs, import.meta, errors with their file)."""
import os
import unittest

from vorn_e2e import Tree, run


def run_tree(files, entry='main.mjs', *args, **kwargs):
    with Tree(files) as tmp:
        proc = run(*args, os.path.join(tmp, entry), cwd=tmp, **kwargs)
        return proc, tmp


class ImportExportForms(unittest.TestCase):
    def test_forms_live_bindings_json_cjs_and_builtins(self):
        proc, _ = run_tree({
            'main.mjs': (
                "import { a, inc } from './a.mjs';\n"
                "import def, * as ns from './b.mjs';\n"
                "import data from './data.json' with { type: 'json' };\n"
                "import cjs, { named } from './c.cjs';\n"
                "import fs, { readFileSync } from 'fs';\n"
                "import { join } from 'vorn:path';\n"
                "export { a as renamed } from './a.mjs';\n"
                "export * from './b.mjs';\n"
                "console.log(a, def, Object.keys(ns).join(','), data.x);\n"
                "console.log(cjs.named, named, fs.readFileSync === readFileSync, join('x', 'y'));\n"
                "inc();\n"
                "console.log('live', a, ns.x);\n"
                "import('./main.mjs').then((self) =>\n"
                "  console.log(self.renamed, self.x, self.default));\n"),
            'a.mjs': 'export let a = 1;\nexport function inc() { a++; }\n',
            'b.mjs': "export default 'bee';\nexport const x = 2;\n",
            'data.json': '{"x": 42}',
            'c.cjs': "exports.named = 'nm';\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            '1 bee default,x 42',
            'nm nm true x/y',
            'live 2 2',
            '2 2 undefined',
        ])

    def test_cycles_see_hoisted_functions_and_order(self):
        proc, _ = run_tree({
            'main.mjs': "import './x.mjs';\nconsole.log('main');\n",
            'x.mjs': ("import { y } from './y.mjs';\n"
                      "export function x() { return 'x'; }\n"
                      "console.log('x runs', y());\n"),
            'y.mjs': ("import { x } from './x.mjs';\n"
                      "export function y() { return 'y' + x(); }\n"
                      "console.log('y runs', x());\n"),
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(),
                         ['y runs x', 'x runs yx', 'main'])

    def test_type_module_package_and_cjs_in_it(self):
        proc, _ = run_tree({
            'package.json': {'type': 'module'},
            'main.js': ("import v from './legacy.cjs';\n"
                        "import { w } from './w.js';\n"
                        "console.log(v.value, w);\n"),
            'legacy.cjs': 'module.exports = { value: typeof require };\n',
            'w.js': "export const w = typeof require;\n",
        }, 'main.js')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'function undefined\n')


class TopLevelAwait(unittest.TestCase):
    def test_await_orders_siblings(self):
        proc, _ = run_tree({
            'main.mjs': ("import './slow.mjs';\nimport './fast.mjs';\n"
                         "console.log('main');\n"),
            'slow.mjs': ("await new Promise((r) => setTimeout(r, 20));\n"
                         "console.log('slow');\n"),
            'fast.mjs': "console.log('fast');\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # fast does not wait for slow; main waits for both.
        self.assertEqual(proc.stdout.decode().splitlines(),
                         ['fast', 'slow', 'main'])

    def test_unsettled_await_exits_13_with_warning(self):
        files = {'main.mjs': "import './stall.mjs';\n",
                 'stall.mjs': "console.log('before');\nawait new Promise(() => {});\n"}
        with Tree(files) as tmp:
            proc = run(os.path.join(tmp, 'main.mjs'))
            self.assertEqual(proc.returncode, 13)
            self.assertEqual(proc.stdout, b'before\n')
            err = proc.stderr.decode()
            self.assertIn('Warning: Detected unsettled top-level await at ', err)
            self.assertIn('stall.mjs', err)
            quiet = run('--no-warnings', os.path.join(tmp, 'main.mjs'))
            self.assertEqual(quiet.returncode, 13)
            self.assertNotIn(b'unsettled', quiet.stderr)

    def test_exit_code_set_by_module_is_kept(self):
        proc, _ = run_tree({'main.mjs': 'process.exitCode = 3;\nawait new Promise(() => {});\n'})
        self.assertEqual(proc.returncode, 3)


class JsonAndCommonJS(unittest.TestCase):
    def test_json_needs_its_attribute(self):
        for source, expected in [
                ("import d from './d.json';\n", b'ERR_IMPORT_ATTRIBUTE_MISSING'),
                ("import a from './a.mjs' with { type: 'json' };\n",
                 b'ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE'),
                ("import d from './d.json' with { type: 'css' };\n",
                 b'ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE'),
                ("import d from './d.json' with { type: 'json', x: 'y' };\n",
                 b'ERR_IMPORT_ATTRIBUTE_UNSUPPORTED'),
                # Loaded already, with its attribute, by another module.
                ("import './with.mjs';\nimport './without.mjs';\n",
                 b'ERR_IMPORT_ATTRIBUTE_MISSING'),
                ("import d from './d.json' with { type: 'json' };\n"
                 "await import('./without.mjs');\n",
                 b'ERR_IMPORT_ATTRIBUTE_MISSING')]:
            with self.subTest(source=source):
                proc, _ = run_tree({'main.mjs': source, 'd.json': '{"k": "v"}',
                                    'a.mjs': 'export {};\n',
                                    'with.mjs': "import d from './d.json' with { type: 'json' };\n",
                                    'without.mjs': "import d from './d.json';\n"})
                self.assertEqual(proc.returncode, 1)
                self.assertIn(expected, proc.stderr)
        # The engine does not hand import() attributes to the runtime: a
        # dynamic import of JSON is taken as JSON without its attribute.
        proc, _ = run_tree({
            'main.mjs': ("const m = await import('./d.json');\n"
                         "console.log(m.default.k);\n"),
            'd.json': '{"k": "v"}'})
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'v\n')

    def test_attribute_clause_on_tricky_sources(self):
        # Clauses over several lines, with comments and strings that look
        # like clauses, re-exports with attributes.
        proc, _ = run_tree({
            'main.mjs': (
                "const s = \"import x from './nope.json' with { type: 'json' }\";\n"
                "import a from './d.json' /* with { type: 'css' } */ with {\n"
                "  type: 'json' // the only attribute\n"
                "};\n"
                "export { default as b } from './d.json' with { \"type\": \"json\" };\n"
                "import * as me from './main.mjs';\n"
                "const w = { with: 1 }.with;\n"
                "console.log(a.k, me.b.k, s.length > 0, w);\n"
                "throw new Error('line 9');\n"),
            'd.json': '{"k": "v"}',
        })
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b'v v true 1\n', proc.stdout)
        self.assertIn(b'main.mjs:9', proc.stderr)

    def test_import_of_commonjs_and_require_of_esm(self):
        proc, _ = run_tree({
            'main.mjs': ("import lib, { add } from './lib.cjs';\n"
                         "console.log(add(1, 2), lib.add === add);\n"
                         "const m = await import('./lib.cjs');\n"
                         "console.log(Object.keys(m).sort().join(','));\n"
                         "import './req.cjs';\n"),
            'lib.cjs': 'exports.add = (a, b) => a + b;\n',
            'req.cjs': ("const esm = require('./esm.mjs');\n"
                        "console.log(esm.__esModule, esm.default, esm.n);\n"
                        "const plain = require('./plain.mjs');\n"
                        "console.log(plain.__esModule, plain.p);\n"
                        "try { require('./tla.mjs'); } catch (e) { console.log(e.code); }\n"),
            'esm.mjs': "export default 'd';\nexport const n = 5;\n",
            'plain.mjs': "export const p = 'p';\n",
            'tla.mjs': 'await 0;\n',
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'true d 5', 'undefined p', 'ERR_REQUIRE_ASYNC_MODULE',
            '3 true', 'add,default,module.exports'])

    def test_commonjs_names_from_the_lexer_and_order(self):
        # Names come from the source before it runs, through re-exports;
        # the module runs in its place among its importer's imports.
        proc, _ = run_tree({
            'main.mjs': ("import './first.mjs';\n"
                         "import { a, b, fromOther } from './lib.cjs';\n"
                         "import * as ns from './lib.cjs';\n"
                         "console.log(a, b, fromOther, 'late' in ns);\n"),
            'first.mjs': "console.log('first');\n",
            'lib.cjs': ("console.log('cjs runs');\n"
                        "const a = 1, c = 2;\n"
                        "module.exports = { a, b: c, ...require('./other.cjs') };\n"
                        "module.exports['la' + 'te'] = 1;\n"),
            'other.cjs': "exports.fromOther = 'o';\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(),
                         ['first', 'cjs runs', '1 2 o false'])

    def test_dynamic_import_from_commonjs_and_detection(self):
        proc, _ = run_tree({
            'main.js': ("import('./m.mjs').then((m) => console.log('cjs->esm', m.v));\n"),
            'm.mjs': 'export const v = 1;\n',
        }, 'main.js')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'cjs->esm 1\n')
        # A .js file without a package type that only parses as a module.
        proc, _ = run_tree({
            'main.js': ("import { v } from './m.mjs';\n"
                        "console.log('detected', v, typeof require);\n"),
            'm.mjs': 'export const v = 2;\n',
        }, 'main.js')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'detected 2 undefined\n')


class Packages(unittest.TestCase):
    def test_conditions_patterns_imports_and_self_reference(self):
        pkg = {
            'name': 'dual',
            'exports': {
                '.': {'require': './cjs.cjs', 'import': './esm.mjs'},
                './feature/*.js': './features/*.mjs',
                './hidden/*': None,
                './vorn-only': {'vorn': './v.mjs', 'default': './d.mjs'},
            },
        }
        proc, _ = run_tree({
            'main.mjs': ("import e from 'dual';\n"
                         "import f from 'dual/feature/one.js';\n"
                         "import v from 'dual/vorn-only';\n"
                         "import i from '#internal';\n"
                         "import { createRequire } from 'module';\n"
                         "const require = createRequire(import.meta.url);\n"
                         "console.log(e, f, v, i, require('dual'));\n"
                         "for (const s of ['dual/hidden/x', 'dual/nope', 'missing-pkg', '#nope']) {\n"
                         "  try { await import(s); } catch (err) { console.log(err.code); }\n"
                         "}\n"),
            'package.json': {'name': 'app', 'imports': {'#internal': './int.mjs'}},
            'int.mjs': "export default 'internal';\n",
            'vorn_modules/dual/package.json': pkg,
            'vorn_modules/dual/esm.mjs': "export default 'esm';\n",
            'vorn_modules/dual/cjs.cjs': "module.exports = 'cjs';\n",
            'vorn_modules/dual/features/one.mjs': "export default 'one';\n",
            'vorn_modules/dual/v.mjs': "export default 'vorn';\n",
            'vorn_modules/dual/d.mjs': "export default 'default';\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'esm one vorn internal cjs',
            'ERR_PACKAGE_PATH_NOT_EXPORTED', 'ERR_PACKAGE_PATH_NOT_EXPORTED',
            'ERR_MODULE_NOT_FOUND', 'ERR_PACKAGE_IMPORT_NOT_DEFINED'])


class UrlsAndMeta(unittest.TestCase):
    def test_data_urls_and_import_meta(self):
        proc, tmp = run_tree({
            'main.mjs': (
                "import { d } from 'data:text/javascript,export const d = 40 + 2;';\n"
                "import j from 'data:application/json,{\"k\":1}' with { type: 'json' };\n"
                "console.log(d, j.k);\n"
                "console.log(import.meta.url === new URL('main.mjs', `file://${process.cwd()}/`).href);\n"
                "console.log(import.meta.filename === process.argv[1], import.meta.dirname === process.cwd());\n"
                "console.log(import.meta.main, import.meta.resolve('./x.mjs').endsWith('/x.mjs'));\n"
                "const sub = await import('./sub.mjs');\n"
                "console.log(sub.meta.main, Object.keys(sub.meta).join(','));\n"),
            'sub.mjs': 'export const meta = import.meta;\n',
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            '42 1', 'true', 'true true', 'true true',
            'false dirname,filename,main,resolve,url'])


class Errors(unittest.TestCase):
    def test_missing_module_export_and_bad_specifier(self):
        cases = [
            ("const a = 1;\nimport './nope.mjs';\n", b"Cannot find module '",
             b"main.mjs:2\nimport './nope.mjs';\n       ^^^^^^^^^^^^\n"),
            ("import { nope } from './a.mjs';\n", b'nope', b'main.mjs'),
            ("import 'https://example.invalid/x.mjs';\n",
             b'ERR_UNSUPPORTED_ESM_URL_SCHEME', b'https'),
            ("import './dir';\n", b'ERR_UNSUPPORTED_DIR_IMPORT', b'dir'),
            ("let x = ;\n", b'SyntaxError', b'main.mjs:1'),
        ]
        for source, first, second in cases:
            with self.subTest(source=source):
                proc, _ = run_tree({'main.mjs': source, 'a.mjs': 'export {};\n',
                                    'dir/index.js': ''})
                self.assertEqual(proc.returncode, 1)
                self.assertIn(first, proc.stderr)
                self.assertIn(second, proc.stderr)

    def test_runtime_error_names_file_and_line(self):
        proc, _ = run_tree({'main.mjs': "import './lib.mjs';\n",
                            'lib.mjs': "const a = 1;\nnull.x;\n"})
        self.assertEqual(proc.returncode, 1)
        self.assertIn(b'lib.mjs:2', proc.stderr)
        self.assertIn(b'TypeError', proc.stderr)

    def test_uncaught_error_shows_its_module_line_and_caret(self):
        # [main.mjs, what stderr starts with after the file URL's line]
        cases = [
            ('const a = 1;\nthrow new Error("boom");\n',
             ':2\nthrow new Error("boom");\n      ^\n\nError: boom\n'),
            ('import assert from "assert";\nassert(0 > 1);\n',
             ':2\nassert(0 > 1);\n      ^\n\nAssertionError: The expression evaluated to '
             'a falsy value:\n\n  assert(0 > 1)\n'),
            ('import assert from "assert";\nassert.ok(\n  1 > 2,\n);\n',
             ':2\nassert.ok(\n       ^\n\nAssertionError: The expression evaluated to '
             'a falsy value:\n\n  assert.ok(\n    1 > 2,\n  )\n'),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                proc, tmp = run_tree({'main.mjs': source})
                self.assertEqual(proc.returncode, 1)
                err = proc.stderr.decode()
                url = 'file://' + os.path.join(tmp, 'main.mjs')
                self.assertTrue(err.startswith(url + expected), err)

    def test_link_errors_name_the_importing_file_and_line(self):
        # [main.mjs, lines stderr must contain]
        cases = [
            ('const a = 1;\nexport { y };\n',
             ['main.mjs:2\nexport { y };\n         ^\n',
              "SyntaxError: local binding for export 'y' not found",
              'main.mjs:2:10']),
            ("import { zz } from './cj.cjs';\n",
             ["main.mjs:1\nimport { zz } from './cj.cjs';\n         ^\n",
              "'./cj.cjs' is a CommonJS module",
              "import pkg from './cj.cjs';\nconst { zz } = pkg;",
              'main.mjs:1:10']),
            ("import { named, zz } from './cj.cjs';\n", ["const { zz } = pkg;"]),
            ("import { nope } from './a.mjs';\n", ['main.mjs:1:10']),
        ]
        for source, expected in cases:
            with self.subTest(source=source):
                proc, _ = run_tree({'main.mjs': source, 'a.mjs': 'export {};\n',
                                    'cj.cjs': 'exports.named = 1;\n'})
                self.assertEqual(proc.returncode, 1)
                err = proc.stderr.decode()
                self.assertNotIn('vorn:internal', err)
                for text in expected:
                    self.assertIn(text, err)
        # An ES module target gets no CommonJS hint.
        proc, _ = run_tree({'main.mjs': "import { nope } from './a.mjs';\n",
                            'a.mjs': 'export {};\n'})
        self.assertNotIn(b'CommonJS', proc.stderr)


# (func (import "./env.mjs" "f") (result i32)) and (export "g") calling it.
IMPORTING_WASM = (bytes([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 0x60, 0, 1, 0x7f,
                         2, 15, 1, 9]) + b'./env.mjs' + bytes([1]) + b'f' +
                  bytes([0, 0, 3, 2, 1, 0, 7, 5, 1, 1]) + b'g' +
                  bytes([0, 1, 10, 6, 1, 4, 0, 0x10, 0, 0x0b]))


class WebAssemblyModules(unittest.TestCase):
    def test_wasm_module_imports_and_exports(self):
        with Tree({'main.mjs': ("import { g } from './imp.wasm';\n"
                                "const m = await import('./imp.wasm');\n"
                                "console.log(g(), m.g === g);\n"),
                   'env.mjs': 'export function f() { return 7; }\n'}) as tmp:
            with open(os.path.join(tmp, 'imp.wasm'), 'wb') as f:
                f.write(IMPORTING_WASM)
            proc = run(os.path.join(tmp, 'main.mjs'))
            self.assertEqual(proc.returncode, 0, proc.stderr)
            self.assertEqual(proc.stdout, b'7 true\n')


class Hooks(unittest.TestCase):
    def test_register_hooks_resolve_and_load(self):
        proc, _ = run_tree({
            'main.mjs': (
                "import { registerHooks } from 'module';\n"
                "import { x } from './b.mjs';\n"
                "const handle = registerHooks({\n"
                "  resolve(specifier, context, nextResolve) {\n"
                "    if (specifier === 'virtual:answer') return { url: 'virtual:answer' };\n"
                "    return nextResolve(specifier, context);\n"
                "  },\n"
                "  load(url, context, nextLoad) {\n"
                "    if (url === 'virtual:answer') return { format: 'module', source: 'export default 42;' };\n"
                "    const result = nextLoad(url, context);\n"
                "    if (url.endsWith('/c.mjs')) result.source = 'export default \"hooked\";';\n"
                "    return result;\n"
                "  },\n"
                "});\n"
                "console.log((await import('virtual:answer')).default, (await import('./c.mjs')).default);\n"
                "// Already loaded, also while this module awaits.\n"
                "console.log((await import('./b.mjs')).x === x, typeof (await import('module')).registerHooks);\n"
                "handle.deregister();\n"
                "try { await import('virtual:other'); } catch (e) { console.log(e.code); }\n"
                "// A loader module that is not there.\n"
                "try { (await import('module')).register('x'); } catch (e) { console.log(e.code); }\n"),
            'b.mjs': 'export const x = 1;\n',
            'c.mjs': "export default 'plain';\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            '42 hooked', 'true function', 'ERR_UNSUPPORTED_ESM_URL_SCHEME',
            'ERR_MODULE_NOT_FOUND'])


class EvalAndStdin(unittest.TestCase):
    def test_input_type_module_eval_and_stdin(self):
        proc = run('--input-type=module', '-e',
                   "import { sep } from 'path'; console.log(sep, typeof require); await 0;")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'/ undefined\n')
        proc = run('--input-type=module', input=b"import os from 'os';\nconsole.log(typeof os.EOL);\n")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'string\n')
        # Detected without the flag.
        proc = run('-e', "import { sep } from 'path'; console.log(sep);")
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'/\n')


if __name__ == '__main__':
    unittest.main()
