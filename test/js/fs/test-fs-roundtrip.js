'use strict';

// writeFile then readFile gives back the same bytes in every form and every
// encoding; appendFile appends; a flag of 'wx' refuses an existing file.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { promisify } = require('util');
const { Buffer } = require('buffer');
const { main, makeTmpDir, removeTree } = require('./fs_fixture');

// Every byte value, and sizes that cross the chunk sizes of the readers.
const allBytes = Buffer.alloc(256);
for (let i = 0; i < 256; i++) allBytes[i] = i;
const big = Buffer.alloc(1024 * 1024 + 17);
for (let i = 0; i < big.length; i++) big[i] = (i * 7 + 3) & 0xff;

const text = 'plain ascii, é ü ß, 日本語, emoji 😀, NUL \u0000 end';
const encodings = ['utf8', 'utf-8', 'utf16le', 'ucs2', 'latin1', 'binary', 'ascii', 'base64', 'base64url', 'hex'];

const forms = {
  sync: {
    write: async (p, d, o) => fs.writeFileSync(p, d, o),
    read: async (p, o) => fs.readFileSync(p, o),
    append: async (p, d, o) => fs.appendFileSync(p, d, o),
  },
  callback: {
    write: promisify(fs.writeFile),
    read: promisify(fs.readFile),
    append: promisify(fs.appendFile),
  },
  promise: {
    write: fsp.writeFile,
    read: fsp.readFile,
    append: fsp.appendFile,
  },
};

main(async () => {
  const dir = makeTmpDir('roundtrip');
  try {
    for (const [formName, form] of Object.entries(forms)) {
      const file = path.join(dir, `${formName}.bin`);
      for (const data of [allBytes, big, Buffer.alloc(0)]) {
        await form.write(file, data);
        const back = await form.read(file);
        assert.ok(Buffer.isBuffer(back), `${formName}: readFile without encoding gives a Buffer`);
        assert.ok(back.equals(data), `${formName}: ${data.length} bytes round trip`);
      }

      // Typed arrays and DataViews are written as their bytes.
      const u16 = new Uint16Array([0x0102, 0x0304]);
      await form.write(file, u16);
      assert.ok((await form.read(file)).equals(Buffer.from(u16.buffer)));
      await form.write(file, new DataView(allBytes.buffer, allBytes.byteOffset + 10, 3));
      assert.deepStrictEqual([...(await form.read(file))], [10, 11, 12]);

      for (const encoding of encodings) {
        const expected = Buffer.from(text, encoding);
        await form.write(file, text, encoding);
        assert.ok(fs.readFileSync(file).equals(expected), `${formName}: write as ${encoding}`);
        assert.strictEqual(await form.read(file, encoding), expected.toString(encoding),
                           `${formName}: read as ${encoding}`);
        assert.strictEqual(await form.read(file, { encoding }), expected.toString(encoding));
      }

      await form.write(file, 'one ');
      await form.append(file, 'two ');
      await form.append(file, Buffer.from('three'));
      assert.strictEqual(await form.read(file, 'utf8'), 'one two three');
      await form.append(path.join(dir, `${formName}.new`), 'created');
      assert.strictEqual(fs.readFileSync(path.join(dir, `${formName}.new`), 'latin1'), 'created');

      await assert.rejects(form.write(file, 'x', { flag: 'wx' }), { code: 'EEXIST', syscall: 'open' });
      // The mode applies when the file is created.
      const fresh = path.join(dir, `${formName}.mode`);
      await form.write(fresh, 'abc', { mode: 0o600, flag: 'w' });
      assert.strictEqual(fs.statSync(fresh).mode & 0o777, 0o600 & ~process.umask());
    }

    // Invalid UTF-8 decodes to replacement characters, not an error.
    const bad = path.join(dir, 'bad-utf8');
    fs.writeFileSync(bad, Buffer.from([0x61, 0xff, 0xfe, 0x62]));
    assert.strictEqual(fs.readFileSync(bad, 'utf8'), 'a\ufffd\ufffdb');
    assert.strictEqual(await fsp.readFile(bad, 'utf8'), 'a\ufffd\ufffdb');

    // A caller's descriptor is read from its position and left open.
    const fdFile = path.join(dir, 'fd.txt');
    fs.writeFileSync(fdFile, '0123456789');
    const fd = fs.openSync(fdFile, 'r');
    fs.readSync(fd, Buffer.alloc(4), 0, 4, null);
    assert.strictEqual(fs.readFileSync(fd, 'utf8'), '456789');
    assert.strictEqual(fs.readFileSync(fd, 'utf8'), '');
    fs.closeSync(fd);

    // Files whose size is unknown (here a /proc file) are read to the end.
    const status = fs.readFileSync('/proc/self/status');
    assert.ok(status.toString().includes('Pid:'));
    assert.ok((await fsp.readFile('/proc/self/status', 'latin1')).includes('Pid:'));
    assert.ok((await promisify(fs.readFile)('/proc/self/status', 'utf8')).includes('Pid:'));

    // An aborted signal stops the operation before it touches the file.
    const aborted = { aborted: true, reason: new Error('stop') };
    await assert.rejects(fsp.readFile(fdFile, { signal: aborted }), { name: 'AbortError' });
    await assert.rejects(fsp.writeFile(fdFile, 'x', { signal: aborted }), { name: 'AbortError' });
    await assert.rejects(promisify(fs.readFile)(fdFile, { signal: aborted }), { name: 'AbortError' });
    assert.strictEqual(fs.readFileSync(fdFile, 'utf8'), '0123456789');

    // fs.promises.writeFile takes iterables of chunks.
    const iter = path.join(dir, 'iter.txt');
    await fsp.writeFile(iter, ['a', Buffer.from('b'), 'c']);
    async function* gen() { yield 'x'; yield 'y'; }
    await fsp.appendFile(iter, gen());
    assert.strictEqual(fs.readFileSync(iter, 'utf8'), 'abcxy');
  } finally {
    removeTree(dir);
  }
});
