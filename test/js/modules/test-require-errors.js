'use strict';

// Failing requires: a missing module with its require stack, a module
// that throws leaves no cache entry, syntax errors, ES modules and bad
// requests.

const assert = require('assert');
const path = require('path');
const fixtures = path.join(__dirname, 'fixtures');

assert.throws(() => require('./fixtures/missing'), (err) => {
  assert.strictEqual(err.code, 'MODULE_NOT_FOUND');
  assert.deepStrictEqual(err.requireStack, [__filename]);
  assert.strictEqual(err.message,
                     `Cannot find module './fixtures/missing'\nRequire stack:\n- ${__filename}`);
  return true;
});
assert.throws(() => require.resolve('no-such-package'), { code: 'MODULE_NOT_FOUND' });

// Thrown twice: the failed module is not cached.
for (let i = 1; i <= 2; i++) {
  assert.throws(() => require('./fixtures/throws'), /module failed on purpose/);
  assert.strictEqual(globalThis.throwsRan, i);
}
assert.strictEqual(require.cache[path.join(fixtures, 'throws.js')], undefined);

assert.throws(() => require('./fixtures/bad-syntax'), (err) => {
  assert.strictEqual(err.name, 'SyntaxError');
  assert.ok(err.stack.startsWith(`${path.join(fixtures, 'bad-syntax.js')}:2\n`), err.stack);
  return true;
});

// ES modules load synchronously: a .mjs file, module syntax in a .js file
// of no package type, and a "type": "module" package (where
// `module.exports` is not defined, so the body fails).
assert.strictEqual(require('./fixtures/esm-syntax').value, 1);
const entry = require('./fixtures/entry.mjs');
assert.strictEqual(entry.default, 1);
assert.strictEqual(entry.__esModule, true);
assert.throws(() => require('./fixtures/esm-type'), { name: 'ReferenceError' });

// A .vorn file that is no shared object: the loader's coded error with the
// C library's own text.
assert.throws(() => require('./fixtures/addon.vorn'), {
  code: 'ERR_DLOPEN_FAILED',
  message: `${path.join(fixtures, 'addon.vorn')}: file too short`,
});

assert.throws(() => require(''), { code: 'ERR_INVALID_ARG_VALUE' });
assert.throws(() => require(42), { code: 'ERR_INVALID_ARG_TYPE' });
console.log('ok');
