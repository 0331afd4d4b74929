'use strict';

// Functions compiled one after another with the same or other parameter
// names (ASCII or not) each bind their own names, and the code cache made of each fits
// that function's names alone.

const assert = require('assert');
const vm = require('vm');

const lists = [
  ['a', 'b'], ['x'], ['a', 'b'], ['b', 'a'], ['$', 'b'], ['_', 'b'], [],
  ['exports', 'require', 'module', '__filename', '__dirname'], ['a', 'b'],
  ['exports', 'require', 'module', '__filename', '__dirname'],
  // Names beyond ASCII: Latin-1, other planes of the basic one and beyond.
  ['é', 'b'], ['日本'], ['a', '𝒳'], ['é', 'b'],
];
for (const [i, names] of lists.entries()) {
  const body = `return [${names.join(', ')}];`;
  const args = names.map((_, n) => `${i}:${n}`);
  const fn = vm.compileFunction(body, names, { produceCachedData: true });
  assert.deepStrictEqual(fn(...args), args, `${names}`);
  assert.ok(fn.cachedData.length > 0, `${names}`);

  const again = vm.compileFunction(body, names, { cachedData: fn.cachedData });
  assert.strictEqual(again.cachedDataRejected, false, `${names}`);
  assert.deepStrictEqual(again(...args), args, `${names}`);

  if (names.length > 1) {
    // The same text with its names in another order is another function.
    const swapped = [...names].reverse();
    const other = vm.compileFunction(body, swapped, { cachedData: fn.cachedData });
    assert.strictEqual(other.cachedDataRejected, true, `${swapped}`);
    assert.deepStrictEqual(other(...args), [...args].reverse(), `${swapped}`);
  }
}
