// args: --experimental-shadow-realm
'use strict';

// ShadowRealm: evaluation results, the wrapped-function boundary, errors
// crossing it, importValue and the realm's own globals.

const assert = require('assert');
const path = require('path');

const realm = new ShadowRealm();
const isTypeError = (error) => {
  assert.strictEqual(Object.getPrototypeOf(error), TypeError.prototype);
  return true;
};

// [source, expected value, or a check of the value]
const evaluations = [
  ['1 + 2', 3],
  ['"text"', 'text'],
  ['true', true],
  ['null', null],
  ['undefined', undefined],
  ['2n ** 64n', 2n ** 64n],
  ['Symbol.for("shared")', Symbol.for('shared')],
  ['typeof Symbol()', 'symbol'],
  ['(a, b) => a + b', (fn) => typeof fn === 'function' && fn(2, 3) === 5],
  ['function named(a, b, c) {} named', (fn) => fn.name === 'named' && fn.length === 3],
  ['Object.defineProperty(() => {}, "length", { value: -5 })', (fn) => fn.length === 0],
  ['Object.defineProperty(() => {}, "length", { value: Infinity })',
   (fn) => fn.length === Infinity],
  ['Object.defineProperty(() => {}, "name", { value: 7 })', (fn) => fn.name === ''],
];
for (const [source, expected] of evaluations) {
  const value = realm.evaluate(source);
  if (typeof expected === 'function') assert.ok(expected(value), source);
  else assert.strictEqual(value, expected, source);
}

// Objects never cross; the TypeError is the caller's.
for (const source of ['({})', '[]', 'new Date()', 'globalThis', 'new Proxy({}, {})',
                      'Object(1)']) {
  assert.throws(() => realm.evaluate(source), isTypeError, source);
}

// A wrapped function is callable only, with this realm's prototype.
{
  const fn = realm.evaluate('(function f() { return 1; })');
  assert.strictEqual(Object.getPrototypeOf(fn), Function.prototype);
  assert.strictEqual(Object.hasOwn(fn, 'prototype'), false);
  assert.throws(() => new fn(), TypeError);
  assert.notStrictEqual(realm.evaluate('(function f() { return 1; })'), fn);
}

// [function source, arguments, expected result or thrown type]
const calls = [
  ['(a, b) => a + b', [1, 2], 3],
  ['(x) => typeof x', [() => 1], 'function'],
  ['(cb) => cb(20) + 1', [(v) => v * 2], 41],
  ['(x) => x', [{}], TypeError],
  ['() => ({})', [], TypeError],
  ['() => () => 7', [], (fn) => fn() === 7],
  ['(cb) => cb()', [() => ({})], TypeError],
  ['(cb) => cb()', [() => { throw new Error('caller side'); }], TypeError],
  ['"use strict"; (function () { return typeof this; })', [], 'undefined'],
  ['(...args) => args.length', [1, 'a', null, undefined, 2n], 5],
  ['() => { throw new RangeError("deep"); }', [], TypeError],
];
for (const [source, args, expected] of calls) {
  const fn = realm.evaluate(source);
  if (expected === TypeError) {
    assert.throws(() => fn(...args), isTypeError, source);
  } else if (typeof expected === 'function') {
    assert.ok(expected(fn(...args)), source);
  } else {
    assert.strictEqual(fn(...args), expected, source);
  }
}
// The other side's error arrives as a TypeError that names it.
assert.throws(() => realm.evaluate('() => { throw new RangeError("deep"); }')(),
              { name: 'TypeError', message: /RangeError: deep/ });

// Errors of evaluate itself: [call, expected constructor, message pattern]
const failures = [
  [() => realm.evaluate('throw new Error("boom")'), TypeError, /Error: boom/],
  [() => realm.evaluate('throw 5'), TypeError, /5/],
  [() => realm.evaluate('let let = 1'), SyntaxError, /./],
  [() => realm.evaluate(1), TypeError, /sourceText must be a string/],
  [() => ShadowRealm.prototype.evaluate.call({}, '1'), TypeError, /not a ShadowRealm/],
  [() => ShadowRealm.prototype.importValue.call(null, 'x', 'y'), TypeError,
   /not a ShadowRealm/],
  [() => realm.importValue('x', 1), TypeError, /exportName must be a string/],
  [() => ShadowRealm(), TypeError, /./],
];
for (const [call, type, message] of failures) {
  assert.throws(call, (error) => {
    assert.strictEqual(Object.getPrototypeOf(error), type.prototype);
    assert.match(error.message, message);
    return true;
  });
}
assert.strictEqual(Object.prototype.toString.call(realm), '[object ShadowRealm]');

// The realm's globals are its own.
{
  realm.evaluate('globalThis.madeInside = 1; var declared = 2;');
  assert.strictEqual(typeof madeInside, 'undefined');
  assert.strictEqual(typeof declared, 'undefined');
  globalThis.madeOutside = 3;
  assert.strictEqual(realm.evaluate('typeof madeOutside'), 'undefined');
  assert.strictEqual(realm.evaluate('madeInside + declared'), 3);
  const other = new ShadowRealm();
  assert.strictEqual(other.evaluate('typeof madeInside'), 'undefined');
  assert.strictEqual(realm.evaluate('Array') === other.evaluate('Array'), false);
  assert.strictEqual(realm.evaluate('typeof require + typeof process + typeof module'),
                     'undefinedundefinedundefined');
  assert.strictEqual(realm.evaluate('typeof URL + typeof ShadowRealm'), 'functionfunction');
  // A realm made inside a realm works the same way.
  assert.strictEqual(realm.evaluate('new ShadowRealm().evaluate("6 * 7")'), 42);
}

// importValue: [specifier, export name, check of the value | TypeError pattern]
const fixture = path.join(__dirname, 'fixtures', 'shadow-realm-exports.mjs');
const imports = [
  [fixture, 'answer', (value) => value === 42],
  [fixture, 'twice', (fn) => fn(21) === 42],
  [new URL(`file://${fixture}`), 'answer', (value) => value === 42],
  [fixture, 'object', /Only primitives and functions/],
  [fixture, 'missing', /has no export named "missing"/],
  [path.join(__dirname, 'fixtures', 'no-such-module.mjs'), 'x', /Cannot import/],
  ['fs', 'readFileSync', /Cannot import/],
  ['vorn:fs', 'readFileSync', /Cannot import/],
];
(async () => {
  for (const [specifier, name, expected] of imports) {
    const promise = realm.importValue(specifier, name);
    assert.ok(promise instanceof Promise);
    if (typeof expected === 'function') {
      assert.ok(expected(await promise), `${specifier} ${name}`);
    } else {
      await assert.rejects(promise, (error) => {
        isTypeError(error);
        assert.match(error.message, expected);
        return true;
      }, `${specifier} ${name}`);
    }
  }
  // The module ran in the realm, against the realm's global.
  assert.strictEqual(realm.evaluate('setByModule'), 'in the realm');
  assert.strictEqual(typeof setByModule, 'undefined');
})().then(() => { globalThis.importsChecked = true; });
process.on('exit', () => assert.strictEqual(globalThis.importsChecked, true));
