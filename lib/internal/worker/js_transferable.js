'use strict';

// Script-defined objects that can be cloned or transferred between threads
// and through structuredClone: their transfer mode, and the factory the
// messaging layer calls to recreate one from its "module:Constructor"
// descriptor.

const {
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  Error,
  ObjectDefineProperty,
  StringPrototypeSplit,
  SymbolIterator,
  WeakMapPrototypeSet,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_MISSING_ARGS,
    ERR_NOT_SUPPORTED_YET,
  },
} = require('internal/errors');
const { validateObject } = require('internal/validators');
const {
  messaging_deserialize_symbol,
  messaging_transfer_symbol,
  messaging_clone_symbol,
  messaging_transfer_list_symbol,
} = internalBinding('symbols');
const {
  privateSymbols: {
    transfer_mode_private_symbol,
  },
  constants: {
    kDisallowCloneAndTransfer,
    kTransferable,
    kCloneable,
  },
} = internalBinding('util');
const messaging = internalBinding('messaging');

/**
 * Makes the empty object a "module:Constructor" descriptor names, for
 * native code to fill when it recreates a script transferable.
 */
function createDeserializedObject(deserializeInfo) {
  const { 0: module, 1: ctor } = StringPrototypeSplit(deserializeInfo, ':');
  const Ctor = require(module)[ctor];
  if (typeof Ctor !== 'function' ||
      typeof Ctor.prototype[messaging_deserialize_symbol] !== 'function') {
    // Only built-in classes are named by descriptors: reaching this is
    // a runtime bug, not bad input.
    throw new Error(`Unknown deserialize spec ${deserializeInfo}`);
  }
  return new Ctor();
}

/**
 * Marks `obj` as cloneable and/or transferable.
 * @param {object} obj
 * @param {boolean} cloneable
 * @param {boolean} transferable
 */
function markTransferMode(obj, cloneable = false, transferable = false) {
  if ((typeof obj !== 'object' && typeof obj !== 'function') || obj === null)
    return;  // This object is a primitive and therefore already untransferable.
  let mode = kDisallowCloneAndTransfer;
  if (cloneable) mode |= kCloneable;
  if (transferable) mode |= kTransferable;
  // A private symbol is a weak map on this engine.
  WeakMapPrototypeSet(transfer_mode_private_symbol, obj, mode);
}

/**
 * Instances of `Ctor` and of its subclasses cannot be cloned: their state
 * lives in native handles or hidden slots, so a copy would arrive empty.
 * The serializer finds the mark on the prototype chain.
 * @param {Function} Ctor
 */
function markUncloneableClass(Ctor) {
  markTransferMode(Ctor.prototype, false, false);
}

// The entries of a transfer list, read up to and including the first that
// makes it invalid (no object, or listed twice): the serializer refuses that
// one with its own error, and a list whose length claims billions of
// entries is never read in full. Appends to `list` when given.
function readTransferList(transfer, list = []) {
  for (const entry of transfer) {
    const valid = ((typeof entry === 'object' && entry !== null) || typeof entry === 'function') &&
                  !ArrayPrototypeIncludes(list, entry);
    ArrayPrototypePush(list, entry);
    if (!valid) break;
  }
  return list;
}

/**
 * structuredClone(value[, options]): a deep copy by the rules of the
 * structured clone algorithm.
 */
function structuredClone(value, options) {
  if (arguments.length === 0) {
    throw new ERR_MISSING_ARGS('The value');
  }

  // Options must be a dictionary; the transfer list an iterable.
  const transfer = options?.transfer;
  if (options !== undefined && options !== null) {
    validateObject(options, 'options', { allowArray: true, allowFunction: true });
    if (transfer !== undefined && (transfer === null ||
        typeof transfer[SymbolIterator] !== 'function')) {
      throw new ERR_INVALID_ARG_TYPE('options.transfer', 'Iterable', transfer);
    }
  }
  if (typeof messaging.structuredClone !== 'function') {
    // The serializer comes with the messaging layer.
    throw new ERR_NOT_SUPPORTED_YET('structuredClone');
  }
  return messaging.structuredClone(value, {
    transfer: transfer === undefined ? [] : readTransferList(transfer),
  });
}

ObjectDefineProperty(structuredClone, 'length', {
  __proto__: null,
  value: 1,
});

module.exports = {
  markTransferMode,
  markUncloneableClass,
  createDeserializedObject,
  structuredClone,
  readTransferList,
  kClone: messaging_clone_symbol,
  kDeserialize: messaging_deserialize_symbol,
  kTransfer: messaging_transfer_symbol,
  kTransferList: messaging_transfer_list_symbol,
};
