"""Package maps (--experimental-package-map) end to end: a small application
whose packages find each other only through the map, in require() and
import alike; undeclared dependencies refused; malformed maps refused at
start; without the option, ordinary vorn_modules resolution."""
import json
import os
import unittest

from test_esm import Tree
from vorn_e2e import run

MAP = {
    'packages': {
        'app': {'path': './app', 'dependencies': ['greet', '@tools/fmt']},
        'greet': {'path': './libs/greet', 'dependencies': ['@tools/fmt']},
        '@tools/fmt': {'path': './libs/fmt'},
        'secret': {'path': './libs/secret', 'dependencies': []},
    },
}


def try_require(name):
    return (f"try {{ console.log('{name}:', JSON.stringify(require('{name}'))); }}"
            f" catch (e) {{ console.log('{name}:', e.code); }}\n")


FILES = {
    'map.json': MAP,
    'app/main.cjs': (
        "const greet = require('greet');\n"
        "console.log(greet.hello('map'));\n"
        + try_require('@tools/fmt')
        + try_require('@tools/fmt/extra')
        # Declared by nobody, or only by greet: refused.
        + try_require('secret')
        + try_require('nothere')
        # The built-ins stay built-ins.
        + "console.log('fs:', typeof require('fs').readFileSync);\n"
        + "console.log('greet used secret:', greet.triedSecret);\n"),
    'app/main.mjs': (
        "import greet from 'greet';\n"
        "import { shout } from '@tools/fmt';\n"
        "console.log(greet.hello('esm'), shout('x'));\n"
        "for (const name of ['secret', 'nothere', 'greet/lib.js']) {\n"
        "  try { await import(name); console.log(name + ': loaded'); }\n"
        "  catch (e) { console.log(name + ':', e.code); }\n"
        "}\n"
        "console.log(import.meta.resolve('@tools/fmt/extra').endsWith('/libs/fmt/extra.js'));\n"),
    # Found by an ordinary search from app/, never through the map.
    'app/vorn_modules/secret/index.js': "module.exports = 'from vorn_modules';\n",
    'app/vorn_modules/greet/index.js': "module.exports = { hello: () => 'wrong greet' };\n",
    'libs/greet/package.json': {'name': 'greet', 'main': 'lib.js'},
    'libs/greet/lib.js': (
        "const { shout } = require('@tools/fmt');\n"
        "let triedSecret;\n"
        "try { require('secret'); triedSecret = 'loaded'; } catch (e) { triedSecret = e.code; }\n"
        "module.exports = { hello: (who) => shout('hello ' + who), triedSecret };\n"),
    'libs/fmt/package.json': {
        'name': '@tools/fmt',
        'exports': {
            '.': {'import': './fmt.mjs', 'require': './fmt.cjs'},
            './extra': './extra.js',
        },
    },
    'libs/fmt/fmt.cjs': "exports.shout = (s) => s.toUpperCase() + '!';\n",
    'libs/fmt/fmt.mjs': "export const shout = (s) => s.toUpperCase() + '!!';\n",
    'libs/fmt/extra.js': "module.exports = 'extra';\n",
    'libs/secret/index.js': "module.exports = 'secret';\n",
    # A script outside every package of the map.
    'tools/outside.cjs': "console.log(require('../app/vorn_modules/secret'));\n",
}


class Resolution(unittest.TestCase):
    def test_declared_dependencies_resolve_and_others_are_refused(self):
        with Tree(FILES) as tmp:
            cases = [
                ('app/main.cjs', [
                    'HELLO MAP!',
                    '@tools/fmt: {}',
                    '@tools/fmt/extra: "extra"',
                    'secret: ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY',
                    'nothere: ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY',
                    'fs: function',
                    'greet used secret: ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY',
                ]),
                ('app/main.mjs', [
                    'HELLO ESM! X!!',
                    'secret: ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY',
                    'nothere: ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY',
                    'greet/lib.js: loaded',
                    'true',
                ]),
            ]
            for entry, expected in cases:
                with self.subTest(entry=entry):
                    proc = run('--experimental-package-map=map.json', entry, cwd=tmp)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(proc.stdout.decode().splitlines(), expected)

    def test_refusal_names_the_packages_and_the_importer(self):
        with Tree({**FILES, 'app/main.cjs': "require('secret');\n"}) as tmp:
            proc = run('--experimental-package-map', 'map.json', 'app/main.cjs', cwd=tmp)
            self.assertEqual(proc.returncode, 1)
            err = proc.stderr.decode()
            self.assertIn('ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY', err)
            self.assertIn('Package "secret" is not a dependency of "app" in the package map '
                          + os.path.join(os.path.realpath(tmp), 'map.json'), err)
            # Shown at the require() that asked, not inside the loader.
            self.assertTrue(err.startswith(os.path.join(os.path.realpath(tmp), 'app/main.cjs:1\n')), err)

    def test_without_the_option_or_outside_the_map_resolution_is_ordinary(self):
        with Tree(FILES) as tmp:
            proc = run('-e', "console.log(require('./app/vorn_modules/secret'),"
                       " require.resolve('secret', { paths: ['app'] }).includes('vorn_modules'))",
                       cwd=tmp)
            self.assertEqual(proc.stdout.decode(), 'from vorn_modules true\n', proc.stderr)
            proc = run('app/main.cjs', cwd=tmp)
            self.assertEqual(proc.returncode, 0, proc.stderr)
            lines = proc.stdout.decode().splitlines()
            self.assertEqual(lines[0], 'wrong greet')
            self.assertIn('secret: "from vorn_modules"', lines)
            self.assertIn('@tools/fmt: MODULE_NOT_FOUND', lines)
            # A script outside every package keeps its own lookup.
            proc = run('--experimental-package-map=map.json', 'tools/outside.cjs', cwd=tmp)
            self.assertEqual(proc.stdout, b'from vorn_modules\n', proc.stderr)


class MalformedMaps(unittest.TestCase):
    def test_each_fault_is_refused_at_start(self):
        def packages(**extra):
            return json.dumps({'packages': {'app': {'path': './app'}, **extra}})
        cases = [
            ('not json', '{"packages": ', 'it is not valid JSON'),
            ('top level array', '[]', 'the top level must be an object, not an array'),
            ('packages missing', '{}', '"packages" must be an object, not a undefined'),
            ('packages a list', '{"packages": []}', '"packages" must be an object, not an array'),
            ('unknown field', '{"packages": {}, "extra": 1}', 'the top level has an unknown field "extra"'),
            ('entry not object', packages(x=5), 'package "x" must be an object, not a number'),
            ('path not string', packages(x={'path': 3}), 'package "x" needs a "path" string, not a number'),
            ('path absolute', packages(x={'path': '/tmp'}), 'must be relative to the map\'s folder'),
            ('path escaping', packages(x={'path': './app/../..'}), 'leads outside the map\'s folder'),
            ('link escaping', packages(x={'path': './out-link'}), 'leads outside the map\'s folder'),
            ('path missing', packages(x={'path': './nope'}), 'does not exist'),
            ('deps not array', packages(x={'path': './app', 'dependencies': 'app'}),
             'the dependencies of package "x" must be an array, not a string'),
            ('dep not string', packages(x={'path': './app', 'dependencies': [1]}),
             'must be package names, not a number'),
            ('unknown package', packages(x={'path': './app', 'dependencies': ['ghost']}),
             'package "x" depends on "ghost", which is not a package of the map'),
            ('package field typo', packages(x={'path': './app', 'dependecies': []}),
             'package "x" has an unknown field "dependecies"'),
            ('bad package name', packages(**{'.hidden': {'path': './app'}}),
             '".hidden" is not a valid package name'),
        ]
        with Tree({'app/main.cjs': "console.log('ran');\n"}) as tmp:
            os.symlink('/tmp', os.path.join(tmp, 'out-link'))
            for name, text, message in cases:
                with self.subTest(name):
                    with open(os.path.join(tmp, 'bad.json'), 'w') as f:
                        f.write(text)
                    proc = run('--experimental-package-map=bad.json', 'app/main.cjs', cwd=tmp)
                    self.assertEqual(proc.returncode, 1)
                    self.assertEqual(proc.stdout, b'')
                    err = proc.stderr.decode()
                    self.assertIn('ERR_PACKAGE_MAP_INVALID', err)
                    self.assertIn('bad.json: ', err)
                    self.assertIn(message, err)
            proc = run('--experimental-package-map=missing.json', '-e', '1', cwd=tmp)
            self.assertEqual(proc.returncode, 1)
            self.assertIn(b'missing.json: it cannot be read (ENOENT)', proc.stderr)


if __name__ == '__main__':
    unittest.main()
