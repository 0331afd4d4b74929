'use strict';

// postMessageToThread: messages addressed by thread id reach the
// 'threadMessage' listeners of that thread, whichever thread sends them,
// and the sender learns whether a listener took the message.

const assert = require('assert');
const { Worker, postMessageToThread, threadId } = require('worker_threads');

const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

// Forwards every thread message to its parent; on command posts to another
// thread and reports how that went; 'throw' listeners fail; 'busy' blocks
// the thread; 'off' removes the listener.
const relay = `
  const { parentPort, postMessageToThread } = require('worker_threads');
  const listener = (value, source) => {
    if (value === 'throw') throw new RangeError('listener failed');
    if (value instanceof ArrayBuffer) value = [...new Uint8Array(value)];
    parentPort.postMessage({ got: value, source });
  };
  process.on('threadMessage', listener);
  parentPort.on('message', async (command) => {
    if (command.busy) {
      // Posted before blocking, so the parent knows the thread is busy.
      parentPort.postMessage('busy');
      const end = Date.now() + command.busy;
      while (Date.now() < end);
      if (command.exit) process.exit(0);
      return parentPort.postMessage('idle');
    }
    if (command === 'off') {
      process.off('threadMessage', listener);
      return parentPort.postMessage('off');
    }
    if (command === 'close') return parentPort.close();
    try {
      await postMessageToThread(command.to, command.value);
      parentPort.postMessage({ sent: true });
    } catch (err) {
      parentPort.postMessage({ sent: false, code: err.code });
    }
  });
  parentPort.postMessage('ready');
`;

function startRelay() {
  const worker = new Worker(relay, { eval: true });
  return once(worker, 'message').then(() => worker);
}

async function rejects(promise, code) {
  await assert.rejects(promise, (err) => {
    assert.strictEqual(err.code, code, `${err.code}: ${err.message}`);
    return true;
  });
}

async function main() {
  const received = [];
  const mainListener = (value, source) => received.push({ value, source });
  process.on('threadMessage', mainListener);

  const a = await startRelay();
  const b = await startRelay();

  // Main thread to a worker: the promise settles after the listener ran.
  const got = once(a, 'message');
  await postMessageToThread(a.threadId, { n: [1n, 'x'] });
  assert.deepStrictEqual(await got, { got: { n: [1n, 'x'] }, source: threadId });

  // Worker to the main thread, and worker to worker.
  a.postMessage({ to: threadId, value: 'to main' });
  assert.deepStrictEqual(await once(a, 'message'), { sent: true });
  assert.deepStrictEqual(received, [{ value: 'to main', source: a.threadId }]);
  // Both answers may come in either order.
  const gotB = once(b, 'message');
  const sentA = once(a, 'message');
  a.postMessage({ to: b.threadId, value: 'sibling' });
  assert.deepStrictEqual(await gotB, { got: 'sibling', source: a.threadId });
  assert.deepStrictEqual(await sentA, { sent: true });

  // A transferred buffer leaves the sender and arrives whole.
  const buffer = new Uint8Array([1, 2, 3]).buffer;
  const gotBuffer = once(a, 'message');
  await postMessageToThread(a.threadId, buffer, [buffer], 1000);
  assert.strictEqual(buffer.byteLength, 0);
  assert.deepStrictEqual(await gotBuffer, { got: [1, 2, 3], source: threadId });

  // Several senders at once, transfers included: each message arrives once.
  const gotMany = new Promise((resolve) => {
    const seen = [];
    a.on('message', function collect(m) {
      seen.push(m.got);
      if (seen.length === 6) {
        a.off('message', collect);
        resolve(seen.sort());
      }
    });
  });
  const fromB = [];
  for (let i = 0; i < 3; i++) {
    b.postMessage({ to: a.threadId, value: `b${i}` });
    fromB.push(once(b, 'message'));
  }
  await Promise.all([0, 1, 2].map((i) => {
    const bytes = new Uint8Array([i]).buffer;
    return postMessageToThread(a.threadId, `m${i}`, [bytes]);
  }));
  await Promise.all(fromB);
  assert.deepStrictEqual(await gotMany, ['b0', 'b1', 'b2', 'm0', 'm1', 'm2']);

  // Failures, as a table: what was sent and the error the sender gets.
  const kept = new ArrayBuffer(4);
  const failures = [
    ['own thread', () => postMessageToThread(threadId, 1), 'ERR_THREAD_MESSAGE_SAME_THREAD'],
    ['no such thread', () => postMessageToThread(987654, 1, [kept]), 'ERR_THREAD_MESSAGE_UNDELIVERED'],
    ['listener throws', () => postMessageToThread(a.threadId, 'throw'), 'ERR_THREAD_MESSAGE_LISTENER_FAILED'],
    ['bad id', () => postMessageToThread('1', 1), 'ERR_INVALID_ARG_TYPE'],
    ['fractional id', () => postMessageToThread(1.5, 1), 'ERR_OUT_OF_RANGE'],
    ['bad transfer list', () => postMessageToThread(a.threadId, 1, 'x'), 'ERR_INVALID_ARG_TYPE'],
    ['negative timeout', () => postMessageToThread(a.threadId, 1, [], -1), 'ERR_OUT_OF_RANGE'],
    ['uncloneable value', () => postMessageToThread(a.threadId, () => {}), 'ERR_DATA_CLONE'],
  ];
  for (const [what, send, code] of failures) {
    if (code === 'ERR_DATA_CLONE') {
      await assert.rejects(send(), { name: 'DataCloneError' }, what);
      continue;
    }
    await rejects(send(), code);
  }
  // Nothing was handed over to a thread that does not exist.
  assert.strictEqual(kept.byteLength, 4);
  // What the listener threw comes along as the cause.
  await assert.rejects(postMessageToThread(a.threadId, 'throw'),
                       (err) => err.cause instanceof RangeError &&
                                err.cause.message === 'listener failed');

  // A thread without a listener does not take messages.
  a.postMessage('off');
  await once(a, 'message');
  await rejects(postMessageToThread(a.threadId, 1), 'ERR_THREAD_MESSAGE_UNDELIVERED');

  // A busy receiver makes a sender with a timeout give up; one without
  // waits until the receiver gets to it.
  b.postMessage({ busy: 300 });
  assert.strictEqual(await once(b, 'message'), 'busy');
  await rejects(postMessageToThread(b.threadId, 'late', 50), 'ERR_THREAD_MESSAGE_TIMEOUT');
  const patient = postMessageToThread(b.threadId, 'patient');
  assert.strictEqual(await once(b, 'message'), 'idle');
  await patient;

  // A receiver that ends before it gets to the message: the sender is told.
  // The id is kept: once the exit event has run, b.threadId reads -1.
  const bId = b.threadId;
  const bExited = once(b, 'exit');
  b.postMessage({ busy: 100, exit: true });
  assert.strictEqual(await once(b, 'message'), 'busy');
  await rejects(postMessageToThread(bId, 'never'), 'ERR_THREAD_MESSAGE_UNDELIVERED');
  // And a thread that has ended altogether takes nothing.
  assert.strictEqual(await bExited, 0);
  assert.strictEqual(b.threadId, -1);
  await rejects(postMessageToThread(bId, 'gone'), 'ERR_THREAD_MESSAGE_UNDELIVERED');

  // A listening thread still ends when its work is done.
  a.postMessage('close');
  process.on('threadMessage', mainListener);
  assert.strictEqual(await once(a, 'exit'), 0);
  process.off('threadMessage', mainListener);
  process.off('threadMessage', mainListener);
}

main().then(() => console.log('ok'));
