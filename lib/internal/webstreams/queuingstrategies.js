'use strict';

// The two standard queuing strategies of web streams.

const {
  ObjectDefineProperties,
  Symbol,
  SymbolToStringTag,
} = primordials;

const { codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS } } = require('internal/errors');
const { validateObject } = require('internal/validators');
const { kEnumerableProperty } = require('internal/util');

const kHighWaterMark = Symbol('kHighWaterMark');

function highWaterMarkFrom(init) {
  if (init === undefined) throw new ERR_MISSING_ARGS('options');
  validateObject(init, 'options');
  if (init.highWaterMark === undefined) throw new ERR_MISSING_ARGS('options.highWaterMark');
  return +init.highWaterMark;
}

function byteSize(chunk) {
  return chunk.byteLength;
}

function countSize() {
  return 1;
}

class ByteLengthQueuingStrategy {
  /** @param {{ highWaterMark: number }} init */
  constructor(init) {
    this[kHighWaterMark] = highWaterMarkFrom(init);
  }

  get highWaterMark() {
    if (!(kHighWaterMark in this)) throw new ERR_INVALID_THIS('ByteLengthQueuingStrategy');
    return this[kHighWaterMark];
  }

  get size() {
    if (!(kHighWaterMark in this)) throw new ERR_INVALID_THIS('ByteLengthQueuingStrategy');
    return byteSize;
  }
}

class CountQueuingStrategy {
  /** @param {{ highWaterMark: number }} init */
  constructor(init) {
    this[kHighWaterMark] = highWaterMarkFrom(init);
  }

  get highWaterMark() {
    if (!(kHighWaterMark in this)) throw new ERR_INVALID_THIS('CountQueuingStrategy');
    return this[kHighWaterMark];
  }

  get size() {
    if (!(kHighWaterMark in this)) throw new ERR_INVALID_THIS('CountQueuingStrategy');
    return countSize;
  }
}

ObjectDefineProperties(ByteLengthQueuingStrategy.prototype, {
  highWaterMark: kEnumerableProperty,
  size: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'ByteLengthQueuingStrategy', configurable: true },
});
ObjectDefineProperties(CountQueuingStrategy.prototype, {
  highWaterMark: kEnumerableProperty,
  size: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'CountQueuingStrategy', configurable: true },
});

module.exports = {
  ByteLengthQueuingStrategy,
  CountQueuingStrategy,
};
