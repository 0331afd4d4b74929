'use strict';

// TypeScript file kinds in both loaders: .ts as CommonJS or ES module by
// package type or by its syntax, .mts always a module, .cts always
// CommonJS; required from .js and imported from .mts.

const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');
const kinds = path.join(__dirname, 'fixtures', 'kinds');
const at = (name) => path.join(kinds, name);

// require() of each kind.
const requires = [
  ['detect-cjs.ts', (m) => m.kind, 'detect-cjs'],
  ['detect-esm.ts', (m) => m.kind, 'detect-esm'],
  ['mod.mts', (m) => [m.kind, m.default], ['mts', 7]],
  ['common.cts', (m) => m.kind, 'cts'],
  ['type-module/index.ts', (m) => m.kind, 'type-module'],
  ['type-commonjs/index.ts', (m) => m.kind, 'type-commonjs'],
  ['from-js.js', (m) => m, 'cts+detect-cjs'],
  ['from-mts.mts', (m) => m.kinds, ['detect-esm', 'cts', 'type-commonjs']],
];
for (const [name, pick, expected] of requires) {
  assert.deepStrictEqual(pick(require(at(name))), expected, `require ${name}`);
}
// CommonJS wrapper variables point at the .ts file itself.
assert.strictEqual(require(at('detect-cjs.ts')).filename, at('detect-cjs.ts'));
// ".ts" is a registered extension: a request without one finds the file.
assert.strictEqual(require(at('detect-cjs')), require(at('detect-cjs.ts')));
assert.ok(['.ts', '.mts', '.cts'].every((ext) => ext in require.extensions));

// A package under vorn_modules ships JavaScript: its TypeScript is refused.
assert.throws(() => require(at('vorn_modules/tspkg')), {
  code: 'ERR_TYPESCRIPT_IN_VORN_MODULES',
  message: /vorn_modules\/tspkg\/index\.ts/,
});

(async () => {
  const imports = [
    ['detect-esm.ts', (m) => [m.kind, m.url], ['detect-esm', pathToFileURL(at('detect-esm.ts')).href]],
    ['detect-cjs.ts', (m) => m.default.kind, 'detect-cjs'],
    ['mod.mts', (m) => m.default, 7],
    ['common.cts', (m) => m.kind, 'cts'],
    ['type-module/index.ts', (m) => m.kind, 'type-module'],
    ['type-commonjs/index.ts', (m) => m.kind, 'type-commonjs'],
    ['from-mts.mts', (m) => m.kinds, ['detect-esm', 'cts', 'type-commonjs']],
  ];
  for (const [name, pick, expected] of imports) {
    const namespace = await import(pathToFileURL(at(name)).href);
    assert.deepStrictEqual(pick(namespace), expected, `import ${name}`);
  }
  await assert.rejects(import(pathToFileURL(at('vorn_modules/tspkg/index.ts')).href),
                       { code: 'ERR_TYPESCRIPT_IN_VORN_MODULES' });
  console.log('ok');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
