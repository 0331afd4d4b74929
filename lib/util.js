'use strict';

// The public util module: formatting, inspection, promisify, deprecate and
// value-kind checks.

const {
  ObjectSetPrototypeOf,
  ReflectApply,
} = primordials;

const {
  codes: { ERR_FALSY_VALUE_REJECTION, ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const {
  format,
  formatWithOptions,
  getStringWidth,
  inspect,
  stripVTControlCharacters,
} = require('internal/util/inspect');
const { defineLazyProperties, deprecate, promisify } = require('internal/util');
const types = require('internal/util/types');
const { validateFunction, validateString } = require('internal/validators');

/** Sets up prototype inheritance from `superCtor` to `ctor` (legacy helper). */
function inherits(ctor, superCtor) {
  if (ctor === undefined || ctor === null) throw new ERR_INVALID_ARG_TYPE('ctor', 'Function', ctor);
  if (superCtor === undefined || superCtor === null) {
    throw new ERR_INVALID_ARG_TYPE('superCtor', 'Function', superCtor);
  }
  if (superCtor.prototype === undefined) {
    throw new ERR_INVALID_ARG_TYPE('superCtor.prototype', 'Object', superCtor.prototype);
  }
  Object.defineProperty(ctor, 'super_', {
    __proto__: null, value: superCtor, writable: true, configurable: true,
  });
  ObjectSetPrototypeOf(ctor.prototype, superCtor.prototype);
}

/** The callback-last form of a promise-returning function. */
function callbackify(original) {
  validateFunction(original, 'original');
  function callbackified(...args) {
    const maybeCb = args.pop();
    validateFunction(maybeCb, 'last argument');
    const cb = maybeCb.bind(this);
    ReflectApply(original, this, args).then(
      (ret) => process.nextTick(cb, null, ret),
      (rej) => {
        if (!rej) {
          const err = new ERR_FALSY_VALUE_REJECTION(rej);
          return process.nextTick(cb, err);
        }
        return process.nextTick(cb, rej);
      });
  }
  return callbackified;
}

function isDeepStrictEqual(a, b) {
  return require('internal/util/comparisons').isDeepStrictEqual(a, b);
}

function stripVT(str) {
  validateString(str, 'str');
  return stripVTControlCharacters(str);
}

module.exports = {
  callbackify,
  deprecate,
  format,
  formatWithOptions,
  getStringWidth,
  inherits,
  inspect,
  isArray: Array.isArray,
  isDeepStrictEqual,
  promisify,
  stripVTControlCharacters: stripVT,
  types,
};

// The text codecs load their bindings on first use.
defineLazyProperties(module.exports, 'internal/encoding', ['TextDecoder', 'TextEncoder']);
