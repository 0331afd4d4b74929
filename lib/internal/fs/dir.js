'use strict';

// Directory streams: a Dir reads a directory's entries in batches through a
// native directory handle and hands them out one at a time, synchronously,
// with callbacks, with promises or by async iteration.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  Promise,
  PromisePrototypeThen,
  SymbolAsyncIterator,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  codes: {
    ERR_DIR_CLOSED,
    ERR_DIR_CONCURRENT_OPERATION,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');
const {
  getDirent,
  getOptions,
  getValidatedPath,
} = require('internal/fs/utils');
const {
  validateFunction,
  validateUint32,
} = require('internal/validators');

const { FSReqCallback } = internalBinding('fs');

let dirBinding;
function lazyDirBinding() {
  dirBinding ??= internalBinding('fs_dir');
  return dirBinding;
}

/** An open directory; read it until null, then close it. */
class Dir {
  #handle;
  #path;
  #bufferedEntries = [];
  #closed = false;
  #options;
  // While an asynchronous operation runs, later ones wait here in order.
  #operationQueue = null;

  constructor(handle, path, options) {
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    if (handle == null) throw new ERR_MISSING_ARGS('handle');
    this.#handle = handle;
    this.#path = path;
    this.#options = {
      __proto__: null,
      bufferSize: 32,
      ...getOptions(options, { encoding: 'utf8' }),
    };
    validateUint32(this.#options.bufferSize, 'options.bufferSize', true);
  }

  get path() {
    return this.#path;
  }

  // Queues the flat [name, type, name, type, ...] list of one batch.
  #processReadResult(result) {
    for (let i = 0; i < result.length; i += 2) {
      ArrayPrototypePush(this.#bufferedEntries, result[i], result[i + 1]);
    }
  }

  #nextBufferedDirent(callback) {
    const name = ArrayPrototypeShift(this.#bufferedEntries);
    const type = ArrayPrototypeShift(this.#bufferedEntries);
    return getDirent(this.#path, name, type, callback);
  }

  #drainQueue() {
    const queue = this.#operationQueue;
    this.#operationQueue = null;
    for (let i = 0; i < queue.length; i++) queue[i]();
  }

  /** The next entry as a Dirent, or null at the end. */
  read(callback) {
    if (callback === undefined) {
      return new Promise((resolve, reject) => {
        this.read((err, dirent) => {
          if (err) reject(err);
          else resolve(dirent);
        });
      });
    }
    validateFunction(callback, 'callback');

    if (this.#closed === true) throw new ERR_DIR_CLOSED();

    if (this.#operationQueue !== null) {
      ArrayPrototypePush(this.#operationQueue, () => this.#readAfterQueue(callback));
      return undefined;
    }

    if (this.#bufferedEntries.length > 0) {
      try {
        this.#nextBufferedDirent((err, dirent) => {
          process.nextTick(callback, err, dirent);
        });
      } catch (error) {
        process.nextTick(callback, error);
      }
      return undefined;
    }

    const req = new FSReqCallback();
    req.oncomplete = (err, result) => {
      process.nextTick(() => this.#drainQueue());
      if (err || result === null) {
        callback(err, result);
        return;
      }
      try {
        this.#processReadResult(result);
        this.#nextBufferedDirent(callback);
      } catch (error) {
        callback(error);
      }
    };
    this.#operationQueue = [];
    this.#handle.read(this.#options.encoding, this.#options.bufferSize, req);
    return undefined;
  }

  #readAfterQueue(callback) {
    if (this.#closed === true) {
      process.nextTick(callback, new ERR_DIR_CLOSED());
      return;
    }
    this.read(callback);
  }

  readSync() {
    if (this.#closed === true) throw new ERR_DIR_CLOSED();
    if (this.#operationQueue !== null) throw new ERR_DIR_CONCURRENT_OPERATION();

    if (this.#bufferedEntries.length > 0) return this.#nextBufferedDirent();

    const result = this.#handle.read(this.#options.encoding, this.#options.bufferSize);
    if (result === null) return result;
    this.#processReadResult(result);
    return this.#nextBufferedDirent();
  }

  /** Closes the directory; later reads fail with ERR_DIR_CLOSED. */
  close(callback) {
    if (callback === undefined) {
      if (this.#closed === true) {
        return Promise.reject(new ERR_DIR_CLOSED());
      }
      return new Promise((resolve, reject) => {
        this.close((err) => {
          if (err) reject(err);
          else resolve();
        });
      });
    }
    validateFunction(callback, 'callback');

    if (this.#closed === true) {
      process.nextTick(callback, new ERR_DIR_CLOSED());
      return undefined;
    }

    if (this.#operationQueue !== null) {
      ArrayPrototypePush(this.#operationQueue, () => this.close(callback));
      return undefined;
    }

    this.#closed = true;
    const req = new FSReqCallback();
    req.oncomplete = callback;
    this.#handle.close(req);
    return undefined;
  }

  closeSync() {
    if (this.#closed === true) throw new ERR_DIR_CLOSED();
    if (this.#operationQueue !== null) throw new ERR_DIR_CONCURRENT_OPERATION();
    this.#closed = true;
    this.#handle.close();
  }

  async* entries() {
    try {
      while (true) {
        const result = await this.read();
        if (result === null) break;
        yield result;
      }
    } finally {
      if (!this.#closed) await PromisePrototypeThen(this.close(), undefined, () => {});
    }
  }

  [SymbolAsyncIterator]() {
    return this.entries();
  }
}

// Options are checked before the directory is opened, so a bad option
// never leaves an open handle behind.
function opendirOptions(options) {
  options = getOptions(options, { encoding: 'utf8' });
  if (options.bufferSize !== undefined) {
    validateUint32(options.bufferSize, 'options.bufferSize', true);
  }
  return options;
}

/** Opens a directory; calls back with a Dir. */
function opendir(path, options, callback) {
  callback = typeof options === 'function' ? options : callback;
  validateFunction(callback, 'callback');
  path = getValidatedPath(path);
  options = opendirOptions(options);

  const req = new FSReqCallback();
  req.oncomplete = (err, handle) => {
    if (err) {
      callback(err);
      return;
    }
    try {
      callback(null, new Dir(handle, path, options));
    } catch (error) {
      callback(error);
    }
  };
  lazyDirBinding().opendir(path, options.encoding, req);
}

function opendirSync(path, options) {
  path = getValidatedPath(path);
  options = opendirOptions(options);
  // The two-argument form throws errors that carry the path.
  const handle = lazyDirBinding().opendir(path, options.encoding);
  return new Dir(handle, path, options);
}

module.exports = {
  Dir,
  opendir,
  opendirSync,
};
