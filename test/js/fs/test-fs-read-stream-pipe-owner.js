// exit: 0
'use strict';

// No chunk of a file read stream piped into a socket or a file write stream
// is freed or reused under script. Every way script can get at a chunk of
// such a stream is tried: the chunks it got still hold what they held on
// arrival after more piping has churned the memory, and every sink gets the
// file's bytes. A pipe nobody else touches moves natively and reads far
// more than it keeps resident.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const net = require('net');
const path = require('path');
const { pipeline, Writable } = require('stream');

const MiB = 1024 * 1024;
const dir = fs.mkdtempSync('/tmp/vorn-read-pipe-owner-');
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const hash = (bytes) => crypto.createHash('sha256').update(bytes).digest('hex');

// Bytes that differ across chunks and blocks; not a whole number of either.
const data = Buffer.allocUnsafe(6 * MiB + 4321);
for (let i = 0; i < data.length; i++) data[i] = (i * 167 + (i >>> 13) * 5 + (i >>> 20)) & 0xff;
const file = path.join(dir, 'known.bin');
fs.writeFileSync(file, data);
const want = hash(data);

let outputs = 0;
// A sink and the promise of the hash of what it got.
function fileSink() {
  const out = path.join(dir, `out-${outputs++}.bin`);
  const stream = fs.createWriteStream(out);
  const done = new Promise((resolve, reject) => {
    stream.on('error', reject);
    stream.on('finish', () => resolve(hash(fs.readFileSync(out))));
  });
  return Promise.resolve({ stream, done });
}

function socketSink() {
  return new Promise((resolve) => {
    let gotHash;
    const done = new Promise((r) => { gotHash = r; });
    const server = net.createServer((socket) => {
      server.close();
      const h = crypto.createHash('sha256');
      socket.on('data', (chunk) => h.update(chunk));
      socket.on('end', () => gotHash(h.digest('hex')));
    });
    server.listen(0, '127.0.0.1', () => {
      const stream = net.connect(server.address().port, '127.0.0.1', () => resolve({ stream, done }));
    });
  });
}

// A writable of script's own, which keeps what it is given.
function keepingSink(keep) {
  const h = crypto.createHash('sha256');
  let finished;
  const done = new Promise((r) => { finished = r; });
  const stream = new Writable({
    write(chunk, encoding, cb) {
      keep(chunk);
      h.update(chunk);
      cb();
    },
    final(cb) {
      finished(h.digest('hex'));
      cb();
    },
  });
  return Promise.resolve({ stream, done });
}

// [name, sinks, wire(source, sink streams, keep), stream options, whether
// script must get chunks]
const cases = [
  ['pipe into a file', [fileSink], (src, [out]) => src.pipe(out)],
  ['pipe into a socket', [socketSink], (src, [out]) => src.pipe(out)],
  ['pipeline into a file', [fileSink], (src, [out]) => pipeline(src, out, assert.ifError)],
  ['small chunks into a file', [fileSink], (src, [out]) => src.pipe(out),
   { highWaterMark: 10000 }],
  ['decoded chunks into a socket', [socketSink], (src, [out]) => src.pipe(out),
   { encoding: 'hex' }],
  ['a data listener before the pipe', [fileSink], (src, [out], keep) => {
    src.on('data', keep);
    src.pipe(out);
  }],
  ['a data listener after the pipe', [socketSink], (src, [out], keep) => {
    src.pipe(out);
    src.on('data', keep);
  }],
  ['two pipes', [fileSink, socketSink], (src, outs) => {
    src.pipe(outs[0]);
    src.pipe(outs[1]);
  }],
  ['a pipe into a writable of script', [keepingSink], (src, [out]) => src.pipe(out)],
  ['the destination write replaced', [fileSink], (src, [out], keep) => {
    const write = out.write;
    out.write = function(chunk, ...rest) {
      keep(chunk);
      return write.call(this, chunk, ...rest);
    };
    src.pipe(out);
  }],
  ['the destination _write replaced', [socketSink], (src, [out], keep) => {
    const write = out._write;
    out._write = function(chunk, encoding, cb) {
      keep(chunk);
      return write.call(this, chunk, encoding, cb);
    };
    src.pipe(out);
  }],
  ['the source read replaced', [fileSink], (src, [out], keep) => {
    const read = src.read;
    src.read = function(n) {
      const chunk = read.call(this, n);
      if (chunk !== null) keep(chunk);
      return chunk;
    };
    src.pipe(out);
  }],
  ['the source emit replaced', [fileSink], (src, [out], keep) => {
    const emit = src.emit;
    src.emit = function(name, chunk, ...rest) {
      if (name === 'data') keep(chunk);
      return emit.call(this, name, chunk, ...rest);
    };
    src.pipe(out);
  }],
  ['the queued chunks looked at', [fileSink], (src, [out], keep) => {
    src.pipe(out);
    // Each turn, until the end: the file's writes go to the pool, so chunks
    // queue in the sink, and the source pauses meanwhile.
    let ended = false;
    src.on('end', () => { ended = true; });
    (function look() {
      for (const chunk of src.readableBuffer) keep(chunk);
      for (const { chunk } of out.writableBuffer) keep(chunk);
      if (!ended) setImmediate(look);
    })();
  }],
  ['read() with a larger size mid-stream', [fileSink], (src, [out], keep) => {
    src.pipe(out);
    // When the pipe pauses part-way through a block read ahead.
    let asked = false;
    src.on('pause', () => {
      if (asked || src.bytesRead < 2 * MiB + 300000) return;
      asked = true;
      // The stream's limit grows, so what was read ahead is cut anew; what
      // read() returns also goes to the pipe, as a 'data' event.
      const chunk = src.read(100000);
      if (chunk !== null) keep(chunk);
    });
  }, undefined, false],
];

// Reads and drops `bytes` of /dev/zero through a pipe into /dev/null: any
// memory wrongly given back would be reused (and zeroed) meanwhile. Returns
// the growth of the peak resident memory over the memory resident before.
function churn(bytes) {
  return new Promise((resolve, reject) => {
    const before = process.memoryUsage().rss;
    fs.createReadStream('/dev/zero', { end: bytes - 1 })
      .pipe(fs.createWriteStream('/dev/null'))
      .on('error', reject)
      .on('finish', () => resolve(process.resourceUsage().maxRSS * 1024 - before));
  });
}

(async () => {
  for (const [name, sinkMakers, wire, options, mustKeep = wire.length > 2] of cases) {
    const kept = [];
    const keep = (chunk) => kept.push([chunk, Buffer.from(chunk)]);
    const sinks = await Promise.all(sinkMakers.map((make) => make(keep)));
    const src = fs.createReadStream(file, options);
    wire(src, sinks.map(({ stream }) => stream), keep);
    const got = await Promise.all(sinks.map(({ done }) => done));
    const expected = options?.encoding ? hash(Buffer.from(data.toString(options.encoding))) : want;
    for (const digest of got) assert.strictEqual(digest, expected, `${name}: bytes a sink got`);
    await churn(32 * MiB);
    for (const [chunk, copy] of kept) {
      // A chunk freed before script copied it is empty by then.
      assert.ok(copy.length > 0, `${name}: a chunk script got was empty`);
      assert.strictEqual(Buffer.compare(chunk, copy), 0, `${name}: a chunk script got changed`);
    }
    // The cases that keep chunks must have got some, or they tried nothing.
    if (mustKeep || sinkMakers.includes(keepingSink)) {
      assert.ok(kept.length > 0, `${name}: no chunk reached script`);
    }
  }

  // Piped natively, the bytes never become chunks that wait for a
  // collection.
  const grown = await churn(256 * MiB);
  assert.ok(grown < 48 * MiB,
            `resident memory grew by ${(grown / MiB).toFixed(1)} MiB piping 256 MiB`);
})();
