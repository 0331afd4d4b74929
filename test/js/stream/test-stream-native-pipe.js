// args: --expose-internals
'use strict';

// A pipe() between two native endpoints moves its bytes natively while
// nothing else watches, and each way script can start watching stops that
// at a chunk boundary: tried here at the start and in the middle of a
// transfer, on every pair of source and sink. Every byte must reach the
// sink once and in order, and every chunk script got must be the right
// bytes.

const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { PassThrough } = require('stream');
const { kNativePipe } = require('internal/streams/native_pipe');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 8 << 20;
const { blockAt } = numberedBlocks(total, 64 << 10);
const payload = Buffer.concat(Array.from({ length: total / (64 << 10) }, (_, n) => blockAt(n)));
const extra = Buffer.from('<a write of script\'s>');
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-native-pipe-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const payloadFile = path.join(dir, 'payload');
fs.writeFileSync(payloadFile, payload);
let fileCount = 0;

const once = (emitter, name) => new Promise((resolve) => emitter.once(name, resolve));
function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}
function connected(port) {
  return new Promise((resolve) => { const s = net.connect(port, '127.0.0.1', () => resolve(s)); });
}
async function until(test) {
  while (!test()) await new Promise((resolve) => setTimeout(resolve, 1));
}

// Sources: { src, held, release() }. A held source sends the first part of
// the payload and the rest once released.
const sources = {
  async socket() {
    const server = net.createServer();
    const port = await listen(server);
    const accepted = once(server, 'connection');
    const sender = await connected(port);
    const src = await accepted;
    server.close();
    const cut = total / 4;
    sender.write(payload.subarray(0, cut));
    return { src, release: () => sender.end(payload.subarray(cut)) };
  },
  async 'file read stream'() {
    return { src: fs.createReadStream(payloadFile), release() {} };
  },
  async 'child stdout'() {
    const child = spawn('cat', [payloadFile], { stdio: ['ignore', 'pipe', 'inherit'] });
    return { src: child.stdout, release() {} };
  },
};

// Sinks: { dest, done: Promise<Buffer of what arrived>, release() }. A
// socket sink's far end holds its reads until released, so the pipe's
// writes back up.
const sinks = {
  async socket() {
    const server = net.createServer();
    const port = await listen(server);
    const accepted = once(server, 'connection');
    const dest = await connected(port);
    const far = await accepted;
    server.close();
    far.pause();
    const parts = [];
    far.on('data', (chunk) => parts.push(chunk));
    const done = once(far, 'end').then(() => Buffer.concat(parts));
    return { dest, done, release: () => far.resume() };
  },
  async 'file write stream'() {
    const name = path.join(dir, `out-${fileCount++}`);
    const dest = fs.createWriteStream(name);
    const done = once(dest, 'close').then(() => {
      const bytes = fs.readFileSync(name);
      fs.unlinkSync(name);
      return bytes;
    });
    // Bytes that come before the file is open wait for it in script.
    await once(dest, 'ready');
    return { dest, done, release() {} };
  },
  async 'child stdin'() {
    const child = spawn('cat', [], { stdio: ['pipe', 'pipe', 'inherit'] });
    const parts = [];
    child.stdout.on('data', (chunk) => parts.push(chunk));
    const done = once(child.stdout, 'end').then(() => Buffer.concat(parts));
    return { dest: child.stdin, done, release() {} };
  },
};

// What arrives after `got` bytes a way in took must be the payload's rest.
function assertSuffix(chunks, what) {
  const got = Buffer.concat(chunks);
  assert.ok(payload.subarray(total - got.length).equals(got), `${what}: not the payload's last ${got.length} bytes`);
}

// Ways in: each runs at its point and returns a check of what the streams
// got, given the sink's bytes.
const ways = {
  nothing() {
    return (bytes) => assert.ok(bytes.equals(payload));
  },
  'a data listener'({ src }) {
    const chunks = [];
    src.on('data', (chunk) => chunks.push(chunk));
    return (bytes) => {
      assert.ok(bytes.equals(payload));
      assertSuffix(chunks, 'data listener');
    };
  },
  'a readable listener'({ src }) {
    const chunks = [];
    src.on('readable', () => {
      let chunk;
      while ((chunk = src.read()) !== null) chunks.push(chunk);
    });
    return (bytes) => {
      assert.ok(bytes.equals(payload));
      assertSuffix(chunks, 'readable listener');
    };
  },
  'a second pipe'({ src }) {
    const second = new PassThrough();
    const chunks = [];
    second.on('data', (chunk) => chunks.push(chunk));
    src.pipe(second);
    return (bytes) => {
      assert.ok(bytes.equals(payload));
      assertSuffix(chunks, 'second pipe');
    };
  },
  unpipe({ src, dest }) {
    src.unpipe(dest);
    const chunks = [];
    src.on('data', (chunk) => chunks.push(chunk));
    // Unpiped, the source is paused until script resumes it.
    src.resume();
    src.on('end', () => dest.end());
    return (bytes) => assert.ok(Buffer.concat([bytes, ...chunks]).equals(payload));
  },
  'pause and resume'({ src }) {
    src.pause();
    setTimeout(() => src.resume(), 5);
    return (bytes) => assert.ok(bytes.equals(payload));
  },
  'read()'({ src }) {
    const chunk = src.read();
    return (bytes) => {
      // What read() took went on to the pipe too.
      assert.ok(bytes.equals(payload));
      if (chunk !== null) assert.ok(payload.includes(chunk));
    };
  },
  'a write of script\'s'({ dest }) {
    dest.write(extra);
    return (bytes) => {
      const at = bytes.indexOf(extra);
      assert.ok(at >= 0, 'the extra write is missing');
      assert.ok(Buffer.concat([bytes.subarray(0, at), bytes.subarray(at + extra.length)]).equals(payload));
    };
  },
  'a look at the queues'({ src, dest }) {
    for (const chunk of [...src.readableBuffer, ...dest.writableBuffer]) assert.ok(chunk.length > 0);
    return (bytes) => assert.ok(bytes.equals(payload));
  },
  'an idle timer'({ src }) {
    if (typeof src.setTimeout !== 'function') return (bytes) => assert.ok(bytes.equals(payload));
    src.setTimeout(60000);
    return (bytes) => {
      src.setTimeout(0);
      assert.ok(bytes.equals(payload));
    };
  },
};

async function run(sourceName, sinkName, wayName, point) {
  const sink = await sinks[sinkName]();
  const source = await sources[sourceName]();
  const { src } = source;
  const { dest } = sink;
  src.pipe(dest);
  let check;
  if (point === 'start') {
    check = ways[wayName]({ src, dest });
  } else {
    // Once the pipe has moved some bytes and, for a held sink, backed up.
    await until(() => src._readableState[kNativePipe] !== null || src.readableEnded);
    await new Promise((resolve) => setTimeout(resolve, 5));
    check = ways[wayName]({ src, dest });
  }
  source.release();
  sink.release();
  const bytes = await sink.done;
  check(bytes);
  return src;
}

(async () => {
  for (const sourceName of Object.keys(sources)) {
    for (const sinkName of Object.keys(sinks)) {
      // With nothing watching, no chunk ever reaches script.
      const src = await run(sourceName, sinkName, 'nothing', 'start');
      assert.strictEqual(src._readableState.dataEmitted, false,
                         `${sourceName} into ${sinkName}: a chunk went through script`);
      for (const wayName of Object.keys(ways)) {
        for (const point of ['start', 'middle']) {
          try {
            await run(sourceName, sinkName, wayName, point);
          } catch (err) {
            err.message = `${sourceName} into ${sinkName}, ${wayName} at the ${point}: ${err.message}`;
            throw err;
          }
        }
      }
    }
  }
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
