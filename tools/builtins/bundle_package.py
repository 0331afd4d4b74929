"""Bundles an installed CommonJS package and the packages it requires into one script.

Debian installs script packages one directory per package under a common root
(<root>/<name>/). A built-in is a single text, so the package's
files are joined into one, each wrapped in a function that gets its own
`exports`, `require` and `module`; `require` inside the bundle resolves only
to the bundled files, found here at build time from the literal specifiers.
"""

import json
import os
import re

_REQUIRE = re.compile(r'''\brequire\(\s*(['"])([^'"]+)\1\s*\)''')


class BundleError(Exception):
    pass


def _package_main(package_dir):
    with open(os.path.join(package_dir, 'package.json'), encoding='utf-8') as f:
        meta = json.load(f)
    main = meta.get('main', 'index.js')
    return os.path.normpath(os.path.join(package_dir, main)), meta.get('name'), meta.get('version')


def _resolve(root, from_file, specifier):
    if specifier.startswith('./') or specifier.startswith('../'):
        path = os.path.normpath(os.path.join(os.path.dirname(from_file), specifier))
        for candidate in (path, path + '.js', os.path.join(path, 'index.js')):
            if os.path.isfile(candidate):
                return candidate, None
        raise BundleError(f'{from_file}: cannot resolve {specifier!r}')
    package_dir = os.path.join(root, specifier)
    if not os.path.isfile(os.path.join(package_dir, 'package.json')):
        raise BundleError(f'{from_file}: package {specifier!r} is not installed under {root}')
    main, name, version = _package_main(package_dir)
    return main, (name, version)


def bundle(root, package):
    """Returns (text, [(name, version), ...], [file, ...]) for the package at root/package."""
    entry, name, version = _package_main(os.path.join(root, package))
    packages = [(name, version)]
    order = []
    requires = {}
    pending = [entry]
    while pending:
        path = pending.pop(0)
        if path in requires:
            continue
        with open(path, encoding='utf-8') as f:
            text = f.read()
        resolved = {}
        for m in _REQUIRE.finditer(text):
            target, meta = _resolve(root, path, m.group(2))
            resolved[m.group(2)] = target
            if meta and meta not in packages:
                packages.append(meta)
            pending.append(target)
        requires[path] = (text, resolved)
        order.append(path)

    def key(path):
        return os.path.relpath(path, root)

    out = ["'use strict';\n",
           '\n',
           '// Built at build time from the installed packages ' +
           ', '.join(f'{n} {v}' for n, v in packages) + '.\n',
           '// Each file keeps its own module scope; require() reaches only these files.\n',
           'const files = {\n']
    for path in order:
        text, resolved = requires[path]
        if not text.endswith('\n'):
            text += '\n'
        out.append(f'  {json.dumps(key(path))}: [{json.dumps({s: key(t) for s, t in resolved.items()})},\n')
        out.append('    function(exports, require, module) {\n')
        out.append(text)
        out.append('  }],\n')
    out.append('};\n'
               'const cache = { __proto__: null };\n'
               'function load(name) {\n'
               '  if (cache[name] !== undefined) return cache[name].exports;\n'
               '  const [specifiers, body] = files[name];\n'
               '  const inner = { exports: {} };\n'
               '  cache[name] = inner;\n'
               '  body.call(inner.exports, inner.exports,\n'
               '            (specifier) => load(specifiers[specifier]), inner);\n'
               '  return inner.exports;\n'
               '}\n'
               f'module.exports = load({json.dumps(key(order[0]))});\n')
    return ''.join(out), packages, order
