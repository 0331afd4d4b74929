'use strict';

// Inspecting a value costs time in what is shown, not in the value's
// length: the indices of arrays, typed arrays and Buffers are never
// listed (only the keys a user added are asked for), and Maps
// and Sets are read only as far as they are shown. A child under a
// generous time limit inspects values for which listing every index takes
// minutes and gigabytes; Maps and Sets count the entries read instead.

const assert = require('assert');
const { spawnSync } = require('child_process');
const util = require('util');

if (process.argv[2] === 'child') {
  const size = 32 << 20;
  const buffer = Buffer.alloc(size);
  buffer.extra = 'shown';
  console.log(buffer);
  const bytes = new Uint8Array(size);
  bytes[Symbol('tag')] = 1;
  console.log(util.inspect(bytes, { maxArrayLength: 3 }));
  const array = new Array(size / 4).fill(0);
  array.extra = true;
  console.log(util.inspect(array, { maxArrayLength: 3 }));
  // A coded error's "Received ..." part inspects what it was given.
  const bare = Object.setPrototypeOf(new Uint8Array(size), null);
  assert.throws(() => require('path').join(bare), (error) => {
    assert.strictEqual(error.code, 'ERR_INVALID_ARG_TYPE');
    console.log(error.message.slice(error.message.indexOf('Received')));
    return true;
  });
  const sparse = [];
  sparse[2 ** 32 - 2] = 1;
  console.log(util.inspect(sparse, { maxArrayLength: 2 }));
  return;
}

const child = spawnSync(process.execPath, [__filename, 'child'], {
  encoding: 'utf8', timeout: 120_000, killSignal: 'SIGKILL',
});
assert.strictEqual(child.signal, null, 'the child outlasted its time limit');
assert.strictEqual(child.status, 0, child.stderr);
process.stdout.write(child.stdout);

// Maps and Sets: only the entries shown are read, and never through an
// iterator the program replaced.
let steps = 0;
function counting(collection) {
  const entries = collection.entries.bind(collection);
  Object.defineProperty(collection, Symbol.iterator, {
    value() {
      const iterator = entries();
      return { next() { steps++; return iterator.next(); }, [Symbol.iterator]() { return this; } };
    },
  });
  return collection;
}
const map = counting(new Map(Array.from({ length: 100000 }, (_, i) => [i, i])));
const set = counting(new Set(Array.from({ length: 100000 }, (_, i) => i)));
console.log(util.inspect(map, { maxArrayLength: 2 }));
console.log(util.inspect(set, { maxArrayLength: 2 }));
assert.strictEqual(steps, 0);
