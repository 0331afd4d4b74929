'use strict';

// What console.log prints for the values a program commonly logs.

class Point {
  constructor(x, y) { this.x = x; this.y = y; }
}
const circular = { name: 'loop' };
circular.self = circular;

console.log('hi', { a: 1 });
console.log({ nested: { deeper: { deepest: { hidden: 1 } } }, list: [1, 'two', [3]] });
console.log(new Map([['k', 1]]), new Set([1, 2]));
console.log(new Point(1, 2));
console.log(circular);
console.log({ get value() { return 1; } });
console.log([undefined, null, -0, 10n, Symbol('s')]);
console.log('%s is %d years and %i days', 'x', 4.5, 3.7);
