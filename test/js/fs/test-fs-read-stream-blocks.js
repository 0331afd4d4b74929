// exit: 0
'use strict';

// File read streams read ahead in large blocks and hand out chunks cut from
// them. What a reader sees must be what one read per chunk gave: the same
// chunk sizes and bytes (hashed at every chunk boundary), `bytesRead` and
// `pos` as each chunk arrives, 'data' before 'end' before 'close', ranges
// whose ends fall next to a block's edge, pause(), destroy() part-way
// through a block, encodings, descriptors, FileHandles and pipes. (A whole
// process: the pipe's writer is a child.)

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { spawn, execFileSync } = require('child_process');

const MiB = 1024 * 1024;
const dir = fs.mkdtempSync('/tmp/vorn-read-blocks-');
let finished = false;
process.on('exit', (code) => {
  fs.rmSync(dir, { recursive: true, force: true });
  // A step whose stream never settles would otherwise end the run quietly.
  if (code === 0) assert.ok(finished, 'the steps did not all finish');
});

// Bytes that differ from one position to the next and across blocks.
function content(size) {
  const bytes = Buffer.allocUnsafe(size);
  for (let i = 0; i < size; i++) bytes[i] = (i * 131 + (i >>> 9) * 7 + (i >>> 20)) & 0xff;
  return bytes;
}
const size = 3 * MiB + 12345;
const data = content(size);
const file = path.join(dir, 'known.bin');
fs.writeFileSync(file, data);

const hash = (bytes) => crypto.createHash('sha1').update(bytes).digest('hex');

// The chunks one read per chunk gives over [start, end] of a regular file.
function expectedChunks(start, end, hwm) {
  const last = Math.min(end, size - 1);
  const chunks = [];
  for (let at = start; at <= last; at += hwm) {
    const piece = data.subarray(at, Math.min(at + hwm, last + 1));
    chunks.push({ length: piece.length, hash: hash(piece) });
  }
  return chunks;
}

// Reads the whole stream; records each chunk with the counters seen as it
// arrived, and the order of the events. A stream that keeps its descriptor
// (autoClose: false) is done at 'end'; others at 'close'.
function collect(stream) {
  const doneAt = stream.autoClose === false ? 'end' : 'close';
  return new Promise((resolve, reject) => {
    const seen = { chunks: [], counters: [], events: [] };
    let delivered = 0;
    stream.on('data', (chunk) => {
      delivered += chunk.length;
      seen.chunks.push({ length: chunk.length, hash: hash(chunk) });
      seen.counters.push([stream.bytesRead === delivered, stream.pos]);
      if (seen.events.at(-1) !== 'data') seen.events.push('data');
    });
    stream.on('end', () => seen.events.push('end'));
    stream.on('error', reject);
    stream.on('close', () => seen.events.push('close'));
    stream.on(doneAt, () => resolve(seen));
  });
}

(async () => {
  // [label, options]; start/end default to the whole file.
  const ranges = [
    ['whole file, default chunks', {}],
    ['chunks that do not divide a block', { highWaterMark: 1000 }],
    ['chunks of a block', { highWaterMark: MiB }],
    ['chunks larger than a block', { highWaterMark: 2 * MiB + 3 }],
    ['start a byte before a block edge', { start: MiB - 1, end: 2 * MiB }],
    ['start at a block edge', { start: MiB, end: 2 * MiB - 1 }],
    ['start a byte after a block edge', { start: MiB + 1, end: 2 * MiB + 1 }],
    ['end a byte before a block edge', { end: MiB - 2 }],
    ['end at a block edge', { end: MiB - 1 }],
    ['end a byte past a block edge', { end: MiB }],
    ['one byte', { start: 5, end: 5 }],
    ['the last byte', { start: size - 1 }],
    ['single-byte chunks', { start: MiB - 3, end: MiB + 3, highWaterMark: 1 }],
    ['end past the file', { start: 3 * MiB, end: 10 * MiB }],
  ];
  for (const [label, options] of ranges) {
    const start = options.start ?? 0;
    const end = options.end ?? Infinity;
    const hwm = options.highWaterMark ?? 64 * 1024;
    const stream = fs.createReadStream(file, options);
    const seen = await collect(stream);
    assert.deepStrictEqual(seen.chunks, expectedChunks(start, end, hwm), label);
    assert.deepStrictEqual(seen.events, ['data', 'end', 'close'], label);
    let pos = start;
    const counters = seen.chunks.map(({ length }) => [true, options.start === undefined ? undefined : (pos += length)]);
    assert.deepStrictEqual(seen.counters, counters, label);
    assert.strictEqual(stream.bytesRead, Math.min(end, size - 1) - start + 1, label);
  }

  // Encodings decode across chunk edges exactly as the whole range would.
  for (const encoding of ['hex', 'latin1', 'base64', 'utf8']) {
    const stream = fs.createReadStream(file, { encoding, start: MiB - 7, end: 2 * MiB + 9 });
    let text = '';
    for await (const chunk of stream) text += chunk;
    assert.strictEqual(text, data.subarray(MiB - 7, 2 * MiB + 10).toString(encoding), encoding);
  }

  // A descriptor: positioned reads with `start`, and reads from where the
  // descriptor stands without it.
  {
    const fd = fs.openSync(file, 'r');
    const seen = await collect(fs.createReadStream(null, { fd, start: MiB + 1, autoClose: false }));
    assert.deepStrictEqual(seen.chunks, expectedChunks(MiB + 1, Infinity, 64 * 1024));
    const skip = Buffer.alloc(MiB - 3);
    assert.strictEqual(fs.readSync(fd, skip, 0, skip.length, null), skip.length);
    const rest = await collect(fs.createReadStream(null, { fd, end: 2 * MiB }));
    assert.deepStrictEqual(rest.chunks, expectedChunks(MiB - 3, 3 * MiB - 3, 64 * 1024));
    assert.throws(() => fs.fstatSync(fd), { code: 'EBADF' });
  }

  // A descriptor read from where it stands is shared with its owner: a
  // stream destroyed after two chunks has moved it by those only, so the
  // owner goes on reading right after them.
  {
    const fd = fs.openSync(file, 'r');
    const stream = fs.createReadStream(null, { fd, autoClose: false });
    const chunks = await new Promise((resolve) => {
      const got = [];
      stream.on('data', (chunk) => {
        if (got.push(chunk) === 2) stream.destroy();
      });
      stream.on('close', () => resolve(got));
    });
    assert.ok(Buffer.concat(chunks).equals(data.subarray(0, 128 * 1024)));
    const next = Buffer.alloc(16);
    fs.readSync(fd, next, 0, next.length, null);
    assert.ok(next.equals(data.subarray(128 * 1024, 128 * 1024 + 16)));
    fs.closeSync(fd);
  }

  // A FileHandle's stream.
  {
    const handle = await fsp.open(file);
    const seen = await collect(handle.createReadStream({ start: MiB - 1, end: 2 * MiB + 1 }));
    assert.deepStrictEqual(seen.chunks, expectedChunks(MiB - 1, 2 * MiB + 1, 64 * 1024));
  }

  // pause() inside 'data' part-way through a block: nothing arrives until
  // resume(), and nothing is lost or repeated.
  {
    const stream = fs.createReadStream(file, { highWaterMark: 4096 });
    const chunks = [];
    let paused = false;
    await new Promise((resolve, reject) => {
      stream.on('data', (chunk) => {
        assert.strictEqual(paused, false, 'data while paused');
        chunks.push(chunk);
        if (chunks.length === 3 || chunks.length === 300) {
          stream.pause();
          paused = true;
          // Several turns of the loop go by with the stream paused.
          let turns = 5;
          const wait = () => {
            if (--turns > 0) return setImmediate(wait);
            paused = false;
            stream.resume();
          };
          setImmediate(wait);
        }
      });
      stream.on('end', resolve);
      stream.on('error', reject);
    });
    assert.ok(Buffer.concat(chunks).equals(data));
  }

  // destroy() part-way through a block: no chunk after it, the file is
  // closed, and `bytesRead` counts only what was handed out.
  for (const at of [1, 2, 17]) {
    const stream = fs.createReadStream(file);
    const events = [];
    let delivered = 0;
    await new Promise((resolve) => {
      stream.on('data', (chunk) => {
        events.push('data');
        delivered += chunk.length;
        if (events.length === at) stream.destroy();
      });
      stream.on('end', () => events.push('end'));
      stream.on('close', resolve);
    });
    assert.deepStrictEqual(events, Array(at).fill('data'), `destroy at ${at}`);
    assert.strictEqual(stream.bytesRead, delivered);
    assert.strictEqual(stream.fd, null);
  }

  // read(n) larger than the limit raises it between chunks of one block:
  // the bytes still come in order.
  {
    const stream = fs.createReadStream(file, { highWaterMark: 1000 });
    const parts = [];
    await new Promise((resolve, reject) => {
      let asks = 0;
      stream.on('readable', () => {
        let chunk;
        while ((chunk = stream.read(asks++ % 2 === 0 ? 10 : 300000)) !== null) parts.push(chunk);
      });
      stream.on('end', resolve);
      stream.on('error', reject);
    });
    assert.ok(Buffer.concat(parts).equals(data));
  }

  // Methods given through options.fs see one read per chunk, of its size.
  {
    const lengths = [];
    const read = (fd, buffer, offset, length, position, cb) => {
      lengths.push(length);
      return fs.read(fd, buffer, offset, length, position, cb);
    };
    const seen = await collect(fs.createReadStream(file, { fs: { read }, start: 10, end: 70009 }));
    assert.deepStrictEqual(seen.chunks, expectedChunks(10, 70009, 64 * 1024));
    assert.deepStrictEqual(lengths, [65536, 70000 - 65536]);
  }

  // A pipe hands out what each read got, nothing held back for more.
  {
    const fifo = path.join(dir, 'fifo');
    execFileSync('mkfifo', [fifo]);
    const part = data.subarray(0, 100 * 1024);
    // The writer sends one part, waits until the reader has seen it (the
    // reader then writes the marker file), then sends a second part.
    const marker = path.join(dir, 'seen');
    const writer = spawn(process.execPath, ['-e', `
      const fs = require('fs');
      const fd = fs.openSync(${JSON.stringify(fifo)}, 'w');
      const part = fs.readFileSync(${JSON.stringify(file)}).subarray(0, ${part.length});
      fs.writeSync(fd, part);
      const wait = () => fs.existsSync(${JSON.stringify(marker)}) ?
        (fs.writeSync(fd, part), fs.closeSync(fd)) : setImmediate(wait);
      wait();
    `], { stdio: 'inherit' });
    const writerExit = new Promise((resolve) => writer.on('exit', resolve));
    const stream = fs.createReadStream(fifo);
    const chunks = [];
    let total = 0;
    await new Promise((resolve, reject) => {
      stream.on('data', (chunk) => {
        chunks.push(chunk);
        total += chunk.length;
        assert.ok(chunk.length <= 64 * 1024);
        if (total === part.length) fs.writeFileSync(marker, '');
      });
      stream.on('end', resolve);
      stream.on('error', reject);
    });
    assert.ok(Buffer.concat(chunks).equals(Buffer.concat([part, part])));
    assert.strictEqual(await writerExit, 0);
  }
  finished = true;
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
