'use strict';

// Ports across threads: a port handed to a worker in the transfer list,
// two workers talking directly over a channel made here, a transferred
// buffer detached on the sending side, and a broadcast channel reaching
// every thread. A worker's 'exit' may come before messages it sent on
// other ports are read, so each test listens for it from the start.

const assert = require('assert');
const { Worker, MessageChannel, BroadcastChannel } = require('worker_threads');

const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

async function main() {
  // A port in workerData: the worker answers through it.
  {
    const { port1, port2 } = new MessageChannel();
    const worker = new Worker(`
      const { workerData: { port } } = require('worker_threads');
      port.on('message', (m) => { port.postMessage(m * 2); port.close(); });`,
    { eval: true, workerData: { port: port2 }, transferList: [port2] });
    const exited = once(worker, 'exit');
    port1.postMessage(21);
    assert.strictEqual(await once(port1, 'message'), 42);
    await exited;
    port1.close();
  }

  // Two workers, one channel between them: a ping-pong of 100 rounds that
  // never passes through this thread.
  {
    const { port1, port2 } = new MessageChannel();
    const pinger = new Worker(`
      const { workerData: { port }, parentPort } = require('worker_threads');
      let rounds = 0;
      port.on('message', (n) => {
        if (++rounds === 100) { parentPort.postMessage(n); port.close(); return; }
        port.postMessage(n + 1);
      });
      port.postMessage(0);`,
    { eval: true, workerData: { port: port1 }, transferList: [port1] });
    const ponger = new Worker(`
      const { workerData: { port } } = require('worker_threads');
      port.on('message', (n) => port.postMessage(n + 1));
      port.on('close', () => port.close());`,
    { eval: true, workerData: { port: port2 }, transferList: [port2] });
    const exited = Promise.all([once(pinger, 'exit'), once(ponger, 'exit')]);
    assert.strictEqual(await once(pinger, 'message'), 199);
    await exited;
  }

  // A transferred buffer moves: empty here, whole in the worker.
  {
    const worker = new Worker(`
      const { parentPort } = require('worker_threads');
      parentPort.once('message', (buf) => parentPort.postMessage(new Uint8Array(buf).reduce((a, b) => a + b)));`,
    { eval: true });
    const exited = once(worker, 'exit');
    const buffer = new Uint8Array([1, 2, 3, 4]).buffer;
    worker.postMessage(buffer, [buffer]);
    assert.strictEqual(buffer.byteLength, 0);
    assert.strictEqual(await once(worker, 'message'), 10);
    await exited;
  }

  // A broadcast channel spans threads.
  {
    const channel = new BroadcastChannel('vorn-test-worker-ports');
    const worker = new Worker(`
      const c = new BroadcastChannel('vorn-test-worker-ports');
      c.onmessage = (e) => { c.postMessage('echo:' + e.data); c.close(); };
      require('worker_threads').parentPort.postMessage('ready');`,
    { eval: true });
    const exited = once(worker, 'exit');
    await once(worker, 'message');
    const reply = new Promise((resolve) => { channel.onmessage = (e) => resolve(e.data); });
    channel.postMessage('x');
    assert.strictEqual(await reply, 'echo:x');
    channel.close();
    await exited;
  }
}

main().then(() => console.log('ok'));
