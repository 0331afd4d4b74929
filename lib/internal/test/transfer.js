'use strict';

// Script transferables for the runtime's own tests (--expose-internals):
// the smallest classes that use each part of the messaging protocol, so
// tests can check the protocol without depending on a real feature.
process.emitWarning(
  'These APIs are for internal testing only. Do not use them.',
  'internal/test/transfer');

const {
  markTransferMode,
  kClone,
  kDeserialize,
  kTransfer,
  kTransferList,
} = require('internal/worker/js_transferable');

/** Cloned: the copy gets the same value and the original keeps it. */
class CloneableValue {
  constructor(value) {
    markTransferMode(this, true, false);
    this.value = value;
  }

  [kClone]() {
    return {
      data: { value: this.value },
      deserializeInfo: 'internal/test/transfer:CloneableValue',
    };
  }

  [kDeserialize]({ value }) {
    this.value = value;
  }
}

/**
 * Moved: only through a transfer list, after which the original is empty.
 * The objects in `nested` (ports, other transferables) travel with it.
 */
class MovableValue {
  constructor(value, nested = []) {
    markTransferMode(this, false, true);
    this.value = value;
    this.nested = nested;
  }

  [kTransfer]() {
    const data = { value: this.value, nested: this.nested };
    this.value = undefined;
    this.nested = [];
    return { data, deserializeInfo: 'internal/test/transfer:MovableValue' };
  }

  [kTransferList]() {
    return this.nested;
  }

  [kDeserialize]({ value, nested }) {
    this.value = value;
    this.nested = nested;
  }
}

module.exports = {
  CloneableValue,
  MovableValue,
};
