'use strict';

// Both ways for workers to share a port. Round robin: the primary accepts
// and passes connections out in turn, so four connections reach two
// workers two each, and once a worker closes its server the rest go to
// the other. Shared: both workers accept on the same socket. Messages in
// the advanced mode keep their Buffers on the way.

const assert = require('assert');
const cluster = require('cluster');
const net = require('net');

if (cluster.isWorker) {
  const server = net.createServer((socket) => {
    socket.end(`${cluster.worker.id}\n`);
  });
  server.listen(0, '127.0.0.1');
  process.on('message', (message) => {
    if (message === 'close') server.close(() => process.send('closed'));
    else process.send({ echo: message, isBuffer: Buffer.isBuffer(message) });
  });
  return;
}

function ask(port) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1');
    let answer = '';
    socket.setEncoding('utf8').on('data', (d) => { answer += d; });
    socket.on('end', () => resolve(Number(answer)));
    socket.on('error', reject);
  });
}

function once(emitter, event) {
  return new Promise((resolve) => emitter.once(event, (...args) => resolve(args)));
}

async function startTwo(policy) {
  cluster.schedulingPolicy = policy;
  cluster.setupPrimary({ serialization: 'advanced' });
  const ports = new Map();
  const workers = [cluster.fork(), cluster.fork()];
  await new Promise((resolve) => {
    const onListening = (worker, address) => {
      ports.set(worker.id, address.port);
      if (ports.size === 2) {
        cluster.off('listening', onListening);
        resolve();
      }
    };
    cluster.on('listening', onListening);
  });
  const [a, b] = [...ports.values()];
  assert.strictEqual(a, b);
  return { workers, port: a };
}

async function stop() {
  await new Promise((resolve) => cluster.disconnect(resolve));
}

async function main() {
  assert.strictEqual(cluster.schedulingPolicy, cluster.SCHED_RR);

  {
    const { workers, port } = await startTwo(cluster.SCHED_RR);
    const ids = workers.map((w) => w.id);
    const answers = [];
    for (let i = 0; i < 4; i++) answers.push(await ask(port));
    assert.deepStrictEqual(answers.sort((x, y) => x - y), [ids[0], ids[0], ids[1], ids[1]]);

    // A Buffer goes to the worker and back as a Buffer.
    workers[0].send(Buffer.from('round trip'));
    const [reply] = await once(workers[0], 'message');
    assert.strictEqual(reply.isBuffer, true);
    assert.ok(Buffer.isBuffer(reply.echo));
    assert.strictEqual(reply.echo.toString(), 'round trip');

    // One worker stops listening: the other takes every connection.
    workers[0].send('close');
    await once(workers[0], 'message');
    for (let i = 0; i < 3; i++) assert.strictEqual(await ask(port), ids[1]);
    await stop();
  }

  {
    const { workers, port } = await startTwo(cluster.SCHED_NONE);
    const ids = new Set(workers.map((w) => w.id));
    for (let i = 0; i < 4; i++) assert.ok(ids.has(await ask(port)));
    await stop();
  }
}

let finished = false;
main().then(() => { finished = true; });
process.on('exit', () => {
  assert.ok(finished);
  assert.deepStrictEqual(Object.keys(cluster.workers), []);
});
