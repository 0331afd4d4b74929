'use strict';

// The foreign-function interface: shared libraries, their C functions,
// script callbacks handed to C, and raw memory by address. Loads only with
// the "vorn:" scheme and --experimental-ffi.

const {
  Error,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectGetOwnPropertyDescriptor,
  ObjectKeys,
  ObjectPrototypeToString,
  TypedArrayPrototypeFill,
  TypedArrayPrototypeSet,
  StringPrototypeToLowerCase,
  // The runtime's own dispose symbol (the engine has none).
  SymbolDispose,
  FunctionPrototypeCall,
} = primordials;

const binding = internalBinding('ffi');
const {
  DynamicLibrary,
  exportBytes,
  getCurrentEventLoop,
  getRawPointer,
  kFastArguments,
  kSbArguments,
  kSbReturn,
  toArrayBuffer,
  toBuffer,
  toString,
} = binding;
const { Buffer } = require('buffer');
const { getOptionValue } = require('internal/options');
const permission = require('internal/process/permission');
const { isArrayBufferView } = require('internal/util/types');
const {
  codes: {
    ERR_INTERNAL_ASSERTION,
    ERR_INVALID_ARG_TYPE,
    ERR_OUT_OF_RANGE,
  },
} = require('internal/errors');
const { validateInteger, validateString } = require('internal/validators');
const { wrapWithSharedBuffer } = require('internal/ffi-shared-buffer');
const {
  markFastLibraryClosed,
  wrapWithRawPointerConversions,
} = require('internal/ffi/fast-api');

process.emitWarning(
  'FFI is an experimental feature and might change at any time',
  'ExperimentalWarning');

function checkPermission() {
  if (!permission.isEnabled() || permission.has('ffi') ||
      getOptionValue('--permission-audit')) {
    return;
  }
  // eslint-disable-next-line no-restricted-syntax
  const error = new Error('Access to this API has been restricted. ' +
                          'Use --allow-ffi to manage permissions.');
  error.code = 'ERR_ACCESS_DENIED';
  error.permission = 'FFI';
  throw error;
}

function wrapFFIFunction(rawFn, owner) {
  if (rawFn === null || rawFn === undefined) return rawFn;
  let argumentTypes = rawFn[kSbArguments];
  let returnType;
  if (argumentTypes !== undefined) {
    returnType = rawFn[kSbReturn];
  } else {
    argumentTypes = rawFn[kFastArguments];
  }
  const signature = argumentTypes === undefined ? undefined :
    { __proto__: null, arguments: argumentTypes, return: returnType };
  const wrapped = wrapWithSharedBuffer(rawFn, signature);
  if (wrapped !== rawFn) return wrapped;
  return wrapWithRawPointerConversions(rawFn, argumentTypes, owner);
}

function wrapAll(result, owner) {
  if (result === null || result === undefined) return result;
  const wrapped = { __proto__: null };
  const keys = ObjectKeys(result);
  for (let i = 0; i < keys.length; i++) {
    wrapped[keys[i]] = wrapFFIFunction(result[keys[i]], owner);
  }
  return wrapped;
}

const proto = DynamicLibrary.prototype;
const rawClose = proto.close;
const rawGetFunction = proto.getFunction;
const rawGetFunctions = proto.getFunctions;
const functionsDescriptor = ObjectGetOwnPropertyDescriptor(proto, 'functions');
if (functionsDescriptor === undefined ||
    typeof functionsDescriptor.get !== 'function') {
  throw new ERR_INTERNAL_ASSERTION(
    'FFI: DynamicLibrary.prototype.functions accessor not found or has no getter');
}
const rawFunctionsGetter = functionsDescriptor.get;

function close() {
  const result = FunctionPrototypeCall(rawClose, this);
  markFastLibraryClosed(this);
  return result;
}
ObjectDefineProperty(proto, 'close', {
  __proto__: null, value: close, writable: true, configurable: true,
});
ObjectDefineProperty(proto, SymbolDispose, {
  __proto__: null, value: close, writable: true, configurable: true,
});
ObjectDefineProperty(proto, 'getFunction', {
  __proto__: null,
  value: function getFunction(name, signature) {
    return wrapFFIFunction(FunctionPrototypeCall(rawGetFunction, this, name, signature), this);
  },
  writable: true,
  configurable: true,
});
ObjectDefineProperty(proto, 'getFunctions', {
  __proto__: null,
  value: function getFunctions(definitions) {
    const result = definitions === undefined ?
      FunctionPrototypeCall(rawGetFunctions, this) : FunctionPrototypeCall(rawGetFunctions, this, definitions);
    return wrapAll(result, this);
  },
  writable: true,
  configurable: true,
});
ObjectDefineProperty(proto, 'functions', {
  __proto__: null,
  get() { return wrapAll(FunctionPrototypeCall(rawFunctionsGetter, this), this); },
  enumerable: functionsDescriptor.enumerable,
  configurable: true,
});

function dlopen(path, definitions) {
  checkPermission();
  const lib = new DynamicLibrary(path);
  let functions;
  try {
    functions = definitions === undefined ?
      ObjectFreeze({ __proto__: null }) : lib.getFunctions(definitions);
  } catch (error) {
    lib.close();
    throw error;
  }
  return {
    lib,
    functions,
    [SymbolDispose]() { lib.close(); },
  };
}

function validateLibrary(handle) {
  if (!(handle instanceof DynamicLibrary)) {
    throw new ERR_INVALID_ARG_TYPE('handle', 'DynamicLibrary', handle);
  }
}

function dlclose(handle) {
  checkPermission();
  validateLibrary(handle);
  return handle.close();
}

function dlsym(handle, symbol) {
  checkPermission();
  validateLibrary(handle);
  return handle.getSymbol(symbol);
}

function exportString(str, data, len, encoding = 'utf8') {
  checkPermission();
  validateString(str, 'string');
  validateString(encoding, 'encoding');
  validateInteger(len, 'len', 0);
  const lower = StringPrototypeToLowerCase(encoding);
  const terminator = (lower === 'ucs2' || lower === 'ucs-2' ||
                      lower === 'utf16le' || lower === 'utf-16le') ? 2 : 1;
  const encoded = Buffer.from(str, encoding);
  const required = encoded.length + terminator;
  if (len < required) throw new ERR_OUT_OF_RANGE('len', `>= ${required}`, len);
  const target = toBuffer(data, len, false);
  TypedArrayPrototypeSet(target, encoded, 0);
  TypedArrayPrototypeFill(target, 0, encoded.length, required);
}

function exportBufferSource(source, data, len, length) {
  validateInteger(len, 'len', 0);
  if (len < length) throw new ERR_OUT_OF_RANGE('len', `>= ${length}`, len);
  exportBytes(source, data, len);
}

function exportBuffer(source, data, len) {
  checkPermission();
  if (!Buffer.isBuffer(source)) {
    throw new ERR_INVALID_ARG_TYPE('buffer', 'Buffer', source);
  }
  exportBufferSource(source, data, len, source.length);
}

function exportArrayBuffer(source, data, len) {
  checkPermission();
  if (ObjectPrototypeToString(source) !== '[object ArrayBuffer]') {
    throw new ERR_INVALID_ARG_TYPE('arrayBuffer', 'ArrayBuffer', source);
  }
  exportBufferSource(source, data, len, source.byteLength);
}

function exportArrayBufferView(source, data, len) {
  checkPermission();
  if (!isArrayBufferView(source)) {
    throw new ERR_INVALID_ARG_TYPE('arrayBufferView', 'ArrayBufferView', source);
  }
  exportBufferSource(source, data, len, source.byteLength);
}

const types = ObjectFreeze({
  __proto__: null,
  VOID: 'void',
  POINTER: 'pointer',
  BUFFER: 'buffer',
  ARRAY_BUFFER: 'arraybuffer',
  FUNCTION: 'function',
  BOOL: 'bool',
  CHAR: 'char',
  STRING: 'string',
  FLOAT: 'float',
  DOUBLE: 'double',
  INT_8: 'int8',
  UINT_8: 'uint8',
  INT_16: 'int16',
  UINT_16: 'uint16',
  INT_32: 'int32',
  UINT_32: 'uint32',
  INT_64: 'int64',
  UINT_64: 'uint64',
  FLOAT_32: 'float32',
  FLOAT_64: 'float64',
});

module.exports = {
  DynamicLibrary,
  dlclose,
  dlopen,
  dlsym,
  exportArrayBuffer,
  exportArrayBufferView,
  exportBuffer,
  exportString,
  getCurrentEventLoop,
  getFloat32: binding.getFloat32,
  getFloat64: binding.getFloat64,
  getInt16: binding.getInt16,
  getInt32: binding.getInt32,
  getInt64: binding.getInt64,
  getInt8: binding.getInt8,
  getRawPointer,
  getUint16: binding.getUint16,
  getUint32: binding.getUint32,
  getUint64: binding.getUint64,
  getUint8: binding.getUint8,
  setFloat32: binding.setFloat32,
  setFloat64: binding.setFloat64,
  setInt16: binding.setInt16,
  setInt32: binding.setInt32,
  setInt64: binding.setInt64,
  setInt8: binding.setInt8,
  setUint16: binding.setUint16,
  setUint32: binding.setUint32,
  setUint64: binding.setUint64,
  setUint8: binding.setUint8,
  suffix: 'so',
  toArrayBuffer,
  toBuffer,
  toString,
  types,
};
