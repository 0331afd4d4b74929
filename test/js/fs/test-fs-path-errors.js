'use strict';

// Typical failures of each operation, in all three forms, carry the same
// system error: code, negative errno, system call, path and destination.

const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { Buffer } = require('buffer');
const { main, runThreeForms } = require('./fs_fixture');

// A directory with a file, a non-empty subdirectory and a missing name.
function tree(dir) {
  const file = path.join(dir, 'file');
  const sub = path.join(dir, 'sub');
  fs.writeFileSync(file, 'x');
  fs.mkdirSync(sub);
  fs.writeFileSync(path.join(sub, 'inner'), 'y');
  return { dir, file, sub, missing: path.join(dir, 'missing'), underFile: path.join(file, 'x') };
}

const cases = [
  ['access of a missing path', (c) => fs.accessSync(c.missing), (c, cb) => fs.access(c.missing, cb),
   (c) => fsp.access(c.missing), (c) => ({ code: 'ENOENT', syscall: 'access', path: c.missing })],
  ['stat of a missing path', (c) => fs.statSync(c.missing), (c, cb) => fs.stat(c.missing, cb),
   (c) => fsp.stat(c.missing), (c) => ({ code: 'ENOENT', syscall: 'stat', path: c.missing })],
  ['stat below a file', (c) => fs.statSync(c.underFile), (c, cb) => fs.stat(c.underFile, cb),
   (c) => fsp.stat(c.underFile), (c) => ({ code: 'ENOTDIR', syscall: 'stat', path: c.underFile })],
  ['lstat of a missing path', (c) => fs.lstatSync(c.missing), (c, cb) => fs.lstat(c.missing, cb),
   (c) => fsp.lstat(c.missing), (c) => ({ code: 'ENOENT', syscall: 'lstat', path: c.missing })],
  ['open of a missing file for reading', (c) => fs.openSync(c.missing, 'r'),
   (c, cb) => fs.open(c.missing, 'r', cb), (c) => fsp.open(c.missing, 'r'),
   (c) => ({ code: 'ENOENT', syscall: 'open', path: c.missing })],
  ['exclusive open of an existing file', (c) => fs.openSync(c.file, 'wx'),
   (c, cb) => fs.open(c.file, 'wx', cb), (c) => fsp.open(c.file, 'wx'),
   (c) => ({ code: 'EEXIST', syscall: 'open', path: c.file })],
  ['mkdir of an existing directory', (c) => fs.mkdirSync(c.sub), (c, cb) => fs.mkdir(c.sub, cb),
   (c) => fsp.mkdir(c.sub), (c) => ({ code: 'EEXIST', syscall: 'mkdir', path: c.sub })],
  ['mkdir below a file', (c) => fs.mkdirSync(c.underFile), (c, cb) => fs.mkdir(c.underFile, cb),
   (c) => fsp.mkdir(c.underFile), (c) => ({ code: 'ENOTDIR', syscall: 'mkdir', path: c.underFile })],
  ['recursive mkdir over a file', (c) => fs.mkdirSync(c.file, { recursive: true }),
   (c, cb) => fs.mkdir(c.file, { recursive: true }, cb), (c) => fsp.mkdir(c.file, { recursive: true }),
   (c) => ({ code: 'EEXIST', syscall: 'mkdir', path: c.file })],
  ['recursive mkdir below a file', (c) => fs.mkdirSync(c.underFile, { recursive: true }),
   (c, cb) => fs.mkdir(c.underFile, { recursive: true }, cb),
   (c) => fsp.mkdir(c.underFile, { recursive: true }), (c) => ({ code: 'ENOTDIR', syscall: 'mkdir' })],
  ['rmdir of a non-empty directory', (c) => fs.rmdirSync(c.sub), (c, cb) => fs.rmdir(c.sub, cb),
   (c) => fsp.rmdir(c.sub), (c) => ({ code: 'ENOTEMPTY', syscall: 'rmdir', path: c.sub })],
  ['rmdir of a file', (c) => fs.rmdirSync(c.file), (c, cb) => fs.rmdir(c.file, cb),
   (c) => fsp.rmdir(c.file), (c) => ({ code: 'ENOTDIR', syscall: 'rmdir', path: c.file })],
  ['unlink of a directory', (c) => fs.unlinkSync(c.sub), (c, cb) => fs.unlink(c.sub, cb),
   (c) => fsp.unlink(c.sub), (c) => ({ code: 'EISDIR', syscall: 'unlink', path: c.sub })],
  ['unlink of a missing file', (c) => fs.unlinkSync(c.missing), (c, cb) => fs.unlink(c.missing, cb),
   (c) => fsp.unlink(c.missing), (c) => ({ code: 'ENOENT', syscall: 'unlink', path: c.missing })],
  ['rename of a missing file', (c) => fs.renameSync(c.missing, c.file + '2'),
   (c, cb) => fs.rename(c.missing, c.file + '2', cb), (c) => fsp.rename(c.missing, c.file + '2'),
   (c) => ({ code: 'ENOENT', syscall: 'rename', path: c.missing, dest: c.file + '2' })],
  ['rename of a directory over a file', (c) => fs.renameSync(c.sub, c.file),
   (c, cb) => fs.rename(c.sub, c.file, cb), (c) => fsp.rename(c.sub, c.file),
   (c) => ({ code: 'ENOTDIR', syscall: 'rename', path: c.sub, dest: c.file })],
  ['copyFile of a missing file', (c) => fs.copyFileSync(c.missing, c.file + '2'),
   (c, cb) => fs.copyFile(c.missing, c.file + '2', cb), (c) => fsp.copyFile(c.missing, c.file + '2'),
   (c) => ({ code: 'ENOENT', syscall: 'copyfile', path: c.missing, dest: c.file + '2' })],
  ['exclusive copyFile onto an existing file',
   (c) => fs.copyFileSync(c.file, path.join(c.sub, 'inner'), fs.constants.COPYFILE_EXCL),
   (c, cb) => fs.copyFile(c.file, path.join(c.sub, 'inner'), fs.constants.COPYFILE_EXCL, cb),
   (c) => fsp.copyFile(c.file, path.join(c.sub, 'inner'), fs.constants.COPYFILE_EXCL),
   (c) => ({ code: 'EEXIST', syscall: 'copyfile', path: c.file, dest: path.join(c.sub, 'inner') })],
  ['symlink onto an existing name', (c) => fs.symlinkSync('target', c.file),
   (c, cb) => fs.symlink('target', c.file, cb), (c) => fsp.symlink('target', c.file),
   (c) => ({ code: 'EEXIST', syscall: 'symlink', path: 'target', dest: c.file })],
  ['link of a missing file', (c) => fs.linkSync(c.missing, c.file + '2'),
   (c, cb) => fs.link(c.missing, c.file + '2', cb), (c) => fsp.link(c.missing, c.file + '2'),
   (c) => ({ code: 'ENOENT', syscall: 'link', path: c.missing, dest: c.file + '2' })],
  ['readlink of a regular file', (c) => fs.readlinkSync(c.file), (c, cb) => fs.readlink(c.file, cb),
   (c) => fsp.readlink(c.file), (c) => ({ code: 'EINVAL', syscall: 'readlink', path: c.file })],
  ['realpath of a missing path', (c) => fs.realpathSync(c.missing),
   (c, cb) => fs.realpath(c.missing, cb), (c) => fsp.realpath(c.missing),
   (c) => ({ code: 'ENOENT', syscall: 'realpath', path: c.missing })],
  ['readdir of a file', (c) => fs.readdirSync(c.file), (c, cb) => fs.readdir(c.file, cb),
   (c) => fsp.readdir(c.file), (c) => ({ code: 'ENOTDIR', syscall: 'scandir', path: c.file })],
  ['readdir of a missing directory', (c) => fs.readdirSync(c.missing),
   (c, cb) => fs.readdir(c.missing, cb), (c) => fsp.readdir(c.missing),
   (c) => ({ code: 'ENOENT', syscall: 'scandir', path: c.missing })],
  ['readFile of a missing file', (c) => fs.readFileSync(c.missing),
   (c, cb) => fs.readFile(c.missing, cb), (c) => fsp.readFile(c.missing),
   (c) => ({ code: 'ENOENT', syscall: 'open', path: c.missing })],
  ['readFile of a missing file as text', (c) => fs.readFileSync(c.missing, 'utf8'),
   (c, cb) => fs.readFile(c.missing, 'utf8', cb), (c) => fsp.readFile(c.missing, 'utf8'),
   (c) => ({ code: 'ENOENT', syscall: 'open', path: c.missing })],
  ['readFile of a directory', (c) => fs.readFileSync(c.sub, 'utf8'),
   (c, cb) => fs.readFile(c.sub, cb), (c) => fsp.readFile(c.sub),
   () => ({ code: 'EISDIR', syscall: 'read' })],
  ['writeFile onto a directory', (c) => fs.writeFileSync(c.sub, 'x'),
   (c, cb) => fs.writeFile(c.sub, 'x', cb), (c) => fsp.writeFile(c.sub, 'x'),
   (c) => ({ code: 'EISDIR', syscall: 'open', path: c.sub })],
  ['writeFile below a file', (c) => fs.writeFileSync(c.underFile, Buffer.from('x')),
   (c, cb) => fs.writeFile(c.underFile, 'x', cb), (c) => fsp.writeFile(c.underFile, 'x'),
   (c) => ({ code: 'ENOTDIR', syscall: 'open', path: c.underFile })],
  ['rm of a missing path', (c) => fs.rmSync(c.missing), (c, cb) => fs.rm(c.missing, cb),
   (c) => fsp.rm(c.missing), (c) => ({ code: 'ENOENT', path: c.missing })],
  ['chmod of a missing path', (c) => fs.chmodSync(c.missing, 0o600),
   (c, cb) => fs.chmod(c.missing, 0o600, cb), (c) => fsp.chmod(c.missing, 0o600),
   (c) => ({ code: 'ENOENT', syscall: 'chmod', path: c.missing })],
  ['utimes of a missing path', (c) => fs.utimesSync(c.missing, 1, 1),
   (c, cb) => fs.utimes(c.missing, 1, 1, cb), (c) => fsp.utimes(c.missing, 1, 1),
   (c) => ({ code: 'ENOENT', syscall: 'utime', path: c.missing })],
  ['truncate of a missing file', (c) => fs.truncateSync(c.missing),
   (c, cb) => fs.truncate(c.missing, cb), (c) => fsp.truncate(c.missing),
   (c) => ({ code: 'ENOENT', syscall: 'open', path: c.missing })],
  ['mkdtemp in a missing directory', (c) => fs.mkdtempSync(path.join(c.missing, 'x')),
   (c, cb) => fs.mkdtemp(path.join(c.missing, 'x'), cb), (c) => fsp.mkdtemp(path.join(c.missing, 'x')),
   () => ({ code: 'ENOENT', syscall: 'mkdtemp' })],
].map(([name, sync, callback, promise, error]) => ({ name, setup: tree, sync, callback, promise, error }));

main(() => runThreeForms('path-errors', cases));
