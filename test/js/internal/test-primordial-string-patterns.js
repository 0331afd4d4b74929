// args: --expose-internals --no-warnings
'use strict';

// split, replace and replaceAll with a string pattern are done by the
// primordials themselves (this engine would consult String.prototype's
// Symbol.split and Symbol.replace): they must give what the language's
// methods give, for every pattern, limit and replacement shape, and ignore
// what a program puts on the prototypes.

const assert = require('assert');
const { primordials: p } = require('internal/test/binding');

const STRINGS = ['', 'a', 'abc', 'a,b,,c,', ',,', 'aaaa', 'x$y', '\u00e9\ud83d\ude00,\ud83d\ude00'];
const PATTERNS = ['', ',', 'a', 'aa', 'zz', 'b,', '$', '\ud83d\ude00'];
const LIMITS = [undefined, 0, 1, 2, -1, 3.7, '2', 2 ** 32 + 1];
const REPLACEMENTS = ['-', '', '$$', '$&', '$`', "$'", '$1', '$<n>', '$', 'x$', '$$$&$', 7,
                      (m, i, s) => `[${m}|${i}|${s.length}]`, () => 1];

const wrong = [];
const check = (what, got, expected) => {
  try {
    assert.deepStrictEqual(got, expected);
  } catch {
    wrong.push(`${what}: ${JSON.stringify(got)}, expected ${JSON.stringify(expected)}`);
  }
};
for (const s of STRINGS) {
  for (const pattern of PATTERNS) {
    for (const limit of LIMITS) {
      check(`split ${JSON.stringify([s, pattern, limit])}`, p.StringPrototypeSplit(s, pattern, limit),
            String.prototype.split.call(s, pattern, limit));
    }
    for (const r of REPLACEMENTS) {
      const shown = JSON.stringify([s, pattern, String(r)]);
      check(`replace ${shown}`, p.StringPrototypeReplace(s, pattern, r),
            String.prototype.replace.call(s, pattern, r));
      check(`replaceAll ${shown}`, p.StringPrototypeReplaceAll(s, pattern, r),
            String.prototype.replaceAll.call(s, pattern, r));
    }
  }
}
assert.deepStrictEqual(wrong, []);

// Receivers are made strings; null and undefined are refused as the
// methods refuse them; other patterns still reach the methods.
assert.deepStrictEqual(p.StringPrototypeSplit(12345, '3'), ['12', '45']);
assert.strictEqual(p.StringPrototypeReplace({ toString: () => 'a-b' }, '-', '+'), 'a+b');
for (const f of [p.StringPrototypeSplit, p.StringPrototypeReplace, p.StringPrototypeReplaceAll]) {
  assert.throws(() => f(null, ',', ''), TypeError);
  assert.throws(() => f(undefined, ',', ''), TypeError);
}
assert.deepStrictEqual(p.StringPrototypeSplit('a1b2c', /\d/), ['a', 'b', 'c']);
assert.strictEqual(p.StringPrototypeReplaceAll('a1b2', /\d/g, '#'), 'a#b#');
assert.throws(() => p.StringPrototypeReplaceAll('a1b2', /\d/, '#'), TypeError);

for (const target of [String.prototype, Object.prototype]) {
  target[Symbol.split] = () => 'taken';
  target[Symbol.replace] = () => 'taken';
  try {
    assert.deepStrictEqual(p.StringPrototypeSplit('a,b', ','), ['a', 'b']);
    assert.strictEqual(p.StringPrototypeReplace('a,b,c', ',', ';'), 'a;b,c');
    assert.strictEqual(p.StringPrototypeReplaceAll('a,b,c', ',', ';'), 'a;b;c');
  } finally {
    delete target[Symbol.split];
    delete target[Symbol.replace];
  }
}
console.log('ok');
