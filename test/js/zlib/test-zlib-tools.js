'use strict';

// Interoperation with the gzip, zstd and brotli command-line tools: what
// vorn writes they read, what they write vorn reads, multi-member gzip,
// multi-frame Zstandard.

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

// Every frame of a Zstandard input is decoded, as the zstd tool does, in
// every way in and whatever the chunks look like; bytes that start no frame
// fail there and here.
async function zstdFrames() {
  const zstd = (input) => tool('zstd', ['-c', '-q'], input);
  // Ends a frame with the end directive, then goes on with a new one.
  const flushedTwice = await new Promise((resolve) => {
    const engine = zlib.createZstdCompress();
    const chunks = [];
    engine.on('data', (c) => chunks.push(c));
    engine.on('end', () => resolve(Buffer.concat(chunks)));
    engine.write('before the flush, ');
    engine.flush(zlib.constants.ZSTD_e_end, () => engine.end('after it'));
  });
  const skippable = Buffer.from([0x50, 0x2a, 0x4d, 0x18, 3, 0, 0, 0, 0x78, 0x79, 0x7a]);
  const inputs = {
    'two frames of the tool': Buffer.concat([zstd(Buffer.from('abc')), zstd(Buffer.from('hello'))]),
    'two of ours': Buffer.concat([zlib.zstdCompressSync('abc'), zlib.zstdCompressSync('hello')]),
    'a large frame, an empty one, a small one':
      Buffer.concat([zstd(payload), zlib.zstdCompressSync(''), zstd(Buffer.from('tail'))]),
    'a skippable frame between': Buffer.concat([zstd(Buffer.from('a')), skippable,
                                                zlib.zstdCompressSync('b')]),
    'flushed with the end directive, then written to': flushedTwice,
  };
  const decodeStream = (input, pieces, options) => new Promise((resolve, reject) => {
    const engine = zlib.createZstdDecompress(options);
    const out = [];
    engine.on('data', (c) => out.push(c));
    engine.on('end', () => resolve(Buffer.concat(out)));
    engine.on('error', reject);
    for (const piece of pieces) engine.write(piece);
    engine.end();
  });
  // Cut points around every byte of the first 64 and the frame ends.
  const cuts = (input) => {
    const points = new Set();
    for (let i = 1; i < Math.min(input.length, 64); i++) points.add(i);
    for (let i = 1; i < 8; i++) points.add(input.length - i);
    return [...points].filter((i) => i > 0 && i < input.length);
  };
  // Buffer.equals: a deep comparison of large buffers takes long.
  const same = (actual, expected, what) => {
    assert.ok(actual.equals(expected), `${what}: ${actual.length} bytes, not ${expected.length}`);
  };
  for (const [name, input] of Object.entries(inputs)) {
    const expected = tool('zstd', ['-dc', '-q'], input);
    assert.ok(expected.length > 0, name);
    same(zlib.zstdDecompressSync(input), expected, `${name}: sync`);
    const viaCallback = await new Promise((resolve, reject) => {
      zlib.zstdDecompress(input, (e, r) => (e ? reject(e) : resolve(r)));
    });
    same(viaCallback, expected, `${name}: async`);
    same(await decodeStream(input, [input]), expected, `${name}: one write`);
    // Output chunks that fill inside frames and at their ends.
    const chunkSize = expected.length < 4096 ? 64 : 4096;
    same(await decodeStream(input, [input], { chunkSize }), expected,
         `${name}: output chunks of ${chunkSize}`);
    for (const at of cuts(input)) {
      same(await decodeStream(input, [input.subarray(0, at), input.subarray(at)]),
           expected, `${name}: cut at ${at}`);
    }
    // Byte by byte, or in small pieces where that would take long.
    const step = input.length < 1024 ? 1 : 97;
    const pieces = [];
    for (let i = 0; i < input.length; i += step) pieces.push(input.subarray(i, i + step));
    same(await decodeStream(input, pieces), expected, `${name}: in pieces of ${step}`);
  }
  // What follows a frame and starts none is refused, by the tool as well.
  for (const junk of [Buffer.from('junk'), Buffer.alloc(4)]) {
    const input = Buffer.concat([zlib.zstdCompressSync('abc'), junk]);
    assert.throws(() => execFileSync('zstd', ['-dc', '-q'], { input, stdio: ['pipe', 'pipe', 'ignore'] }));
    assert.throws(() => zlib.zstdDecompressSync(input), { code: 'ZSTD_error_prefix_unknown' });
    await assert.rejects(decodeStream(input, [input]), { code: 'ZSTD_error_prefix_unknown' });
  }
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

  await zstdFrames();
  console.log('tools ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
