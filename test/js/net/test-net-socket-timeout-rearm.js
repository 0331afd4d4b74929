'use strict';

// A socket's idle timer stopped with setTimeout(0) and started again
// (a keep-alive server does this per request): a stopped timer never fires,
// a restarted one fires once with its new duration, a destroyed socket's
// timer is gone, and with async hooks watching each use is a timer of its
// own. Each check races the socket's timer against a longer plain timer,
// which the event loop always runs later.
const assert = require('assert');
const asyncHooks = require('async_hooks');
const net = require('net');

function pair() {
  return new Promise((resolve) => {
    const server = net.createServer((socket) => resolve({ server, socket, client }));
    let client;
    server.listen(0, '127.0.0.1', () => {
      client = net.connect(server.address().port, '127.0.0.1');
      client.on('error', () => {});
    });
  });
}

function after(ms) {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

async function check(name, arm, { fires, guard }) {
  const { server, socket, client } = await pair();
  let count = 0;
  socket.on('timeout', () => count++);
  socket.on('error', () => {});
  arm(socket);
  await after(guard);
  assert.strictEqual(count, fires, name);
  socket.destroy();
  client.destroy();
  server.close();
}

(async () => {
  await check('stopped', (s) => { s.setTimeout(20); s.setTimeout(0); }, { fires: 0, guard: 150 });
  await check('stopped twice', (s) => {
    s.setTimeout(20); s.setTimeout(0); s.setTimeout(20); s.setTimeout(0);
  }, { fires: 0, guard: 150 });
  await check('restarted', (s) => {
    s.setTimeout(20); s.setTimeout(0); s.setTimeout(20);
  }, { fires: 1, guard: 150 });
  await check('restarted shorter', (s) => {
    s.setTimeout(5000); s.setTimeout(0); s.setTimeout(20);
  }, { fires: 1, guard: 150 });
  await check('restarted longer', (s) => {
    s.setTimeout(20); s.setTimeout(0); s.setTimeout(5000);
  }, { fires: 0, guard: 150 });
  await check('set again while running', (s) => {
    s.setTimeout(20); s.setTimeout(20);
  }, { fires: 1, guard: 150 });
  await check('destroyed while stopped', (s) => {
    s.setTimeout(20); s.setTimeout(0); s.destroy(); s.setTimeout(20);
  }, { fires: 0, guard: 150 });

  // With a hook watching, every start is a new Timeout resource, and each
  // stop reports the old one destroyed.
  const inits = [];
  const destroyed = [];
  const hook = asyncHooks.createHook({
    init(id, type) { if (type === 'Timeout') inits.push(id); },
    destroy(id) { destroyed.push(id); },
  }).enable();
  const { server, socket, client } = await pair();
  const before = inits.length;
  socket.setTimeout(5000);
  socket.setTimeout(0);
  socket.setTimeout(5000);
  socket.setTimeout(0);
  assert.strictEqual(inits.length - before, 2);
  const mine = inits.slice(before);
  assert.notStrictEqual(mine[0], mine[1]);
  // Destroys are reported in a batch later on; wait for both.
  while (!mine.every((id) => destroyed.includes(id))) {
    await new Promise((resolve) => setImmediate(resolve));
  }
  hook.disable();
  socket.destroy();
  client.destroy();
  server.close();
  console.log('ok');
})();
