// args: --experimental-stream-iter
'use strict';

// Adapters to the classic streams, both ways, keeping back-pressure and
// errors: files, a slow Writable, a Transform as a step, a socket as a
// duplex, web WritableStreams through pipeTo().

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const { Readable, Writable, Transform, PassThrough, pipeline } = require('stream');
const {
  fromReadable, toReadable, fromWritable, toWritable, fromTransform, fromDuplex,
  pipeTo, pull, push, text, bytes,
} = require('stream/iter');

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-iter-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// A Writable that takes each chunk after a delay and remembers its peak.
function slowWritable(highWaterMark) {
  const sink = new Writable({
    highWaterMark,
    write(chunk, encoding, callback) {
      sink.got.push(chunk);
      sink.peak = Math.max(sink.peak, sink.writableLength);
      setTimeout(callback, 1);
    },
  });
  sink.got = [];
  sink.peak = 0;
  return sink;
}

async function readables() {
  // A file through a step into another file, all streamed.
  const input = path.join(dir, 'in.txt');
  const output = path.join(dir, 'out.txt');
  const body = 'line\n'.repeat(50000);
  fs.writeFileSync(input, body);
  const written = await pipeTo(
    pull(fromReadable(fs.createReadStream(input, { highWaterMark: 4096 })),
         { transform: (c) => Buffer.from(c).toString().toUpperCase() }),
    fs.createWriteStream(output));
  assert.strictEqual(written, body.length);
  assert.strictEqual(fs.readFileSync(output, 'utf8'), body.toUpperCase());

  // Strings from an encoding become bytes; object mode values that are not
  // bytes fail; a Readable that fails passes its error on.
  const encoded = new PassThrough();
  encoded.setEncoding('utf8');
  encoded.end('ü');
  assert.strictEqual(await text(fromReadable(encoded)), 'ü');
  await assert.rejects(text(fromReadable(Readable.from([{ a: 1 }]))),
                       { code: 'ERR_INVALID_ARG_TYPE' });
  const broken = new Readable({ read() { this.destroy(new Error('disk gone')); } });
  await assert.rejects(text(fromReadable(broken)), { message: 'disk gone' });
  assert.throws(() => fromReadable({}), { code: 'ERR_INVALID_ARG_TYPE' });

  // Leaving the loop destroys the Readable.
  const endless = new Readable({ read() { this.push('x'); } });
  for await (const chunk of fromReadable(endless)) break;
  await sleep(1);
  assert.strictEqual(endless.destroyed, true);

  // toReadable(): usable in a classic pipeline; destroying it cancels the
  // source.
  const { writer, readable } = push();
  const classic = toReadable(readable);
  const sink = slowWritable(16);
  const piped = new Promise((resolve, reject) => {
    pipeline(classic, sink, (err) => (err ? reject(err) : resolve()));
  });
  for (const word of ['one ', 'two ', 'three']) await writer.write(word);
  writer.end();
  await piped;
  assert.strictEqual(Buffer.concat(sink.got).toString(), 'one two three');
  assert.ok(sink.got.every((chunk) => Buffer.isBuffer(chunk)));

  const cancelled = push();
  const early = toReadable(cancelled.readable);
  early.resume();
  await cancelled.writer.write('a');
  early.destroy();
  await sleep(1);
  await assert.rejects(cancelled.writer.write('b'), { code: 'ERR_STREAM_DESTROYED' });
}

async function writables() {
  // fromWritable(): the writer waits for 'drain', so the Writable's buffer
  // stays near its own limit.
  const sink = slowWritable(64);
  const writer = fromWritable(sink);
  for (let i = 0; i < 50; i++) await writer.write(Buffer.alloc(32, i));
  await writer.end();
  assert.strictEqual(sink.got.length, 50);
  assert.ok(sink.peak <= 96, `the Writable held ${sink.peak} bytes`);
  await assert.rejects(writer.write('late'), { code: 'ERR_STREAM_DESTROYED' });

  // A Writable that fails: the waiting write and end() report it.
  const failing = new Writable({
    highWaterMark: 1,
    write(chunk, encoding, callback) { setTimeout(() => callback(new Error('no space')), 1); },
  });
  failing.on('error', () => {});
  const failingWriter = fromWritable(failing);
  await failingWriter.write('a').catch(() => {});
  await assert.rejects(failingWriter.write('b'), { message: 'no space' });
  await assert.rejects(failingWriter.end(), { message: 'no space' });
  assert.throws(() => fromWritable({}), { code: 'ERR_INVALID_ARG_TYPE' });

  // toWritable(): classic code feeds an iterator stream.
  const { writer: pushWriter, readable } = push({ highWaterMark: 8 });
  const classicSide = toWritable(pushWriter);
  Readable.from(['ab', 'cd', 'ef']).pipe(classicSide);
  assert.strictEqual(await text(readable), 'abcdef');

  // Destroyed before finishing: the readers see a failure, not an end.
  const cut = push();
  const cutWritable = toWritable(cut.writer);
  cutWritable.write('partial');
  cutWritable.destroy();
  await assert.rejects(text(cut.readable), { code: 'ERR_STREAM_PREMATURE_CLOSE' });

  // pipeTo() a web WritableStream, and with end: false.
  const received = [];
  let closed = false;
  const web = new WritableStream({
    write(chunk) { received.push(Buffer.from(chunk).toString()); },
    close() { closed = true; },
  });
  assert.strictEqual(await pipeTo(['x', 'yz'], web), 3);
  assert.deepStrictEqual(received, ['x', 'yz']);
  assert.strictEqual(closed, true);
  const open = push();
  await pipeTo('first', open.writer, { end: false });
  await open.writer.write('+second');
  open.writer.end();
  assert.strictEqual(await text(open.readable), 'first+second');
  await assert.rejects(pipeTo('x', {}), { code: 'ERR_INVALID_ARG_TYPE' });

  // A destination whose reader left stops the source.
  const gone = push();
  gone.readable[Symbol.asyncIterator]().return();
  let sourceClosed = false;
  const endlessSource = (async function* () {
    try {
      for (;;) yield 'more';
    } finally {
      sourceClosed = true;
    }
  })();
  await assert.rejects(pipeTo(endlessSource, gone.writer), { code: 'ERR_STREAM_DESTROYED' });
  assert.strictEqual(sourceClosed, true);

  // A failing source aborts the destination with its error.
  const target = push();
  const failingSource = (async function* () {
    yield 'ok';
    throw new Error('source broke');
  })();
  await assert.rejects(pipeTo(failingSource, target.writer), { message: 'source broke' });
  await assert.rejects(text(target.readable), { message: 'source broke' });
}

async function transforms() {
  // A classic Transform as a step, made afresh by a factory for each run.
  const makeUpper = () => new Transform({
    transform(chunk, encoding, callback) { callback(null, chunk.toString().toUpperCase()); },
  });
  const step = fromTransform(makeUpper);
  assert.strictEqual(await text(pull(['ab', 'cd'], step)), 'ABCD');
  assert.strictEqual(await text(pull('again', step)), 'AGAIN');

  // An instance is used once.
  const once = fromTransform(makeUpper());
  assert.strictEqual(await text(pull('x', once)), 'X');
  await assert.rejects(text(pull('y', once)), { code: 'ERR_INVALID_STATE' });

  // The Transform failing reaches the reader; a failing source destroys the
  // Transform.
  const failing = new Transform({
    transform(chunk, encoding, callback) { callback(new Error('cannot transform')); },
  });
  await assert.rejects(text(pull('a', fromTransform(failing))), { message: 'cannot transform' });
  assert.strictEqual(failing.destroyed, true);
  const victim = new PassThrough();
  const badSource = (async function* () {
    yield 'a';
    throw new Error('source broke');
  })();
  await assert.rejects(text(pull(badSource, fromTransform(victim))), { message: 'source broke' });
  assert.strictEqual(victim.destroyed, true);

  // Aborting while the Duplex has nothing to give destroys it at once, even
  // one whose readable side would never end by itself.
  const controller = new AbortController();
  const halfOpen = new PassThrough();
  halfOpen.end = function() { return this; };  // ignores the end of input
  const pending = text(pull('in', fromTransform(halfOpen), { signal: controller.signal }));
  await sleep(5);
  controller.abort();
  await assert.rejects(pending, { name: 'AbortError' });
  await sleep(1);
  assert.strictEqual(halfOpen.destroyed, true);

  // A large input keeps flowing through a Transform with a small buffer.
  const big = Buffer.alloc(1 << 20, 'z');
  const through = fromTransform(() => new PassThrough({ highWaterMark: 1024 }));
  assert.strictEqual((await bytes(pull([big.subarray(0, 1 << 19), big.subarray(1 << 19)],
                                       through))).length, 1 << 20);
  for (const bad of [1, {}, null]) {
    assert.throws(() => fromTransform(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
}

async function duplexes() {
  // A TCP echo over loopback, the client side as { writer, readable }.
  const server = net.createServer((socket) => socket.pipe(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const socket = net.connect(server.address().port, '127.0.0.1');
  await new Promise((resolve) => socket.once('connect', resolve));
  const { writer, readable } = fromDuplex(socket);
  const payload = Buffer.alloc(200000, 'e');
  const echoed = bytes(readable);
  await writer.write(payload.subarray(0, 100000));
  await writer.write(payload.subarray(100000));
  await writer.end();
  assert.deepStrictEqual(await echoed, payload);
  server.close();

  // Leaving the readable early keeps the writer usable.
  const pass = new PassThrough();
  const ends = fromDuplex(pass);
  await ends.writer.write('a');
  for await (const chunk of ends.readable) break;
  assert.strictEqual(pass.destroyed, false);
  await ends.writer.write('b');
  assert.throws(() => fromDuplex(new Writable()), { code: 'ERR_INVALID_ARG_TYPE' });
}

(async () => {
  await readables();
  await writables();
  await transforms();
  await duplexes();
  console.log('classic ok');
})();
