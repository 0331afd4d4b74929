'use strict';

// Emitter-style listeners on a message port (port.on('message')) get the
// data alone, with the rules of a dispatched event: registration order,
// once-listeners, listeners removed by an earlier one during the same
// message, and a throwing listener that does not stop the others.

const assert = require('assert');
const { MessageChannel } = require('worker_threads');

const tick = () => new Promise((resolve) => setImmediate(resolve));

async function main() {
  const { port1, port2 } = new MessageChannel();
  const calls = [];
  const late = (data) => calls.push(['late', data]);
  port2.on('message', (data) => {
    calls.push(['first', data]);
    if (data === 2) port2.off('message', late);
  });
  port2.once('message', (data) => calls.push(['once', data]));
  port2.on('message', late);

  port1.postMessage(1);
  port1.postMessage(2);
  port1.postMessage(3);
  while (calls.length < 5) await tick();
  await tick();
  assert.deepStrictEqual(calls, [
    ['first', 1], ['once', 1], ['late', 1], ['first', 2], ['first', 3],
  ]);

  // A listener that throws: the next one still gets the message, and the
  // error is reported as uncaught.
  const errors = [];
  process.on('uncaughtException', (err) => errors.push(err.message));
  const after = [];
  const { port1: a, port2: b } = new MessageChannel();
  b.on('message', (data) => { throw new Error(`bad ${data}`); });
  b.on('message', (data) => after.push(data));
  a.postMessage('x');
  while (after.length === 0 || errors.length === 0) await tick();
  assert.deepStrictEqual(after, ['x']);
  assert.deepStrictEqual(errors, ['bad x']);

  // Emitter-style and event-style listeners together still see an event.
  const seen = [];
  b.removeAllListeners('message');
  b.on('message', (data) => seen.push(['data', data]));
  b.addEventListener('message', (event) => seen.push(['event', event.data]));
  a.postMessage('y');
  while (seen.length < 2) await tick();
  assert.deepStrictEqual(seen, [['data', 'y'], ['event', 'y']]);

  port1.close();
  a.close();
}

main().then(() => console.log('ok'));
