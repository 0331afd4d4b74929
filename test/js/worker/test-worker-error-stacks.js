'use strict';

// Errors made in a worker reach this thread with the stack of the place
// they were made, whether their stack was read there or not: posted as
// messages (plain, built-in subclasses, a class of the script's own, an
// error of the runtime) and thrown uncaught.

const assert = require('assert');
const { Worker } = require('worker_threads');

const worker = new Worker(`
  const { parentPort } = require('worker_threads');
  class OwnError extends Error {}
  function makePlain() { return new Error('plain'); }
  function makeType() { return new TypeError('typed'); }
  function makeOwn() { return new OwnError('own'); }
  function makeCoded() { try { require('fs').readFileSync('/nonexistent/x'); } catch (e) { return e; } }
  const read = makePlain();
  void read.stack;
  parentPort.postMessage([makePlain(), makeType(), makeOwn(), makeCoded(), read]);
  setTimeout(function throwLater() { throw new RangeError('uncaught'); }, 1);
`, { eval: true });

const frames = (error) => error.stack.split('\n').filter((line) => line.startsWith('    at '));

worker.once('message', (errors) => {
  const expected = ['makePlain', 'makeType', 'OwnError', 'readFileSync', 'makePlain'];
  errors.forEach((error, i) => {
    const stack = frames(error);
    assert.ok(stack.some((line) => line.includes(expected[i])), error.stack);
    // Nothing of this thread's message delivery.
    assert.ok(!error.stack.includes('test-worker-error-stacks'), error.stack);
  });
});
worker.once('error', (error) => {
  assert.strictEqual(error.message, 'uncaught');
  assert.match(frames(error)[0], /throwLater \(\[worker eval\]:\d+:\d+\)$/);
  console.log('ok');
});
