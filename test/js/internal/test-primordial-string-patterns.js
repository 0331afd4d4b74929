// args: --expose-internals --no-warnings
'use strict';

// Once a program has put Symbol.split or Symbol.replace on String.prototype
// or Object.prototype (which this engine consults even for a string
// pattern), split, replace and replaceAll with a string pattern are done by
// the primordials themselves. They must give what the language's methods
// gave before, for every pattern, limit and replacement shape.

const assert = require('assert');
const { primordials: p } = require('internal/test/binding');

const STRINGS = ['', 'a', 'abc', 'a,b,,c,', ',,', 'aaaa', 'x$y', '\u00e9\ud83d\ude00,\ud83d\ude00'];
const PATTERNS = ['', ',', 'a', 'aa', 'zz', 'b,', '$', '\ud83d\ude00'];
const LIMITS = [undefined, 0, 1, 2, -1, 3.7, '2', 2 ** 32 + 1];
const REPLACEMENTS = ['-', '', '$$', '$&', '$`', "$'", '$1', '$<n>', '$', 'x$', '$$$&$', 7,
                      (m, i, s) => `[${m}|${i}|${s.length}]`, () => 1];

// [what, call through the primordials, call of the language's method]
const calls = [];
for (const s of STRINGS) {
  for (const pattern of PATTERNS) {
    for (const limit of LIMITS) {
      calls.push([`split ${JSON.stringify([s, pattern, limit])}`,
                  () => p.StringPrototypeSplit(s, pattern, limit),
                  () => String.prototype.split.call(s, pattern, limit)]);
    }
    for (const r of REPLACEMENTS) {
      const shown = JSON.stringify([s, pattern, String(r)]);
      calls.push([`replace ${shown}`, () => p.StringPrototypeReplace(s, pattern, r),
                  () => String.prototype.replace.call(s, pattern, r)]);
      calls.push([`replaceAll ${shown}`, () => p.StringPrototypeReplaceAll(s, pattern, r),
                  () => String.prototype.replaceAll.call(s, pattern, r)]);
    }
  }
}
calls.push(['split of a number', () => p.StringPrototypeSplit(12345, '3'),
            () => String.prototype.split.call(12345, '3')]);
calls.push(['replace in an object', () => p.StringPrototypeReplace({ toString: () => 'a-b' }, '-', '+'),
            () => String.prototype.replace.call({ toString: () => 'a-b' }, '-', '+')]);

const expected = calls.map(([, , method]) => method());

for (const target of [null, String.prototype, Object.prototype]) {
  if (target) {
    for (const symbol of [Symbol.split, Symbol.replace]) {
      target[symbol] = () => { throw new Error('a program\'s method was called'); };
    }
  }
  try {
    const wrong = [];
    calls.forEach(([what, primordial], i) => {
      const got = primordial();
      try {
        assert.deepStrictEqual(got, expected[i]);
      } catch {
        wrong.push(`${what}: ${JSON.stringify(got)}, expected ${JSON.stringify(expected[i])}`);
      }
    });
    assert.deepStrictEqual(wrong, []);
    // null and undefined are refused as the methods refuse them; regular
    // expressions still reach their own methods.
    for (const f of [p.StringPrototypeSplit, p.StringPrototypeReplace, p.StringPrototypeReplaceAll]) {
      assert.throws(() => f(null, ',', ''), TypeError);
      assert.throws(() => f(undefined, ',', ''), TypeError);
    }
    assert.deepStrictEqual(p.StringPrototypeSplit('a1b2c', /\d/), ['a', 'b', 'c']);
    assert.strictEqual(p.StringPrototypeReplaceAll('a1b2', /\d/g, '#'), 'a#b#');
    assert.throws(() => p.StringPrototypeReplaceAll('a1b2', /\d/, '#'), TypeError);
  } finally {
    if (target) {
      delete target[Symbol.split];
      delete target[Symbol.replace];
    }
  }
}
console.log('ok');
