// args: --experimental-stream-iter
'use strict';

// zlib/iter: compression steps for pull(). Round trips through every codec,
// output the gzip and zstd tools read, their output read back, and corrupt
// input failing the reader with the engine's error.

const assert = require('assert');
const { execFileSync } = require('child_process');
const zlib = require('zlib');
const zi = require('zlib/iter');
const { pull, bytes, push } = require('stream/iter');

let body = '';
for (let i = 0; i < 20000; i++) body += `row ${i} ${'xyz'.repeat(i % 5)}\n`;
const payload = Buffer.from(body);

// The payload in uneven pieces, as a network or file would give it.
function* pieces(buffer) {
  for (let at = 0, size = 1; at < buffer.length; at += size, size = size * 3 % 9001 + 1) {
    yield buffer.subarray(at, at + size);
  }
}

function tool(cmd, args, input) {
  return execFileSync(cmd, args, { input, maxBuffer: 64 << 20 });
}

(async () => {
  const pairs = [
    ['gzip', 'gunzip', 'gunzipSync'],
    ['gzip', 'unzip', 'gunzipSync'],
    ['deflate', 'inflate', 'inflateSync'],
    ['deflateRaw', 'inflateRaw', 'inflateRawSync'],
    ['brotliCompress', 'brotliDecompress', 'brotliDecompressSync'],
    ['zstdCompress', 'zstdDecompress', 'zstdDecompressSync'],
  ];
  for (const [compress, decompress, syncCheck] of pairs) {
    const packed = await bytes(pull(pieces(payload), zi[compress]()));
    assert.ok(packed.length < payload.length / 3, `${compress} compresses`);
    // The one-shot decoder agrees with the step's output.
    assert.deepStrictEqual(zlib[syncCheck](packed), payload, `${compress} -> ${syncCheck}`);
    const unpacked = await bytes(pull(pieces(packed), zi[decompress]()));
    assert.deepStrictEqual(unpacked, payload, `${compress} -> ${decompress}`);
  }

  // Two steps chained in one pull, with options passed through.
  const twice = await bytes(pull(payload, zi.gzip({ level: 1 }), zi.gunzip()));
  assert.deepStrictEqual(twice, payload);

  // The command-line tools read what the steps write, and the steps read
  // what the tools write.
  const tools = [
    ['gzip', ['-dc'], ['-c', '-6'], 'gzip', 'gunzip'],
    ['zstd', ['-dc', '-q'], ['-c', '-q', '-3'], 'zstdCompress', 'zstdDecompress'],
  ];
  for (const [cmd, decodeArgs, encodeArgs, compress, decompress] of tools) {
    const ours = await bytes(pull(pieces(payload), zi[compress]()));
    assert.deepStrictEqual(tool(cmd, decodeArgs, ours), payload, `${cmd} reads ${compress}`);
    const theirs = tool(cmd, encodeArgs, payload);
    assert.deepStrictEqual(await bytes(pull(pieces(theirs), zi[decompress]())), payload,
                           `${decompress} reads ${cmd}`);
  }

  // A whole program: standard input through gzip() to standard output,
  // both pipes, read back by the gzip tool.
  const script = `
    const { pull, pipeTo, fromReadable } = require('stream/iter');
    const { gzip } = require('zlib/iter');
    pipeTo(pull(fromReadable(process.stdin), gzip()), process.stdout);
  `;
  const child = require('child_process').spawnSync(
    process.execPath, ['--experimental-stream-iter', '-e', script],
    { input: payload, maxBuffer: 64 << 20 });
  assert.strictEqual(child.status, 0, String(child.stderr));
  assert.deepStrictEqual(tool('gzip', ['-dc'], child.stdout), payload);

  // Corrupt or cut-off input fails the reader with the engine's error.
  const packed = zlib.gzipSync(payload);
  const corrupt = Buffer.from(packed);
  corrupt.fill(0x55, 20, 60);
  for (const [name, input, step, code] of [
    ['corrupt gzip', corrupt, zi.gunzip(), 'Z_DATA_ERROR'],
    ['not gzip', Buffer.from('plain text, not compressed'), zi.gunzip(), 'Z_DATA_ERROR'],
    ['cut-off gzip', packed.subarray(0, packed.length / 2), zi.gunzip(), 'Z_BUF_ERROR'],
    ['not zstd', Buffer.from('plain text'), zi.zstdDecompress(), undefined],
  ]) {
    await assert.rejects(bytes(pull(input, step)), (err) => {
      if (code !== undefined) assert.strictEqual(err.code, code, name);
      return true;
    }, name);
  }

  // Leaving early stops the source; bad options fail when the step is made;
  // a step is used once.
  const { writer, readable } = push({ highWaterMark: 1024 });
  const producing = (async () => {
    for (let i = 0; i < 1000; i++) await writer.write(payload.subarray(0, 4096));
  })();
  for await (const chunk of pull(readable, zi.gzip())) break;
  await assert.rejects(producing, { code: 'ERR_STREAM_DESTROYED' });
  assert.throws(() => zi.gzip({ level: 42 }), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => zi.gzip('fast'), { code: 'ERR_INVALID_ARG_TYPE' });
  const step = zi.deflate();
  await bytes(pull('a', step));
  await assert.rejects(bytes(pull('b', step)), { code: 'ERR_INVALID_STATE' });
  console.log('zlib iter ok');
})();
