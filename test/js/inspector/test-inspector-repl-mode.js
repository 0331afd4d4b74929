'use strict';

// Runtime.evaluate with replMode runs a console's input as the shell runs a
// line, while the program goes on: top-level await, and let, const and
// class declarations that a later input may repeat. Without replMode the
// engine's own rules stand.

const assert = require('assert');
const inspector = require('inspector');

const session = new inspector.Session();
session.connect();

function evaluate(expression, replMode = true) {
  return new Promise((resolve, reject) => {
    session.post('Runtime.evaluate', { expression, replMode, awaitPromise: true,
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
  // [input, value or the exception's class, replMode]
  ['await Promise.resolve(41 + 1)', 42],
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
  for (const [input, expected, replMode = true] of cases) {
    const { result, exceptionDetails } = await evaluate(input, replMode);
    if (typeof expected === 'string' && /Error$/.test(expected)) {
      assert(exceptionDetails, `${input}: expected ${expected}, got ${JSON.stringify(result)}`);
      assert.strictEqual(exceptionDetails.exception.className, expected, input);
    } else {
      assert.strictEqual(exceptionDetails, undefined, `${input}: ${JSON.stringify(exceptionDetails)}`);
      assert.strictEqual(result.value, expected, input);
    }
  }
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
