// args: --expose-internals
'use strict';

// Background writes give the loop thread's write what it takes at once
// (pipes, devices) and send the rest to the thread pool. Whichever way the
// bytes go, every write lands whole and in order: by fs.write at a position
// and at the current one, fs.writev, a write stream and a FileHandle, into
// a file, /dev/null, a FIFO and a pipe whose buffer is smaller than the
// write (a child writes into its standard output); a reader that goes away
// is an error, never a success. Each case runs with the at-once path and
// without it (the internal switch).

const assert = require('assert');
const crypto = require('crypto');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { promisify } = require('util');
const { internalBinding } = require('internal/test/binding');

const binding = internalBinding('fs');
const dir = process.argv[2] === 'child' ? null :
  fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-write-paths-'));
if (dir !== null) process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

function pattern(size, seed) {
  const bytes = Buffer.allocUnsafe(size);
  let x = seed;
  for (let i = 0; i < size; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    bytes[i] = x >>> 24;
  }
  return bytes;
}

const sha = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');
const write = promisify(fs.write);
const writev = promisify(fs.writev);
const open = promisify(fs.open);
const close = promisify(fs.close);

// Pieces of 1 MiB and odd sizes, so that a pipe takes part of a piece at
// once and the pool writes the rest.
const pieces = [pattern(1 << 20, 1), pattern(300001, 2), pattern(77, 3), pattern(200000, 4)];
const whole = Buffer.concat(pieces);

// Writes all of `piece` at `at` (null: the current position), going on
// after a short count as write(2) allows.
async function writeFully(fd, piece, at) {
  let done = 0;
  while (done < piece.length) {
    const { bytesWritten } = await write(fd, piece, done, piece.length - done,
                                         at === null ? null : at + done);
    assert.ok(bytesWritten > 0);
    done += bytesWritten;
  }
}

// Each way of writing `pieces` to an open descriptor; `positioned` writes
// at explicit positions (not for a FIFO).
const writers = [
  ['fs.write at the current position', async (fd) => {
    for (const piece of pieces) await writeFully(fd, piece, null);
  }],
  ['fs.write at positions', async (fd) => {
    let at = 0;
    for (const piece of pieces) {
      await writeFully(fd, piece, at);
      at += piece.length;
    }
  }, true],
  ['fs.writev', async (fd) => {
    const { bytesWritten } = await writev(fd, pieces);
    // The rest of a short vector write goes as one buffer.
    if (bytesWritten < whole.length) await writeFully(fd, whole.subarray(bytesWritten), null);
  }],
  ['a write stream', (fd) => new Promise((resolve, reject) => {
    const out = fs.createWriteStream(null, { fd, autoClose: false });
    out.on('error', reject);
    for (const piece of pieces) out.write(piece);
    out.end((err) => {
      if (err) return reject(err);
      assert.strictEqual(out.bytesWritten, whole.length);
      resolve();
    });
  })],
  ['a FileHandle', async (fd, file) => {
    const handle = await fs.promises.open(file, 'r+');
    try {
      for (const piece of pieces) {
        const { bytesWritten } = await handle.write(piece);
        assert.strictEqual(bytesWritten, piece.length);
      }
    } finally {
      await handle.close();
    }
  }],
];

async function intoFile() {
  for (const [name, writeAll] of writers) {
    const file = path.join(dir, 'out');
    fs.writeFileSync(file, '');
    const fd = await open(file, 'r+');
    await writeAll(fd, file);
    await close(fd);
    assert.strictEqual(sha(fs.readFileSync(file)), sha(whole), `file, ${name}`);
  }
}

async function intoDevNull() {
  for (const [name, writeAll] of writers) {
    if (name === 'a FileHandle') continue;
    const fd = await open('/dev/null', 'w');
    await writeAll(fd);
    await close(fd);
  }
}

// A FIFO read by a child: what the child got is what was written, in order.
async function intoFifo() {
  for (const [name, writeAll, positioned] of writers) {
    if (positioned || name === 'a FileHandle') continue;
    const fifo = path.join(dir, `fifo-${Date.now()}`);
    cp.execFileSync('mkfifo', [fifo]);
    const reader = cp.spawn('/bin/sh', ['-c', 'cat "$0" | sha256sum', fifo],
                            { stdio: ['ignore', 'pipe', 'inherit'] });
    let got = '';
    reader.stdout.on('data', (chunk) => { got += chunk; });
    const closed = new Promise((resolve) => reader.on('close', resolve));
    const fd = await open(fifo, 'w');
    await writeAll(fd);
    await close(fd);
    assert.strictEqual(await closed, 0);
    assert.strictEqual(got.slice(0, 64), sha(whole), `FIFO, ${name}`);
    fs.unlinkSync(fifo);
  }
}

// A child of this script writes `pieces` into its standard output, a pipe,
// by one of the writers, and leaves what happened in `report`.
async function childWrites(name, atOnce, report) {
  binding.setPageCacheReads(atOnce);
  const writeAll = writers.find(([n]) => n === name)[1];
  try {
    await writeAll(1);
    fs.writeFileSync(report, 'ok');
  } catch (err) {
    fs.writeFileSync(report, err.code ?? String(err));
  }
}

// Runs `sh -c "<child> | <reader>"`; returns the reader's output and the
// child's report.
async function throughPipe(name, atOnce, reader) {
  const report = path.join(dir, `report-${Date.now()}`);
  const child = [process.execPath, '--expose-internals', __filename, 'child', name,
                 String(atOnce), report];
  const sh = cp.spawn('/bin/sh', ['-c', `"$@" | ${reader}`, 'sh', ...child],
                      { stdio: ['ignore', 'pipe', 'inherit'] });
  let out = '';
  sh.stdout.on('data', (chunk) => { out += chunk; });
  await new Promise((resolve) => sh.on('close', resolve));
  return { out, report: fs.readFileSync(report, 'utf8') };
}

async function intoPipe(atOnce) {
  for (const [name, , positioned] of writers) {
    if (positioned || name === 'a FileHandle') continue;
    const { out, report } = await throughPipe(name, atOnce, 'sha256sum');
    assert.strictEqual(report, 'ok', `pipe, ${name}`);
    assert.strictEqual(out.slice(0, 64), sha(whole), `pipe, ${name}`);
  }
}

// A reader that leaves before the bytes are taken: the write reports the
// broken pipe, through each way of writing, into a FIFO and a pipe.
async function readerGone(atOnce) {
  for (const [name, writeAll, positioned] of writers) {
    if (positioned || name === 'a FileHandle') continue;
    const fifo = path.join(dir, `gone-${Date.now()}`);
    cp.execFileSync('mkfifo', [fifo]);
    // Takes 10 bytes and leaves.
    const reader = cp.spawn('head', ['-c', '10', fifo], { stdio: ['ignore', 'ignore', 'inherit'] });
    const closed = new Promise((resolve) => reader.on('close', resolve));
    const fd = await open(fifo, 'w');
    await assert.rejects(writeAll(fd), { code: 'EPIPE' }, `reader gone, ${name}`);
    await close(fd);
    await closed;
    fs.unlinkSync(fifo);
    const { report } = await throughPipe(name, atOnce, 'head -c 10 >/dev/null');
    assert.strictEqual(report, 'EPIPE', `pipe reader gone, ${name}`);
  }
}

if (process.argv[2] === 'child') {
  childWrites(process.argv[3], process.argv[4] === 'true', process.argv[5]);
  return;
}

(async () => {
  for (const atOnce of [true, false]) {
    binding.setPageCacheReads(atOnce);
    await intoFile();
    await intoDevNull();
    await intoFifo();
    await intoPipe(atOnce);
    await readerGone(atOnce);
  }
  binding.setPageCacheReads(true);
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
