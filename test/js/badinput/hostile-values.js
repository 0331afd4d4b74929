'use strict';

// What the hostile-input sweeps share: a seeded generator, so a failure
// repeats, and the values each argument position gets.

function seeded(seed) {
  let state = seed;
  const random = () => {  // xorshift32
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state / 0x100000000;
  };
  const pick = (list) => list[Math.floor(random() * list.length)];
  return { random, pick };
}

const throwingProxy = new Proxy({}, {
  get() { throw new Error('proxy get'); },
  ownKeys() { throw new Error('proxy ownKeys'); },
  getPrototypeOf() { throw new Error('proxy prototype'); },
});
// No large positive sizes: a valid 4 GiB length would be honoured, slowly.
const hostile = [
  -0, NaN, Infinity, -Infinity, -1, 1.5, -(2 ** 31) - 1, 2 ** 53, 2 ** 32 + 0.5,
  '', 'x', '\u0000', 'x'.repeat(300), 1n, -1n, Symbol('s'), null, undefined, true,
  {}, [], [1], { length: -1 }, throwingProxy, () => {}, Buffer.alloc(0),
  Buffer.from('abc'), new Uint8Array(3), new ArrayBuffer(2), new Date(NaN), /re/,
];

module.exports = { hostile, seeded };
