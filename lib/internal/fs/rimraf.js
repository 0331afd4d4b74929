'use strict';

// Asynchronous recursive removal for rm and rmdir: remove a file, or empty a
// directory depth-first and remove it, retrying errors that are often
// transient (a busy file, too many open files) with a growing delay.

const {
  SafeSet,
} = primordials;

const { Buffer } = require('buffer');
const pathModule = require('path');

const retryErrorCodes = new SafeSet(['EBUSY', 'EMFILE', 'ENFILE', 'ENOTEMPTY', 'EPERM']);

let fs;
function lazyFs() {
  fs ??= require('fs');
  return fs;
}

function join(dir, name) {
  if (typeof dir === 'string') return pathModule.join(dir, name);
  return Buffer.concat([dir, Buffer.from('/'), name]);
}

/**
 * Removes `path` and everything below it; calls back once. A path that is
 * already gone counts as removed.
 */
function rimraf(path, options, callback) {
  let retries = 0;
  removeEntry(path, options, function onDone(err) {
    if (err) {
      if (retryErrorCodes.has(err.code) && retries < options.maxRetries) {
        retries++;
        const delay = retries * options.retryDelay;
        setTimeout(removeEntry, delay, path, options, onDone);
        return;
      }
      if (err.code === 'ENOENT') err = null;
    }
    callback(err);
  });
}

function removeEntry(path, options, callback) {
  lazyFs().lstat(path, (err, stats) => {
    if (err) {
      callback(err.code === 'ENOENT' ? null : err);
      return;
    }
    if (stats.isDirectory()) {
      removeDirectory(path, options, null, callback);
      return;
    }
    lazyFs().unlink(path, (unlinkErr) => {
      if (unlinkErr) {
        if (unlinkErr.code === 'ENOENT') {
          callback(null);
          return;
        }
        if (unlinkErr.code === 'EISDIR') {
          removeDirectory(path, options, unlinkErr, callback);
          return;
        }
      }
      callback(unlinkErr);
    });
  });
}

function removeDirectory(path, options, originalErr, callback) {
  lazyFs().rmdir(path, (err) => {
    if (err) {
      if (err.code === 'ENOTEMPTY' || err.code === 'EEXIST' || err.code === 'EPERM') {
        removeChildren(path, options, callback);
        return;
      }
      if (err.code === 'ENOTDIR') {
        callback(originalErr ?? err);
        return;
      }
    }
    callback(err);
  });
}

function removeChildren(path, options, callback) {
  const encoding = typeof path === 'string' ? 'utf8' : 'buffer';
  lazyFs().readdir(path, { encoding }, (err, names) => {
    if (err) {
      callback(err);
      return;
    }
    let remaining = names.length;
    if (remaining === 0) {
      lazyFs().rmdir(path, callback);
      return;
    }
    let failed = false;
    for (let i = 0; i < names.length; i++) {
      removeEntry(join(path, names[i]), options, (childErr) => {
        if (failed) return;
        if (childErr) {
          failed = true;
          callback(childErr);
          return;
        }
        if (--remaining === 0) lazyFs().rmdir(path, callback);
      });
    }
  });
}

module.exports = {
  rimraf,
};
