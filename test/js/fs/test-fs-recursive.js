'use strict';

// Recursive removal and copy of a tree that holds files, nested directories
// and symbolic links (inside the tree, outside it, and dangling), in the
// synchronous, callback and promise forms.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { promisify } = require('util');
const { main, makeTmpDir, removeTree } = require('./fs_fixture');

// root/
//   top.txt, nested/deep/leaf.txt, nested/mode.sh (0o750)
//   inner-link -> nested/deep (relative, a directory)
//   outside-link -> <outside>/keep.txt
//   dangling -> missing
function buildTree(base, outside) {
  const root = path.join(base, 'root');
  fs.mkdirSync(path.join(root, 'nested', 'deep'), { recursive: true });
  fs.writeFileSync(path.join(root, 'top.txt'), 'top');
  fs.writeFileSync(path.join(root, 'nested', 'deep', 'leaf.txt'), 'leaf');
  fs.writeFileSync(path.join(root, 'nested', 'mode.sh'), '#!/bin/sh\n', { mode: 0o750 });
  fs.chmodSync(path.join(root, 'nested', 'mode.sh'), 0o750);
  fs.symlinkSync(path.join('nested', 'deep'), path.join(root, 'inner-link'));
  fs.symlinkSync(path.join(outside, 'keep.txt'), path.join(root, 'outside-link'));
  fs.symlinkSync('missing', path.join(root, 'dangling'));
  return root;
}

const rmForms = {
  sync: async (p, o) => fs.rmSync(p, o),
  callback: promisify(fs.rm),
  promise: fsp.rm,
};

const cpForms = {
  sync: async (s, d, o) => fs.cpSync(s, d, o),
  callback: promisify(fs.cp),
  promise: fsp.cp,
};

main(async () => {
  const base = makeTmpDir('recursive');
  const outside = path.join(base, 'outside');
  fs.mkdirSync(outside);
  fs.writeFileSync(path.join(outside, 'keep.txt'), 'keep');
  try {
    for (const [form, rm] of Object.entries(rmForms)) {
      const root = buildTree(path.join(base, `rm-${form}`), outside);
      await assert.rejects(rm(root), { code: 'ERR_FS_EISDIR' }, form);
      // Removing a link to a directory removes the link only.
      await rm(path.join(root, 'inner-link'));
      assert.ok(fs.existsSync(path.join(root, 'nested', 'deep', 'leaf.txt')));
      await rm(root, { recursive: true });
      assert.strictEqual(fs.existsSync(root), false, form);
      // Links were not followed out of the tree.
      assert.strictEqual(fs.readFileSync(path.join(outside, 'keep.txt'), 'utf8'), 'keep');
      await assert.rejects(rm(root, { recursive: true }), { code: 'ENOENT' });
      await rm(root, { recursive: true, force: true });
    }

    // rmdir with recursive keeps working, with a deprecation warning.
    const legacy = buildTree(path.join(base, 'rmdir-legacy'), outside);
    fs.rmdirSync(legacy, { recursive: true });
    assert.strictEqual(fs.existsSync(legacy), false);

    for (const [form, cp] of Object.entries(cpForms)) {
      const src = buildTree(path.join(base, `cp-src-${form}`), outside);
      const dest = path.join(base, `cp-dest-${form}`, 'copy');
      await assert.rejects(cp(src, dest), { code: 'ERR_FS_EISDIR' }, form);
      await cp(src, dest, { recursive: true });
      assert.strictEqual(fs.readFileSync(path.join(dest, 'nested', 'deep', 'leaf.txt'), 'utf8'), 'leaf');
      assert.strictEqual(fs.statSync(path.join(dest, 'nested', 'mode.sh')).mode & 0o777, 0o750);
      // Links are copied as links; a relative target becomes absolute.
      const innerTarget = fs.readlinkSync(path.join(dest, 'inner-link'));
      assert.ok(path.isAbsolute(innerTarget), `${form}: ${innerTarget}`);
      assert.strictEqual(fs.realpathSync(innerTarget), fs.realpathSync(path.join(src, 'nested', 'deep')));
      assert.strictEqual(fs.readlinkSync(path.join(dest, 'outside-link')), path.join(outside, 'keep.txt'));
      assert.ok(fs.lstatSync(path.join(dest, 'dangling')).isSymbolicLink());

      // verbatimSymlinks keeps the link text as it is.
      const verbatim = path.join(base, `cp-verbatim-${form}`);
      await cp(src, verbatim, { recursive: true, verbatimSymlinks: true });
      assert.strictEqual(fs.readlinkSync(path.join(verbatim, 'inner-link')), path.join('nested', 'deep'));

      // Existing files: force (default) overwrites, force false keeps,
      // errorOnExist reports. Only the files are under test here, so the
      // dangling link of the previous copy is taken away first.
      const recopy = (opts) => {
        fs.rmSync(path.join(dest, 'dangling'), { force: true });
        return cp(src, dest, opts);
      };
      fs.writeFileSync(path.join(dest, 'top.txt'), 'changed');
      await recopy({ recursive: true, force: false });
      assert.strictEqual(fs.readFileSync(path.join(dest, 'top.txt'), 'utf8'), 'changed');
      await assert.rejects(recopy({ recursive: true, force: false, errorOnExist: true }),
                           { code: 'ERR_FS_CP_EEXIST' });
      await recopy({ recursive: true });
      assert.strictEqual(fs.readFileSync(path.join(dest, 'top.txt'), 'utf8'), 'top');

      // A filter sees each entry and can skip it.
      const filtered = path.join(base, `cp-filtered-${form}`);
      const seen = [];
      await cp(src, filtered, {
        recursive: true,
        filter: (s) => {
          seen.push(path.relative(src, s));
          return !s.endsWith('leaf.txt');
        },
      });
      assert.ok(seen.includes(path.join('nested', 'deep', 'leaf.txt')), `${form}: ${seen}`);
      assert.ok(fs.existsSync(path.join(filtered, 'nested', 'deep')));
      assert.strictEqual(fs.existsSync(path.join(filtered, 'nested', 'deep', 'leaf.txt')), false);

      // Copy errors of the path check.
      await assert.rejects(cp(src, path.join(src, 'nested', 'into-self'), { recursive: true }),
                           { code: 'ERR_FS_CP_EINVAL' });
      await assert.rejects(cp(src, src, { recursive: true }), { code: 'ERR_FS_CP_EINVAL' });
      await assert.rejects(cp(src, path.join(dest, 'top.txt'), { recursive: true }),
                           { code: 'ERR_FS_CP_DIR_TO_NON_DIR' });
      await assert.rejects(cp(path.join(src, 'top.txt'), path.join(dest, 'nested')),
                           { code: 'ERR_FS_CP_NON_DIR_TO_DIR' });
      await assert.rejects(cp(path.join(src, 'missing'), path.join(dest, 'x')), { code: 'ENOENT' });

      // A single file, into a directory that does not exist yet.
      const single = path.join(base, `cp-single-${form}`, 'a', 'b.txt');
      await cp(path.join(src, 'top.txt'), single);
      assert.strictEqual(fs.readFileSync(single, 'utf8'), 'top');
    }
  } finally {
    removeTree(base);
  }
});
