'use strict';

// Message ports wake their thread through a descriptor of their own while
// descriptors last. With none left they still work: a process whose
// descriptor limit is tiny makes many channels and every message arrives.

const assert = require('assert');
const { spawnSync } = require('child_process');

const script = `
  const { MessageChannel, Worker } = require('worker_threads');
  const channels = [];
  for (let i = 0; i < 300; i++) channels.push(new MessageChannel());
  let received = 0;
  for (const { port1, port2 } of channels) {
    port2.on('message', () => {
      if (++received === channels.length) {
        for (const c of channels) c.port1.close();
        // The descriptors come back once the ports are closed.
        setTimeout(() => {
          const w = new Worker('require("worker_threads").parentPort.postMessage(7)', { eval: true });
          w.on('message', (n) => console.log('received', received, n));
        }, 100);
      }
    });
    port1.postMessage(1);
  }
`;

const { status, stdout, stderr } = spawnSync('/bin/sh', [
  '-c', 'ulimit -n 128 && exec "$0" -e "$1"', process.execPath, script,
], { encoding: 'utf8' });
assert.strictEqual(stderr, '');
assert.strictEqual(status, 0);
assert.strictEqual(stdout, 'received 300 7\n');
console.log('ok');
