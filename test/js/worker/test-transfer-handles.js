'use strict';

// File handles and TCP handles move to workers through transfer lists: the
// receiver reads, writes and accepts, the sender's object is closed, and a
// closed, closing or busy handle (or one left out of the transfer list) is
// a DataCloneError that hands nothing over.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const net = require('net');
const os = require('os');
const path = require('path');
const { Worker } = require('worker_threads');

function assertCloneError(fn, pattern) {
  assert.throws(fn, (err) => {
    assert.strictEqual(err.name, 'DataCloneError', String(err));
    assert.match(err.message, pattern);
    return true;
  });
}

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-transfer-'));
const file = path.join(dir, 'data.txt');
fs.writeFileSync(file, 'hello from the file');

// One worker serves every case: it runs the named action on what it gets.
const worker = new Worker(`
  const net = require('net');
  const { parentPort } = require('worker_threads');
  const actions = {
    async readFile({ handle }) {
      const text = await handle.readFile('utf8');
      await handle.close();
      return text;
    },
    async append({ handle }) {
      await handle.write('+worker');
      await handle.close();
      return 'written';
    },
    echo({ handle }) {
      const socket = new net.Socket({ handle, readable: true, writable: true });
      socket.on('data', (data) => socket.end('echo:' + data));
      return 'echoing';
    },
    serve({ handle }) {
      const server = net.createServer((c) => c.end('served by worker'));
      return new Promise((resolve) => server.listen(handle, () => resolve('listening')));
    },
  };
  parentPort.on('message', async (message) => {
    parentPort.postMessage(await actions[message.action](message));
  });`, { eval: true });

function ask(message, transfer) {
  const reply = new Promise((resolve) => worker.once('message', resolve));
  worker.postMessage(message, transfer);
  return reply;
}

async function fileHandles() {
  // Read in the worker; the sender's handle is closed and refuses work.
  const reading = await fsp.open(file, 'r');
  assert.strictEqual(await ask({ action: 'readFile', handle: reading }, [reading]),
                     'hello from the file');
  assert.strictEqual(reading.fd, -1);
  await assert.rejects(reading.stat(), { code: 'EBADF' });
  await reading.close();

  // Write in the worker.
  const writing = await fsp.open(file, 'a');
  assert.strictEqual(await ask({ action: 'append', handle: writing }, [writing]), 'written');
  assert.strictEqual(fs.readFileSync(file, 'utf8'), 'hello from the file+worker');

  // Through structuredClone the same thread gets a working handle.
  const original = await fsp.open(file, 'r');
  const moved = structuredClone(original, { transfer: [original] });
  assert.strictEqual(original.fd, -1);
  const { bytesRead, buffer } = await moved.read(Buffer.alloc(5), 0, 5, 0);
  assert.strictEqual(buffer.toString('utf8', 0, bytesRead), 'hello');
  await moved.close();

  // Refusals: closed, closing, busy, locked by a web stream, not listed.
  const closed = await fsp.open(file, 'r');
  await closed.close();
  const closing = await fsp.open(file, 'r');
  const busy = await fsp.open(file, 'r');
  const locked = await fsp.open(file, 'r');
  const unlisted = await fsp.open(file, 'r');
  const closingDone = closing.close();
  const busyRead = busy.read(Buffer.alloc(4), 0, 4, 0);
  locked.readableWebStream();
  const cases = [
    [closed, true, /closed/],
    [closing, true, /closed|closing/],
    [busy, true, /in use/],
    [locked, true, /in use/],
    [unlisted, false, /not listed in transferList/],
  ];
  for (const [handle, listed, pattern] of cases) {
    assertCloneError(() => structuredClone({ handle }, { transfer: listed ? [handle] : [] }),
                     pattern);
  }
  await closingDone;
  await busyRead;
  // Once idle again, the busy handle moves.
  const later = structuredClone(busy, { transfer: [busy] });
  await later.close();
  await locked.close();
  // Left out of the list, the handle was not touched.
  assert.strictEqual((await unlisted.stat()).size > 0, true);
  await unlisted.close();
}

async function tcpHandles() {
  // An accepted connection served by the worker.
  const server = net.createServer((socket) => {
    socket.pause();
    const handle = socket._handle;
    ask({ action: 'echo', handle }, [handle]).then((state) => assert.strictEqual(state, 'echoing'));
    assertCloneError(() => structuredClone(handle, { transfer: [handle] }), /invalid value/);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const client = net.connect(server.address().port, '127.0.0.1');
  client.write('ping');
  let reply = '';
  client.on('data', (data) => { reply += data; });
  await new Promise((resolve) => client.on('end', resolve));
  assert.strictEqual(reply, 'echo:ping');
  server.close();

  // A listening server moved to the worker accepts there.
  const moving = net.createServer();
  await new Promise((resolve) => moving.listen(0, '127.0.0.1', resolve));
  const { port } = moving.address();
  const handle = moving._handle;
  assertCloneError(() => structuredClone(handle), /not listed in transferList/);
  assert.strictEqual(await ask({ action: 'serve', handle }, [handle]), 'listening');
  const second = net.connect(port, '127.0.0.1');
  let served = '';
  second.on('data', (data) => { served += data; });
  await new Promise((resolve) => second.on('end', resolve));
  assert.strictEqual(served, 'served by worker');
}

// Objects whose state cannot travel are refused, never sent empty.
function uncloneable() {
  const net = require('net');
  const cases = {
    'net.Socket': new net.Socket(),
    'net.Server': net.createServer(),
    'Worker': worker,
    'TextEncoderStream': new TextEncoderStream(),
    'TextDecoderStream': new TextDecoderStream(),
    'Headers': new Headers({ a: '1' }),
    'FormData': new FormData(),
    'Request': new Request('http://127.0.0.1/'),
    'Response': new Response('body'),
  };
  for (const [name, value] of Object.entries(cases)) {
    assert.throws(() => structuredClone(value), { name: 'DataCloneError' }, name);
    assert.throws(() => structuredClone({ inner: [value] }), { name: 'DataCloneError' }, name);
  }
}

(async () => {
  await fileHandles();
  await tcpHandles();
  uncloneable();
  await worker.terminate();
  fs.rmSync(dir, { recursive: true, force: true });
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
