'use strict';

// The public "vm" module: compiling and running scripts in the main
// context, and compiling functions. Separate script contexts
// (createContext and friends) are not available yet and say so.

const {
  ArrayPrototypeForEach,
  Symbol,
} = primordials;

const {
  ContextifyScript,
  compileFunction: compileFunctionBinding,
} = internalBinding('contextify');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_NOT_SUPPORTED_YET,
  },
} = require('internal/errors');
const {
  kValidateObjectAllowArray,
  validateArray,
  validateBoolean,
  validateInt32,
  validateObject,
  validateString,
  validateUint32,
} = require('internal/validators');

const { isArrayBufferView } = require('internal/util/types');

// Dynamic import() from code compiled here routes to this symbol.
const kDefaultImportId = Symbol('vm_dynamic_import_default');

function validateCachedData(cachedData, name) {
  if (cachedData !== undefined && !isArrayBufferView(cachedData)) {
    throw new ERR_INVALID_ARG_TYPE(
      name, ['Buffer', 'TypedArray', 'DataView'], cachedData);
  }
}

function validateRunOptions(options) {
  validateObject(options, 'options');
  const {
    displayErrors = true,
    breakOnSigint = false,
    timeout,
  } = options;
  if (timeout !== undefined) validateUint32(timeout, 'options.timeout', true);
  validateBoolean(displayErrors, 'options.displayErrors');
  validateBoolean(breakOnSigint, 'options.breakOnSigint');
  return {
    timeout: timeout === undefined ? -1 : timeout,
    displayErrors,
    breakOnSigint,
  };
}

class Script extends ContextifyScript {
  constructor(code, options = {}) {
    code = `${code}`;
    if (typeof options === 'string') options = { filename: options };
    validateObject(options, 'options');
    const {
      filename = 'evalmachine.<anonymous>',
      lineOffset = 0,
      columnOffset = 0,
      cachedData,
      produceCachedData = false,
    } = options;
    validateString(filename, 'options.filename');
    validateInt32(lineOffset, 'options.lineOffset');
    validateInt32(columnOffset, 'options.columnOffset');
    validateCachedData(cachedData, 'options.cachedData');
    validateBoolean(produceCachedData, 'options.produceCachedData');
    if (options.parsingContext !== undefined) {
      throw new ERR_NOT_SUPPORTED_YET('Separate vm contexts');
    }
    super(code, filename, lineOffset, columnOffset, cachedData,
          produceCachedData, undefined, kDefaultImportId);
  }

  runInThisContext(options = {}) {
    const { timeout, displayErrors, breakOnSigint } = validateRunOptions(options);
    return super.runInContext(null, timeout, displayErrors, breakOnSigint, false);
  }

  runInContext() {
    throw new ERR_NOT_SUPPORTED_YET('Separate vm contexts');
  }

  runInNewContext() {
    throw new ERR_NOT_SUPPORTED_YET('Separate vm contexts');
  }
}

function getRunOptions(options) {
  if (typeof options === 'string') return { filename: options };
  return options ?? {};
}

function createScript(code, options) {
  return new Script(code, options);
}

function runInThisContext(code, options) {
  options = getRunOptions(options);
  return createScript(code, options).runInThisContext(options);
}

function compileFunction(code, params, options = {}) {
  validateString(code, 'code');
  if (params !== undefined) {
    validateArray(params, 'params');
    ArrayPrototypeForEach(params, (param, i) => validateString(param, `params[${i}]`));
  }
  validateObject(options, 'options');
  const {
    filename = '',
    columnOffset = 0,
    lineOffset = 0,
    cachedData,
    produceCachedData = false,
    parsingContext,
    contextExtensions = [],
  } = options;
  validateString(filename, 'options.filename');
  validateInt32(columnOffset, 'options.columnOffset');
  validateInt32(lineOffset, 'options.lineOffset');
  validateCachedData(cachedData, 'options.cachedData');
  validateBoolean(produceCachedData, 'options.produceCachedData');
  if (parsingContext !== undefined) {
    throw new ERR_NOT_SUPPORTED_YET('Separate vm contexts');
  }
  validateArray(contextExtensions, 'options.contextExtensions');
  ArrayPrototypeForEach(contextExtensions, (extension, i) => {
    validateObject(extension, `options.contextExtensions[${i}]`);
  });
  const result = compileFunctionBinding(
    code, filename, lineOffset, columnOffset, cachedData, produceCachedData,
    undefined, contextExtensions, params, kDefaultImportId);
  const fn = result.function;
  if (produceCachedData) {
    fn.cachedDataProduced = result.cachedDataProduced ?? false;
    if (result.cachedData !== undefined) fn.cachedData = result.cachedData;
  }
  if (result.cachedDataRejected !== undefined) {
    fn.cachedDataRejected = result.cachedDataRejected;
  }
  return fn;
}

function contextsNotAvailable() {
  throw new ERR_NOT_SUPPORTED_YET('Separate vm contexts');
}

// Nothing can be a context until separate contexts exist.
function isContext(object) {
  validateObject(object, 'object', kValidateObjectAllowArray);
  return false;
}

const vm = {
  Script,
  compileFunction,
  createContext: contextsNotAvailable,
  createScript,
  isContext,
  runInContext: contextsNotAvailable,
  runInNewContext: contextsNotAvailable,
  runInThisContext,
};
module.exports = vm;
