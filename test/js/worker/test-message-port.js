'use strict';

// Message channels and ports within one thread: delivery order, start and
// stop, close reaching the peer, transfers of buffers and ports, the
// errors of postMessage, and messages refused before anything is lost.

const assert = require('assert');
const vm = require('vm');
const {
  MessageChannel, MessagePort, receiveMessageOnPort, moveMessagePortToContext,
  markAsUntransferable, isMarkedAsUntransferable,
} = require('worker_threads');

const nextMessage = (port) => new Promise((resolve) => port.once('message', resolve));

function assertCloneError(fn, message) {
  assert.throws(fn, (err) => err.name === 'DataCloneError' && err.message === message &&
    err instanceof DOMException);
}

async function main() {
  assert.strictEqual(globalThis.MessageChannel, MessageChannel);
  assert.strictEqual(globalThis.MessagePort, MessagePort);

  // Order, and both listener styles: values for on(), events for onmessage.
  {
    const { port1, port2 } = new MessageChannel();
    const seen = [];
    const done = new Promise((resolve) => {
      port2.on('message', (value) => { seen.push(value); if (value === 3) resolve(); });
    });
    for (let i = 1; i <= 3; i++) port1.postMessage(i);
    await done;
    assert.deepStrictEqual(seen, [1, 2, 3]);
    const event = await new Promise((resolve) => {
      port1.onmessage = resolve;
      port2.postMessage({ a: [1n] });
    });
    assert.deepStrictEqual(event.data, { a: [1n] });
    assert.strictEqual(event.type, 'message');
    assert.deepStrictEqual(event.ports, []);
    // Closing one end closes the other once it has read what was queued.
    const closed = new Promise((resolve) => port2.on('close', resolve));
    port1.postMessage('last');
    port1.close();
    assert.strictEqual(await nextMessage(port2), 'last');
    await closed;
    // A closed port still reports what cannot be cloned, and returns nothing.
    assertCloneError(() => port1.postMessage(() => {}), '() => {} could not be cloned.');
    assert.strictEqual(port1.postMessage('x'), undefined);
  }

  // Nothing is delivered before start() or a listener; receiveMessageOnPort
  // takes messages in order from a port that is not started.
  {
    const { port1, port2 } = new MessageChannel();
    port1.postMessage('a');
    port1.postMessage({ b: 2 });
    assert.deepStrictEqual(receiveMessageOnPort(port2), { message: 'a' });
    assert.deepStrictEqual(receiveMessageOnPort(port2), { message: { b: 2 } });
    assert.strictEqual(receiveMessageOnPort(port2), undefined);
    port1.postMessage('c');
    assert.strictEqual(await nextMessage(port2), 'c');
    port1.close();
    assert.throws(() => receiveMessageOnPort({}), { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // Transfers: the buffer is detached here and whole there; a transferred
  // port keeps its channel and arrives in `ports` as well.
  {
    const { port1, port2 } = new MessageChannel();
    const inner = new MessageChannel();
    const buffer = new Uint8Array([1, 2, 3]).buffer;
    port1.postMessage({ buffer, port: inner.port1 }, [buffer, inner.port1]);
    assert.strictEqual(buffer.byteLength, 0);
    const event = await new Promise((resolve) => { port2.onmessage = resolve; });
    assert.deepStrictEqual([...new Uint8Array(event.data.buffer)], [1, 2, 3]);
    assert.strictEqual(event.ports.length, 1);
    assert.strictEqual(event.ports[0], event.data.port);
    assert.ok(event.data.port instanceof MessagePort);
    event.data.port.postMessage('through the moved port');
    assert.strictEqual(await nextMessage(inner.port2), 'through the moved port');
    // The given-away port object is closed and holds nothing any more.
    assert.strictEqual(receiveMessageOnPort(inner.port1), undefined);
    for (const p of [port1, inner.port2, event.data.port]) p.close();
  }

  // postMessage errors, each thrown before anything is handed over.
  {
    const { port1, port2 } = new MessageChannel();
    const other = new MessageChannel();
    const buffer = new ArrayBuffer(4);
    const cases = [
      [() => port1.postMessage(), { code: 'ERR_MISSING_ARGS' }],
      [() => port1.postMessage(1, 5), { code: 'ERR_INVALID_ARG_TYPE' }],
      [() => port1.postMessage(1, { transfer: 5 }), { code: 'ERR_INVALID_ARG_TYPE' }],
      [() => port1.postMessage(1, [port1]), 'Transfer list contains source port'],
      [() => port1.postMessage(1, [buffer, buffer]), 'Transfer list contains duplicate ArrayBuffer'],
      [() => port1.postMessage(1, [other.port1, other.port1]),
       'Transfer list contains duplicate MessagePort'],
      [() => port1.postMessage(other.port1), 'Object that needs transfer was found in message but ' +
        'not listed in transferList'],
      [() => port1.postMessage(1, [{}]), 'Found invalid value in transferList.'],
      [() => port1.postMessage([buffer, Symbol('s')], [buffer]), 'Symbol(s) could not be cloned.'],
    ];
    for (const [fn, expected] of cases) {
      if (typeof expected === 'string') assertCloneError(fn, expected);
      else assert.throws(fn, expected);
    }
    assert.strictEqual(buffer.byteLength, 4);
    assert.strictEqual(receiveMessageOnPort(port2), undefined);
    other.port2.close();
    await new Promise((resolve) => other.port1.on('close', resolve));
    assertCloneError(() => port1.postMessage(1, [other.port1]),
                     'MessagePort in transfer list is already detached');

    const marked = new ArrayBuffer(2);
    markAsUntransferable(marked);
    assert.ok(isMarkedAsUntransferable(marked));
    assertCloneError(() => port1.postMessage(marked, [marked]),
                     'Cannot transfer object of unsupported type.');
    assert.strictEqual(marked.byteLength, 2);

    assert.throws(() => new MessagePort(), { code: 'ERR_CONSTRUCT_CALL_INVALID' });
    assert.throws(() => MessageChannel(), { code: 'ERR_CONSTRUCT_CALL_REQUIRED' });
    port1.close();
  }

  // The peer's close reaches a port that only listens for 'close' while
  // something keeps it referenced; afterwards it posts nowhere.
  {
    const { port1, port2 } = new MessageChannel();
    port1.ref();
    const closed = new Promise((resolve) => port1.once('close', resolve));
    port2.close();
    await closed;
    assert.strictEqual(port1.postMessage('nobody'), undefined);
  }

  // Posting one end through the other loses the channel, with a warning.
  {
    const { port1, port2 } = new MessageChannel();
    const warned = new Promise((resolve) => process.once('warning', resolve));
    assert.strictEqual(port1.postMessage('self', [port2]), true);
    assert.strictEqual((await warned).message,
                       'The target port was posted to itself, and the communication channel was lost');
    await new Promise((resolve) => port1.once('close', resolve));
  }

  // A port moved into a vm context delivers there through onmessage.
  {
    const { port1, port2 } = new MessageChannel();
    const context = vm.createContext({});
    const moved = moveMessagePortToContext(port2, context);
    assert.strictEqual(receiveMessageOnPort(port2), undefined);
    const got = new Promise((resolve) => {
      moved.onmessage = (event) => { resolve(event.data); };
    });
    moved.start();
    port1.postMessage({ to: 'context' });
    assert.deepStrictEqual({ ...await got }, { to: 'context' });
    assert.throws(() => moveMessagePortToContext(port1, {}), { code: 'ERR_INVALID_ARG_TYPE' });
    moved.close();
    port1.close();
  }
}

main().then(() => console.log('ok'));
