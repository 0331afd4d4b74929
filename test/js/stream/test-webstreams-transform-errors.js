'use strict';

// A chunk that a web transform stream cannot take errors both of its
// sides with that chunk's error: the write rejects, and a reader already
// waiting for output gets the same error instead of waiting for ever.

const assert = require('assert');

function detachedView() {
  const view = new Uint8Array(8);
  structuredClone(view.buffer, { transfer: [view.buffer] });
  return view;
}

function detachedBuffer() {
  const buffer = new ArrayBuffer(8);
  structuredClone(buffer, { transfer: [buffer] });
  return buffer;
}

const formats = ['gzip', 'deflate', 'deflate-raw', 'brotli', 'zstd'];
const transforms = [
  ...formats.map((f) => [`CompressionStream ${f}`, () => new CompressionStream(f)]),
  ...formats.map((f) => [`DecompressionStream ${f}`, () => new DecompressionStream(f)]),
  ['TextDecoderStream', () => new TextDecoderStream()],
];
const chunks = [
  ['detached view', detachedView],
  ['detached ArrayBuffer', detachedBuffer],
  ['string', () => 'text'],
  ['number', () => 42],
];
const cases = [];
for (const [transform, make] of transforms) {
  for (const [chunk, value] of chunks) {
    cases.push([`${transform} given a ${chunk}`, make, value]);
  }
}
cases.push(['TextEncoderStream given a chunk whose string conversion throws',
            () => new TextEncoderStream(), () => ({ toString() { throw new Error('no text'); } })]);
cases.push(['TextDecoderStream (fatal) given invalid UTF-8',
            () => new TextDecoderStream('utf-8', { fatal: true }), () => new Uint8Array([0xff])]);

let settled = 0;
process.on('exit', () => {
  // A side left pending empties the loop before every case settles.
  assert.strictEqual(settled, cases.length, 'a transform left a side pending');
});

(async () => {
  for (const [name, make, value] of cases) {
    const stream = make();
    const writer = stream.writable.getWriter();
    const reader = stream.readable.getReader();
    const reading = reader.read();
    const writeError = await writer.write(value()).then(
      () => assert.fail(`${name}: the write was taken`), (error) => error);
    assert(writeError instanceof Error, name);
    const readError = await reading.then(
      () => assert.fail(`${name}: the reader got output`), (error) => error);
    assert.strictEqual(readError, writeError, name);
    await assert.rejects(writer.closed, (error) => error === writeError, name);
    await assert.rejects(reader.closed, (error) => error === writeError, name);
    settled++;
  }
  console.log('transform errors reach both sides');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
