'use strict';

// Values that pass the script-side checks but used to reach native
// assertions and end the process: -0 where an integer is expected, NaN and
// Infinity lengths, a fractional read length, a huge directory batch, a
// non-string module search path, a BigInt literal too large to build.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-negzero-'));
const file = path.join(dir, 'f');
fs.writeFileSync(file, 'abcd');

// [label, call, expected: undefined for success, else an error to match]
const cases = [
  ['umask(-0)', () => { const old = process.umask(-0); process.umask(old); }],
  ['getPriority(-0)', () => assert.strictEqual(typeof os.getPriority(-0), 'number')],
  ['setPriority(-0, current)', () => os.setPriority(-0, os.getPriority())],
  ['openSync flags -0', () => fs.closeSync(fs.openSync(file, -0))],
  ['writeSync length -0', () => {
    const fd = fs.openSync(file, 'r+');
    try {
      assert.strictEqual(fs.writeSync(fd, Buffer.from('xy'), 0, -0), 0);
      assert.strictEqual(fs.writeSync(fd, Buffer.from('xy'), -0, 1), 1);
    } finally {
      fs.closeSync(fd);
    }
  }],
  ['readSync offset -0', () => {
    const fd = fs.openSync(file, 'r');
    try {
      assert.strictEqual(fs.readSync(fd, Buffer.alloc(2), -0, 2, -0), 2);
    } finally {
      fs.closeSync(fd);
    }
  }],
  ['rmSync maxRetries -0', () => fs.rmSync(path.join(dir, 'none'), { force: true, maxRetries: -0 })],
  ['rmSync retryDelay -0', () => fs.rmSync(path.join(dir, 'none'), { force: true, retryDelay: -0 })],
  ['rmSync maxRetries 2**31', () => fs.rmSync(path.join(dir, 'none'), { force: true, maxRetries: 2 ** 31 })],
  ['rmSync retryDelay 2**31', () => fs.rmSync(path.join(dir, 'none'), { force: true, retryDelay: 2 ** 31 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['accessSync mode -0', () => fs.accessSync(file, -0)],
  ['copyFileSync mode -0', () => fs.copyFileSync(file, path.join(dir, 'copy'), -0)],
  ['chmodSync mode -0 then back', () => { fs.chmodSync(file, -0); fs.chmodSync(file, 0o644); }],
  ['Buffer.from length NaN', () => assert.strictEqual(Buffer.from({ length: NaN }).length, 0)],
  ['Buffer.from length Infinity', () => Buffer.from({ length: Infinity }), RangeError],
  ['Buffer.alloc(-0)', () => assert.strictEqual(Buffer.alloc(-0).length, 0)],
  ['opendir bufferSize 2**31', () => {
    const d = fs.opendirSync(dir, { bufferSize: 2 ** 31 });
    try {
      assert.notStrictEqual(d.readSync(), null);
    } finally {
      d.closeSync();
    }
  }],
  ['module._findPath with a number path', () => require('module')._findPath('x', [1]),
   { name: 'TypeError' }],
  ['BigInt of a million digits', () => BigInt('1'.repeat(1e6)), (e) => e !== undefined],
];

for (const [label, call, expected] of cases) {
  if (expected === undefined) {
    try {
      call();
    } catch (err) {
      assert.fail(`${label}: ${err}`);
    }
  } else {
    assert.throws(call, expected, label);
  }
}

// The promise forms take the same values.
(async () => {
  const handle = await fsp.open(file, -0);
  await handle.close();
  const rw = await fsp.open(file, 'r+');
  try {
    assert.strictEqual((await rw.write(Buffer.from('ab'), 0, -0)).bytesWritten, 0);
    await assert.rejects(rw.read(Buffer.alloc(4), 0, 1.5), { code: 'ERR_OUT_OF_RANGE' });
    assert.strictEqual((await rw.read(Buffer.alloc(4), -0, 2, -0)).bytesRead, 2);
  } finally {
    await rw.close();
  }
  fs.rmSync(dir, { recursive: true });
  console.log('ok');
})();
