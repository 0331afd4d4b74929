"""Tests of the built-in table generator (tools/builtins/)."""

import json
import os
import re
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', 'tools', 'builtins'))

import build_config  # noqa: E402
import generate_table as gen  # noqa: E402


def write_tree(root, files):
    for rel, content in files.items():
        path = os.path.join(root, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, 'wb') as f:
            f.write(content if isinstance(content, bytes) else content.encode('utf-8'))


def unescape_c_literals(lines):
    """Reads back the bytes of generated C string-literal lines."""
    out = bytearray()
    for line in lines:
        assert line.startswith('"') and line.endswith('"'), line
        body = line[1:-1]
        i = 0
        while i < len(body):
            if body[i] == '\\':
                out.append(int(body[i + 1:i + 4], 8))
                i += 4
            else:
                assert body[i] not in '"?', body
                out.append(ord(body[i]))
                i += 1
    return bytes(out)


class SourceTypeTest(unittest.TestCase):
    def test_rule(self):
        K = gen
        cases = [
            ('internal/bootstrap/realm', '', K.K_BOOTSTRAP_REALM),
            ('internal/bootstrap/realm', 'x.mjs', K.K_SOURCE_TEXT_MODULE),
            ('internal/bootstrap/realm_more', '', K.K_BOOTSTRAP_REALM),
            ('internal/bootstrap/vorn', '', K.K_BOOTSTRAP_SCRIPT),
            ('internal/bootstrap', '', K.K_FUNCTION),
            ('internal/main', '', K.K_FUNCTION),
            ('internal/per_context', '', K.K_FUNCTION),
            ('internal/per_context/primordials', '', K.K_PER_CONTEXT_SCRIPT),
            ('internal/main/x', '', K.K_MAIN_SCRIPT),
            ('internal/deps/v8/tools/x', '', K.K_SOURCE_TEXT_MODULE),
            ('internal/deps/v8/tools', '', K.K_FUNCTION),
            ('internal/deps/acorn/acorn/dist/acorn', '', K.K_FUNCTION),
            ('fs', '.mjs', K.K_SOURCE_TEXT_MODULE),
            ('fs', 'a.MJS', K.K_FUNCTION),
            ('fs', 'a.mjsx', K.K_FUNCTION),
            ('fs', 'mjs', K.K_FUNCTION),
            ('', '', K.K_FUNCTION),
        ]
        for id_, filename, kind in cases:
            with self.subTest(id=id_, filename=filename):
                self.assertEqual(gen.source_type(id_, filename), kind)

    def test_resource_names(self):
        self.assertEqual(gen.resource_name('internal/bootstrap/realm'),
                         'internal_bootstrap_realm_resource')
        self.assertEqual(gen.resource_name('internal/deps/acorn/acorn-walk/dist/walk'),
                         'internal_deps_acorn_acorn_walk_dist_walk_resource')


class OrderAndWidthTest(unittest.TestCase):
    def build(self, files):
        with tempfile.TemporaryDirectory() as lib:
            write_tree(lib, files)
            return gen.build(lib, [], {})

    def test_order_of_groups_and_names(self):
        script = "'use strict';\n"
        ordered, config = self.build({
            'zlib.js': script + '//z\n',
            'internal/fs/cp/cp.js': script + '//1\n',
            'internal/fs/cp/cp-sync.js': script + '//2\n',
            '_http_agent.js': script + '//3\n',
            'internal/deps/fennick/fennick.js': script + '//4\n',
            'internal/deps/acorn/acorn/dist/acorn.js': script + '//5\n',
            'internal/deps/minimatch/index.js': script + '//6\n',
            'internal/deps/sabrel/dist/index.js': script + '//7\n',
            'internal/deps/acorn/acorn-walk/dist/walk.js': script + '//8\n',
            'internal/deps/v8/tools/tickprocessor.mjs': 'export {};\n',
            'internal/deps/v8/tools/tickprocessor-driver.mjs': 'export {}; //d\n',
            'internal/deps/v8/tools/arguments.mjs': 'export {}; //a\n',
        })
        self.assertEqual([b.id for b in ordered], [
            'internal/deps/acorn/acorn-walk/dist/walk',
            'internal/deps/acorn/acorn/dist/acorn',
            'internal/deps/sabrel/dist/index',
            'internal/deps/minimatch/index',
            'internal/deps/fennick/fennick',
            '_http_agent',
            # By file name: "cp-sync.js" sorts before "cp.js".
            'internal/fs/cp/cp-sync',
            'internal/fs/cp/cp',
            'zlib',
            'internal/deps/v8/tools/arguments',
            'internal/deps/v8/tools/tickprocessor-driver',
            'internal/deps/v8/tools/tickprocessor',
        ])
        variables = json.loads(config)['variables']
        self.assertEqual(variables['vorn_library_files'], [
            'lib/_http_agent.js', 'lib/internal/fs/cp/cp-sync.js',
            'lib/internal/fs/cp/cp.js', 'lib/zlib.js'])
        self.assertEqual(variables['vorn_builtin_shareable_builtins'], [
            'lib/internal/deps/sabrel/dist/index.js',
            'lib/internal/deps/fennick/fennick.js'])
        kinds = {b.id: b.kind for b in ordered}
        self.assertEqual(kinds['internal/deps/v8/tools/arguments'], gen.K_SOURCE_TEXT_MODULE)
        self.assertEqual(kinds['internal/deps/fennick/fennick'], gen.K_FUNCTION)

    def test_width_and_length(self):
        ordered, _ = self.build({
            'latin.js': '// caf\u00e9\n',
            'dash.js': '// a \u2014 b\n',
            'astral.js': '// \U0001f600\n',
            'ascii.js': '// plain\n',
        })
        by_id = {b.id: b for b in ordered}
        self.assertTrue(by_id['latin'].one_byte)
        self.assertEqual(by_id['latin'].code_units, 8)
        self.assertEqual(by_id['latin'].data, '// caf\u00e9\n'.encode('utf-8'))
        self.assertFalse(by_id['dash'].one_byte)
        self.assertFalse(by_id['astral'].one_byte)
        self.assertEqual(by_id['astral'].code_units, 6)
        self.assertTrue(by_id['ascii'].one_byte)


class RejectionTest(unittest.TestCase):
    def assert_rejected(self, files, *fragments):
        with tempfile.TemporaryDirectory() as lib:
            write_tree(lib, files)
            with self.assertRaises(gen.GeneratorError) as ctx:
                gen.build(lib, [], {})
        message = str(ctx.exception)
        for fragment in fragments:
            self.assertIn(fragment, message)

    def test_syntax_the_engine_cannot_run(self):
        cases = [
            ("const re = /[\\p{L}--[a-z]]/v;\n", ":1:", "'v' flag"),
            ("'use strict';\n{\n  using handle = open();\n}\n", ":3:", "'using' declaration"),
            ("async function f() {\n  await using h = g();\n}\n", ":2:", "'using' declaration"),
            ("import data from './data.json' with { type: 'json' };\n", ":1:", "import attributes"),
            ("export { a } from './a.mjs' with { type: 'json' };\n", ":1:", "import attributes"),
            ("import './side.mjs' with { type: 'css' };\n", ":1:", "import attributes"),
            ("const m = import('./x.json', { with: { type: 'json' } });\n", ":1:",
             "import() with a second"),
        ]
        for text, *fragments in cases:
            with self.subTest(text=text):
                self.assert_rejected({'internal/x.js': text}, 'internal/x.js', *fragments)

    def test_look_alikes_are_accepted(self):
        texts = [
            "const s = '/a/v'; // using x = 1; import 'y' with {}\n",
            "/* await using r = f(); /x/v */\n",
            "const t = `using x = ${a / b / v} and /re/v`;\n",
            "let using = 1; using = using / 2; using instanceof Object;\n",
            "obj.using(x); obj.with = 1; const re = /a/giu;\n",
            "const m = import(`./${name}.js`);\nconst n = import(f(a, b));\n",
            "if (x) {}\n/re/g.test(s);\nconst half = {}.x / 2;\n",
        ]
        with tempfile.TemporaryDirectory() as lib:
            write_tree(lib, {f'ok{i}.js': t for i, t in enumerate(texts)})
            ordered, _ = gen.build(lib, [], {})
        self.assertEqual(len(ordered), len(texts))

    def test_invalid_utf8_names_the_file(self):
        self.assert_rejected({'internal/broken.js': b"// caf\xe9\n"},
                             'internal/broken.js', 'not valid UTF-8')

    def test_text_form(self):
        cases = [
            ({'a.js': "x;\r\ny;\n"}, 'a.js:1', 'carriage return'),
            ({'b.js': "\ufeffx;\n"}, 'b.js', 'byte-order mark'),
            ({'c.js': "x;"}, 'c.js', 'line feed'),
        ]
        for files, *fragments in cases:
            with self.subTest(files=files):
                self.assert_rejected(files, *fragments)

    def test_ids_and_resource_names(self):
        self.assert_rejected({'a-b.js': "x;\n", 'a_b.js': "y;\n"}, 'a_b_resource')
        self.assert_rejected({'foo.bar.js': "x;\n"}, 'foo.bar', 'not a usable module id')
        self.assert_rejected({'same.js': "x;\n", 'same.mjs': "export {};\n"},
                             'module id "same"')


class LiteralTest(unittest.TestCase):
    def test_bytes_survive_the_round_trip(self):
        data = bytes(range(256)) + b'??=\\"1\n\x0012' + '\u2014\u00e9'.encode('utf-8')
        lines = gen.c_string_lines(data, width=20)
        self.assertEqual(unescape_c_literals(lines), data)
        for line in lines:
            self.assertNotIn('??', line)
            # A three-digit escape never absorbs a following digit.
            self.assertIsNone(re.search(r'\\[0-7]{1,2}(?![0-7])', line))


class ConfigTest(unittest.TestCase):
    def test_layout_and_values(self):
        text = build_config.render({'openssl_version': '3.5.7', 'icu_major': '72'},
                                   ['lib/a.js', 'lib/b.js'], ['lib/internal/deps/x.js'])
        document = json.loads(text)
        self.assertTrue(text.endswith('}\n'))
        self.assertEqual(json.dumps(document, indent=2) + '\n', text)
        self.assertNotIn('\\', text)
        self.assertNotIn('null', text)
        self.assertEqual(list(document), ['variables', 'target_defaults'])
        variables = document['variables']
        self.assertEqual(len(variables), 120)
        self.assertEqual(len(document['target_defaults']), 7)
        self.assertEqual(variables['vorn_module_version'], 147)
        self.assertEqual(variables['vopi_build_version'], '10')
        self.assertEqual(variables['build_type%'], 'Release')
        self.assertIs(variables['vorn_use_quic'], False)
        self.assertIs(variables['vorn_use_sabrel'], True)
        self.assertIs(variables['vorn_shared_unused'], False)
        # The WASI layer is the runtime's own: no WASI library is listed.
        self.assertFalse(any('wasi' in key for key in variables))
        self.assertIs(variables['vorn_use_ffi'], True)
        self.assertEqual(variables['v8_enable_inspector'], 1)
        self.assertNotIsInstance(variables['v8_enable_inspector'], bool)
        self.assertEqual(variables['openssl_version'], 810549375)
        self.assertEqual(variables['vorn_library_files'], ['lib/a.js', 'lib/b.js'])
        self.assertEqual(document['target_defaults']['configurations'],
                         {'Release': {}, 'Debug': {}})
        self.assertIn('    "include_dirs": [],\n', text)
        self.assertIn('      "Release": {},\n', text)
        # At most three levels of nesting.
        self.assertEqual(max(len(line) - len(line.lstrip(' ')) for line in text.splitlines()), 6)

    def test_values_needing_escapes_are_refused(self):
        with self.assertRaises(build_config.ConfigError):
            build_config.render({}, ['lib/a"b.js'], [])


if __name__ == '__main__':
    unittest.main()
