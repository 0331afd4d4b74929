'use strict';

// Heap snapshots for v8.writeHeapSnapshot() and v8.getHeapSnapshot(): the
// options they take, the readable stream over a native snapshot handle, and
// the two entry points. The engine under this runtime has no heap profiler,
// so there is no "heap_utils" binding: the entry points check their
// arguments and then fail with a coded error instead of writing nothing.

const {
  Symbol,
  Uint8Array,
} = primordials;

const {
  codes: { ERR_NOT_SUPPORTED_YET },
} = require('internal/errors');
const { kEmptyObject } = require('internal/util');
const { validateBoolean, validateObject } = require('internal/validators');

const kHandle = Symbol('kHandle');

let binding;
function lazyBinding() {
  if (binding === undefined) {
    try {
      binding = internalBinding('heap_utils');
    } catch {
      binding = null;
    }
  }
  if (binding === null) throw new ERR_NOT_SUPPORTED_YET('Heap snapshots');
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
  getHeapSnapshot,
  getHeapSnapshotOptions,
  writeHeapSnapshot,
};
