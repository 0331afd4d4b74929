"""Module customization hooks end to end: module.registerHooks chains seen by
require() and import alike, modules made up by hooks, chain order and
deregistration, bad hook results, and --experimental-print-required-tla.
module.register() has its own file."""
import os
import unittest

from test_esm import run_tree


HOOKS = (
    "const { registerHooks } = require('module');\n"
    "const seen = [];\n"
    "globalThis.seen = seen;\n"
    "registerHooks({\n"
    "  resolve(specifier, context, nextResolve) {\n"
    "    if (specifier.startsWith('virtual:')) return { url: specifier, format: specifier.endsWith('-esm') ? 'module' : 'commonjs' };\n"
    "    const result = nextResolve(specifier, context);\n"
    "    seen.push(`resolve ${specifier} ${context.conditions.includes('require') ? 'require' : 'import'}`);\n"
    "    return result;\n"
    "  },\n"
    "  load(url, context, nextLoad) {\n"
    "    if (url === 'virtual:cjs') return { format: 'commonjs', source: 'module.exports = { answer: 42, req: typeof require };' };\n"
    "    if (url === 'virtual:cjs-esm') return { format: 'module', source: 'export const answer = 43;' };\n"
    "    const result = nextLoad(url, context);\n"
    "    if (/[/]greet2?[.]js$/.test(url)) result.source = String(result.source).replace('hello', 'HOOKED');\n"
    "    return result;\n"
    "  },\n"
    "});\n")


class RequireAndImport(unittest.TestCase):
    def test_hooks_apply_to_require_and_import(self):
        proc, _ = run_tree({
            'hooks.cjs': HOOKS,
            'main.cjs': (
                "require('./hooks.cjs');\n"
                "console.log(require('./greet.js').text, require('./data.json').n);\n"
                "console.log(require('virtual:cjs').answer, require('virtual:cjs').req);\n"
                "console.log(require('virtual:cjs-esm').answer, require('fs') === require('vorn:fs'));\n"
                "// Cached: the hooks are not asked again for the same module.\n"
                "const before = seen.length; require('./greet.js');\n"
                "console.log(seen.length - before <= 1);\n"
                "import('./main.mjs').then(() => console.log(seen.filter((s) => s.includes('./esm-dep')).join('|')));\n"),
            'main.mjs': (
                "import { text } from './esm-dep.mjs';\n"
                "import cjs from 'virtual:cjs';\n"
                "import greet from './greet2.js';\n"
                "console.log(text, cjs.answer, greet.text);\n"),
            'esm-dep.mjs': "export const text = 'dep';\n",
            'greet.js': "exports.text = 'hello';\n",
            'greet2.js': "exports.text = 'hello two';\n",
            'data.json': '{"n": 7}',
        }, 'main.cjs')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'HOOKED 7', '42 function', '43 true', 'true',
            'dep 42 HOOKED two', 'resolve ./esm-dep.mjs import'])

    def test_chain_order_context_and_deregister(self):
        proc, _ = run_tree({
            'main.cjs': (
                "const { registerHooks } = require('module');\n"
                "const order = [];\n"
                "const first = registerHooks({ resolve(s, c, next) { order.push('first'); return next(s, c); } });\n"
                "const second = registerHooks({ resolve(s, c, next) {\n"
                "  order.push('second');\n"
                "  // A partial context keeps the rest of the caller's.\n"
                "  return next(s === 'alias' ? './real.js' : s, { extra: 1 });\n"
                "} });\n"
                "console.log(require('alias').v, order.join(','));\n"
                "second.deregister();\n"
                "try { require('alias'); } catch (e) { console.log(e.code); }\n"
                "first.deregister(); first.deregister();\n"
                "order.length = 0; require('./real.js'); console.log(order.length);\n"),
            'real.js': "exports.v = 'real';\n",
        }, 'main.cjs')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'real second,first', 'MODULE_NOT_FOUND', '0'])

    def test_bad_hook_results_are_coded_errors(self):
        cases = [
            ("resolve() { return null; }", 'ERR_INVALID_RETURN_VALUE'),
            ("resolve() { return { url: 5 }; }", 'ERR_INVALID_RETURN_PROPERTY_VALUE'),
            ("resolve(s, c, n) { return { ...n(s, c), format: 1 }; }",
             'ERR_INVALID_RETURN_PROPERTY_VALUE'),
            ("load() { return 'text'; }", 'ERR_INVALID_RETURN_VALUE'),
            ("load() { return { source: 'x' }; }", 'ERR_INVALID_RETURN_PROPERTY_VALUE'),
            ("load() { return { format: 'commonjs', source: 7 }; }",
             'ERR_INVALID_RETURN_PROPERTY_VALUE'),
            ("load() { return { format: 'weird', source: 'x' }; }", 'ERR_UNKNOWN_MODULE_FORMAT'),
        ]
        script = "const { registerHooks } = require('module');\nconst out = [];\n"
        for hook, _ in cases:
            script += ("{ const h = registerHooks({ %s });\n"
                       "  for (const load of [() => require('./x.js'), () => import('./x.mjs')]) {\n"
                       "    try { await load(); out.push('loaded'); } catch (e) { out.push(e.code); }\n"
                       "  }\n"
                       "  h.deregister(); }\n" % hook)
        script += "console.log(out.join('\\n'));\n"
        proc, _ = run_tree({
            'main.mjs': script.replace("require('module')", "(await import('module')).default")
                              .replace("require('./x.js')", "createRequire(import.meta.url)('./x.js')")
                              .replace("const out", "import { createRequire } from 'module';\nconst out", 1),
            'x.js': 'exports.x = 1;\n',
            'x.mjs': 'export const x = 1;\n',
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        expected = []
        for _, code in cases:
            expected += [code, code]
        self.assertEqual(proc.stdout.decode().splitlines(), expected)

    def test_hooks_see_each_requests_attributes(self):
        # plain.mjs has only requests without attributes, mixed.mjs both
        # kinds; each request keeps its own, in order, frozen.
        proc, _ = run_tree({
            'main.mjs': (
                "import { registerHooks } from 'module';\n"
                "const seen = [];\n"
                "const show = (a) => `${JSON.stringify(a)}${Object.isFrozen(a) ? ' frozen' : ''}` +\n"
                "  `${Object.getPrototypeOf(a) === null ? '' : ' proto'}`;\n"
                "const name = (s) => s.slice(s.lastIndexOf('/') + 1);\n"
                "registerHooks({\n"
                "  resolve(s, c, next) { seen.push(`resolve ${name(s)} ${show(c.importAttributes)}`); return next(s, c); },\n"
                "  load(u, c, next) { seen.push(`load ${name(u)} ${show(c.importAttributes)}`); return next(u, c); },\n"
                "});\n"
                "await import('./plain.mjs');\n"
                "await import('./mixed.mjs');\n"
                "console.log(seen.join('\\n'));\n"),
            'plain.mjs': "import './a.mjs';\nimport './b.mjs';\n",
            'mixed.mjs': ("import './c.mjs';\n"
                          "import d from './d.json' with { type: 'json' };\n"
                          "import './e.mjs';\n"),
            'a.mjs': '', 'b.mjs': '', 'c.mjs': '', 'e.mjs': '',
            'd.json': '{}',
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'resolve plain.mjs {} frozen', 'load plain.mjs {} frozen',
            'resolve a.mjs {} frozen', 'load a.mjs {} frozen',
            'resolve b.mjs {} frozen', 'load b.mjs {} frozen',
            'resolve mixed.mjs {} frozen', 'load mixed.mjs {} frozen',
            'resolve c.mjs {} frozen', 'load c.mjs {} frozen',
            'resolve d.json {"type":"json"} frozen', 'load d.json {"type":"json"} frozen',
            'resolve e.mjs {} frozen', 'load e.mjs {} frozen',
        ])

    def test_register_hooks_argument_checks(self):
        proc, _ = run_tree({
            'main.cjs': (
                "const m = require('module');\n"
                "for (const bad of [undefined, 1, { resolve: 1 }, { load: 'x' }]) {\n"
                "  try { m.registerHooks(bad); console.log('accepted'); } catch (e) { console.log(e.code); }\n"
                "}\n"),
        }, 'main.cjs')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), ['ERR_INVALID_ARG_TYPE'] * 4)

    def test_hooks_from_preload_see_the_main_module(self):
        proc, tmp = run_tree({
            'hooks.cjs': (
                "require('module').registerHooks({ load(url, context, next) {\n"
                "  const r = next(url, context);\n"
                "  if (url.endsWith('/main.js')) r.source = 'console.log(\"main replaced\");';\n"
                "  return r;\n"
                "} });\n"),
            'main.js': "console.log('original');\n",
        }, 'main.js', '--require', './hooks.cjs')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'main replaced\n')


class RequiredTopLevelAwait(unittest.TestCase):
    FILES = {
        'main.cjs': ("try { require('./outer.mjs'); } catch (e) { console.log(e.code); }\n"),
        'outer.mjs': "import './inner.mjs';\nexport const x = 1;\n",
        'inner.mjs': "console.log('inner runs');\nconst v = 1;\nawait new Promise(() => {});\n",
    }

    def test_locations_printed_with_the_option(self):
        proc, tmp = run_tree(self.FILES, 'main.cjs', '--experimental-print-required-tla')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(),
                         ['inner runs', 'ERR_REQUIRE_ASYNC_MODULE'])
        err = proc.stderr.decode()
        self.assertIn('Top-level await in a required ES module at ', err)
        self.assertIn(os.path.join(tmp, 'inner.mjs') + ':3', err)
        self.assertIn('await new Promise', err)

    def test_nothing_runs_or_prints_without_it(self):
        proc, _ = run_tree(self.FILES, 'main.cjs')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), ['ERR_REQUIRE_ASYNC_MODULE'])
        self.assertNotIn(b'Top-level await', proc.stderr)


if __name__ == '__main__':
    unittest.main()
