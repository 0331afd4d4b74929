'use strict';

// Two workers answer on one port: the primary hands both the same
// listening socket. Each worker serves one connection, then stops
// accepting, so the second connection must reach the other worker.

const assert = require('assert');
const cluster = require('cluster');
const net = require('net');

if (cluster.isWorker) {
  const server = net.createServer((socket) => {
    server.close();
    socket.end(`worker ${cluster.worker.id}\n`);
  });
  server.listen(0, '127.0.0.1');
  return;
}

assert.strictEqual(cluster.isPrimary, true);
const listening = new Map();
const events = [];
cluster.on('fork', (worker) => events.push(`fork ${worker.id}`));
cluster.on('online', (worker) => events.push(`online ${worker.id}`));
cluster.on('listening', (worker, address) => {
  listening.set(worker.id, address.port);
  if (listening.size === 2) connectTwice();
});

const workers = [cluster.fork(), cluster.fork()];
assert.deepStrictEqual(Object.keys(cluster.workers), ['1', '2']);

function ask(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.setEncoding('utf8').on('data', (d) => { answer += d; });
    socket.on('end', () => resolve(answer));
    socket.on('error', reject);
  });
}

async function connectTwice() {
  const [a, b] = [...listening.values()];
  assert.strictEqual(a, b);
  assert.ok(a > 0);
  const answers = [await ask(a), await ask(a)];
  assert.deepStrictEqual(answers.sort(), ['worker 1\n', 'worker 2\n']);
  cluster.disconnect(() => {
    for (const id of [1, 2]) {
      assert.ok(events.includes(`fork ${id}`));
      assert.ok(events.includes(`online ${id}`));
    }
  });
}

let exits = 0;
cluster.on('exit', (worker, code, signal) => {
  assert.strictEqual(code, 0);
  assert.strictEqual(signal, null);
  assert.strictEqual(worker.exitedAfterDisconnect, true);
  exits++;
});
process.on('exit', () => {
  assert.strictEqual(exits, 2);
  assert.strictEqual(workers.every((w) => w.isDead()), true);
});
