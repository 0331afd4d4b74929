#!/usr/bin/env python3
"""Joins the CommonJS modules of an application folder into one script for
a single-executable blob, and writes the blob's build configuration.

Each module becomes a function that runs once, on its first require.
Relative requires ("./x", "../y", with or without ".js", and ".json"
files) reach the bundled modules; every other require goes to the
embedding's own require, which loads built-in modules only.

Usage: bundle_app.py APP_DIR OUT_DIR OUTPUT_EXECUTABLE
"""
import json
import os
import sys

PRELUDE = r"""'use strict';
// Generated from the application's modules by tools/bundle_app.py.
(function bundle(outerModule, outerRequire) {
  const path = outerRequire('path');
  const definitions = {
%s  };
  const cache = new Map();
  const root = path.dirname(outerModule.filename || process.execPath);

  function resolve(from, request) {
    let id = path.posix.normalize(path.posix.join(path.posix.dirname(from), request));
    if (!Object.prototype.hasOwnProperty.call(definitions, id)) {
      id = id.replace(/\.js$/, '');
    }
    if (!Object.prototype.hasOwnProperty.call(definitions, id)) {
      const error = new Error(`Cannot find module '${request}' bundled beside '${from}'`);
      error.code = 'MODULE_NOT_FOUND';
      throw error;
    }
    return id;
  }

  function makeRequire(from) {
    function bundledRequire(request) {
      if (request.startsWith('./') || request.startsWith('../')) {
        return load(resolve(from, request));
      }
      return outerRequire(request);
    }
    bundledRequire.main = outerRequire.main;
    return bundledRequire;
  }

  function load(id, module = { exports: {}, id }) {
    const cached = cache.get(id);
    if (cached !== undefined) return cached.exports;
    cache.set(id, module);
    const filename = path.join(root, id);
    definitions[id].call(module.exports, module.exports, makeRequire(id), module,
                         filename, path.dirname(filename));
    return module.exports;
  }

  load('index', outerModule);
})(module, require);
"""


def collect(app_dir):
    modules = {}
    for dirpath, dirnames, filenames in os.walk(app_dir):
        dirnames[:] = sorted(d for d in dirnames if d != 'vorn_modules')
        for name in sorted(filenames):
            if not (name.endswith('.js') or name.endswith('.json')):
                continue
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, app_dir).replace(os.sep, '/')
            with open(full, encoding='utf-8') as f:
                text = f.read()
            if name.endswith('.js'):
                modules[rel[:-3]] = text
            else:
                # Parsed here, so a broken manifest fails the build.
                value = json.loads(text)
                modules[rel] = 'module.exports = %s;\n' % json.dumps(value)
    if 'index' not in modules:
        sys.exit('bundle_app.py: %s has no index.js' % app_dir)
    return modules


def bundle(modules):
    parts = []
    for module_id, text in modules.items():
        parts.append(
            '    %s: function (exports, require, module, __filename, __dirname) {\n'
            '%s\n    },\n' % (json.dumps(module_id), text))
    return PRELUDE % ''.join(parts)


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    app_dir, out_dir, executable = sys.argv[1:]
    os.makedirs(out_dir, exist_ok=True)
    script = os.path.abspath(os.path.join(out_dir, 'index.cjs'))
    with open(script, 'w', encoding='utf-8') as f:
        f.write(bundle(collect(app_dir)))
    config = {
        'main': script,
        'output': os.path.abspath(executable),
        'disableExperimentalSEAWarning': True,
        'execArgvExtension': 'env',
    }
    with open(os.path.join(out_dir, 'sea.json'), 'w', encoding='utf-8') as f:
        json.dump(config, f, indent=2)
        f.write('\n')


if __name__ == '__main__':
    main()
