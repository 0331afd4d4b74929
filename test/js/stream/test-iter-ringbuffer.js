// args: --expose-internals
'use strict';

// The ring buffer behind the iterator streams, checked against an array
// doing the same operations: wrap-around, growth while wrapped, at() bounds.

const assert = require('assert');
const { RingBuffer } = require('internal/streams/iter/ringbuffer');

// Each sequence: numbers are pushed, 's' shifts, 'c' clears.
const sequences = [
  ['empty shift', ['s', 's']],
  ['fifo', [1, 2, 3, 's', 4, 's', 's', 's', 's']],
  // Wraps, then grows past the first capacity (16) while wrapped.
  ['grow wrapped', [...Array(12).keys(), ...Array(10).fill('s'),
                    ...Array(30).keys(), ...Array(25).fill('s')]],
  ['clear then reuse', [...Array(20).keys(), 'c', 7, 8, 's']],
];

for (const [name, ops] of sequences) {
  const ring = new RingBuffer();
  const model = [];
  for (const op of ops) {
    if (op === 's') {
      assert.strictEqual(ring.shift(), model.shift(), `${name}: shift`);
    } else if (op === 'c') {
      ring.clear();
      model.length = 0;
    } else {
      ring.push(op);
      model.push(op);
    }
    assert.strictEqual(ring.length, model.length, `${name}: length`);
    assert.strictEqual(ring.peek(), model[0], `${name}: peek`);
    for (let i = -1; i <= model.length; i++) {
      assert.strictEqual(ring.at(i), model[i], `${name}: at(${i})`);
    }
  }
}
