'use strict';

// The errors of the virtual file system: the same system-error objects
// (code, errno, syscall, path) the real one raises.

const { uvException } = require('internal/errors');

const { UV_EBADF, UV_EEXIST, UV_EINVAL, UV_EISDIR, UV_ENOENT, UV_ENOTDIR, UV_ENOTEMPTY, UV_EACCES } =
  internalBinding('uv');

function makeError(errno, syscall, path, dest) {
  return uvException(errno, syscall, path, dest);
}

module.exports = {
  accessDenied: (syscall, path) => makeError(UV_EACCES, syscall, path),
  alreadyExists: (syscall, path) => makeError(UV_EEXIST, syscall, path),
  badDescriptor: (syscall) => makeError(UV_EBADF, syscall),
  invalidArgument: (syscall, path) => makeError(UV_EINVAL, syscall, path),
  isDirectory: (syscall, path) => makeError(UV_EISDIR, syscall, path),
  notDirectory: (syscall, path) => makeError(UV_ENOTDIR, syscall, path),
  notEmpty: (syscall, path) => makeError(UV_ENOTEMPTY, syscall, path),
  notFound: (syscall, path) => makeError(UV_ENOENT, syscall, path),
};
