'use strict';

// Reads and writes on descriptors: positions, the current offset, the
// overloads of read and write, vectored I/O, and the other descriptor
// operations, each in the form that fits it.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { promisify } = require('util');
const { Buffer } = require('buffer');
const { checkSysError, main, makeTmpDir, removeTree } = require('./fs_fixture');

main(async () => {
  const dir = makeTmpDir('fd');
  try {
    const file = path.join(dir, 'data');
    fs.writeFileSync(file, 'abcdefghij');

    // Positioned reads leave the current offset alone; null reads advance it.
    let fd = fs.openSync(file, 'r+');
    const buf = Buffer.alloc(4);
    assert.strictEqual(fs.readSync(fd, buf, 0, 4, 6), 4);
    assert.strictEqual(buf.toString(), 'ghij');
    assert.strictEqual(fs.readSync(fd, buf, 0, 2, null), 2);
    assert.strictEqual(buf.toString('latin1', 0, 2), 'ab');
    assert.strictEqual(fs.readSync(fd, buf, { length: 3 }), 3);
    assert.strictEqual(buf.toString('latin1', 0, 3), 'cde');
    assert.strictEqual(fs.readSync(fd, buf, 1, 1, 0n), 1);
    assert.strictEqual(buf.toString('latin1', 0, 2), 'ca');
    // Reading past the end gives 0.
    assert.strictEqual(fs.readSync(fd, buf, 0, 4, 100), 0);

    // Writes: buffer with offset/length/position, options, strings.
    assert.strictEqual(fs.writeSync(fd, Buffer.from('XYZ'), 1, 2, 0), 2);
    assert.strictEqual(fs.writeSync(fd, Buffer.from('Q'), { position: 9 }), 1);
    assert.strictEqual(fs.writeSync(fd, 'é', 2, 'utf8'), 2);
    assert.strictEqual(fs.writeSync(fd, 'ff', 5, 'hex'), 1);
    assert.strictEqual(fs.readFileSync(file, 'latin1'), 'YZ\xc3\xa9e\xffghiQ');

    // Vectored I/O.
    const parts = [Buffer.alloc(3), Buffer.alloc(2)];
    assert.strictEqual(fs.readvSync(fd, parts, 0), 5);
    assert.deepStrictEqual(Buffer.concat(parts), fs.readFileSync(file).subarray(0, 5));
    assert.strictEqual(fs.writevSync(fd, [Buffer.from('12'), Buffer.from('34')], 0), 4);
    assert.strictEqual(fs.readFileSync(file, 'latin1').slice(0, 4), '1234');
    assert.strictEqual(fs.writevSync(fd, []), 0);

    // fstat, ftruncate, fchmod, futimes, fsync, fdatasync.
    assert.strictEqual(fs.fstatSync(fd).size, 10);
    fs.ftruncateSync(fd, 3);
    assert.strictEqual(fs.fstatSync(fd, { bigint: true }).size, 3n);
    fs.fchmodSync(fd, 0o604);
    assert.strictEqual(fs.fstatSync(fd).mode & 0o777, 0o604);
    fs.futimesSync(fd, 5, 6.25);
    assert.strictEqual(fs.fstatSync(fd).mtimeMs, 6250);
    fs.fsyncSync(fd);
    fs.fdatasyncSync(fd);
    fs.fchownSync(fd, -1, -1);
    fs.closeSync(fd);

    // A closed descriptor gives EBADF with the system call and no path.
    for (const [label, fn] of [
      ['fstat', () => fs.fstatSync(fd)],
      ['read', () => fs.readSync(fd, buf, 0, 1, 0)],
      ['write', () => fs.writeSync(fd, 'x')],
      ['close', () => fs.closeSync(fd)],
    ]) {
      let error;
      try {
        fn();
      } catch (err) {
        error = err;
      }
      checkSysError(error, { code: 'EBADF', syscall: label }, label);
      assert.strictEqual(error.path, undefined);
    }

    // Writing to a descriptor opened read-only fails with EBADF.
    fd = fs.openSync(file, 'r');
    assert.throws(() => fs.writeSync(fd, Buffer.from('x')), { code: 'EBADF', syscall: 'write' });
    fs.closeSync(fd);

    // Callback forms: the extra results of read and write, and their
    // promisified object form.
    fs.writeFileSync(file, 'hello world');
    fd = await promisify(fs.open)(file, 'r+');
    const readResult = await promisify(fs.read)(fd, Buffer.alloc(5), 0, 5, 6);
    assert.strictEqual(readResult.bytesRead, 5);
    assert.strictEqual(readResult.buffer.toString(), 'world');
    const defaults = await new Promise((resolve, reject) => {
      fs.read(fd, (err, bytesRead, buffer) => (err ? reject(err) : resolve({ bytesRead, buffer })));
    });
    assert.strictEqual(defaults.buffer.length, 16384);
    assert.strictEqual(defaults.buffer.toString('latin1', 0, defaults.bytesRead), 'hello world');
    const withOptions = await promisify(fs.read)(fd, { buffer: Buffer.alloc(3), position: 0 });
    assert.strictEqual(withOptions.buffer.toString(), 'hel');
    const writeResult = await promisify(fs.write)(fd, Buffer.from('HELLO'), 0, 5, 0);
    assert.strictEqual(writeResult.bytesWritten, 5);
    const stringWrite = await new Promise((resolve, reject) => {
      fs.write(fd, 'W', 6, (err, written, str) => (err ? reject(err) : resolve([written, str])));
    });
    assert.deepStrictEqual(stringWrite, [1, 'W']);
    const vec = await promisify(fs.readv)(fd, [Buffer.alloc(5), Buffer.alloc(6)], 0);
    assert.strictEqual(vec.bytesRead, 11);
    assert.strictEqual(Buffer.concat(vec.buffers).toString(), 'HELLO World');
    await promisify(fs.writev)(fd, [Buffer.from('h')], 0);
    const st = await promisify(fs.fstat)(fd);
    assert.strictEqual(st.size, 11);
    await promisify(fs.ftruncate)(fd, 2);
    await promisify(fs.fsync)(fd);
    await promisify(fs.fdatasync)(fd);
    await promisify(fs.fchmod)(fd, 0o600);
    await promisify(fs.futimes)(fd, 1, 2);
    await promisify(fs.close)(fd);
    assert.strictEqual(fs.readFileSync(file, 'latin1'), 'hE');
    await assert.rejects(promisify(fs.close)(fd), { code: 'EBADF', syscall: 'close' });
  } finally {
    removeTree(dir);
  }
});
