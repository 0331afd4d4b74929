'use strict';

// Stats of virtual entries, shaped like the real file system's.

const { Date, DateNow, MathCeil } = primordials;

// The POSIX file-type bits of `mode`.
const kFileType = 0o100000;
const kDirectoryType = 0o040000;
const kTypeMask = 0o170000;
const kBlockSize = 4096;

class VirtualStats {
  constructor({ isDirectory, size, mode, ino, mtimeMs, ctimeMs, birthtimeMs, atimeMs }) {
    this.dev = 0;
    this.mode = (isDirectory ? kDirectoryType : kFileType) | (mode & 0o7777);
    this.nlink = 1;
    this.uid = process.getuid?.() ?? 0;
    this.gid = process.getgid?.() ?? 0;
    this.rdev = 0;
    this.blksize = kBlockSize;
    this.ino = ino;
    this.size = size;
    this.blocks = MathCeil(size / 512);
    this.atimeMs = atimeMs ?? DateNow();
    this.mtimeMs = mtimeMs;
    this.ctimeMs = ctimeMs;
    this.birthtimeMs = birthtimeMs;
    this.atime = new Date(this.atimeMs);
    this.mtime = new Date(mtimeMs);
    this.ctime = new Date(ctimeMs);
    this.birthtime = new Date(birthtimeMs);
  }

  isFile() { return (this.mode & kTypeMask) === kFileType; }
  isDirectory() { return (this.mode & kTypeMask) === kDirectoryType; }
  isSymbolicLink() { return false; }
  isBlockDevice() { return false; }
  isCharacterDevice() { return false; }
  isFIFO() { return false; }
  isSocket() { return false; }
}

module.exports = { VirtualStats };
