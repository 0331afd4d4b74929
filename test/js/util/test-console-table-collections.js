'use strict';

// console.table lists Maps and Sets in iteration order, mixes object rows
// with plain values, and filters columns.

console.table(new Map([['a', 1], [{ k: 1 }, 'two']]));
console.table(new Set(['x', 42]));
console.table([{ a: 1, b: 'y' }, 7, { b: 2, c: [1, 2, 3, 4] }]);
console.table({ r1: { a: 1, b: 2 }, r2: { a: 3, b: 4 } }, ['b']);
console.table('not tabular');
try {
  console.table([], 'b');
} catch (err) {
  console.log(err.code);
}
