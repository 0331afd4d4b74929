'use strict';

// A symbolic link's type only matters on systems that tell links to files
// from links to directories: here a type that is not a string is ignored by
// all three forms (callers pass it through from argument lists), while an
// unknown type name is still refused.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { main, makeTmpDir, removeTree } = require('./fs_fixture');

function callbackToPromise(start) {
  return new Promise((resolve, reject) => start((err) => (err ? reject(err) : resolve())));
}

const types = [undefined, null, 'file', 'dir', 'junction', 0, 1, NaN, true, {}, [],
               Symbol('type'), 10n, () => {}];

main(async () => {
  const dir = makeTmpDir('symlink-type');
  try {
    fs.writeFileSync(path.join(dir, 'target'), 'x');
    const forms = {
      sync: (link, type) => fs.symlinkSync('target', link, type),
      callback: (link, type) => callbackToPromise((cb) => fs.symlink('target', link, type, cb)),
      promise: (link, type) => fsp.symlink('target', link, type),
    };
    let n = 0;
    for (const [form, make] of Object.entries(forms)) {
      for (const type of types) {
        const link = path.join(dir, `link${n++}`);
        const label = `${form} ${String(type)}`;
        await make(link, type);
        assert.strictEqual(fs.readlinkSync(link), 'target', label);
        assert.strictEqual(fs.readFileSync(link, 'utf8'), 'x', label);
      }
    }
    // Without a type, the callback comes third.
    const link = path.join(dir, 'third');
    await callbackToPromise((cb) => fs.symlink('target', link, cb));
    assert.strictEqual(fs.readlinkSync(link), 'target');

    for (const [form, make] of Object.entries(forms)) {
      await assert.rejects(async () => make(path.join(dir, 'never'), 'pipe'),
                           { code: 'ERR_FS_INVALID_SYMLINK_TYPE' }, form);
    }
    assert.strictEqual(fs.existsSync(path.join(dir, 'never')), false);
  } finally {
    removeTree(dir);
  }
});
