'use strict';
// args: --expose-internals --no-warnings

// Script objects that take part in messaging: DOMExceptions keep their
// class, name, message, code and stack; a cloneable script object comes
// back as a new object of its class; a movable one travels only through
// the transfer list, with the objects it names, and the refusals of the
// transfer list are DataCloneErrors that hand nothing over.

const assert = require('assert');
const { MessageChannel, markAsUncloneable, receiveMessageOnPort } = require('worker_threads');
const { CloneableValue, MovableValue } = require('internal/test/transfer');

function assertCloneError(fn, message) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof DOMException, String(err));
    assert.strictEqual(err.name, 'DataCloneError');
    assert.strictEqual(err.message, message);
    return true;
  });
}

// DOMExceptions, alone and inside other values.
{
  const cases = [
    [new DOMException('gone', 'AbortError'), 20],
    [new DOMException('no clone', 'DataCloneError'), 25],
    [new DOMException('own name', 'MadeUpError'), 0],
    [new DOMException(), 0],
  ];
  for (const [original, code] of cases) {
    const copy = structuredClone(original);
    assert.notStrictEqual(copy, original);
    assert.ok(copy instanceof DOMException);
    assert.ok(copy instanceof Error);
    assert.strictEqual(copy.name, original.name);
    assert.strictEqual(copy.message, original.message);
    assert.strictEqual(copy.code, code);
    assert.strictEqual(copy.stack, original.stack);
    assert.strictEqual(Object.prototype.toString.call(copy), '[object DOMException]');
  }
  const error = new DOMException('inner', 'NotFoundError');
  const copy = structuredClone({ list: [error, error] });
  assert.strictEqual(copy.list[0], copy.list[1]);
  assert.strictEqual(copy.list[0].code, 8);

  const quota = new QuotaExceededError('full', { quota: 10, requested: 12 });
  const quotaCopy = structuredClone(quota);
  assert.ok(quotaCopy instanceof QuotaExceededError);
  assert.strictEqual(quotaCopy.name, 'QuotaExceededError');
  assert.strictEqual(quotaCopy.message, 'full');
  assert.strictEqual(quotaCopy.quota, 10);
  assert.strictEqual(quotaCopy.requested, 12);
  assert.strictEqual(quotaCopy.stack, quota.stack);
}

// A cloneable script object: a new object of its class with a deep copy
// of its data; the original is untouched; identity inside the value kept.
{
  const data = { n: 1, list: [1n, 'two'] };
  const original = new CloneableValue(data);
  const copy = structuredClone({ a: original, b: original });
  assert.ok(copy.a instanceof CloneableValue);
  assert.strictEqual(copy.a, copy.b);
  assert.notStrictEqual(copy.a, original);
  assert.deepStrictEqual(copy.a.value, data);
  assert.notStrictEqual(copy.a.value, data);
  assert.strictEqual(original.value, data);
  // Listing a cloneable object is refused: only transferables go there.
  assertCloneError(() => structuredClone(original, { transfer: [original] }),
                   'Found invalid value in transferList.');
}

// A movable script object: only through the transfer list; the original
// gives its state up, the copy gets it.
{
  const original = new MovableValue({ k: 'v' });
  assertCloneError(() => structuredClone(original),
                   'Object that needs transfer was found in message but not listed in transferList');
  assert.deepStrictEqual(original.value, { k: 'v' });
  assertCloneError(() => structuredClone(original, { transfer: [original, original] }),
                   'Transfer list contains duplicate MovableValue');
  const copy = structuredClone([original], { transfer: [original] });
  assert.ok(copy[0] instanceof MovableValue);
  assert.deepStrictEqual(copy[0].value, { k: 'v' });
  assert.strictEqual(original.value, undefined);
}

// Nested transferables travel with the object that names them: a port
// inside a moved object still reaches its peer.
{
  const { port1, port2 } = new MessageChannel();
  const original = new MovableValue('carrier', [port2]);
  const copy = structuredClone(original, { transfer: [original] });
  const port = copy.nested[0];
  assert.notStrictEqual(port, port2);
  port1.postMessage('through');
  assert.deepStrictEqual(receiveMessageOnPort(port), { message: 'through' });
  port.close();
  port1.close();
}

// Refusals, each before anything is handed over.
{
  const { port1, port2 } = new MessageChannel();
  const buffer = new ArrayBuffer(8);
  const both = new MovableValue(1);
  require('internal/worker/js_transferable').markTransferMode(both, true, true);
  const nestsListed = new MovableValue(2, [port2]);
  const throwing = new MovableValue(3);
  throwing[require('internal/worker/js_transferable').kTransfer] = () => {
    throw new RangeError('no move');
  };
  const uncloneable = {};
  markAsUncloneable(uncloneable);
  const refusals = [
    [() => structuredClone(both, { transfer: [buffer, both] }),
     'Found invalid value in transferList.'],
    [() => structuredClone(nestsListed, { transfer: [buffer, nestsListed, port2] }),
     'The transfer list is invalid.'],
    [() => structuredClone({ uncloneable }, { transfer: [buffer] }),
     'Cannot clone object of unsupported type.'],
  ];
  for (const [fn, message] of refusals) assertCloneError(fn, message);
  // A transfer method's own exception reaches the caller unchanged.
  assert.throws(() => structuredClone(throwing, { transfer: [buffer, throwing] }),
                { name: 'RangeError', message: 'no move' });
  assert.strictEqual(buffer.byteLength, 8);
  // The port named by the refused object was not handed over.
  port1.postMessage('still here');
  assert.deepStrictEqual(receiveMessageOnPort(port2), { message: 'still here' });
  port1.close();
}

// Through a port: the receiving side revives the objects the same way.
{
  const { port1, port2 } = new MessageChannel();
  const movable = new MovableValue([1, 2]);
  port1.postMessage({ e: new DOMException('x', 'SyntaxError'), c: new CloneableValue('c'), movable },
                    [movable]);
  const { message } = receiveMessageOnPort(port2);
  assert.strictEqual(message.e.code, 12);
  assert.strictEqual(message.c.value, 'c');
  assert.deepStrictEqual(message.movable.value, [1, 2]);
  port1.close();
}

// Across threads: the worker revives them with its own classes and sends
// back what it received and an exception of its own.
{
  const { Worker } = require('worker_threads');
  const worker = new Worker(`
    const { parentPort } = require('worker_threads');
    parentPort.once('message', (received) => {
      parentPort.postMessage({
        received,
        classes: [received.error.constructor === DOMException,
                  received.quota instanceof QuotaExceededError,
                  received.cloneable.constructor.name],
        own: new DOMException('from the worker', 'TimeoutError'),
      });
    });`, { eval: true });
  const error = new DOMException('to the worker', 'InvalidStateError');
  const quota = new QuotaExceededError('q', { quota: 1, requested: 2 });
  worker.postMessage({ error, quota, cloneable: new CloneableValue(['deep']) });
  worker.once('message', (reply) => {
    assert.deepStrictEqual(reply.classes, [true, true, 'CloneableValue']);
    const back = reply.received;
    assert.ok(back.error instanceof DOMException);
    assert.strictEqual(back.error.name, 'InvalidStateError');
    assert.strictEqual(back.error.message, 'to the worker');
    assert.strictEqual(back.error.code, 11);
    assert.strictEqual(back.error.stack, error.stack);
    assert.strictEqual(back.quota.requested, 2);
    assert.deepStrictEqual(back.cloneable.value, ['deep']);
    assert.ok(reply.own instanceof DOMException);
    assert.strictEqual(reply.own.code, 23);
    assert.match(reply.own.stack, /from the worker/);
    worker.terminate();
  });
}
