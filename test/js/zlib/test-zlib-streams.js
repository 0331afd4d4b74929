'use strict';

// Stream behaviour: flush, params, reset, close, backpressure on a large
// expansion, and the native handle refusing misuse with coded errors.

const assert = require('assert');
const zlib = require('zlib');

function once(emitter, name) {
  return new Promise((resolve) => emitter.once(name, resolve));
}

(async () => {
  // flush() makes everything written so far decodable.
  const deflate = zlib.createDeflate();
  const inflate = zlib.createInflate();
  deflate.pipe(inflate);
  let got = '';
  inflate.on('data', (c) => { got += c; });
  deflate.write('part one, ');
  await new Promise((resolve) => deflate.flush(resolve));
  while (got !== 'part one, ') await once(inflate, 'data');
  // params() changes the level between writes.
  await new Promise((resolve) => deflate.params(0, zlib.constants.Z_DEFAULT_STRATEGY, resolve));
  deflate.end('part two');
  await once(inflate, 'end');
  assert.strictEqual(got, 'part one, part two');

  // reset() starts a fresh stream: what follows decodes on its own.
  const def = zlib.createDeflate();
  const parts = [];
  def.on('data', (c) => parts.push(c));
  await new Promise((resolve) => def.write('discarded', resolve));
  await new Promise((resolve) => def.flush(resolve));
  const before = parts.length;
  def.reset();
  def.end('kept');
  await once(def, 'end');
  assert.strictEqual(zlib.inflateSync(Buffer.concat(parts.slice(before))).toString(), 'kept');

  // close() ends the stream and calls back.
  const closing = zlib.createInflate();
  await new Promise((resolve) => closing.close(resolve));
  assert.strictEqual(closing.destroyed, true);

  // A large expansion is delivered under backpressure: a paused reader
  // holds the engine at its high-water mark instead of buffering it all.
  const big = zlib.gzipSync(Buffer.alloc(32 << 20, 'a'));
  const gunzip = zlib.createGunzip();
  gunzip.end(big);
  await once(gunzip, 'readable');
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(gunzip.readableLength < 1 << 20, `buffered ${gunzip.readableLength}`);
  let total = 0;
  gunzip.on('data', (c) => { total += c.length; });
  await once(gunzip, 'end');
  assert.strictEqual(total, 32 << 20);

  // Errors reach 'error' and destroy the stream.
  const broken = zlib.createGunzip();
  broken.end(Buffer.from('garbage garbage'));
  const err = await once(broken, 'error');
  assert.strictEqual(err.code, 'Z_DATA_ERROR');

  // The native handle refuses misuse with coded errors, never an abort.
  const { Zlib, ZstdCompress } = process.binding('zlib');
  const fresh = new Zlib(zlib.constants.GZIP);
  const out = Buffer.alloc(64);
  const misuse = [
    [() => fresh.writeSync(0, null, 0, 0, out, 0, 64), 'ERR_INVALID_STATE'],
    [() => fresh.writeSync(0, null, 0, 0, out), 'ERR_MISSING_ARGS'],
    [() => fresh.init(1), 'ERR_MISSING_ARGS'],
    [() => fresh.init(15, -1, 8, 9, new Uint32Array(2), () => {}, undefined), 'ERR_OUT_OF_RANGE'],
    [() => fresh.init(15, -1, 8, 0, [], () => {}, undefined), 'ERR_INVALID_ARG_TYPE'],
    [() => new Zlib(42), 'ERR_INVALID_ARG_VALUE'],
    [() => new ZstdCompress().init(new Uint32Array(1), undefined, new Uint32Array(2), 1),
     'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [fn, code] of misuse) assert.throws(fn, { code }, fn.toString());
  const state = new Uint32Array(2);
  fresh.init(15, -1, 8, 0, state, () => {}, undefined);
  assert.throws(() => fresh.writeSync(9, null, 0, 0, out, 0, 64), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => fresh.writeSync(0, out, 65, 0, out, 0, 64),
                { code: 'ERR_OUT_OF_RANGE', message: 'input buffer is out of bounds' });
  assert.throws(() => fresh.writeSync(0, out, -1, 0, out, 0, 64),
                { message: 'input buffer is out of bounds' });
  assert.throws(() => fresh.writeSync(0, null, 0, 0, out, 1, 64),
                { message: 'output buffer is out of bounds' });
  // An input range ending exactly at the buffer's end is fine.
  fresh.writeSync(zlib.constants.Z_FINISH, out, 64, 0, out, 0, 64);
  assert.ok(state[0] < 64);
  fresh.close();
  fresh.close();
  assert.throws(() => fresh.writeSync(0, null, 0, 0, out, 0, 64), { code: 'ERR_INVALID_STATE' });

  // Handles collected without init or after an aborted init free quietly.
  for (let i = 0; i < 200; i++) {
    new Zlib(zlib.constants.DEFLATE);
    try { new ZstdCompress().init(new Uint32Array(1), -1, new Uint32Array(2), () => {}); } catch {}
  }
  if (typeof globalThis.gc === 'function') globalThis.gc();
  console.log('streams ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
