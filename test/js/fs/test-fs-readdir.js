'use strict';

// Directory listing: names in byte order, Dirents with types, recursive
// listings, other encodings, and directory streams (opendir / Dir).

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { promisify } = require('util');
const { Buffer } = require('buffer');
const { main, makeTmpDir, removeTree } = require('./fs_fixture');

function typeOf(dirent) {
  const kinds = ['isFile', 'isDirectory', 'isSymbolicLink', 'isFIFO', 'isSocket',
                 'isBlockDevice', 'isCharacterDevice'];
  const found = kinds.filter((k) => dirent[k]());
  assert.strictEqual(found.length, 1, `${dirent.name}: ${found}`);
  return found[0];
}

main(async () => {
  const dir = makeTmpDir('readdir');
  try {
    fs.writeFileSync(path.join(dir, 'b-file'), 'x');
    fs.mkdirSync(path.join(dir, 'a-dir'));
    fs.writeFileSync(path.join(dir, 'a-dir', 'inner'), 'y');
    fs.mkdirSync(path.join(dir, 'a-dir', 'deeper'));
    fs.symlinkSync('b-file', path.join(dir, 'c-link'));
    fs.symlinkSync('nowhere', path.join(dir, 'd-dangling'));

    const expectedTypes = {
      'a-dir': 'isDirectory', 'b-file': 'isFile', 'c-link': 'isSymbolicLink',
      'd-dangling': 'isSymbolicLink',
    };
    const names = Object.keys(expectedTypes);

    const listings = {
      sync: (o) => fs.readdirSync(dir, o),
      callback: (o) => promisify(fs.readdir)(dir, o),
      promise: (o) => fsp.readdir(dir, o),
    };
    for (const [form, list] of Object.entries(listings)) {
      assert.deepStrictEqual((await list()).sort(), names, form);

      const dirents = await list({ withFileTypes: true });
      assert.strictEqual(dirents.length, names.length);
      for (const d of dirents) {
        assert.ok(d instanceof fs.Dirent, form);
        assert.strictEqual(typeOf(d), expectedTypes[d.name], `${form}: ${d.name}`);
        assert.strictEqual(d.parentPath, dir);
      }

      const buffers = await list({ encoding: 'buffer' });
      assert.ok(buffers.every((b) => Buffer.isBuffer(b)), form);
      assert.deepStrictEqual(buffers.map((b) => b.toString()).sort(), names);
      assert.deepStrictEqual((await list('hex')).sort(),
                             names.map((n) => Buffer.from(n).toString('hex')).sort());

      const recursive = await list({ recursive: true });
      assert.deepStrictEqual(recursive.sort(), [
        'a-dir', 'a-dir/deeper', 'a-dir/inner', 'b-file', 'c-link', 'd-dangling',
      ], form);
      const recursiveTypes = await list({ recursive: true, withFileTypes: true });
      const inner = recursiveTypes.find((d) => d.name === 'inner');
      assert.strictEqual(inner.parentPath, path.join(dir, 'a-dir'));
      assert.ok(inner.isFile());
      assert.strictEqual(recursiveTypes.length, 6);
    }

    // An empty directory lists as an empty array.
    const empty = path.join(dir, 'a-dir', 'deeper');
    assert.deepStrictEqual(fs.readdirSync(empty), []);
    assert.deepStrictEqual(fs.readdirSync(empty, { withFileTypes: true }), []);

    // Directory streams: batches smaller than the directory, every form.
    const many = path.join(dir, 'many');
    fs.mkdirSync(many);
    const expected = [];
    for (let i = 0; i < 70; i++) {
      const name = `f${String(i).padStart(2, '0')}`;
      fs.writeFileSync(path.join(many, name), '');
      expected.push(name);
    }
    const syncDir = fs.opendirSync(many, { bufferSize: 32 });
    assert.strictEqual(syncDir.path, many);
    const seen = [];
    let entry;
    while ((entry = syncDir.readSync()) !== null) {
      assert.ok(entry.isFile());
      seen.push(entry.name);
    }
    syncDir.closeSync();
    assert.deepStrictEqual(seen.sort(), expected);
    assert.throws(() => syncDir.readSync(), { code: 'ERR_DIR_CLOSED' });
    assert.throws(() => syncDir.closeSync(), { code: 'ERR_DIR_CLOSED' });

    const iterated = [];
    for await (const d of await fsp.opendir(many, { bufferSize: 5 })) iterated.push(d.name);
    assert.deepStrictEqual(iterated.sort(), expected);

    const cbDir = await promisify(fs.opendir)(many, { bufferSize: 1 });
    const first = await promisify(cbDir.read.bind(cbDir))();
    assert.ok(expected.includes(first.name));
    // A synchronous read while an asynchronous one runs is refused.
    const pending = cbDir.read();
    assert.throws(() => cbDir.readSync(), { code: 'ERR_DIR_CONCURRENT_OPERATION' });
    await pending;
    await cbDir.close();
    await assert.rejects(cbDir.close(), { code: 'ERR_DIR_CLOSED' });

    assert.throws(() => fs.opendirSync(path.join(dir, 'missing')),
                  { code: 'ENOENT', syscall: 'opendir', path: path.join(dir, 'missing') });
    await assert.rejects(fsp.opendir(path.join(dir, 'b-file')), { code: 'ENOTDIR', syscall: 'opendir' });
  } finally {
    removeTree(dir);
  }
});
