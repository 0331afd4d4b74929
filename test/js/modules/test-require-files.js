'use strict';

// Relative requires: extension order, directory index, package main,
// JSON, the cache and the wrapper variables.

const assert = require('assert');
const path = require('path');
const fixtures = path.join(__dirname, 'fixtures');

// ".js" is tried before ".json".
assert.strictEqual(require('./fixtures/ext'), 'a.js');
assert.deepStrictEqual(require('./fixtures/ext.json'), { kind: 'json' });
assert.strictEqual(require('./fixtures/dir-index'), 'dir-index');
assert.strictEqual(require('./fixtures/dir-index/'), 'dir-index');
assert.strictEqual(require('./fixtures/pkg-main'), 'pkg-main');
assert.deepStrictEqual(require('./fixtures/data.json'), { value: 42, list: [1, 2] });
assert.strictEqual(require(path.join(fixtures, 'ext.js')), 'a.js');

// Wrapper variables and the main module.
assert.strictEqual(__filename, path.join(__dirname, 'test-require-files.js'));
assert.strictEqual(__dirname, path.dirname(__filename));
assert.strictEqual(require.main, module);
assert.strictEqual(module.id, '.');
assert.strictEqual(this, module.exports);
assert.strictEqual(typeof require.resolve, 'function');
assert.strictEqual(require.resolve('./fixtures/ext'), path.join(fixtures, 'ext.js'));

// The cache: one load per file until the entry is deleted.
const first = require('./fixtures/counter/count');
assert.strictEqual(require('./fixtures/counter/count'), first);
const countPath = require.resolve('./fixtures/counter/count');
assert.strictEqual(require.cache[countPath].exports, first);
delete require.cache[countPath];
const second = require('./fixtures/counter/count');
assert.notStrictEqual(second, first);
assert.strictEqual(second.loads, 2);

// Built-in modules, with and without the scheme.
assert.strictEqual(require('vorn:path'), path);
assert.strictEqual(require('path'), path);
const Module = require('module');
assert.ok(Module.builtinModules.includes('fs'));
assert.strictEqual(Module.isBuiltin('vorn:fs'), true);
assert.strictEqual(Module.isBuiltin('no-such-thing'), false);
assert.throws(() => require('vorn:no-such-thing'),
              { code: 'ERR_UNKNOWN_BUILTIN_MODULE' });

// require.main reads the main module in every module's require until that
// require is assigned; the assignment stays with that require alone.
const otherRequire = Module.createRequire(__filename);
assert.strictEqual(otherRequire.main, module);
for (const r of [require, otherRequire]) {
  const descriptor = Object.getOwnPropertyDescriptor(r, 'main');
  assert.strictEqual(typeof descriptor.get, 'function');
  assert.strictEqual(descriptor.enumerable, true);
  assert.deepStrictEqual(Object.keys(r), ['resolve', 'main', 'extensions', 'cache']);
}
otherRequire.main = 'replaced';
assert.deepStrictEqual(Object.getOwnPropertyDescriptor(otherRequire, 'main'), {
  value: 'replaced', writable: true, enumerable: true, configurable: true,
});
assert.strictEqual(require.main, module);
assert.strictEqual(Module.createRequire(__filename).main, module);

// A request ending in a directory ("/", "." or "..") skips the file of
// the same name; the others take it.
for (const [request, loaded] of [
  ['./fixtures/twin', 'twin.js'],
  ['./fixtures/twin/', 'twin/index.js'],
  ['./fixtures/twin/.', 'twin/index.js'],
  ['./fixtures/twin/inner/..', 'twin/index.js'],
  ['./fixtures/twin/inner/../', 'twin/index.js'],
  ['./fixtures/twin/inner/.', 'twin/inner/index.js'],
  ['./fixtures/twin/./inner/../../twin', 'twin.js'],
  [`${fixtures}/twin/inner/..`, 'twin/index.js'],
  [`${fixtures}//twin.js`, 'twin.js'],
]) {
  assert.strictEqual(require(request), loaded, request);
}
assert.strictEqual(require.resolve(`${fixtures}/./twin/inner/..`),
                   path.join(fixtures, 'twin', 'index.js'));

// Children are recorded.
assert.ok(module.children.some((m) => m.filename === path.join(fixtures, 'ext.js')));
console.log('ok');
