'use strict';

// Every engine pair round-trips a table of inputs through the synchronous,
// callback and stream forms, and the outputs of the three forms agree.

const assert = require('assert');
const zlib = require('zlib');
const { pipeline, Readable, Writable } = require('stream');

function text(n) {
  let s = '';
  for (let i = 0; s.length < n; i++) s += `line ${i} of some repetitive text ${i % 97}\n`;
  return Buffer.from(s.slice(0, n));
}

function noise(n) {
  const b = Buffer.alloc(n);
  let x = 12345;
  for (let i = 0; i < n; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    b[i] = x >>> 24;
  }
  return b;
}

const inputs = {
  empty: Buffer.alloc(0),
  byte: Buffer.from('x'),
  text: text(120_000),
  noise: noise(40_000),
};

const pairs = [
  ['deflate', 'inflate', 'Deflate', 'Inflate'],
  ['gzip', 'gunzip', 'Gzip', 'Gunzip'],
  ['deflateRaw', 'inflateRaw', 'DeflateRaw', 'InflateRaw'],
  ['gzip', 'unzip', 'Gzip', 'Unzip'],
  ['deflate', 'unzip', 'Deflate', 'Unzip'],
  ['brotliCompress', 'brotliDecompress', 'BrotliCompress', 'BrotliDecompress'],
  ['zstdCompress', 'zstdDecompress', 'ZstdCompress', 'ZstdDecompress'],
];

function throughStream(engine, input, chunkSize) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let offset = 0;
    const source = new Readable({
      read() {
        if (offset >= input.length) return this.push(null);
        this.push(input.subarray(offset, offset + chunkSize));
        offset += chunkSize;
      },
    });
    const sink = new Writable({
      write(chunk, enc, cb) { chunks.push(chunk); cb(); },
    });
    pipeline(source, engine, sink, (err) => {
      if (err) reject(err);
      else resolve(Buffer.concat(chunks));
    });
  });
}

function callbackForm(fn, input) {
  return new Promise((resolve, reject) => {
    zlib[fn](input, (err, out) => (err ? reject(err) : resolve(out)));
  });
}

(async () => {
  for (const [enc, dec, Enc, Dec] of pairs) {
    for (const [name, input] of Object.entries(inputs)) {
      const label = `${enc}/${dec} ${name}`;
      const packed = zlib[`${enc}Sync`](input);
      assert.deepStrictEqual(zlib[`${dec}Sync`](packed), input, `${label} sync`);

      const packedCb = await callbackForm(enc, input);
      assert.deepStrictEqual(await callbackForm(dec, packedCb), input, `${label} callback`);

      const packedStream = await throughStream(zlib[`create${Enc}`](), input, 7000);
      const unpacked = await throughStream(new zlib[Dec]({ chunkSize: 1024 }), packedStream, 1000);
      assert.deepStrictEqual(unpacked, input, `${label} stream`);
      // Each form decodes what the others made.
      assert.deepStrictEqual(zlib[`${dec}Sync`](packedStream), input, `${label} cross`);
    }
  }

  // Strings, ArrayBuffers and other views are accepted as input.
  const hello = zlib.gzipSync('héllo');
  assert.strictEqual(zlib.gunzipSync(hello).toString(), 'héllo');
  const u16 = new Uint16Array([1, 2, 3]);
  assert.deepStrictEqual(new Uint8Array(zlib.inflateSync(zlib.deflateSync(u16.buffer))),
                         new Uint8Array(u16.buffer));
  assert.deepStrictEqual(zlib.inflateSync(zlib.deflateSync(new DataView(u16.buffer))),
                         Buffer.from(u16.buffer));

  // info: true hands back the engine too.
  const info = zlib.deflateSync('abc', { info: true });
  assert.ok(info.engine instanceof zlib.Deflate);
  assert.strictEqual(zlib.inflateSync(info.buffer).toString(), 'abc');
  assert.strictEqual(info.engine.bytesWritten, 3);

  // Levels, strategies and window sizes change the output, not the content.
  const sample = inputs.text;
  for (const opts of [{ level: 0 }, { level: 1 }, { level: 9, memLevel: 9 },
                      { strategy: zlib.constants.Z_HUFFMAN_ONLY }, { windowBits: 9 }]) {
    assert.deepStrictEqual(zlib.inflateSync(zlib.deflateSync(sample, opts)), sample,
                           JSON.stringify(opts));
  }
  assert.ok(zlib.deflateSync(sample, { level: 0 }).length > sample.length);
  assert.ok(zlib.brotliCompressSync(sample, {
    params: { [zlib.constants.BROTLI_PARAM_QUALITY]: 1 },
  }).length > zlib.brotliCompressSync(sample).length);
  const fast = zlib.zstdCompressSync(sample, {
    params: { [zlib.constants.ZSTD_c_compressionLevel]: -5 },
  });
  assert.deepStrictEqual(zlib.zstdDecompressSync(fast), sample);

  // windowBits 0 lets the header choose the window.
  assert.deepStrictEqual(zlib.inflateSync(zlib.deflateSync(sample), { windowBits: 0 }), sample);
  assert.deepStrictEqual(zlib.gunzipSync(zlib.gzipSync(sample), { windowBits: 0 }), sample);

  // Dictionaries: zlib deflate/inflate, raw and zstd.
  const dictionary = Buffer.from('line of some repetitive text');
  for (const [enc, dec] of [['deflateSync', 'inflateSync'],
                            ['deflateRawSync', 'inflateRawSync'],
                            ['zstdCompressSync', 'zstdDecompressSync']]) {
    const packedWith = zlib[enc](sample, { dictionary });
    assert.deepStrictEqual(zlib[dec](packedWith, { dictionary }), sample, enc);
  }
  console.log('roundtrip ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
