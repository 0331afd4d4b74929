'use strict';

// Asynchronous recursive copy (fs.cp, fs.promises.cp): checks the pair of
// paths, then copies files, directories and links one entry at a time so
// that the caller's filter can be asked about each of them.

const {
  ArrayPrototypeEvery,
  ArrayPrototypeFilter,
  Boolean,
  PromisePrototypeThen,
  SafePromiseAll,
  StringPrototypeEndsWith,
  StringPrototypeSplit,
} = primordials;

const {
  codes: {
    ERR_FS_CP_DIR_TO_NON_DIR,
    ERR_FS_CP_EEXIST,
    ERR_FS_CP_EINVAL,
    ERR_FS_CP_FIFO_PIPE,
    ERR_FS_CP_NON_DIR_TO_DIR,
    ERR_FS_CP_SOCKET,
    ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY,
    ERR_FS_CP_UNKNOWN,
    ERR_FS_EISDIR,
  },
} = require('internal/errors');
const {
  chmod,
  copyFile,
  lstat,
  mkdir,
  opendir,
  readlink,
  stat,
  symlink,
  unlink,
  utimes,
} = require('internal/fs/promises').exports;
const {
  dirname,
  isAbsolute,
  join,
  parse,
  resolve,
  sep,
} = require('path');

/** Copies src to dest with validated options; resolves when done. */
async function cpFn(src, dest, opts) {
  src = `${src}`;
  dest = `${dest}`;
  const stats = await checkPaths(src, dest, opts);
  const { srcStat, destStat, skipped } = stats;
  if (skipped) return;
  await checkParentPaths(src, srcStat, dest);
  return checkParentDir(destStat, src, dest, opts);
}

async function checkPaths(src, dest, opts) {
  if (opts.filter && !(await opts.filter(src, dest))) {
    return { __proto__: null, skipped: true };
  }
  const { 0: srcStat, 1: destStat } = await getStats(src, dest, opts);
  if (destStat) {
    if (areIdentical(srcStat, destStat)) {
      throw new ERR_FS_CP_EINVAL(`src and dest cannot be the same ${dest}`);
    }
    if (srcStat.isDirectory() && !destStat.isDirectory()) {
      throw new ERR_FS_CP_DIR_TO_NON_DIR(dest, src);
    }
    if (!srcStat.isDirectory() && destStat.isDirectory()) {
      throw new ERR_FS_CP_NON_DIR_TO_DIR(dest, src);
    }
  }
  if (srcStat.isDirectory() && isSrcSubdir(src, dest)) {
    throw new ERR_FS_CP_EINVAL(`Cannot copy ${withSlash(src)} to a subdirectory of self ${dest}`);
  }
  return { __proto__: null, srcStat, destStat, skipped: false };
}

// A source directory is named with a trailing slash, as cpSync does.
function withSlash(path) {
  return StringPrototypeEndsWith(path, '/') ? path : `${path}/`;
}

function areIdentical(srcStat, destStat) {
  return destStat.ino !== undefined && destStat.dev !== undefined &&
    destStat.ino === srcStat.ino && destStat.dev === srcStat.dev;
}

function getStats(src, dest, opts) {
  const statFunc = opts.dereference ?
    (file) => stat(file, { bigint: true }) :
    (file) => lstat(file, { bigint: true });
  return SafePromiseAll([
    statFunc(src),
    PromisePrototypeThen(statFunc(dest), undefined, (err) => {
      if (err.code === 'ENOENT') return null;
      throw err;
    }),
  ]);
}

async function checkParentDir(destStat, src, dest, opts) {
  const destParent = dirname(dest);
  if (!(await pathExists(destParent))) await mkdir(destParent, { recursive: true });
  return getStatsForCopy(destStat, src, dest, opts);
}

async function pathExists(path) {
  try {
    await stat(path);
    return true;
  } catch (err) {
    if (err.code === 'ENOENT') return false;
    throw err;
  }
}

// Refuses to copy a directory into a directory below itself, walking the
// destination's parents up to the source's parent or the root.
async function checkParentPaths(src, srcStat, dest) {
  const srcParent = resolve(dirname(src));
  const destParent = resolve(dirname(dest));
  if (destParent === srcParent || destParent === parse(destParent).root) return;
  let destStat;
  try {
    destStat = await stat(destParent, { bigint: true });
  } catch (err) {
    if (err.code === 'ENOENT') return;
    throw err;
  }
  if (areIdentical(srcStat, destStat)) {
    throw new ERR_FS_CP_EINVAL(`Cannot copy ${withSlash(src)} to a subdirectory of self ${dest}`);
  }
  return checkParentPaths(src, srcStat, destParent);
}

const normalizePathToArray = (path) =>
  ArrayPrototypeFilter(StringPrototypeSplit(resolve(path), sep), Boolean);

// Whether dest is src or lies below it, component by component.
function isSrcSubdir(src, dest) {
  const srcArr = normalizePathToArray(src);
  const destArr = normalizePathToArray(dest);
  return ArrayPrototypeEvery(srcArr, (cur, i) => destArr[i] === cur);
}

async function getStatsForCopy(destStat, src, dest, opts) {
  const statFn = opts.dereference ? stat : lstat;
  const srcStat = await statFn(src);
  if (srcStat.isDirectory() && opts.recursive) {
    return onDir(srcStat, destStat, src, dest, opts);
  } else if (srcStat.isDirectory()) {
    throw new ERR_FS_EISDIR(`Recursive option not enabled, cannot copy a directory: ${withSlash(src)}`);
  } else if (srcStat.isFile() || srcStat.isCharacterDevice() || srcStat.isBlockDevice()) {
    return onFile(srcStat, destStat, src, dest, opts);
  } else if (srcStat.isSymbolicLink()) {
    return onLink(destStat, src, dest, opts);
  } else if (srcStat.isSocket()) {
    throw new ERR_FS_CP_SOCKET(dest);
  } else if (srcStat.isFIFO()) {
    throw new ERR_FS_CP_FIFO_PIPE(dest);
  }
  throw new ERR_FS_CP_UNKNOWN(dest);
}

async function onFile(srcStat, destStat, src, dest, opts) {
  if (!destStat) return copyOneFile(srcStat, src, dest, opts);
  if (opts.force) {
    // A device, FIFO or socket is written into, never replaced: it keeps
    // its mode and times.
    if (isSpecialFile(destStat)) return copyFile(src, dest, opts.mode);
    await unlink(dest);
    return copyOneFile(srcStat, src, dest, opts);
  }
  if (opts.errorOnExist) throw new ERR_FS_CP_EEXIST(dest);
}

function isSpecialFile(stats) {
  return stats.isCharacterDevice() || stats.isBlockDevice() ||
         stats.isFIFO() || stats.isSocket();
}

async function copyOneFile(srcStat, src, dest, opts) {
  await copyFile(src, dest, opts.mode);
  if (opts.preserveTimestamps) {
    // A read-only copy must become writable for its times to be set.
    if ((srcStat.mode & 0o200) === 0) await chmod(dest, srcStat.mode | 0o200);
    const updatedSrcStat = await stat(src);
    await utimes(dest, updatedSrcStat.atime, updatedSrcStat.mtime);
  }
  return chmod(dest, srcStat.mode);
}

async function onDir(srcStat, destStat, src, dest, opts) {
  if (!destStat) {
    await mkdir(dest);
    await copyDir(src, dest, opts);
    return chmod(dest, srcStat.mode);
  }
  return copyDir(src, dest, opts);
}

async function copyDir(src, dest, opts) {
  const dir = await opendir(src);
  for await (const { name } of dir) {
    const srcItem = join(src, name);
    const destItem = join(dest, name);
    const { destStat, skipped } = await checkPaths(srcItem, destItem, opts);
    if (!skipped) await getStatsForCopy(destStat, srcItem, destItem, opts);
  }
}

async function onLink(destStat, src, dest, opts) {
  let resolvedSrc = await readlink(src);
  if (!opts.verbatimSymlinks && !isAbsolute(resolvedSrc)) {
    resolvedSrc = resolve(dirname(src), resolvedSrc);
  }
  if (!destStat) return symlink(resolvedSrc, dest);
  let resolvedDest;
  try {
    resolvedDest = await readlink(dest);
  } catch (err) {
    // dest is a file or directory, not a link: creating the link reports
    // that it exists.
    if (err.code === 'EINVAL' || err.code === 'UNKNOWN') return symlink(resolvedSrc, dest);
    throw err;
  }
  if (!isAbsolute(resolvedDest)) resolvedDest = resolve(dirname(dest), resolvedDest);
  // A link that already points where the copy would point is simply
  // replaced; only a different target can be inside or above the source.
  const sameTarget = resolve(resolvedSrc) === resolve(resolvedDest);
  const srcIsDir = !sameTarget && (await stat(src)).isDirectory();
  if (srcIsDir && isSrcSubdir(resolvedSrc, resolvedDest)) {
    throw new ERR_FS_CP_EINVAL(
      `Cannot copy ${resolvedSrc} to a subdirectory of self ${resolvedDest}`);
  }
  if (srcIsDir && isSrcSubdir(resolvedDest, resolvedSrc)) {
    throw new ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY(resolvedDest, resolvedSrc);
  }
  await unlink(dest);
  return symlink(resolvedSrc, dest);
}

module.exports = {
  areIdentical,
  cpFn,
  isSrcSubdir,
};
