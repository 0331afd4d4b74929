'use strict';

// Heap snapshots for v8.writeHeapSnapshot() and v8.getHeapSnapshot(): the
// options they take, the readable stream over a native snapshot handle, and
// the two entry points.

const {
  Symbol,
  Uint8Array,
} = primordials;

const { kEmptyObject } = require('internal/util');
const { validateBoolean, validateObject } = require('internal/validators');

const kHandle = Symbol('kHandle');

let binding;
function lazyBinding() {
  binding ??= internalBinding('heap_utils');
  return binding;
}

/**
 * The two option bytes the binding reads: expose internals, expose
 * numeric values.
 */
function getHeapSnapshotOptions(options = kEmptyObject) {
  validateObject(options, 'options');
  const {
    exposeInternals = false,
    exposeNumericValues = false,
  } = options;
  validateBoolean(exposeInternals, 'options.exposeInternals');
  validateBoolean(exposeNumericValues, 'options.exposeNumericValues');
  return new Uint8Array([+exposeInternals, +exposeNumericValues]);
}

let Readable;
let streamBase;
let owner_symbol;
// A snapshot handle read as a stream of text chunks. The handle gives the
// whole snapshot in one readStart; there is nothing to pause.
function createHeapSnapshotReadable(handle) {
  Readable ??= require('stream').Readable;
  streamBase ??= require('internal/stream_base_commons');
  owner_symbol ??= internalBinding('symbols').owner_symbol;
  class HeapSnapshotStream extends Readable {
    constructor(snapshotHandle) {
      super({ autoDestroy: true });
      this[kHandle] = snapshotHandle;
      snapshotHandle[owner_symbol] = this;
      snapshotHandle.onread = streamBase.onStreamRead;
    }

    // Reads have no timeout to refresh.
    [streamBase.kUpdateTimer]() {}

    _read() {
      if (this[kHandle]) this[kHandle].readStart();
    }

    _destroy(err, callback) {
      // The snapshot is freed with the handle once nothing holds it.
      if (this[kHandle]) this[kHandle][owner_symbol] = undefined;
      this[kHandle] = undefined;
      callback(err);
    }
  }
  return new HeapSnapshotStream(handle);
}

/** Writes a snapshot to `filename` (or a generated name) and returns it. */
function writeHeapSnapshot(filename, options) {
  const { getValidatedPath } = require('internal/fs/utils');
  if (filename !== undefined) filename = getValidatedPath(filename);
  const optionBytes = getHeapSnapshotOptions(options);
  return lazyBinding().triggerHeapSnapshot(filename, optionBytes);
}

/** A readable stream of the snapshot's text. */
function getHeapSnapshot(options) {
  const optionBytes = getHeapSnapshotOptions(options);
  const handle = lazyBinding().createHeapSnapshotStream(optionBytes);
  return createHeapSnapshotReadable(handle);
}

module.exports = {
  createHeapSnapshotReadable,
  getHeapSnapshot,
  getHeapSnapshotOptions,
  writeHeapSnapshot,
};
