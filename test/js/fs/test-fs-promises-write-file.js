// args: --expose-gc
'use strict';

// fs.promises.writeFile and FileHandle.writeFile write a view with one
// background request that writes it in pieces. What they write (buffers,
// empty ones, strings in each encoding, views over part of a buffer), where
// a handle writes (from its position), their errors (at once and after some
// pieces), writes into a FIFO read by another process (whose writes may be
// short), the abort signal (before the write and while a piece waits), and
// a buffer taken away while its write is under way.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const os = require('os');
const path = require('path');
const { spawn, execFileSync } = require('child_process');
const { getEventListeners } = require('events');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-promises-write-file-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'out');

function pattern(size, seed) {
  const bytes = Buffer.allocUnsafe(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

const writers = {
  'promises.writeFile': (data, options) => fsp.writeFile(file, data, options),
  'FileHandle.writeFile': async (data, options) => {
    const handle = await fsp.open(file, 'w');
    try {
      await handle.writeFile(data, options);
    } finally {
      await handle.close();
    }
  },
};

async function contents() {
  const big = pattern((3 << 20) + 5, 1);
  const text = 'héllo wörld € 😀 '.repeat(200000);
  const cases = [
    ['empty Buffer', Buffer.alloc(0)],
    ['empty string', ''],
    ['small Buffer', Buffer.from('abc')],
    ['Buffer of several pieces', big],
    ['view inside a larger buffer', new Uint8Array(big.buffer, big.byteOffset + 7, 1 << 20)],
    ['DataView', new DataView(big.buffer, big.byteOffset + 3, (1 << 20) + 1)],
    ['Float64Array', new Float64Array(pattern(8 * 70000, 2).buffer)],
    ['large string', text],
    ...['utf8', 'latin1', 'ascii', 'utf16le', 'ucs2'].map((encoding) =>
      [`string, ${encoding}`, 'Ünïcødé ÿ € text', { encoding }]),
    ['string, hex', 'deadbeef00ff', { encoding: 'hex' }],
    ['string, base64', '3q2+7wD/', { encoding: 'base64' }],
    ['string, base64url', '3q2-7wD_', { encoding: 'base64url' }],
    ['string, options as encoding', 'ÿþ', 'latin1'],
  ];
  for (const [label, data, options] of cases) {
    const encoding = typeof options === 'string' ? options : options?.encoding;
    const expected = typeof data === 'string' ? Buffer.from(data, encoding ?? 'utf8') :
      Buffer.from(data.buffer, data.byteOffset, data.byteLength);
    const before = Buffer.from(expected);
    for (const [name, write] of Object.entries(writers)) {
      fs.writeFileSync(file, 'previous contents');
      await write(data, options);
      assert.ok(fs.readFileSync(file).equals(expected), `${label}, ${name}`);
      assert.ok(expected.equals(before), `${label}, ${name}: the data is unchanged`);
    }
  }

  // A handle writes from where it stands; appendFile adds to the end.
  fs.writeFileSync(file, '');
  const handle = await fsp.open(file, 'r+');
  await handle.write('head:');
  await handle.writeFile(big);
  await handle.writeFile('tail');
  await handle.close();
  assert.ok(fs.readFileSync(file).equals(Buffer.concat([Buffer.from('head:'), big,
                                                         Buffer.from('tail')])));
  await fsp.appendFile(file, big);
  assert.strictEqual(fs.statSync(file).size, 5 + 2 * big.length + 4);
}

async function errors() {
  const big = pattern(2 << 20, 3);
  // /dev/full refuses every write with ENOSPC, for a view read in place
  // and for one that is copied.
  for (const data of [big, Buffer.from('x'), 'text']) {
    await assert.rejects(fsp.writeFile('/dev/full', data), { code: 'ENOSPC', syscall: 'write' });
    const full = await fsp.open('/dev/full', 'w');
    await assert.rejects(full.writeFile(data), { code: 'ENOSPC', syscall: 'write' });
    await full.close();
  }
  // A descriptor open only for reading.
  fs.writeFileSync(file, 'kept');
  const reader = await fsp.open(file, 'r');
  await assert.rejects(reader.writeFile(big), { code: 'EBADF', syscall: 'write' });
  await reader.close();
  assert.strictEqual(fs.readFileSync(file, 'utf8'), 'kept');
  await assert.rejects(fsp.writeFile(dir, big), { code: 'EISDIR' });
}

// A FIFO read by `command` (a shell line given the FIFO as $1); resolves
// with what it printed and how it ended once the write has settled.
function fifoReader(command) {
  const fifo = path.join(dir, `fifo-${Math.random().toString(36).slice(2)}`);
  execFileSync('mkfifo', [fifo]);
  const child = spawn('sh', ['-c', command, 'sh', fifo], { stdio: ['ignore', 'pipe', 'inherit'] });
  const chunks = [];
  child.stdout.on('data', (chunk) => chunks.push(chunk));
  const ended = new Promise((resolve) => child.on('close', (code) => {
    fs.rmSync(fifo);
    resolve({ code, output: Buffer.concat(chunks) });
  }));
  return { fifo, ended };
}

async function fifos() {
  const big = pattern((5 << 20) + 3, 4);
  // Signals during the write may cut a pipe write short; the rest follows.
  process.on('SIGWINCH', () => {});
  for (const [name, write] of [
    ['promises.writeFile', (fifo) => fsp.writeFile(fifo, big)],
    ['FileHandle.writeFile', async (fifo) => {
      const handle = await fsp.open(fifo, 'w');
      try {
        await handle.writeFile(big);
      } finally {
        await handle.close();
      }
    }],
  ]) {
    const { fifo, ended } = fifoReader('cat "$1"');
    const written = write(fifo);
    const interrupt = setInterval(() => process.kill(process.pid, 'SIGWINCH'), 1);
    await written;
    clearInterval(interrupt);
    const { code, output } = await ended;
    assert.strictEqual(code, 0);
    assert.ok(output.equals(big), `${name}: ${output.length} bytes of ${big.length}`);

    // A reader that leaves after some bytes: the write fails part-way.
    const early = fifoReader('head -c 100000 "$1" > /dev/null');
    await assert.rejects(write(early.fifo), { code: 'EPIPE', syscall: 'write' }, name);
    assert.strictEqual((await early.ended).code, 0);
  }
  process.removeAllListeners('SIGWINCH');
}

// Reads what is in a FIFO opened without waiting: until the first bytes
// (before them, no writer may have opened it yet), or to its end.
async function drain(fd, firstBytesOnly) {
  const chunk = Buffer.alloc(65536);
  let total = 0;
  for (;;) {
    let n;
    try {
      n = fs.readSync(fd, chunk);
    } catch (err) {
      if (err.code !== 'EAGAIN') throw err;
      n = -1;
    }
    if (n === 0 && !firstBytesOnly) return total;
    if (n > 0) total += n;
    if (n > 0 && firstBytesOnly) return total;
    if (n <= 0) await new Promise(setImmediate);
  }
}

async function aborts() {
  const big = pattern(8 << 20, 5);
  for (const [name, write] of Object.entries(writers)) {
    // Aborted before: nothing is written, the file is not even opened.
    const before = new AbortController();
    before.abort(new Error('stop'));
    fs.writeFileSync(file, 'kept');
    await assert.rejects(write(big, { signal: before.signal }), { name: 'AbortError' });
    if (name === 'promises.writeFile') assert.strictEqual(fs.readFileSync(file, 'utf8'), 'kept');

    // Not aborted: the signal keeps no listener afterwards.
    const unused = new AbortController();
    await write(big, { signal: unused.signal });
    assert.ok(fs.readFileSync(file).equals(big));
    assert.strictEqual(getEventListeners(unused.signal, 'abort').length, 0);
    await assert.rejects(fsp.writeFile('/dev/full', big, { signal: unused.signal }),
                         { code: 'ENOSPC' });
    const full = await fsp.open('/dev/full', 'w');
    await assert.rejects(full.writeFile(big, { signal: unused.signal }), { code: 'ENOSPC' });
    await full.close();
    assert.strictEqual(getEventListeners(unused.signal, 'abort').length, 0);

    // Any object with an `aborted` field is a signal too.
    await write(big, { signal: { aborted: false } });
    assert.ok(fs.readFileSync(file).equals(big));
  }

  // Aborted while a piece waits for the reader of a FIFO: the write stops
  // after that piece.
  for (const how of ['path', 'handle']) {
    const fifo = path.join(dir, `abort-fifo-${how}`);
    execFileSync('mkfifo', [fifo]);
    const reader = fs.openSync(fifo, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    const controller = new AbortController();
    const signal = controller.signal;
    let handle;
    let written;
    if (how === 'path') {
      written = fsp.writeFile(fifo, big, { signal });
    } else {
      handle = await fsp.open(fifo, 'w');
      written = handle.writeFile(big, { signal });
    }
    const settled = written.then(() => null, (err) => err);
    // The first bytes show that the write is under way.
    let received = await drain(reader, true);
    controller.abort();
    // The first piece can now be finished; the abort stops the next one.
    const drained = drain(reader, false);
    const error = await settled;
    assert.strictEqual(error?.name, 'AbortError', how);
    await handle?.close();
    received += await drained;
    fs.closeSync(reader);
    fs.rmSync(fifo);
    assert.ok(received > 0 && received < big.length, `${how}: ${received} bytes`);
    assert.strictEqual(getEventListeners(signal, 'abort').length, 0);
  }
}

// The script's buffer goes away while its write is under way (the write
// has begun when handle.writeFile returns): the file still gets every byte.
async function takeAways() {
  for (const [how, takeAway] of [
    ['transfer()', (buffer) => buffer.transfer()],
    ['structuredClone', (buffer) => structuredClone(buffer, { transfer: [buffer] })],
    ['a collection', () => globalThis.gc()],
  ]) {
    let view = new Uint8Array(pattern(16 << 20, 6));
    const expected = Buffer.from(view);
    const handle = await fsp.open(file, 'w');
    const written = handle.writeFile(view);
    takeAway(view.buffer);
    view = null;
    await written;
    await handle.close();
    globalThis.gc();
    assert.ok(fs.readFileSync(file).equals(expected), how);
  }
}

(async () => {
  await contents();
  await errors();
  await fifos();
  await aborts();
  await takeAways();
})().then(() => console.log('ok'));
