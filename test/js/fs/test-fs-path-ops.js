'use strict';

// Each path operation succeeds alike in its synchronous, callback and
// promise forms, and leaves the file system as it says.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { Buffer } = require('buffer');
const { main, runThreeForms } = require('./fs_fixture');

function withFile(dir, content = 'hello') {
  const file = path.join(dir, 'file.txt');
  fs.writeFileSync(file, content);
  return { dir, file };
}

const cases = [
  {
    name: 'access of an existing file',
    setup: (dir) => withFile(dir),
    sync: (c) => fs.accessSync(c.file, fs.constants.R_OK | fs.constants.W_OK),
    callback: (c, cb) => fs.access(c.file, fs.constants.R_OK, cb),
    promise: (c) => fsp.access(c.file),
    check: (r) => assert.strictEqual(r, undefined),
  },
  {
    name: 'stat of a file',
    setup: (dir) => withFile(dir, 'twelve bytes'),
    sync: (c) => fs.statSync(c.file),
    callback: (c, cb) => fs.stat(c.file, cb),
    promise: (c) => fsp.stat(c.file),
    check: (st) => {
      assert.ok(st instanceof fs.Stats);
      assert.strictEqual(st.size, 12);
      assert.ok(st.isFile());
      assert.ok(!st.isDirectory());
      assert.ok(st.mtime instanceof Date);
      assert.strictEqual(typeof st.mtimeMs, 'number');
      assert.ok(Math.abs(st.mtimeMs - Date.now()) < 60000);
    },
  },
  {
    name: 'stat with bigint',
    setup: (dir) => withFile(dir, 'abc'),
    sync: (c) => fs.statSync(c.file, { bigint: true }),
    callback: (c, cb) => fs.stat(c.file, { bigint: true }, cb),
    promise: (c) => fsp.stat(c.file, { bigint: true }),
    check: (st) => {
      assert.strictEqual(st.size, 3n);
      assert.strictEqual(typeof st.mtimeNs, 'bigint');
      assert.strictEqual(st.mtimeMs, st.mtimeNs / 1000000n);
      assert.ok(st.isFile());
    },
  },
  {
    name: 'lstat of a link sees the link',
    setup: (dir) => {
      const c = withFile(dir);
      c.link = path.join(dir, 'link');
      fs.symlinkSync(c.file, c.link);
      return c;
    },
    sync: (c) => fs.lstatSync(c.link),
    callback: (c, cb) => fs.lstat(c.link, cb),
    promise: (c) => fsp.lstat(c.link),
    check: (st) => {
      assert.ok(st.isSymbolicLink());
      assert.ok(!st.isFile());
    },
  },
  {
    name: 'mkdir then the directory exists',
    sync: (c) => fs.mkdirSync(path.join(c.dir, 'sub'), 0o755),
    callback: (c, cb) => fs.mkdir(path.join(c.dir, 'sub'), cb),
    promise: (c) => fsp.mkdir(path.join(c.dir, 'sub')),
    check: (r, c) => {
      assert.strictEqual(r, undefined);
      assert.ok(fs.statSync(path.join(c.dir, 'sub')).isDirectory());
    },
  },
  {
    name: 'recursive mkdir returns the first directory created',
    setup: (dir) => ({ dir, target: path.join(dir, 'a', 'b', 'c') }),
    sync: (c) => fs.mkdirSync(c.target, { recursive: true }),
    callback: (c, cb) => fs.mkdir(c.target, { recursive: true }, cb),
    promise: (c) => fsp.mkdir(c.target, { recursive: true }),
    check: (r, c) => {
      assert.strictEqual(r, path.join(c.dir, 'a'));
      assert.ok(fs.statSync(c.target).isDirectory());
      // A second recursive call creates nothing and returns undefined.
      assert.strictEqual(fs.mkdirSync(c.target, { recursive: true }), undefined);
    },
  },
  {
    name: 'rmdir of an empty directory',
    setup: (dir) => {
      const sub = path.join(dir, 'empty');
      fs.mkdirSync(sub);
      return { dir, sub };
    },
    sync: (c) => fs.rmdirSync(c.sub),
    callback: (c, cb) => fs.rmdir(c.sub, cb),
    promise: (c) => fsp.rmdir(c.sub),
    check: (r, c) => assert.strictEqual(fs.existsSync(c.sub), false),
  },
  {
    name: 'unlink of a file',
    setup: (dir) => withFile(dir),
    sync: (c) => fs.unlinkSync(c.file),
    callback: (c, cb) => fs.unlink(c.file, cb),
    promise: (c) => fsp.unlink(c.file),
    check: (r, c) => assert.strictEqual(fs.existsSync(c.file), false),
  },
  {
    name: 'rename moves the content',
    setup: (dir) => ({ ...withFile(dir, 'moved'), to: path.join(dir, 'to.txt') }),
    sync: (c) => fs.renameSync(c.file, c.to),
    callback: (c, cb) => fs.rename(c.file, c.to, cb),
    promise: (c) => fsp.rename(c.file, c.to),
    check: (r, c) => {
      assert.strictEqual(fs.existsSync(c.file), false);
      assert.strictEqual(fs.readFileSync(c.to, 'utf8'), 'moved');
    },
  },
  {
    name: 'copyFile copies the bytes',
    setup: (dir) => ({ ...withFile(dir, 'copied'), to: path.join(dir, 'copy.txt') }),
    sync: (c) => fs.copyFileSync(c.file, c.to),
    callback: (c, cb) => fs.copyFile(c.file, c.to, cb),
    promise: (c) => fsp.copyFile(c.file, c.to),
    check: (r, c) => assert.strictEqual(fs.readFileSync(c.to, 'latin1'), 'copied'),
  },
  {
    name: 'symlink, readlink and realpath',
    setup: (dir) => ({ ...withFile(dir), link: path.join(dir, 'ln') }),
    sync: (c) => { fs.symlinkSync('file.txt', c.link); return fs.readlinkSync(c.link); },
    callback: (c, cb) => fs.symlink('file.txt', c.link, (err) => {
      if (err) return cb(err);
      fs.readlink(c.link, cb);
    }),
    promise: async (c) => { await fsp.symlink('file.txt', c.link); return fsp.readlink(c.link); },
    check: (r, c) => {
      assert.strictEqual(r, 'file.txt');
      assert.strictEqual(fs.realpathSync(c.link), fs.realpathSync(c.file));
      assert.ok(Buffer.isBuffer(fs.readlinkSync(c.link, 'buffer')));
      assert.strictEqual(fs.readlinkSync(c.link, { encoding: 'hex' }),
                         Buffer.from('file.txt').toString('hex'));
    },
  },
  {
    name: 'realpath resolves dots and links',
    setup: (dir) => {
      fs.mkdirSync(path.join(dir, 'real'));
      fs.symlinkSync(path.join(dir, 'real'), path.join(dir, 'alias'));
      return { dir, p: path.join(dir, 'alias', '..', 'alias', '.') };
    },
    sync: (c) => fs.realpathSync(c.p),
    callback: (c, cb) => fs.realpath(c.p, cb),
    promise: (c) => fsp.realpath(c.p),
    check: (r, c) => assert.strictEqual(r, path.join(fs.realpathSync(c.dir), 'real')),
  },
  {
    name: 'hard link shares the inode',
    setup: (dir) => ({ ...withFile(dir), to: path.join(dir, 'hard') }),
    sync: (c) => fs.linkSync(c.file, c.to),
    callback: (c, cb) => fs.link(c.file, c.to, cb),
    promise: (c) => fsp.link(c.file, c.to),
    check: (r, c) => {
      assert.strictEqual(fs.statSync(c.to).ino, fs.statSync(c.file).ino);
      assert.strictEqual(fs.statSync(c.file).nlink, 2);
    },
  },
  {
    name: 'chmod changes the mode bits',
    setup: (dir) => withFile(dir),
    sync: (c) => fs.chmodSync(c.file, 0o640),
    callback: (c, cb) => fs.chmod(c.file, '640', cb),
    promise: (c) => fsp.chmod(c.file, 0o640),
    check: (r, c) => assert.strictEqual(fs.statSync(c.file).mode & 0o777, 0o640),
  },
  {
    name: 'chown to -1, -1 changes nothing',
    setup: (dir) => withFile(dir),
    sync: (c) => fs.chownSync(c.file, -1, -1),
    callback: (c, cb) => fs.chown(c.file, -1, -1, cb),
    promise: (c) => fsp.chown(c.file, -1, -1),
    check: (r, c) => assert.strictEqual(fs.statSync(c.file).uid, process.getuid()),
  },
  {
    name: 'utimes sets times with fractions, Dates and numeric strings',
    setup: (dir) => withFile(dir),
    sync: (c) => fs.utimesSync(c.file, 1000.5, new Date(2000500)),
    callback: (c, cb) => fs.utimes(c.file, '1000.5', 2000.5, cb),
    promise: (c) => fsp.utimes(c.file, 1000.5, 2000.5),
    check: (r, c) => {
      const st = fs.statSync(c.file);
      assert.strictEqual(st.atimeMs, 1000500);
      assert.strictEqual(st.mtimeMs, 2000500);
      assert.strictEqual(st.mtime.getTime(), 2000500);
    },
  },
  {
    name: 'truncate shortens and extends',
    setup: (dir) => withFile(dir, '0123456789'),
    sync: (c) => fs.truncateSync(c.file, 4),
    callback: (c, cb) => fs.truncate(c.file, 4, cb),
    promise: (c) => fsp.truncate(c.file, 4),
    check: (r, c) => {
      assert.strictEqual(fs.readFileSync(c.file, 'utf8'), '0123');
      fs.truncateSync(c.file, 6);
      assert.deepStrictEqual([...fs.readFileSync(c.file)], [48, 49, 50, 51, 0, 0]);
    },
  },
  {
    name: 'mkdtemp makes a unique directory',
    setup: (dir) => ({ dir, prefix: path.join(dir, 'tmp-') }),
    sync: (c) => fs.mkdtempSync(c.prefix),
    callback: (c, cb) => fs.mkdtemp(c.prefix, cb),
    promise: (c) => fsp.mkdtemp(c.prefix),
    check: (r, c) => {
      assert.ok(r.startsWith(c.prefix));
      assert.strictEqual(r.length, c.prefix.length + 6);
      assert.ok(fs.statSync(r).isDirectory());
      assert.notStrictEqual(fs.mkdtempSync(c.prefix), r);
    },
  },
  {
    name: 'exists reports presence and absence',
    setup: (dir) => withFile(dir),
    sync: (c) => [fs.existsSync(c.file), fs.existsSync(c.file + '.no'), fs.existsSync(), fs.existsSync('a\0b')],
    callback: (c, cb) => fs.exists(c.file, (yes) => fs.exists(c.file + '.no', (no) => cb(null, [yes, no, false, false]))),
    promise: async (c) => [await require('util').promisify(fs.exists)(c.file), false, false, false],
    check: (r) => assert.deepStrictEqual(r, [true, false, false, false]),
  },
];

main(async () => {
  const n = await runThreeForms('path-ops', cases);
  assert.strictEqual(n, cases.length * 3);
});
