'use strict';

// Mount points: which virtual file system answers for a path prefix. The
// longest matching prefix wins.

const {
  ArrayPrototypePush,
  ArrayPrototypeSort,
  ArrayPrototypeSplice,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { codes: { ERR_INVALID_ARG_VALUE, ERR_INVALID_STATE } } = require('internal/errors');

const mounts = [];

function normalizePrefix(prefix) {
  const path = require('path');
  if (!path.isAbsolute(prefix)) throw new ERR_INVALID_ARG_VALUE('prefix', prefix, 'must be an absolute path');
  const normalized = path.resolve(prefix);
  return normalized === '/' ? '/' : normalized;
}

/** Routes paths under `prefix` to `fileSystem`. */
function mount(prefix, fileSystem) {
  prefix = normalizePrefix(prefix);
  for (let i = 0; i < mounts.length; i++) {
    if (mounts[i].prefix === prefix) throw new ERR_INVALID_STATE(`${prefix} is already mounted`);
  }
  ArrayPrototypePush(mounts, { prefix, fileSystem });
  ArrayPrototypeSort(mounts, (a, b) => b.prefix.length - a.prefix.length);
  return prefix;
}

function unmount(prefix) {
  prefix = normalizePrefix(prefix);
  for (let i = 0; i < mounts.length; i++) {
    if (mounts[i].prefix === prefix) {
      ArrayPrototypeSplice(mounts, i, 1);
      return true;
    }
  }
  return false;
}

/** { fileSystem, path } for an absolute path under a mount, or undefined. */
function resolve(absolutePath) {
  for (let i = 0; i < mounts.length; i++) {
    const { prefix, fileSystem } = mounts[i];
    if (prefix === '/') return { fileSystem, path: absolutePath };
    if (absolutePath === prefix) return { fileSystem, path: '/' };
    if (StringPrototypeStartsWith(absolutePath, `${prefix}/`)) {
      return { fileSystem, path: StringPrototypeSlice(absolutePath, prefix.length) };
    }
  }
  return undefined;
}

module.exports = { mount, resolve, unmount };
