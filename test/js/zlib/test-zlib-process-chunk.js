'use strict';

// _processChunk(chunk, flushFlag): one chunk through the stream's handle,
// synchronously, the stream staying open for the next. Archive readers call
// it the way the wrapper below does: they stub the handle's close, replace
// Buffer.concat to keep the pieces, and feed the input a piece at a time.
// A .tgz made by tar(1) comes out whole.

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const zlib = require('zlib');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-process-chunk-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
fs.mkdirSync(path.join(dir, 'src'));
const files = {
  'a.txt': 'hello archive\n',
  'b.bin': Buffer.from(Array.from({ length: 70000 }, (_, i) => (i * 7919) & 0xff)),
};
for (const [name, data] of Object.entries(files)) fs.writeFileSync(path.join(dir, 'src', name), data);
execFileSync('tar', ['czf', path.join(dir, 'x.tgz'), '-C', path.join(dir, 'src'), 'a.txt', 'b.bin']);
const tgz = fs.readFileSync(path.join(dir, 'x.tgz'));

// Written after the pattern such readers use.
class ChunkedGunzip {
  constructor() {
    this.handle = new zlib.Gunzip();
    this.errors = [];
    this.handle.on('error', (err) => this.errors.push(err));
  }

  write(chunk) {
    const native = this.handle._handle;
    const nativeClose = native.close;
    native.close = () => {};
    const close = this.handle.close;
    this.handle.close = () => {};
    const concat = Buffer.concat;
    Buffer.concat = (args) => args;
    let result;
    try {
      result = this.handle._processChunk(chunk, zlib.constants.Z_NO_FLUSH);
    } finally {
      Buffer.concat = concat;
      this.handle._handle = native;
      native.close = nativeClose;
      this.handle.close = close;
    }
    // The first piece may be the stream's own output buffer: copied.
    return Array.isArray(result) ? result.map((b) => Buffer.from(b)) : [Buffer.from(result)];
  }

  end() {
    const out = this.handle._processChunk(Buffer.alloc(0), zlib.constants.Z_FINISH);
    this.handle.close();
    return out;
  }
}

for (const piece of [1, 97, 4096, tgz.length]) {
  const gunzip = new ChunkedGunzip();
  const parts = [];
  for (let at = 0; at < tgz.length; at += piece) parts.push(...gunzip.write(tgz.subarray(at, at + piece)));
  parts.push(gunzip.end());
  const tar = Buffer.concat(parts);
  assert.deepStrictEqual(gunzip.errors, []);
  // ustar: a 512-byte header (name, octal size at 124), then the data padded
  // to 512 bytes.
  const found = {};
  for (let at = 0; at + 512 <= tar.length && tar[at] !== 0;) {
    const name = tar.toString('latin1', at, at + 100).replace(/\0.*$/s, '');
    const size = parseInt(tar.toString('latin1', at + 124, at + 136), 8);
    found[name] = tar.subarray(at + 512, at + 512 + size);
    at += 512 + Math.ceil(size / 512) * 512;
  }
  assert.deepStrictEqual(Object.keys(found).sort(), ['a.txt', 'b.bin'], `pieces of ${piece}`);
  assert.strictEqual(found['a.txt'].toString(), files['a.txt']);
  assert.ok(found['b.bin'].equals(files['b.bin']), `pieces of ${piece}`);
}

// Without the wrapper: the output is one buffer, each call gives what that
// chunk produced, and deflate/inflate round-trip through it.
{
  const deflate = zlib.createDeflate();
  const input = Buffer.from('x'.repeat(100000));
  const head = deflate._processChunk(input, zlib.constants.Z_NO_FLUSH);
  const tail = deflate._processChunk(Buffer.alloc(0), zlib.constants.Z_FINISH);
  assert.ok(Buffer.isBuffer(head) && Buffer.isBuffer(tail));
  assert.ok(zlib.inflateSync(Buffer.concat([head, tail])).equals(input));
  assert.strictEqual(deflate.bytesWritten, input.length);
  deflate.close();
}

// Bad input is thrown, and a closed stream is refused with a coded error.
{
  const inflate = zlib.createInflate();
  inflate.on('error', () => {});
  assert.throws(() => inflate._processChunk(Buffer.from('not deflate data'), zlib.constants.Z_NO_FLUSH),
                { code: 'Z_DATA_ERROR' });
  inflate.close();
  assert.throws(() => inflate._processChunk(Buffer.alloc(1), zlib.constants.Z_NO_FLUSH),
                { code: 'ERR_INVALID_STATE' });
}

// With a callback it is the stream's own write.
{
  const gzip = zlib.createGzip();
  const out = [];
  gzip.on('data', (b) => out.push(b));
  gzip._processChunk(Buffer.from('called back'), zlib.constants.Z_FINISH, () => {
    setImmediate(() => {
      assert.strictEqual(zlib.gunzipSync(Buffer.concat(out)).toString(), 'called back');
      console.log('ok');
    });
  });
}
