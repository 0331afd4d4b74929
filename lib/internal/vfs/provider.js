'use strict';

// The interface every virtual file system provider offers. Paths given to
// a provider are absolute within it ("/" is its root) and normalised.

const { codes: { ERR_METHOD_NOT_IMPLEMENTED } } = require('internal/errors');

class VirtualProvider {
  /** Whether writes are refused. */
  get readonly() { return false; }

  /** { isDirectory, size, mode, ino, mtimeMs, ctimeMs, birthtimeMs } of `path`. */
  stat(path) { throw new ERR_METHOD_NOT_IMPLEMENTED('stat()'); }
  /** The names in directory `path`. */
  readdir(path) { throw new ERR_METHOD_NOT_IMPLEMENTED('readdir()'); }
  mkdir(path, recursive) { throw new ERR_METHOD_NOT_IMPLEMENTED('mkdir()'); }
  /** The whole content of file `path`, as a Buffer. */
  readFile(path) { throw new ERR_METHOD_NOT_IMPLEMENTED('readFile()'); }
  /** Replaces (or with `append`, extends) file `path`; `exclusive` fails if it exists. */
  writeFile(path, data, { append, exclusive }) { throw new ERR_METHOD_NOT_IMPLEMENTED('writeFile()'); }
  unlink(path) { throw new ERR_METHOD_NOT_IMPLEMENTED('unlink()'); }
  rmdir(path) { throw new ERR_METHOD_NOT_IMPLEMENTED('rmdir()'); }
  rename(from, to) { throw new ERR_METHOD_NOT_IMPLEMENTED('rename()'); }
}

module.exports = { VirtualProvider };
