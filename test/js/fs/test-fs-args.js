'use strict';

// Bad arguments are refused with coded errors before anything reaches the
// file system: synchronously by the sync and callback forms, by rejection in
// the promise form.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const { Buffer } = require('buffer');
const { main } = require('./fs_fixture');

const noop = () => {};
const throwingValueOf = { valueOf() { throw new Error('valueOf ran'); } };

// [label, sync call, callback call (or null), promise call (or null), expected]
const cases = [
  ['path of the wrong type', () => fs.statSync(42), () => fs.stat(42, noop), () => fsp.stat(42),
   { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError' }],
  // readFile/writeFile also take a descriptor: asking whether the path is
  // one must neither throw for an object without valueOf nor run one.
  ['readFile path without a prototype', () => fs.readFileSync(Object.create(null)),
   () => fs.readFile(Object.create(null), noop), () => fsp.readFile(Object.create(null)),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['writeFile path whose valueOf throws', () => fs.writeFileSync(throwingValueOf, 'x'),
   () => fs.writeFile(throwingValueOf, 'x', noop), () => fsp.writeFile(throwingValueOf, 'x'),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['appendFile path: a typed array without a prototype, holding a NUL byte',
   () => fs.appendFileSync(Object.setPrototypeOf(new Uint8Array(1), null), 'x'),
   () => fs.appendFile(Object.setPrototypeOf(new Uint8Array(1), null), 'x', noop), null,
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['path with a NUL byte', () => fs.readFileSync('a\0b'), () => fs.readFile('a\0b', noop),
   () => fsp.readFile('a\0b'), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['Buffer path with a NUL byte', () => fs.openSync(Buffer.from('a\0b')),
   () => fs.open(Buffer.from('a\0b'), noop), () => fsp.open(Buffer.from('a\0b')),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['unknown open flag', () => fs.openSync('x', 'rw'), () => fs.open('x', 'rw', noop),
   () => fsp.open('x', 'rw'), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['mode that is not octal', () => fs.chmodSync('x', '8'), () => fs.chmod('x', '8', noop),
   () => fsp.chmod('x', '8'), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['negative descriptor', () => fs.closeSync(-1), () => fs.close(-1, noop), null,
   { code: 'ERR_OUT_OF_RANGE' }],
  ['descriptor that is not a number', () => fs.fstatSync('3'), () => fs.fstat('3', noop), null,
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['access mode out of range', () => fs.accessSync('x', 8), () => fs.access('x', 8, noop),
   () => fsp.access('x', 8), { code: 'ERR_OUT_OF_RANGE' }],
  ['copyFile mode out of range', () => fs.copyFileSync('a', 'b', 8),
   () => fs.copyFile('a', 'b', 8, noop), () => fsp.copyFile('a', 'b', 8), { code: 'ERR_OUT_OF_RANGE' }],
  ['callback missing', null, () => fs.stat('x'), null, { code: 'ERR_INVALID_ARG_TYPE' }],
  ['callback not a function', null, () => fs.unlink('x', 'nope'), null, { code: 'ERR_INVALID_ARG_TYPE' }],
  ['uid below -1', () => fs.chownSync('x', -2, 0), () => fs.chown('x', -2, 0, noop),
   () => fsp.chown('x', -2, 0), { code: 'ERR_OUT_OF_RANGE' }],
  ['time that is not a time', () => fs.utimesSync('x', {}, 1), () => fs.utimes('x', {}, 1, noop),
   () => fsp.utimes('x', {}, 1), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['recursive that is not a boolean', () => fs.mkdirSync('x', { recursive: 1 }),
   () => fs.mkdir('x', { recursive: 1 }, noop), () => fsp.mkdir('x', { recursive: 1 }),
   { code: 'ERR_INVALID_ARG_TYPE' }],
  ['unknown encoding', () => fs.readFileSync('x', 'nope'), () => fs.readFile('x', 'nope', noop),
   () => fsp.readFile('x', 'nope'), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['options of the wrong type', () => fs.readdirSync('.', 5), () => fs.readdir('.', 5, noop),
   () => fsp.readdir('.', 5), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['writeFile data of the wrong type', () => fs.writeFileSync('x', 5),
   () => fs.writeFile('x', 5, noop), () => fsp.writeFile('x', 5), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['symlink type unknown', () => fs.symlinkSync('a', 'b', 'pipe'),
   () => fs.symlink('a', 'b', 'pipe', noop), () => fsp.symlink('a', 'b', 'pipe'),
   { code: 'ERR_FS_INVALID_SYMLINK_TYPE' }],
  ['rm retryDelay negative', () => fs.rmSync('x', { retryDelay: -1 }),
   () => fs.rm('x', { retryDelay: -1 }, noop), () => fsp.rm('x', { retryDelay: -1 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['cp with dereference and verbatimSymlinks', () => fs.cpSync('a', 'b', { dereference: true, verbatimSymlinks: true }),
   () => fs.cp('a', 'b', { dereference: true, verbatimSymlinks: true }, noop),
   () => fsp.cp('a', 'b', { dereference: true, verbatimSymlinks: true }),
   { code: 'ERR_INCOMPATIBLE_OPTION_PAIR' }],
  ['opendir bufferSize 0', () => fs.opendirSync('.', { bufferSize: 0 }),
   () => fs.opendir('.', { bufferSize: 0 }, noop), () => fsp.opendir('.', { bufferSize: 0 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['truncate length not an integer', () => fs.ftruncateSync(0, 1.5), () => fs.ftruncate(0, 1.5, noop),
   null, { code: 'ERR_OUT_OF_RANGE' }],
];

main(async () => {
  for (const [label, sync, callback, promise, expected] of cases) {
    if (sync) assert.throws(sync, expected, `${label} (sync)`);
    if (callback) assert.throws(callback, expected, `${label} (callback)`);
    if (promise) await assert.rejects(promise, expected, `${label} (promise)`);
  }

  // Reads and writes check offsets, lengths and positions against the buffer.
  const fd = fs.openSync(__filename, 'r');
  try {
    const buf = Buffer.alloc(8);
    const rangeCases = [
      () => fs.readSync(fd, buf, -1, 1, 0),
      () => fs.readSync(fd, buf, 0, 9, 0),
      () => fs.readSync(fd, buf, 4, 5, 0),
      () => fs.readSync(fd, buf, 0, 1, -2),
      () => fs.readSync(fd, buf, 0, 1, 2n ** 63n),
      () => fs.writeSync(fd, buf, 9),
      () => fs.writeSync(fd, buf, 0, 9),
    ];
    for (const fn of rangeCases) assert.throws(fn, { code: 'ERR_OUT_OF_RANGE' });
    assert.throws(() => fs.readSync(fd, 'not a buffer', 0, 1, 0), { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => fs.readSync(fd, Buffer.alloc(0), 0, 1, 0), { code: 'ERR_INVALID_ARG_VALUE' });
    assert.throws(() => fs.readSync(fd, buf, 0, 1, 'x'), { code: 'ERR_INVALID_ARG_TYPE' });
    // A zero-length read does no I/O and returns 0.
    assert.strictEqual(fs.readSync(fd, buf, 0, 0, 0), 0);
  } finally {
    fs.closeSync(fd);
  }
});
