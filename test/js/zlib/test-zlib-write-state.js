'use strict';
// A compression stream's _writeState is reachable by user code, which can
// detach its buffer (moving the memory to another ArrayBuffer) or replace
// the property while writes run. The native side keeps no pointer into it:
// the memory moved elsewhere is never written, the stream's output stays
// whole, and a synchronous step on a detached state fails with a coded
// error instead of reading nothing.
const assert = require('assert');
const zlib = require('zlib');

const input = Buffer.alloc(300000);
for (let i = 0; i < input.length; i++) input[i] = (i * 7) % 61;

const kinds = {
  gzip: [() => zlib.createGzip(), zlib.gunzipSync],
  deflateRaw: [() => zlib.createDeflateRaw(), zlib.inflateRawSync],
  brotli: [() => zlib.createBrotliCompress(), zlib.brotliDecompressSync],
  zstd: [() => zlib.createZstdCompress(), zlib.zstdDecompressSync],
  gunzip: [() => zlib.createGunzip(), zlib.gzipSync, true],
};

// Each spoils the state; answers the memory that left it, if any.
const spoilers = {
  structuredClone: (z) => new Uint32Array(
    structuredClone(z._writeState.buffer, { transfer: [z._writeState.buffer] })),
  transfer: (z) => new Uint32Array(z._writeState.buffer.transfer()),
  replace: (z) => { z._writeState = new Uint32Array([5, 5]); return z._writeState; },
};

function collect(z) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    z.on('data', (c) => chunks.push(c));
    z.on('error', reject);
    z.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

async function asyncCase(kind, how) {
  const [make, reverse, decompresses] = kinds[kind];
  const z = make();
  const source = decompresses ? reverse(input) : input;
  const out = collect(z);
  z.write(source.subarray(0, 100));
  const moved = spoilers[how](z);
  moved.fill(0xa5a5a5a5);
  z.end(source.subarray(100));
  const result = await out;
  assert.deepStrictEqual(decompresses ? result : reverse(result), input, `${kind} / ${how}`);
  assert.deepStrictEqual([...moved], [0xa5a5a5a5, 0xa5a5a5a5], `${kind} / ${how}: written after it left`);
}

function syncCase(kind, how) {
  const [make, reverse, decompresses] = kinds[kind];
  const z = make();
  const source = decompresses ? reverse(input) : input;
  const moved = spoilers[how](z);
  moved.fill(0xa5a5a5a5);
  if (how === 'replace') {
    const result = z._processChunk(source, z._finishFlushFlag);
    assert.deepStrictEqual(decompresses ? result : reverse(result), input, `sync ${kind}`);
  } else {
    assert.throws(() => z._processChunk(source, z._finishFlushFlag),
                  { code: 'ERR_INVALID_STATE' }, `sync ${kind} / ${how}`);
  }
  assert.deepStrictEqual([...moved], [0xa5a5a5a5, 0xa5a5a5a5], `sync ${kind} / ${how}`);
  z.close();
}

(async () => {
  for (const kind of Object.keys(kinds)) {
    for (const how of Object.keys(spoilers)) {
      await asyncCase(kind, how);
      syncCase(kind, how);
    }
  }
  console.log('ok');
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
