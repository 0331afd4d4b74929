'use strict';

// CompressionStream and DecompressionStream over every format, their
// errors, and agreement with the zlib module.

const assert = require('assert');
const zlib = require('zlib');

async function run(stream, chunks) {
  const writing = (async () => {
    const writer = stream.writable.getWriter();
    for (const c of chunks) await writer.write(c);
    await writer.close();
  })();
  const reading = (async () => {
    const out = [];
    for await (const c of stream.readable) out.push(Buffer.from(c));
    return Buffer.concat(out);
  })();
  const [, out] = await Promise.all([writing, reading]);
  return out;
}

(async () => {
  const text = Buffer.from('web streams compress too. '.repeat(500));
  const formats = [
    ['gzip', zlib.gunzipSync],
    ['deflate', zlib.inflateSync],
    ['deflate-raw', zlib.inflateRawSync],
    ['brotli', zlib.brotliDecompressSync],
    ['zstd', zlib.zstdDecompressSync],
  ];
  for (const [format, decode] of formats) {
    const packed = await run(new CompressionStream(format),
                             [text.subarray(0, 100), new Uint8Array(text.subarray(100)).buffer]);
    assert.deepStrictEqual(decode(packed), text, format);
    const back = await run(new DecompressionStream(format),
                           [packed.subarray(0, 7), new DataView(packed.buffer, packed.byteOffset + 7,
                                                                packed.length - 7)]);
    assert.deepStrictEqual(back, text, format);
  }

  assert.throws(() => new CompressionStream('lzma'), { code: 'ERR_INVALID_ARG_VALUE', name: 'TypeError' });
  assert.throws(() => new DecompressionStream(), { code: 'ERR_INVALID_ARG_VALUE' });
  assert.strictEqual(Object.prototype.toString.call(new CompressionStream('gzip')),
                     '[object CompressionStream]');

  // Strings are not buffer sources.
  await assert.rejects(run(new CompressionStream('gzip'), ['text']), { name: 'TypeError' });
  // Truncated input and data after the end are errors.
  const packed = zlib.gzipSync(text);
  await assert.rejects(run(new DecompressionStream('gzip'), [packed.subarray(0, 20)]),
                       { code: 'Z_BUF_ERROR' });
  await assert.rejects(run(new DecompressionStream('gzip'), [packed, Buffer.from([1, 2, 3])]),
                       { code: 'ERR_TRAILING_JUNK_AFTER_STREAM_END' });
  await assert.rejects(run(new DecompressionStream('deflate'),
                           [Buffer.concat([zlib.deflateSync('x'), Buffer.from('tail')])]),
                       { name: 'TypeError' });
  console.log('compression streams ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
