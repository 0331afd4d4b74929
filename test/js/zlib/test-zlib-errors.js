'use strict';

// Coded errors: truncated and corrupt input, dictionaries, output limits in
// every form, option validation, crc32 and the constants object.

const assert = require('assert');
const zlib = require('zlib');

const payload = Buffer.from('The quick brown fox jumps over the lazy dog. '.repeat(200));

function collect(stream, input) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('error', reject);
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.end(input);
  });
}

function callbackForm(fn, input, opts) {
  return new Promise((resolve, reject) => {
    zlib[fn](input, opts, (err, out) => (err ? reject(err) : resolve(out)));
  });
}

(async () => {
  // Truncated input: the same coded error in all three forms.
  const truncations = [
    ['gzipSync', 'gunzip', 'Z_BUF_ERROR'],
    ['deflateSync', 'inflate', 'Z_BUF_ERROR'],
    ['deflateRawSync', 'inflateRaw', 'Z_BUF_ERROR'],
    ['brotliCompressSync', 'brotliDecompress', 'Z_BUF_ERROR'],
    ['zstdCompressSync', 'zstdDecompress', 'Z_BUF_ERROR'],
  ];
  for (const [enc, dec, code] of truncations) {
    const packed = zlib[enc](payload);
    const cut = packed.subarray(0, packed.length - 5);
    const check = (err) => {
      assert.strictEqual(err.code, code, `${dec}: ${err.code}`);
      assert.strictEqual(err.message, 'unexpected end of file');
      return true;
    };
    assert.throws(() => zlib[`${dec}Sync`](cut), check);
    await assert.rejects(callbackForm(dec, cut, {}), check);
    const D = { gunzip: 'createGunzip', inflate: 'createInflate', inflateRaw: 'createInflateRaw',
                brotliDecompress: 'createBrotliDecompress',
                zstdDecompress: 'createZstdDecompress' }[dec];
    await assert.rejects(collect(zlib[D](), cut), check);
  }

  // Corrupt input.
  const junk = Buffer.from('definitely not compressed data, not at all');
  assert.throws(() => zlib.gunzipSync(junk), { code: 'Z_DATA_ERROR', errno: -3 });
  assert.throws(() => zlib.inflateSync(junk), { code: 'Z_DATA_ERROR' });
  assert.throws(() => zlib.brotliDecompressSync(Buffer.alloc(40, 0xff)), (err) => {
    assert.match(err.code, /^ERR__ERROR_FORMAT_/);
    assert.strictEqual(err.message, 'Decompression failed');
    return true;
  });
  assert.throws(() => zlib.zstdDecompressSync(junk), { code: 'ZSTD_error_prefix_unknown' });
  // A gzip member followed by bytes that start no member.
  assert.throws(() => zlib.gunzipSync(Buffer.concat([zlib.gzipSync('a'), Buffer.from('zz')])),
                { code: 'Z_DATA_ERROR' });
  // Zero bytes after the last member are filler.
  assert.strictEqual(zlib.gunzipSync(Buffer.concat([zlib.gzipSync('ok'), Buffer.alloc(8)]))
                       .toString(), 'ok');

  // Dictionaries.
  const dictionary = Buffer.from('brown fox lazy dog');
  const withDict = zlib.deflateSync(payload, { dictionary });
  assert.throws(() => zlib.inflateSync(withDict), { message: 'Missing dictionary', code: 'Z_NEED_DICT' });
  assert.throws(() => zlib.inflateSync(withDict, { dictionary: Buffer.from('other') }),
                { message: 'Bad dictionary', code: 'Z_NEED_DICT' });
  // This libbrotli cannot take dictionaries: a clear coded refusal.
  assert.throws(() => zlib.brotliCompressSync('x', { dictionary }), {
    code: 'ERR_ZLIB_INITIALIZATION_FAILED',
    message: /libbrotli 1\.1\.0/,
  });

  // Output limits: sync, callback and stream, compressing and decompressing.
  const bomb = zlib.gzipSync(Buffer.alloc(1 << 20));
  const limits = [
    ['gunzip', bomb, 'createGunzip'],
    ['brotliDecompress', zlib.brotliCompressSync(Buffer.alloc(1 << 20)), 'createBrotliDecompress'],
    ['zstdDecompress', zlib.zstdCompressSync(Buffer.alloc(1 << 20)), 'createZstdDecompress'],
    ['deflate', payload, 'createDeflate'],
  ];
  for (const [fn, input, create] of limits) {
    const opts = { maxOutputLength: 20 };
    const check = (err) => {
      assert.strictEqual(err.code, 'ERR_BUFFER_TOO_LARGE', fn);
      assert.ok(err instanceof RangeError);
      return true;
    };
    assert.throws(() => zlib[`${fn}Sync`](input, opts), check);
    await assert.rejects(callbackForm(fn, input, opts), check);
    await assert.rejects(collect(zlib[create](opts), input), check);
    // The exact limit is allowed.
    const full = zlib[`${fn}Sync`](input);
    assert.strictEqual(zlib[`${fn}Sync`](input, { maxOutputLength: full.length }).length,
                       full.length);
  }

  // Option validation.
  const invalid = [
    [() => zlib.createGzip({ level: 10 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createGzip({ level: '1' }), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.createDeflate({ windowBits: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createDeflate({ memLevel: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createDeflate({ strategy: 5 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createDeflate({ chunkSize: 10 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createDeflate({ flush: 6 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createDeflate({ dictionary: 'text' }), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.createDeflate({ maxOutputLength: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createBrotliCompress({ params: { 99: 1 } }), 'ERR_BROTLI_INVALID_PARAM'],
    [() => zlib.createBrotliCompress({ params: { 1: 'x' } }), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.createBrotliDecompress({ params: { [zlib.constants.BROTLI_PARAM_LGBLOCK]: 16 } }),
     'ERR_ZLIB_INITIALIZATION_FAILED'],
    [() => zlib.createZstdCompress({ params: { 5: 1 } }), 'ERR_ZSTD_INVALID_PARAM'],
    [() => zlib.createZstdDecompress({ params: { [zlib.constants.ZSTD_c_strategy]: 1 } }),
     'ERR_ZSTD_INVALID_PARAM'],
    [() => zlib.createZstdCompress({ pledgedSrcSize: '10' }), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.createZstdCompress({ pledgedSrcSize: -1 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createZstdCompress({ pledgedSrcSize: 1.5 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.createZstdCompress({ pledgedSrcSize: 2 ** 53 }), 'ERR_OUT_OF_RANGE'],
    [() => zlib.gzipSync(42), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.gzip('x'), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.crc32(42), 'ERR_INVALID_ARG_TYPE'],
    [() => zlib.crc32('x', -1), 'ERR_OUT_OF_RANGE'],
  ];
  for (const [fn, code] of invalid) assert.throws(fn, { code }, fn.toString());
  // -0 is a fine pledged size; a wrong one is a library error.
  zlib.createZstdCompress({ pledgedSrcSize: -0 }).close();
  // (A single finishing step lets the library take the real size, so the
  // mismatch shows in a stream that writes before it ends.)
  await assert.rejects(collect(zlib.createZstdCompress({ pledgedSrcSize: 10 }), 'abc'),
                       { code: 'ZSTD_error_srcSize_wrong', errno: 72 });

  // crc32.
  const crcs = [
    ['hello', 0, 907060870],
    ['', 0, 0],
    [Buffer.from('hello'), 0, 907060870],
    ['é', 0, zlib.crc32(Buffer.from([0xc3, 0xa9]))],
    ['world', zlib.crc32('hello '), zlib.crc32('hello world')],
  ];
  for (const [data, value, want] of crcs) assert.strictEqual(zlib.crc32(data, value), want);

  // Constants: read-only numbers; codes map both ways.
  const { constants } = zlib;
  assert.strictEqual(constants.Z_MAX_CHUNK, Infinity);
  assert.strictEqual(constants.ZSTD_DECOMPRESS, 11);
  assert.strictEqual(constants.NONE, undefined);
  assert.throws(() => { 'use strict'; constants.Z_OK = 5; }, TypeError);
  assert.strictEqual(zlib.codes.Z_DATA_ERROR, -3);
  assert.strictEqual(zlib.codes['-3'], 'Z_DATA_ERROR');
  const names = Object.keys(constants);
  assert.ok(names.indexOf('ZSTD_DECOMPRESS') < names.indexOf('ZSTD_COMPRESS'));
  const raw = process.binding('constants').zlib;
  assert.strictEqual(Object.keys(raw).length, 170);
  assert.throws(() => { delete raw.Z_OK; }, TypeError);
  assert.strictEqual(raw.Z_OK, 0);
  assert.strictEqual(typeof zlib.ZLIB_VERSION, 'string');
  console.log('errors ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
