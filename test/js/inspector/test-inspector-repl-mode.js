'use strict';

// Runtime.evaluate with replMode runs a console's input as the shell runs a
// line, while the program goes on: top-level await, and let, const and
// class declarations that a later input may repeat. Without replMode the
// engine's own rules stand.

const assert = require('assert');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();

function evaluate(expression, replMode = true, awaitPromise = true) {
  return new Promise((resolve, reject) => {
    session.post('Runtime.evaluate', { expression, replMode, awaitPromise,
                                       returnByValue: true }, (error, answer) => {
      if (error) return reject(error);
      resolve(answer);
    });
  });
}

// Keeps the program busy with its own work meanwhile.
globalThis.ticks = 0;
const timer = setInterval(() => globalThis.ticks++, 1);

const cases = [
  // [input, value or the exception's class, replMode, awaitPromise]
  ['await Promise.resolve(41 + 1)', 42],
  // A front end's console asks for no awaiting while the program runs:
  // the input's await is its own all the same.
  ['await Promise.resolve(41 + 1)', 42, true, false],
  ['const q = await Promise.resolve(7); q * 2', 14, true, false],
  ['await Promise.reject(new RangeError("no"))', 'RangeError', true, false],
  // The value of the last statement, after a loop or a block.
  ['for await (const v of [1]) {} "done"', 'done', true, false],
  ['let n = 0; for (const v of [1, 2]) { n += await v } n', 3],
  ['if (true) { await 1 } 5', 5],
  // Constants, declared again or not, refuse assignment, also in their
  // own input and after an await.
  ['const k = 1', undefined],
  ['k = 2', 'TypeError'],
  ['const k = 3; k', 3],
  ['k = 4', 'TypeError'],
  ['k', 3],
  ['const k = 5; k = 6', 'TypeError'],
  ['k', 5],
  ['const { m, p: [r] } = { m: 1, p: [2] }; r = 3', 'TypeError'],
  ['const w = await Promise.resolve(8)', undefined, true, false],
  ['w = 9', 'TypeError'],
  ['m + r + w', 11],
  ['let k = 7; k = 8; k', 8],
  ['let a = 1; a', 1],
  ['let a = 2; a', 2],
  ['const b = await Promise.resolve(5)', undefined],
  ['b', 5],
  ['const b = 6; b', 6],
  ['class K { static v = 1 }', undefined],
  ['class K { static v = 7 }; K.v', 7],
  ['let { x, y: [z] } = { x: 3, y: [4] }; x + z', 7],
  ['await 1; 2', 2],
  ["await new Promise((resolve) => setTimeout(() => resolve('later'), 5))", 'later'],
  ['ticks > 0', true],
  ['let = = 1', 'SyntaxError'],
  ['await Promise.reject(new RangeError("no"))', 'RangeError'],
  ['undeclared_name', 'ReferenceError'],
  // The engine's own rules without replMode.
  ['await Promise.resolve(1)', 'SyntaxError', false],
  ['let plain = 1; plain', 1, false],
  ['let plain = 2', 'SyntaxError', false],
];

(async () => {
  for (const [input, expected, replMode = true, awaitPromise = true] of cases) {
    const { result, exceptionDetails } = await evaluate(input, replMode, awaitPromise);
    if (typeof expected === 'string' && /Error$/.test(expected)) {
      assert(exceptionDetails, `${input}: expected ${expected}, got ${JSON.stringify(result)}`);
      assert.strictEqual(exceptionDetails.exception.className, expected, input);
    } else {
      assert.strictEqual(exceptionDetails, undefined, `${input}: ${JSON.stringify(exceptionDetails)}`);
      assert.strictEqual(result.value, expected, input);
    }
  }
  // Without an await of its own, a promise the input gives is its value.
  const promise = await new Promise((resolve) => {
    session.post('Runtime.evaluate', { expression: 'Promise.resolve(1)', replMode: true },
                 (error, answer) => resolve(answer.result));
  });
  assert.strictEqual(promise.subtype, 'promise');
  // A preview (no side effects asked) declares nothing.
  await new Promise((resolve) => {
    session.post('Runtime.evaluate', { expression: 'let previewed = 1', replMode: true,
                                       throwOnSideEffect: true }, resolve);
  });
  assert(!Object.hasOwn(globalThis, 'previewed'));
  clearInterval(timer);
  session.disconnect();
  console.log('ok');
})();
