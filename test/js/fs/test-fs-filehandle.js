'use strict';

// FileHandle: its methods, close() twice, close while operations are in
// flight (the descriptor stays open until they finish), and operations
// after close.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { Buffer } = require('buffer');
const { main, makeTmpDir, removeTree } = require('./fs_fixture');

main(async () => {
  const dir = makeTmpDir('filehandle');
  try {
    const file = path.join(dir, 'data');
    fs.writeFileSync(file, 'abcdef');

    const fh = await fsp.open(file, 'r+');
    assert.ok(Number.isInteger(fh.fd) && fh.fd > 2);

    let r = await fh.read(Buffer.alloc(3), 0, 3, 1);
    assert.strictEqual(r.bytesRead, 3);
    assert.strictEqual(r.buffer.toString(), 'bcd');
    r = await fh.read({ buffer: Buffer.alloc(2), position: 4 });
    assert.strictEqual(r.buffer.toString(), 'ef');
    r = await fh.read();
    assert.strictEqual(r.buffer.length, 16384);
    assert.strictEqual(r.buffer.toString('latin1', 0, r.bytesRead), 'abcdef');

    let w = await fh.write(Buffer.from('XY'), 0, 2, 0);
    assert.strictEqual(w.bytesWritten, 2);
    w = await fh.write('Z', 2);
    assert.deepStrictEqual([w.bytesWritten, w.buffer], [1, 'Z']);
    assert.strictEqual((await fh.writev([Buffer.from('1'), Buffer.from('2')], 3)).bytesWritten, 2);
    const rv = await fh.readv([Buffer.alloc(2), Buffer.alloc(4)], 0);
    assert.strictEqual(Buffer.concat(rv.buffers).toString(), 'XYZ12f');

    assert.strictEqual((await fh.stat()).size, 6);
    assert.strictEqual((await fh.stat({ bigint: true })).size, 6n);
    await fh.truncate(4);
    await fh.chmod(0o640);
    await fh.chown(-1, -1);
    await fh.utimes(10, 20);
    await fh.sync();
    await fh.datasync();
    const st = fs.statSync(file);
    assert.deepStrictEqual([st.size, st.mode & 0o777, st.mtimeMs], [4, 0o640, 20000]);

    await fh.writeFile('whole new content');
    assert.strictEqual(await fh.readFile('utf8'), '');
    // The handle wrote at its current offset (6, after the read above).
    assert.strictEqual(fs.readFileSync(file, 'latin1'), 'XYZ1\0\0whole new content');
    await fh.appendFile('!');

    // close() twice returns the same promise; the handle then reports fd -1
    // and refuses further work.
    let closed = 0;
    fh.on('close', () => closed++);
    const p1 = fh.close();
    const p2 = fh.close();
    assert.strictEqual(p1, p2);
    await p1;
    assert.strictEqual(closed, 1);
    assert.strictEqual(fh.fd, -1);
    await fh.close();
    await assert.rejects(fh.stat(), { code: 'EBADF' });
    await assert.rejects(fh.read(Buffer.alloc(1), 0, 1, 0), { code: 'EBADF' });

    // A close requested while reads run waits for them: every read
    // completes with data, and only then is the descriptor closed.
    const big = path.join(dir, 'big');
    fs.writeFileSync(big, Buffer.alloc(4 * 1024 * 1024, 7));
    const fh2 = await fsp.open(big);
    const fd2 = fh2.fd;
    const reads = [];
    for (let i = 0; i < 8; i++) {
      reads.push(fh2.read(Buffer.alloc(512 * 1024), 0, 512 * 1024, i * 512 * 1024));
    }
    const closing = fh2.close();
    assert.strictEqual(fh2.fd, fd2, 'the descriptor stays open while reads run');
    await assert.rejects(fh2.stat(), { code: 'EBADF' }, 'no new work once close is asked');
    const results = await Promise.all(reads);
    for (const res of results) {
      assert.strictEqual(res.bytesRead, 512 * 1024);
      assert.strictEqual(res.buffer[res.bytesRead - 1], 7);
    }
    await closing;
    assert.strictEqual(fh2.fd, -1);
    assert.throws(() => fs.fstatSync(fd2), { code: 'EBADF' });

    // The same holds for a whole-file write through the handle: close()
    // asked right after it still lets every chunk be written.
    const fh4 = await fsp.open(path.join(dir, 'fourth'), 'w');
    const payload = Buffer.alloc(3 * 1024 * 1024 + 5, 9);
    const writing = fsp.writeFile(fh4, payload);
    const closing4 = fh4.close();
    await writing;
    await closing4;
    assert.ok(fs.readFileSync(path.join(dir, 'fourth')).equals(payload));

    // fs.promises.readFile and writeFile accept a FileHandle and leave it open.
    const fh3 = await fsp.open(path.join(dir, 'third'), 'w+');
    await fsp.writeFile(fh3, 'via handle');
    assert.strictEqual(await fsp.readFile(fh3, 'utf8'), '');
    assert.strictEqual(fs.readFileSync(path.join(dir, 'third'), 'utf8'), 'via handle');
    await fh3.close();

    // A handle's methods refuse a receiver that is not a FileHandle.
    await assert.rejects(Object.getPrototypeOf(fh3).stat.call({}), { code: 'ERR_INVALID_ARG_TYPE' });
  } finally {
    removeTree(dir);
  }
});
