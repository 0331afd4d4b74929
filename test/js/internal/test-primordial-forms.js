// args: --expose-internals --no-warnings
'use strict';

// Primordials taken with their receiver first, Promise's statics and the
// forms taking an array of arguments: each is a function of its own (none
// is left to bind, which would mean the generated block has fallen behind
// the engine), passes exactly the arguments it was given, and keeps working
// when user code replaces call, apply or the methods themselves.

const assert = require('assert');
const { primordials: p } = require('internal/test/binding');

// Every member made from an original function is one of the generated
// forms, not a bound function.
const bound = Reflect.ownKeys(p).filter((name) =>
  typeof p[name] === 'function' && p[name].name.startsWith('bound ') &&
  name !== 'uncurryThis' && name !== 'applyBind');
assert.deepStrictEqual(bound, []);
assert.strictEqual(p.StringPrototypeCharCodeAt.name, 'StringPrototypeCharCodeAt');

const spliced = (...args) => {
  const array = [1, 2, 3, 4];
  const removed = p.ArrayPrototypeSplice(array, ...args);
  return [array, removed];
};
const cases = [
  // what, result, expected
  // The argument count reaches the method: an absent argument is not an
  // undefined one.
  ['splice(1)', spliced(1), [[1], [2, 3, 4]]],
  ['splice(1, undefined)', spliced(1, undefined), [[1, 2, 3, 4], []]],
  ['splice(1, 1, 7, 8, 9)', spliced(1, 1, 7, 8, 9), [[1, 7, 8, 9, 3, 4], [2]]],
  ['reduce without an initial value', p.ArrayPrototypeReduce([1, 2], (a, b) => a + b), 3],
  ['reduce with undefined as initial value',
   p.ArrayPrototypeReduce([1, 2], (a, b) => `${a}${b}`, undefined), 'undefined12'],
  ['lastIndexOf without fromIndex', p.ArrayPrototypeLastIndexOf([1, 1], 1), 1],
  ['lastIndexOf with undefined fromIndex', p.ArrayPrototypeLastIndexOf([1, 1], 1, undefined), 0],
  ['concat of nothing', p.ArrayPrototypeConcat([1]), [1]],
  ['concat of undefined', p.ArrayPrototypeConcat([1], undefined), [1, undefined]],
  ['Date setter keeps what is left out',
   (() => { const d = new Date(2020, 0, 1, 1, 30); p.DatePrototypeSetHours(d, 5); return d.getMinutes(); })(), 30],
  ['call passes its argument count',
   p.FunctionPrototypeCall(function() { return arguments.length; }, null, undefined), 1],
  // Arguments past the declared length still arrive.
  ['indexOf with fromIndex', p.ArrayPrototypeIndexOf([1, 2, 1], 1, 1), 2],
  ['includes with position', p.StringPrototypeIncludes('abc', 'a', 1), false],
  ['map with thisArg', p.ArrayPrototypeMap([1], function(x) { return this.k + x; }, { k: 1 }), [2]],
  ['fill with start and end', p.ArrayPrototypeFill([0, 0, 0, 0], 1, 1, 3), [0, 1, 1, 0]],
  ['typed-array fill with start and end', [...p.TypedArrayPrototypeFill(new Uint8Array(3), 7, 1, 2)], [0, 7, 0]],
  ['typed-array from with mapper and thisArg',
   [...p.TypedArrayFrom(Uint8Array, [1, 2], function(x) { return x + this.k; }, { k: 1 })], [2, 3]],
  ['localeCompare with options', p.StringPrototypeLocaleCompare('a', 'A', undefined, { sensitivity: 'base' }), 0],
  ['toLocaleString with options',
   p.NumberPrototypeToLocaleString(1234.5, 'en-US', { maximumFractionDigits: 0, useGrouping: false }), '1235'],
  ['padStart with fill', p.StringPrototypePadStart('1', 3, '0'), '001'],
  ['slice()', p.StringPrototypeSlice('abc'), 'abc'],
  ['more arguments than the cases',
   (() => { const a = []; p.ArrayPrototypePush(a, 1, 2, 3, 4, 5, 6, 7); return a; })(),
   [1, 2, 3, 4, 5, 6, 7]],
  ['concat of six', p.StringPrototypeConcat('a', 'b', 'c', 'd', 'e', 'f', 'g'), 'abcdefg'],
  ['no receiver at all', (() => { try { p.StringPrototypeSlice(); } catch (e) { return e.name; } })(),
   'TypeError'],
  ['getter', p.RegExpPrototypeGetFlags(/a/gi), 'gi'],
  ['setter', (() => { const o = {}; p.ObjectPrototypeSet__proto__(o, null); return Object.getPrototypeOf(o); })(),
   null],
  ['static accessor', p.ArrayGetSymbolSpecies(Array), Array],
  ['typed-array static', [...p.TypedArrayFrom(Uint8Array, [1, 2])], [1, 2]],
  ['iterator prototype', p.ArrayIteratorPrototypeNext([5][Symbol.iterator]()), { value: 5, done: false }],
  ['call through call', p.FunctionPrototypeCall(function(x) { return [this, x]; }, 1, 2), [1, 2]],
  ['push apply', (() => { const a = [0]; p.ArrayPrototypePushApply(a, [1, 2]); return a; })(), [0, 1, 2]],
  ['static apply', p.MathMaxApply([1, 5, 3]), 5],
  ['static apply of String', p.StringFromCharCodeApply([104, 105]), 'hi'],
  ['promise static', p.PromiseResolve(1) instanceof Promise, true],
  ['wrong receiver', (() => { try { p.MapPrototypeGet({}, 1); } catch (e) { return e.name; } })(), 'TypeError'],
];
for (const [what, result, expected] of cases) assert.deepStrictEqual(result, expected, what);

// Forms are not constructors, as bound methods were not.
assert.throws(() => new p.ArrayPrototypePush([]), TypeError);

// User code replacing call and apply, giving a method an own `call`, or
// moving a method off Function.prototype changes nothing.
// The results are checked after the originals are back.
const evil = () => { throw new Error('user function called'); };
const { call, apply } = Function.prototype;
const { charCodeAt, slice } = String.prototype;
Function.prototype.call = evil;
Function.prototype.apply = evil;
charCodeAt.call = evil;
Object.setPrototypeOf(slice, null);
let after;
try {
  after = [
    [p.StringPrototypeCharCodeAt('a', 0), 97],
    [p.StringPrototypeSlice('abc', 1), 'bc'],
    [p.ArrayPrototypeJoin([1, 2], '-'), '1-2'],
    [(() => { const a = []; p.ArrayPrototypePushApply(a, [1, 2]); return a.length; })(), 2],
    [p.MathMinApply([4, 2]), 2],
    [p.PromiseResolve(3) instanceof Promise, true],
  ];
} finally {
  Function.prototype.call = call;
  Function.prototype.apply = apply;
  delete charCodeAt.call;
  Object.setPrototypeOf(slice, Function.prototype);
}
for (const [result, expected] of after) assert.deepStrictEqual(result, expected);
console.log('ok');
