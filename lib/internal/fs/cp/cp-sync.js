'use strict';

// Synchronous recursive copy (fs.cpSync). The path checks and, when no
// filter has to see each entry, the copy of a whole directory run natively;
// files, links and filtered trees are copied here entry by entry.

const {
  ArrayPrototypeEvery,
  ArrayPrototypeFilter,
  Boolean,
  StringPrototypeSplit,
} = primordials;

const {
  codes: {
    ERR_FS_CP_EEXIST,
    ERR_FS_CP_EINVAL,
    ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY,
    ERR_INVALID_RETURN_VALUE,
  },
} = require('internal/errors');
const { isPromise } = require('internal/util/types');
const {
  chmodSync,
  copyFileSync,
  lstatSync,
  mkdirSync,
  opendirSync,
  readlinkSync,
  statSync,
  symlinkSync,
  unlinkSync,
  utimesSync,
} = require('fs');
const {
  dirname,
  isAbsolute,
  join,
  resolve,
  sep,
} = require('path');

const fsBinding = internalBinding('fs');

function callFilter(opts, src, dest) {
  const shouldCopy = opts.filter(src, dest);
  if (isPromise(shouldCopy)) {
    throw new ERR_INVALID_RETURN_VALUE('boolean', 'filter', shouldCopy);
  }
  return shouldCopy;
}

/** Copies src to dest with validated options. */
function cpSyncFn(src, dest, opts) {
  if (opts.filter && !callFilter(opts, src, dest)) return;
  fsBinding.cpSyncCheckPaths(src, dest, opts.dereference, opts.recursive);
  copyEntry(`${src}`, `${dest}`, opts);
}

function copyEntry(src, dest, opts) {
  const statFunc = opts.dereference ? statSync : lstatSync;
  const srcStat = statFunc(src);
  if (srcStat.isDirectory() && opts.recursive) {
    onDir(srcStat, src, dest, opts);
  } else if (srcStat.isFile() || srcStat.isCharacterDevice() || srcStat.isBlockDevice()) {
    onFile(srcStat, src, dest, opts);
  } else if (srcStat.isSymbolicLink()) {
    onLink(src, dest, opts);
  }
  // Directories without `recursive`, FIFOs, sockets and unknown types were
  // refused by the native path check.
}

function onFile(srcStat, src, dest, opts) {
  const destStat = lstatSync(dest, { throwIfNoEntry: false });
  if (!destStat) {
    copyOneFile(srcStat, src, dest, opts);
  } else if (opts.force) {
    fsBinding.cpSyncOverrideFile(src, dest, opts.mode, opts.preserveTimestamps);
  } else if (opts.errorOnExist) {
    throw new ERR_FS_CP_EEXIST(dest);
  }
}

function copyOneFile(srcStat, src, dest, opts) {
  copyFileSync(src, dest, opts.mode);
  if (opts.preserveTimestamps) {
    // A read-only copy must become writable for its times to be set.
    if ((srcStat.mode & 0o200) === 0) chmodSync(dest, srcStat.mode | 0o200);
    const updatedSrcStat = statSync(src);
    utimesSync(dest, updatedSrcStat.atime, updatedSrcStat.mtime);
  }
  chmodSync(dest, srcStat.mode);
}

function onDir(srcStat, src, dest, opts) {
  if (!opts.filter) {
    fsBinding.cpSyncCopyDir(src, dest, opts.force, opts.dereference, opts.errorOnExist,
                            opts.verbatimSymlinks, opts.preserveTimestamps);
    return;
  }
  const destStat = lstatSync(dest, { throwIfNoEntry: false });
  if (!destStat) {
    mkdirSync(dest);
    copyDir(src, dest, opts);
    chmodSync(dest, srcStat.mode);
    return;
  }
  copyDir(src, dest, opts);
}

function copyDir(src, dest, opts) {
  const dir = opendirSync(src);
  try {
    let dirent;
    while ((dirent = dir.readSync()) !== null) {
      const { name } = dirent;
      const srcItem = join(src, name);
      const destItem = join(dest, name);
      if (opts.filter && !callFilter(opts, srcItem, destItem)) continue;
      if (!opts.dereference && dirent.isSymbolicLink()) {
        // A link is copied as a link, as the whole-directory copy does; the
        // native path check would follow it and refuse a dangling one.
        onLink(srcItem, destItem, opts);
        continue;
      }
      fsBinding.cpSyncCheckPaths(srcItem, destItem, opts.dereference, opts.recursive);
      copyEntry(srcItem, destItem, opts);
    }
  } finally {
    dir.closeSync();
  }
}

const normalizePathToArray = (path) =>
  ArrayPrototypeFilter(StringPrototypeSplit(resolve(path), sep), Boolean);

function isSrcSubdir(src, dest) {
  const srcArr = normalizePathToArray(src);
  const destArr = normalizePathToArray(dest);
  return ArrayPrototypeEvery(srcArr, (cur, i) => destArr[i] === cur);
}

function onLink(src, dest, opts) {
  let resolvedSrc = readlinkSync(src);
  if (!opts.verbatimSymlinks && !isAbsolute(resolvedSrc)) {
    resolvedSrc = resolve(dirname(src), resolvedSrc);
  }
  const destStat = lstatSync(dest, { throwIfNoEntry: false });
  if (!destStat) {
    symlinkSync(resolvedSrc, dest);
    return;
  }
  let resolvedDest;
  try {
    resolvedDest = readlinkSync(dest);
  } catch (err) {
    // dest is a file or directory, not a link: creating the link reports
    // that it exists.
    if (err.code === 'EINVAL' || err.code === 'UNKNOWN') {
      symlinkSync(resolvedSrc, dest);
      return;
    }
    throw err;
  }
  if (!isAbsolute(resolvedDest)) resolvedDest = resolve(dirname(dest), resolvedDest);
  // A link that already points where the copy would point is simply
  // replaced; only a different target can be inside or above the source.
  const sameTarget = resolve(resolvedSrc) === resolve(resolvedDest);
  const srcIsDir = !sameTarget && statSync(src).isDirectory();
  if (srcIsDir && isSrcSubdir(resolvedSrc, resolvedDest)) {
    throw new ERR_FS_CP_EINVAL(
      `Cannot copy ${resolvedSrc} to a subdirectory of self ${resolvedDest}`);
  }
  if (srcIsDir && isSrcSubdir(resolvedDest, resolvedSrc)) {
    throw new ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY(resolvedDest, resolvedSrc);
  }
  unlinkSync(dest);
  symlinkSync(resolvedSrc, dest);
}

module.exports = {
  cpSyncFn,
};
