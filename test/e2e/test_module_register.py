"""module.register(): asynchronous resolve and load hooks on a loader thread,
seen by static and dynamic import, import.meta.resolve and require() of ES
modules; chains, initialize with data and transferred ports, --import
registering a loader, and errors thrown in hooks or by the loader thread."""
import unittest

from test_esm import run_tree


# Rewrites the text of greet.mjs, serves virtual: modules from memory and
# counts its requests; initialize gets data and a port back to the caller.
HOOKS = (
    "let port, tag;\n"
    "export async function initialize(data) {\n"
    "  ({ port, tag } = data ?? {});\n"
    "  port?.postMessage(`ready ${tag}`);\n"
    "  return 'initialized';\n"
    "}\n"
    "export async function resolve(specifier, context, nextResolve) {\n"
    "  if (specifier.startsWith('virtual:')) return { url: specifier, format: 'module', shortCircuit: true };\n"
    "  await new Promise((done) => setTimeout(done, 1));\n"
    "  return nextResolve(specifier, context);\n"
    "}\n"
    "export async function load(url, context, nextLoad) {\n"
    "  if (url === 'virtual:answer') return { format: 'module', source: `export default 42; export const who = '${tag}';` };\n"
    "  const result = await nextLoad(url, context);\n"
    "  if (/[/]greet\\w*[.][mc]?js$/.test(url)) result.source = String(result.source).replace('hello', 'HOOKED');\n"
    "  return result;\n"
    "}\n")


class RegisteredHooks(unittest.TestCase):
    def test_rewrite_virtual_modules_and_every_import_path(self):
        proc, _ = run_tree({
            'hooks.mjs': HOOKS,
            'main.mjs': (
                "import { register } from 'vorn:module';\n"
                "import { MessageChannel } from 'vorn:worker_threads';\n"
                "import { createRequire } from 'vorn:module';\n"
                "const { port1, port2 } = new MessageChannel();\n"
                "port1.on('message', (m) => { console.log('port:', m); port1.close(); });\n"
                "console.log(register('./hooks.mjs', import.meta.url,\n"
                "  { data: { port: port2, tag: 'T' }, transferList: [port2] }));\n"
                "const answer = await import('virtual:answer');\n"
                "console.log(answer.default, answer.who);\n"
                "const { text } = await import('./greet.mjs');\n"
                "console.log(text, (await import('./greet3.cjs')).text);\n"
                "console.log(import.meta.resolve('virtual:other'));\n"
                "// require() goes through the hooks too, with its own resolution.\n"
                "const req = createRequire(import.meta.url);\n"
                "console.log(req('./greet2.mjs').text, req('./cjsdep').v, req('virtual:answer').default);\n"
                "// Modules already loaded keep their first text.\n"
                "console.log((await import('./early.mjs')).text);\n"),
            'greet.mjs': "export const text = 'hello';\n",
            'greet2.mjs': "export const text = 'hello too';\n",
            'cjsdep.js': "exports.v = 'cjs';\n",
            'greet3.cjs': "exports.text = 'hello cjs';\n",
            'early.mjs': "export const text = 'hello early';\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'initialized', '42 T', 'HOOKED HOOKED cjs', 'virtual:other', 'HOOKED too cjs 42',
            'hello early', 'port: ready T'])

    def test_chain_runs_last_registered_first_and_passes_context_on(self):
        layer = (
            "export async function resolve(specifier, context, next) {\n"
            "  const result = await next(specifier.replace('@%(name)s', ''), { ...context, seen: [...(context.seen ?? []), '%(name)s'] });\n"
            "  if (specifier.includes('probe')) console.log('%(name)s', (context.seen ?? []).join('+') || '-');\n"
            "  return result;\n"
            "}\n"
            "export function load(url, context, next) {\n"
            "  return next(url).then((r) => url.endsWith('probe.mjs') ?\n"
            "    { ...r, source: `${r.source}export const %(name)s = 1;\\n` } : r);\n"
            "}\n")
        proc, _ = run_tree({
            'one.mjs': layer % {'name': 'one'},
            'two.mjs': layer % {'name': 'two'},
            'main.mjs': (
                "import { register } from 'vorn:module';\n"
                "register('./one.mjs', import.meta.url);\n"
                "register(new URL('./two.mjs', import.meta.url));\n"
                "const ns = await import('./probe.mjs@one@two');\n"
                "console.log(Object.keys(ns).sort().join(','));\n"),
            'probe.mjs': "export const base = 0;\n",
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        # What hooks print comes out before what the importer prints next.
        self.assertEqual(proc.stdout.decode().splitlines(), [
            'one two', 'two -', 'base,one,two'])

    def test_register_on_the_loader_thread_adds_to_its_chains(self):
        proc, _ = run_tree({
            'outer.mjs': (
                "import { register } from 'vorn:module';\n"
                "export async function initialize() { await register('./inner.mjs', import.meta.url); }\n"),
            'inner.mjs': (
                "export function resolve(s, c, n) { return s === 'virtual:inner' ? { url: s, format: 'module' } : n(s, c); }\n"
                "export function load(u, c, n) { return u === 'virtual:inner' ? { format: 'module', source: 'export default 5;' } : n(u, c); }\n"),
            'main.mjs': (
                "import { register } from 'vorn:module';\n"
                "register('./outer.mjs', import.meta.url);\n"
                "console.log((await import('virtual:inner')).default);\n"),
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout, b'5\n')

    def test_what_hooks_print_comes_before_what_follows(self):
        proc, _ = run_tree({
            'hooks.mjs': (
                "export async function resolve(s, c, n) {\n"
                "  for (let i = 0; i < 300; i++) console.log(`${s} ${i}`);\n"
                "  console.error(`err ${s}`);\n"
                "  return n(s, c);\n"
                "}\n"),
            'main.mjs': (
                "import { register } from 'vorn:module';\n"
                "register('./hooks.mjs', import.meta.url);\n"
                "import.meta.resolve('./a.mjs');\n"
                "console.log('between'); console.error('between');\n"
                "import.meta.resolve('./b.mjs');\n"
                "console.log('end');\n"),
        })
        self.assertEqual(proc.returncode, 0, proc.stderr)
        expected = ([f'./a.mjs {i}' for i in range(300)] + ['between'] +
                    [f'./b.mjs {i}' for i in range(300)] + ['end'])
        self.assertEqual(proc.stdout.decode().splitlines(), expected)
        self.assertEqual(proc.stderr.decode().splitlines(),
                         ['err ./a.mjs', 'between', 'err ./b.mjs'])

    def test_import_and_loader_options_register_hooks_for_the_entry(self):
        files = {
            'hooks.mjs': HOOKS,
            'register.mjs': (
                "import { register } from 'vorn:module';\n"
                "register('./hooks.mjs', import.meta.url, { data: { tag: 'cli' } });\n"),
            'main.mjs': (
                "import answer, { who } from 'virtual:answer';\n"
                "import { text } from './greet.mjs';\n"
                "console.log(answer, who, text);\n"),
            'main.cjs': (
                "// A CommonJS entry is loaded through the hooks as well.\n"
                "import('virtual:answer').then((ns) => console.log(ns.default, __filename.endsWith('main.cjs')));\n"),
            'greet.mjs': "export const text = 'hello';\n",
        }
        for args, entry, expected in [
                (['--import', './register.mjs'], 'main.mjs', '42 cli HOOKED'),
                (['--import', './register.mjs'], 'main.cjs', '42 true'),
                (['--loader', './hooks.mjs'], 'main.mjs', '42 undefined HOOKED')]:
            with self.subTest(args=args, entry=entry):
                proc, _ = run_tree(files, entry, *args)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout.decode().splitlines(), [expected])


class HookErrors(unittest.TestCase):
    def test_errors_thrown_or_returned_by_hooks_reach_the_importer(self):
        cases = [
            # (hook module body, what the import reports)
            ("export function resolve(s, c, n) {\n"
             "  if (s === './x.mjs') { const e = new RangeError('no x here'); e.code = 'E_MINE'; e.extra = 7; throw e; }\n"
             "  return n(s, c); }\n",
             'RangeError E_MINE no x here 7'),
            ("export async function load(u, c, n) {\n"
             "  if (u.endsWith('x.mjs')) throw new TypeError('load refused');\n"
             "  return n(u, c); }\n",
             'TypeError undefined load refused undefined'),
            ("export async function resolve(s, c, n) { return s === './x.mjs' ? null : n(s, c); }\n",
             'TypeError ERR_INVALID_RETURN_VALUE'),
            ("export async function load(u, c, n) { return u.endsWith('x.mjs') ? { format: 'module', source: 5 } : n(u, c); }\n",
             'TypeError ERR_INVALID_RETURN_PROPERTY_VALUE'),
            ("export async function load(u, c, n) { return u.endsWith('x.mjs') ? { format: 'module', source: 'export {' } : n(u, c); }\n",
             'SyntaxError'),
            ("export function resolve(s, c, n) { return s === './x.mjs' ? new Promise(() => {}) : n(s, c); }\n",
             'Error ERR_LOADER_HOOK_STALLED The resolve hook of a module.register() loader never settled'),
        ]
        for hooks, expected in cases:
            with self.subTest(hooks=hooks):
                proc, _ = run_tree({
                    'hooks.mjs': hooks,
                    'main.mjs': (
                        "import { register } from 'vorn:module';\n"
                        "register('./hooks.mjs', import.meta.url);\n"
                        "try { await import('./x.mjs'); console.log('loaded'); }\n"
                        "catch (e) { console.log(e.name, e.code, e.message, e.extra); }\n"
                        "// The loader thread still answers afterwards.\n"
                        "console.log((await import('./y.mjs')).y);\n"),
                    'x.mjs': 'export const x = 1;\n',
                    'y.mjs': 'export const y = "still fine";\n',
                })
                self.assertEqual(proc.returncode, 0, proc.stderr)
                lines = proc.stdout.decode().splitlines()
                self.assertTrue(lines[0].startswith(expected), lines)
                self.assertEqual(lines[1:], ['still fine'])

    def test_register_failures_are_thrown_by_register(self):
        cases = [
            ({}, "ERR_MODULE_NOT_FOUND"),
            ({'hooks.mjs': "export function initialize() { throw new Error('bad init'); }\n"},
             "Error bad init"),
            ({'hooks.mjs': "export const resolve = 5;\n"}, "ERR_INVALID_ARG_TYPE"),
            ({'hooks.mjs': "export {"}, "SyntaxError"),
            # What initialize returns must be able to cross threads.
            ({'hooks.mjs': "export function initialize() { return () => 1; }\n"},
             "Error () => 1 could not be cloned."),
        ]
        for files, expected in cases:
            with self.subTest(expected=expected):
                proc, _ = run_tree(dict(files, **{
                    'main.cjs': (
                        "const { register } = require('module');\n"
                        "const { pathToFileURL } = require('url');\n"
                        "try { register('./hooks.mjs', pathToFileURL(__filename)); console.log('registered'); }\n"
                        "catch (e) { console.log(e.code ?? `${e.name} ${e.message}`); }\n"
                        "import('./x.mjs').then((ns) => console.log(ns.x));\n"),
                    'x.mjs': 'export const x = "imported";\n',
                }), 'main.cjs')
                self.assertEqual(proc.returncode, 0, proc.stderr)
                lines = proc.stdout.decode().splitlines()
                self.assertTrue(lines[0].startswith(expected), lines)
                self.assertEqual(lines[1:], ['imported'])

    def test_loader_thread_ending(self):
        cases = [
            # A loader that exits on purpose ends the program with its code.
            ("export function resolve(s, c, n) { if (s === './x.mjs') process.exit(7); return n(s, c); }\n",
             7, ['before']),
            # An error nobody catches on the loader thread fails the request
            # that was waiting, and every later one.
            ("export function resolve(s, c, n) {\n"
             "  if (s === './x.mjs') { setTimeout(() => { throw new Error('thread broke'); }); return new Promise(() => {}); }\n"
             "  return n(s, c); }\n",
             0, ['before', 'Error thread broke', 'Error thread broke']),
        ]
        for hooks, code, lines in cases:
            with self.subTest(code=code):
                proc, _ = run_tree({
                    'hooks.mjs': hooks,
                    'main.mjs': (
                        "import { register } from 'vorn:module';\n"
                        "register('./hooks.mjs', import.meta.url);\n"
                        "console.log('before');\n"
                        "for (const name of ['./x.mjs', './y.mjs']) {\n"
                        "  try { await import(name); console.log('loaded'); }\n"
                        "  catch (e) { console.log(e.name, e.message); }\n"
                        "}\n"),
                    'x.mjs': 'export const x = 1;\n',
                    'y.mjs': 'export const y = 1;\n',
                })
                self.assertEqual(proc.returncode, code, proc.stderr)
                self.assertEqual(proc.stdout.decode().splitlines(), lines)

    def test_argument_checks(self):
        proc, _ = run_tree({
            'main.cjs': (
                "const m = require('module');\n"
                "for (const args of [[1], ['./h.mjs', 5], ['./h.mjs', __filename, 'x'],\n"
                "                    ['./h.mjs', { transferList: 1 }]]) {\n"
                "  try { m.register(...args); console.log('accepted'); } catch (e) { console.log(e.code); }\n"
                "}\n"),
        }, 'main.cjs')
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertEqual(proc.stdout.decode().splitlines(), ['ERR_INVALID_ARG_TYPE'] * 4)


if __name__ == '__main__':
    unittest.main()
