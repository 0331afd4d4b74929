'use strict';

// The public util module: formatting, inspection, promisify, deprecate and
// value-kind checks.

const {
  NumberIsSafeInteger,
  ObjectSetPrototypeOf,
  ReflectApply,
} = primordials;

const {
  codes: { ERR_FALSY_VALUE_REJECTION, ERR_INVALID_ARG_TYPE, ERR_OUT_OF_RANGE },
  uvErrorName,
} = require('internal/errors');
const { debuglog } = require('internal/util/debuglog');
const {
  format,
  formatWithOptions,
  getStringWidth,
  inspect,
  stripVTControlCharacters,
} = require('internal/util/inspect');
const { defineLazyProperties, deprecate, promisify } = require('internal/util');
const types = require('internal/util/types');
const { validateFunction, validateNumber, validateString } = require('internal/validators');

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

// A libuv error number: a negative integer.
function validateErrno(err) {
  validateNumber(err, 'err');
  if (err >= 0 || !NumberIsSafeInteger(err)) {
    throw new ERR_OUT_OF_RANGE('err', 'a negative integer', err);
  }
}

/** 'ENOENT' for -2: the name of a system error number. */
function getSystemErrorName(err) {
  validateErrno(err);
  return uvErrorName(err);
}

/** The description of a system error number. */
function getSystemErrorMessage(err) {
  validateErrno(err);
  return internalBinding('uv').getErrorMessage(err);
}

/** Every system error number, mapped to [name, description]. */
function getSystemErrorMap() {
  return internalBinding('uv').getErrorMap();
}

/** The variables of a .env text, as an object; nothing is set. */
function parseEnv(content) {
  validateString(content, 'content');
  return internalBinding('util').parseEnv(content);
}

module.exports = {
  callbackify,
  debug: debuglog,
  debuglog,
  deprecate,
  format,
  formatWithOptions,
  getStringWidth,
  getSystemErrorMap,
  getSystemErrorMessage,
  getSystemErrorName,
  inherits,
  inspect,
  isArray: Array.isArray,
  isDeepStrictEqual,
  parseEnv,
  promisify,
  stripVTControlCharacters: stripVT,
  types,
};

// The text codecs load their bindings on first use.
defineLazyProperties(module.exports, 'internal/encoding', ['TextDecoder', 'TextEncoder']);
