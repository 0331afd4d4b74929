// args: --expose-internals --no-warnings
'use strict';

// BroadcastChannel: one named group per name, every other member receives
// a message, a closed channel refuses to post, and a transfer to several
// receivers is refused before the buffer is detached.

const assert = require('assert');
const { BroadcastChannel } = require('worker_threads');

async function main() {
  assert.strictEqual(globalThis.BroadcastChannel, BroadcastChannel);
  const a = new BroadcastChannel('news');
  const b = new BroadcastChannel('news');
  const c = new BroadcastChannel('news');
  const elsewhere = new BroadcastChannel('sport');
  const nul = new BroadcastChannel('news\0tail');
  assert.strictEqual(a.name, 'news');
  assert.strictEqual(nul.name, 'news\0tail');

  elsewhere.onmessage = () => assert.fail('another name received the message');
  const received = [];
  const all = new Promise((resolve) => {
    const record = (who) => (event) => {
      received.push(`${who}:${event.data}`);
      if (received.length === 3) resolve();
    };
    b.onmessage = record('b');
    c.addEventListener('message', record('c'));
    // A name with a NUL belongs to the group of the part before it.
    nul.onmessage = record('nul');
  });
  a.onmessage = () => assert.fail('the sender received its own message');
  a.postMessage('hello');
  await all;
  assert.deepStrictEqual(received.sort(), ['b:hello', 'c:hello', 'nul:hello']);

  // The group's own ports: a transfer to several receivers is refused
  // before the buffer is handed over; with two members it goes through.
  {
    const { internalBinding } = require('internal/test/binding');
    const { broadcastChannel } = internalBinding('messaging');
    const ports = [broadcastChannel('raw'), broadcastChannel('raw'), broadcastChannel('raw')];
    const buffer = new ArrayBuffer(8);
    assert.throws(() => ports[0].postMessage(buffer, [buffer]), {
      name: 'DataCloneError',
      message: 'Transferables cannot be used with multiple destinations.',
    });
    assert.strictEqual(buffer.byteLength, 8);
    ports[2].close();
    await new Promise((resolve) => ports[2].once('close', resolve));
    const got = new Promise((resolve) => ports[1].once('message', resolve));
    ports[0].postMessage(buffer, [buffer]);
    assert.strictEqual(buffer.byteLength, 0);
    assert.strictEqual((await got).byteLength, 8);
    ports[0].close();
    ports[1].close();
  }

  for (const channel of [b, c, nul, elsewhere]) channel.close();
  a.close();
  a.close();
  assert.throws(() => a.postMessage('late'), { name: 'InvalidStateError' });
  assert.throws(() => a.postMessage(), { code: 'ERR_MISSING_ARGS' });
  assert.throws(() => new BroadcastChannel(), { code: 'ERR_MISSING_ARGS' });
}

main().then(() => console.log('ok'));
