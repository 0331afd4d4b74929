'use strict';

// URLSearchParams: construction from every init form, the list operations,
// the form serializer and the link to its URL.

const assert = require('assert');

const cases = [
  // [init, serialization, entries]
  ['?a=1&b=2&a=3', 'a=1&b=2&a=3', [['a', '1'], ['b', '2'], ['a', '3']]],
  ['a+b=c+d&&=x&y', 'a+b=c+d&=x&y=', [['a b', 'c d'], ['', 'x'], ['y', '']]],
  ['%zz=%41%e2%82%ac%ff', '%25zz=A%E2%82%AC%EF%BF%BD', [['%zz', 'A\u20ac\ufffd']]],
  [[['x', 'y z'], ['~!', "'()*"]], 'x=y+z&%7E%21=%27%28%29*', [['x', 'y z'], ['~!', "'()*"]]],
  [{ k: 'v', n: 1 }, 'k=v&n=1', [['k', 'v'], ['n', '1']]],
  [new Map([['m', '\ud800']]), 'm=%EF%BF%BD', [['m', '\ufffd']]],
  [undefined, '', []],
];
for (const [init, text, entries] of cases) {
  const params = new URLSearchParams(init);
  assert.strictEqual(params.toString(), text);
  assert.deepStrictEqual([...params], entries);
  assert.strictEqual(params.size, entries.length);
}
assert.throws(() => new URLSearchParams([['a']]), { code: 'ERR_INVALID_TUPLE' });
assert.throws(() => new URLSearchParams([1]), { code: 'ERR_INVALID_TUPLE' });

const p = new URLSearchParams('b=2&a=1&b=1&c=3');
assert.strictEqual(p.get('b'), '2');
assert.strictEqual(p.get('none'), null);
assert.deepStrictEqual(p.getAll('b'), ['2', '1']);
assert.strictEqual(p.has('b', '1'), true);
assert.strictEqual(p.has('b', '9'), false);
p.sort();
assert.strictEqual(p.toString(), 'a=1&b=2&b=1&c=3');
p.set('b', 'x');
assert.strictEqual(p.toString(), 'a=1&b=x&c=3');
p.delete('c', 'no');
assert.strictEqual(p.has('c'), true);
p.delete('c');
p.append('d', 'e');
assert.deepStrictEqual([...p.keys()], ['a', 'b', 'd']);
assert.deepStrictEqual([...p.values()], ['1', 'x', 'e']);
const seen = [];
p.forEach((value, name, self) => {
  assert.strictEqual(self, p);
  seen.push(name + value);
});
assert.deepStrictEqual(seen, ['a1', 'bx', 'de']);
const it = p.entries();
assert.strictEqual(Object.prototype.toString.call(it), '[object URLSearchParams Iterator]');
assert.deepStrictEqual(it.next(), { value: ['a', '1'], done: false });
assert.throws(() => p.get(), { code: 'ERR_MISSING_ARGS' });
assert.throws(() => URLSearchParams.prototype.get.call({}, 'a'), { code: 'ERR_INVALID_THIS' });

// Sorting is stable and by UTF-16 code units.
const s = new URLSearchParams([['\ufffd', '1'], ['\ud83c\udf08', '2'], ['z', '3'], ['z', '4']]);
s.sort();
assert.deepStrictEqual([...s], [['z', '3'], ['z', '4'], ['\ud83c\udf08', '2'], ['\ufffd', '1']]);

// The URL and its searchParams stay in step both ways.
const url = new URL('http://h/p?a=1#f');
const sp = url.searchParams;
assert.strictEqual(url.searchParams, sp);
sp.append('b', 'x y');
assert.strictEqual(url.href, 'http://h/p?a=1&b=x+y#f');
url.search = '?c=3';
assert.deepStrictEqual([...sp], [['c', '3']]);
sp.delete('c');
assert.strictEqual(url.href, 'http://h/p#f');
url.href = 'http://h/?z=9';
assert.strictEqual(sp.get('z'), '9');
