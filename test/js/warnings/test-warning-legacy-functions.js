'use strict';

// The long-deprecated util._extend and crypto.pseudoRandomBytes (with its
// old names prng and rng) still work, each kind warning once however often
// and under whichever name it is called.

const assert = require('assert');
const crypto = require('crypto');
const util = require('util');

const warnings = [];
process.on('warning', (warning) => warnings.push([warning.name, warning.code]));

// util._extend: the own enumerable properties of the source, onto the
// target; a source that is no object adds nothing.
{
  const target = { a: 1, b: 1 };
  const source = Object.create({ inherited: 1 });
  source.b = 2;
  source.c = 3;
  Object.defineProperty(source, 'hidden', { value: 4, enumerable: false });
  assert.strictEqual(util._extend(target, source), target);
  assert.deepStrictEqual(target, { a: 1, b: 2, c: 3 });
  for (const source of [null, undefined, 'xy', 5, true]) {
    assert.deepStrictEqual(util._extend({ a: 1 }, source), { a: 1 });
  }
  assert.deepStrictEqual(util._extend({}, ['x']), { 0: 'x' });
}

// The old random names are one function, randomBytes' own checks included.
assert.strictEqual(crypto.prng, crypto.pseudoRandomBytes);
assert.strictEqual(crypto.rng, crypto.pseudoRandomBytes);
for (const name of ['pseudoRandomBytes', 'prng', 'rng']) {
  const bytes = crypto[name](16);
  assert.ok(Buffer.isBuffer(bytes) && bytes.length === 16, name);
  assert.throws(() => crypto[name](-1), { code: 'ERR_OUT_OF_RANGE' }, name);
}
crypto.rng(8, (err, bytes) => {
  assert.ifError(err);
  assert.strictEqual(bytes.length, 8);
});

// Deprecated names stay out of the modules' keys.
assert.ok(!Object.keys(util).includes('_extend'));
for (const name of ['pseudoRandomBytes', 'prng', 'rng']) {
  assert.ok(!Object.keys(crypto).includes(name), name);
}

setImmediate(() => {
  assert.deepStrictEqual(warnings, [
    ['DeprecationWarning', 'DEP0193'],
    ['DeprecationWarning', 'DEP0194'],
  ]);
  console.log('ok');
});
