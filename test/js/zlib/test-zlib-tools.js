'use strict';

// Interoperation with the gzip, zstd and brotli command-line tools: what
// vorn writes they read, what they write vorn reads, multi-member gzip.

const assert = require('assert');
const { execFileSync } = require('child_process');
const zlib = require('zlib');

let body = '';
for (let i = 0; i < 5000; i++) body += `record ${i}: ${'abcdefgh'.repeat(i % 7)}\n`;
const payload = Buffer.from(body);

function tool(cmd, args, input) {
  return execFileSync(cmd, args, { input, maxBuffer: 64 << 20 });
}

const tools = [
  // [compress with tool, decompress with tool, vorn compress, vorn decompress]
  [['gzip', ['-c', '-6']], ['gzip', ['-dc']], 'gzipSync', 'gunzipSync'],
  [['gzip', ['-c', '-1']], ['gzip', ['-dc']], 'gzipSync', 'unzipSync'],
  [['zstd', ['-c', '-q', '-3']], ['zstd', ['-dc', '-q']], 'zstdCompressSync', 'zstdDecompressSync'],
  [['brotli', ['-c']], ['brotli', ['-dc']], 'brotliCompressSync', 'brotliDecompressSync'],
];

for (const [[ccmd, cargs], [dcmd, dargs], enc, dec] of tools) {
  assert.deepStrictEqual(tool(dcmd, dargs, zlib[enc](payload)), payload, `${dcmd} reads ${enc}`);
  assert.deepStrictEqual(zlib[dec](tool(ccmd, cargs, payload)), payload, `${dec} reads ${ccmd}`);
}

// Streams written by vorn, read by the tools.
(async () => {
  for (const [create, dcmd, dargs] of [['createGzip', 'gzip', ['-dc']],
                                       ['createZstdCompress', 'zstd', ['-dc', '-q']],
                                       ['createBrotliCompress', 'brotli', ['-dc']]]) {
    const engine = zlib[create]();
    const chunks = [];
    engine.on('data', (c) => chunks.push(c));
    const done = new Promise((resolve) => engine.on('end', resolve));
    for (let i = 0; i < payload.length; i += 4096) engine.write(payload.subarray(i, i + 4096));
    engine.end();
    await done;
    assert.deepStrictEqual(tool(dcmd, dargs, Buffer.concat(chunks)), payload, create);
  }

  // Two members from the tool, concatenated, decode to both payloads.
  const members = Buffer.concat([tool('gzip', ['-c'], Buffer.from('first\n')),
                                 tool('gzip', ['-c'], Buffer.from('second\n'))]);
  assert.strictEqual(zlib.gunzipSync(members).toString(), 'first\nsecond\n');
  assert.strictEqual(zlib.unzipSync(members).toString(), 'first\nsecond\n');
  // Split byte by byte through a stream.
  const gunzip = zlib.createGunzip();
  const out = [];
  gunzip.on('data', (c) => out.push(c));
  const ended = new Promise((resolve) => gunzip.on('end', resolve));
  for (const byte of members) gunzip.write(Buffer.from([byte]));
  gunzip.end();
  await ended;
  assert.strictEqual(Buffer.concat(out).toString(), 'first\nsecond\n');

  // The tool accepts concatenated members written by vorn as well.
  const ours = Buffer.concat([zlib.gzipSync('one '), zlib.gzipSync('two')]);
  assert.strictEqual(tool('gzip', ['-dc'], ours).toString(), 'one two');
  console.log('tools ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
