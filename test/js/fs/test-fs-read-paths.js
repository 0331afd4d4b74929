// args: --expose-internals
'use strict';

// Background reads take bytes the page cache holds on the loop thread and
// send the rest to the thread pool. Whichever way the bytes come, every
// read gives the file's bytes in order: whole files by stream and by
// fs.read at a position and at the current one, a file whose tail is not
// cached, a file that grows while a stream reads it, a FIFO, byte ranges,
// and files that have no page cache. Each case runs with the page cache
// path and without it (the internal switch).

const assert = require('assert');
const crypto = require('crypto');
const cp = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { internalBinding } = require('internal/test/binding');

const binding = internalBinding('fs');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-read-paths-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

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

function readStream(file, options) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    fs.createReadStream(file, options)
      .on('data', (chunk) => chunks.push(chunk))
      .on('error', reject)
      .on('end', () => resolve(Buffer.concat(chunks)));
  });
}

function read(fd, buffer, offset, length, position) {
  return new Promise((resolve, reject) => {
    fs.read(fd, buffer, offset, length, position, (err, n) => (err ? reject(err) : resolve(n)));
  });
}

// Reads the whole file with fs.read in `chunk`-byte steps, at explicit
// positions or at the current one.
async function readAll(file, chunk, positioned) {
  const fd = fs.openSync(file, 'r');
  const parts = [];
  let at = 0;
  for (;;) {
    const buffer = Buffer.allocUnsafe(chunk);
    const n = await read(fd, buffer, 0, chunk, positioned ? at : null);
    if (n === 0) break;
    parts.push(buffer.subarray(0, n));
    at += n;
  }
  fs.closeSync(fd);
  return Buffer.concat(parts);
}

// Drops the file's cached pages from `from` on (after writing them out),
// so a read crossing that point finds only its first part in the cache.
function evictTail(file, from) {
  cp.execFileSync('python3', ['-c', `
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fdatasync(fd)
os.posix_fadvise(fd, int(sys.argv[2]), 0, os.POSIX_FADV_DONTNEED)
`, file, String(from)]);
}

async function wholeFiles() {
  const sizes = [0, 1, 65535, 65536, 65537, 3 * 65536 + 123, 1 << 20];
  for (const size of sizes) {
    const file = path.join(dir, `whole-${size}`);
    const bytes = pattern(size, size + 1);
    fs.writeFileSync(file, bytes);
    const want = sha(bytes);
    for (const [name, get] of [
      ['stream', () => readStream(file, { highWaterMark: 65536 })],
      ['stream from 7', () => readStream(file, { start: 7 })],
      ['read positioned', () => readAll(file, 65536, true)],
      ['read current', () => readAll(file, 65536, false)],
      ['promises', () => fs.promises.readFile(file)],
    ]) {
      const got = await get();
      const expected = name === 'stream from 7' ? sha(bytes.subarray(7)) : want;
      assert.strictEqual(sha(got), expected, `${name}, ${size} bytes`);
    }
  }
}

// One read across the point where the cache ends: the bytes before it come
// from the cache and the rest from the pool, together in one result.
async function uncachedTail() {
  const size = 4 << 20;
  const bytes = pattern(size, 7);
  for (const positioned of [true, false]) {
    const file = path.join(dir, `tail-${positioned}`);
    fs.writeFileSync(file, bytes);
    evictTail(file, size / 2);
    const fd = fs.openSync(file, 'r');
    const buffer = Buffer.alloc(size);
    const n = await read(fd, buffer, 0, size, positioned ? 0 : null);
    assert.strictEqual(n, size, `positioned ${positioned}`);
    assert.ok(buffer.equals(bytes), `positioned ${positioned}`);
    assert.strictEqual(await read(fd, buffer, 0, 16, positioned ? size : null), 0);
    fs.closeSync(fd);
  }
}

// A stream over a file that is appended to while it reads: each append
// lands before the stream reaches the end, so the stream gives everything.
async function growingFile() {
  const file = path.join(dir, 'growing');
  const first = pattern(256 * 1024, 3);
  const appends = [pattern(100000, 4), pattern(1, 5), pattern(65536, 6)];
  fs.writeFileSync(file, first);
  const chunks = [];
  let next = 0;
  await new Promise((resolve, reject) => {
    fs.createReadStream(file, { highWaterMark: 16384 })
      .on('data', (chunk) => {
        chunks.push(chunk);
        if (next < appends.length) fs.appendFileSync(file, appends[next++]);
      })
      .on('error', reject)
      .on('end', resolve);
  });
  assert.strictEqual(next, appends.length);
  assert.strictEqual(sha(Buffer.concat(chunks)), sha(Buffer.concat([first, ...appends])));
}

// A FIFO has no page cache: its reads wait for the writer.
async function fifo() {
  const file = path.join(dir, `fifo-${Date.now()}`);
  cp.execFileSync('mkfifo', [file]);
  const bytes = pattern(300000, 9);
  const writer = cp.spawn('/bin/sh', ['-c', 'cat > "$0"', file], { stdio: ['pipe', 'ignore', 'inherit'] });
  const closed = new Promise((resolve) => writer.on('close', resolve));
  writer.stdin.end(bytes);
  const got = await readStream(file, { highWaterMark: 4096 });
  assert.strictEqual(sha(got), sha(bytes));
  assert.strictEqual(await closed, 0);
}

// Byte ranges: the stream gives exactly bytes start..end (inclusive) of
// the file, in chunks of highWaterMark bytes but the last.
async function ranges() {
  const size = 200000;
  const bytes = pattern(size, 11);
  const file = path.join(dir, 'ranges');
  fs.writeFileSync(file, bytes);
  // [start, end, highWaterMark]
  const cases = [
    [undefined, undefined, 1 << 16],
    [0, 0, 1 << 16],
    [0, size - 1, 1 << 16],
    [1, 65536, 1 << 16],
    [65535, 131072, 1 << 16],
    [12345, 12345 + 3 * 4096 - 1, 4096],
    [7, undefined, 1000],
    [size - 1, undefined, 1 << 16],
    [size, undefined, 1 << 16],
    [size - 10, size + 100, 3],
    [100, 99 + 17, 1],
    [undefined, 70000, 65537],
    [0, size + 5, 1 << 20],
  ];
  for (const [start, end, highWaterMark] of cases) {
    const name = `start ${start} end ${end} highWaterMark ${highWaterMark}`;
    const chunks = [];
    await new Promise((resolve, reject) => {
      fs.createReadStream(file, { start, end, highWaterMark })
        .on('data', (chunk) => chunks.push(chunk))
        .on('error', reject)
        .on('end', resolve);
    });
    const want = bytes.subarray(start ?? 0, end === undefined ? size : end + 1);
    const got = Buffer.concat(chunks);
    assert.strictEqual(got.length, want.length, name);
    assert.ok(got.equals(want), name);
    chunks.forEach((chunk, i) => {
      if (i < chunks.length - 1) assert.strictEqual(chunk.length, highWaterMark, `${name}, chunk ${i}`);
      else assert.ok(chunk.length > 0 && chunk.length <= highWaterMark, `${name}, last chunk`);
    });
  }
}

// Files without a page cache refuse the loop thread's read (procfs and
// sysfs): the pool reads them, by stream and by fs.read, from the first
// descriptor and from one reopened under the same number, and a regular
// file opened under a number such a file had is read whole again.
async function noPageCache() {
  const files = ['/proc/self/cmdline', '/proc/version', '/proc/self/stat']
    .filter((f) => fs.existsSync(f));
  for (const file of files) {
    for (let round = 0; round < 2; round++) {
      const want = fs.readFileSync(file);
      if (file.endsWith('/stat')) {
        // Changes as the process runs: only its start is stable.
        const got = await readStream(file, { highWaterMark: 7 });
        assert.strictEqual(got.subarray(0, 16).toString().split(' ')[0], String(process.pid));
        continue;
      }
      assert.ok(want.length > 0, file);
      assert.ok((await readStream(file, { highWaterMark: 5 })).equals(want), `${file} stream`);
      assert.ok((await readAll(file, 3, false)).equals(want), `${file} read`);
      assert.ok((await fs.promises.readFile(file)).equals(want), `${file} promises`);
    }
  }
  // The same descriptor number for a /proc file, then for a regular file.
  const regular = path.join(dir, 'after-proc');
  const bytes = pattern(3 * 65536 + 5, 13);
  fs.writeFileSync(regular, bytes);
  const procFd = fs.openSync('/proc/version', 'r');
  assert.ok((await read(procFd, Buffer.alloc(64), 0, 64, null)) > 0);
  fs.closeSync(procFd);
  // (The lowest free number; a close finishing on the pool in between may
  // free a lower one, which only makes this case weaker.)
  const fd = fs.openSync(regular, 'r');
  const got = Buffer.alloc(bytes.length);
  let at = 0;
  while (at < got.length) {
    const n = await read(fd, got, at, Math.min(65536, got.length - at), at);
    if (n === 0) break;
    at += n;
  }
  fs.closeSync(fd);
  assert.strictEqual(at, bytes.length);
  assert.ok(got.equals(bytes));
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'every case ran');
});

(async () => {
  for (const pageCache of [true, false]) {
    binding.setPageCacheReads(pageCache);
    await wholeFiles();
    await uncachedTail();
    await growingFile();
    await fifo();
    await ranges();
    await noPageCache();
  }
  binding.setPageCacheReads(true);
  finished = true;
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
