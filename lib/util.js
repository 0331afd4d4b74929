'use strict';

// The public util module: formatting, inspection, promisify, deprecate and
// value-kind checks.

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  NumberIsSafeInteger,
  ObjectDefineProperty,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ReflectApply,
} = primordials;

const {
  codes: { ERR_FALSY_VALUE_REJECTION, ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_OUT_OF_RANGE },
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
const {
  validateBoolean,
  validateFunction,
  validateNumber,
  validateObject,
  validateString,
} = require('internal/validators');

/** Sets up prototype inheritance from `superCtor` to `ctor` (legacy helper). */
function inherits(ctor, superCtor) {
  if (ctor === undefined || ctor === null) throw new ERR_INVALID_ARG_TYPE('ctor', 'Function', ctor);
  if (superCtor === undefined || superCtor === null) {
    throw new ERR_INVALID_ARG_TYPE('superCtor', 'Function', superCtor);
  }
  if (superCtor.prototype === undefined) {
    throw new ERR_INVALID_ARG_TYPE('superCtor.prototype', 'Object', superCtor.prototype);
  }
  ObjectDefineProperty(ctor, 'super_', {
    __proto__: null, value: superCtor, writable: true, configurable: true,
  });
  ObjectSetPrototypeOf(ctor.prototype, superCtor.prototype);
}

/**
 * Copies the own enumerable properties of `source` onto `target` (legacy
 * helper, kept for the packages that still call it).
 */
function extend(target, source) {
  if (source === null || typeof source !== 'object') return target;
  const keys = ObjectKeys(source);
  for (let i = 0; i < keys.length; i++) target[keys[i]] = source[keys[i]];
  return target;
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

/**
 * `text` wrapped in the escape sequences of `format` (a style name or a
 * list of them). When `validateStream` is true the text is returned plain
 * unless `stream` shows colour.
 */
function styleText(format, text, { validateStream = true, stream = process.stdout } = {}) {
  validateString(text, 'text');
  validateBoolean(validateStream, 'options.validateStream');
  const formats = ArrayIsArray(format) ? format : [format];
  let left = '';
  let right = '';
  for (let i = 0; i < formats.length; i++) {
    const key = formats[i];
    if (key === 'none') continue;
    const code = typeof key === 'string' ? inspect.colors[key] : undefined;
    if (code === undefined) {
      throw new ERR_INVALID_ARG_VALUE('format', key,
                                      `must be one of: ${ArrayPrototypeJoin(ObjectKeys(inspect.colors), ', ')}`);
    }
    left += `\u001b[${code[0]}m`;
    right = `\u001b[${code[1]}m${right}`;
  }
  if (validateStream) {
    if (stream === null || typeof stream !== 'object' || typeof stream.write !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('stream', ['ReadableStream', 'WritableStream', 'Stream'], stream);
    }
    // Loaded here: the colour helpers read the environment, which a
    // bare engine context may lack when util itself loads.
    if (!require('internal/util/colors').shouldColorize(stream)) return text;
  }
  return `${left}${text}${right}`;
}

/**
 * The calling frames, innermost first: function and script names, script
 * id, and 1-based line and column.
 */
function getCallSites(frameCount = 10, options) {
  if (options === undefined && typeof frameCount === 'object') {
    options = frameCount;
    frameCount = 10;
  }
  if (options !== undefined) {
    validateObject(options, 'options');
    if (options.sourceMap !== undefined) validateBoolean(options.sourceMap, 'options.sourceMap');
  }
  validateNumber(frameCount, 'frameCount', 1, 200);
  const callSites = internalBinding('util').getCallSites(frameCount >>> 0);
  if (options?.sourceMap) {
    const { mapCallSites } = require('internal/source_map/source_map_cache');
    if (mapCallSites !== undefined) return mapCallSites(callSites);
  }
  return callSites;
}

module.exports = {
  callbackify,
  debug: debuglog,
  debuglog,
  deprecate,
  format,
  formatWithOptions,
  getCallSites,
  getStringWidth,
  getSystemErrorMap,
  getSystemErrorMessage,
  getSystemErrorName,
  inherits,
  inspect,
  isArray: ArrayIsArray,
  isDeepStrictEqual,
  parseEnv,
  promisify,
  stripVTControlCharacters: stripVT,
  styleText,
  types,
};

// Deprecated, so not listed among the module's keys.
ObjectDefineProperty(module.exports, '_extend', {
  __proto__: null,
  value: deprecate(extend, 'util._extend() is deprecated. Use Object.assign() instead.',
                   'DEP0193'),
  writable: true,
  enumerable: false,
  configurable: true,
});

// The text codecs load their bindings on first use.
defineLazyProperties(module.exports, 'internal/encoding', ['TextDecoder', 'TextEncoder']);
defineLazyProperties(module.exports, 'internal/mime', ['MIMEParams', 'MIMEType']);
defineLazyProperties(module.exports, 'internal/util/parse_args/parse_args', ['parseArgs']);
defineLazyProperties(module.exports, 'internal/util/diff', ['diff']);
