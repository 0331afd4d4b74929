'use strict';

// Errors and other thrown values turned into bytes and back, for carrying
// them between threads. An error keeps its class (when it is one of the
// built-in error classes), message, stack, code, cause and own enumerable
// properties; any other value goes through the structured serializer, and
// what that cannot carry arrives as its inspected text.

const {
  ArrayIsArray,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  Error,
  ErrorPrototypeToString,
  JSONParse,
  JSONStringify,
  ObjectDefineProperty,
  ObjectGetPrototypeOf,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ObjectPrototypePropertyIsEnumerable,
  String,
  TypedArrayPrototypeSubarray,
} = primordials;

const { Buffer } = require('buffer');

const kSerializedError = 0;
const kSerializedObject = 1;
const kInspectedError = 2;

const errorClasses = {
  __proto__: null,
  Error,
  EvalError: globalThis.EvalError,
  RangeError: globalThis.RangeError,
  ReferenceError: globalThis.ReferenceError,
  SyntaxError: globalThis.SyntaxError,
  TypeError: globalThis.TypeError,
  URIError: globalThis.URIError,
  AggregateError: globalThis.AggregateError,
};

function isError(value) {
  const { isNativeError } = require('internal/util/types');
  return isNativeError(value) || value instanceof Error;
}

// The nearest built-in class on the prototype chain.
function builtinClassName(error) {
  let proto = ObjectGetPrototypeOf(error);
  while (proto !== null) {
    const ctor = ObjectPrototypeHasOwnProperty(proto, 'constructor') ? proto.constructor : undefined;
    if (ctor !== undefined && errorClasses[ctor.name] === ctor) return ctor.name;
    proto = ObjectGetPrototypeOf(proto);
  }
  return 'Error';
}

// Values in an error's fields: plain data as is, nested errors as records,
// anything else as text.
function toRecord(value, depth) {
  if (value === null || typeof value !== 'object') {
    if (typeof value === 'bigint' || typeof value === 'symbol' || typeof value === 'function') {
      return { __proto__: null, text: String(value) };
    }
    return { __proto__: null, value };
  }
  if (isError(value) && depth < 8) return { __proto__: null, error: errorRecord(value, depth + 1) };
  if (ArrayIsArray(value) && depth < 8) {
    const items = [];
    for (let i = 0; i < value.length; i++) ArrayPrototypePush(items, toRecord(value[i], depth + 1));
    return { __proto__: null, array: items };
  }
  try {
    return { __proto__: null, value: JSONParse(JSONStringify(value)) };
  } catch {
    return { __proto__: null, text: inspect(value) };
  }
}

function errorRecord(error, depth) {
  const record = {
    name: builtinClassName(error),
    message: safeGet(error, 'message'),
    stack: safeGet(error, 'stack'),
    properties: { __proto__: null },
  };
  if (ObjectPrototypeHasOwnProperty(error, 'cause')) {
    record.cause = toRecord(error.cause, depth);
    record.causeEnumerable = ObjectPrototypePropertyIsEnumerable(error, 'cause');
  }
  if (record.name === 'AggregateError' && error.errors !== undefined) {
    record.errors = toRecord(error.errors, depth);
  }
  const keys = ObjectKeys(error);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (key === 'cause' || key === 'errors') continue;
    record.properties[key] = toRecord(safeGet(error, key), depth);
  }
  return record;
}

function safeGet(object, key) {
  try {
    const value = object[key];
    return typeof value === 'string' ? value : (key === 'message' || key === 'stack' ? undefined : value);
  } catch {
    return undefined;
  }
}

function inspect(value) {
  return require('internal/util/inspect').inspect(value);
}

function fromRecord(record) {
  if (record.error !== undefined) return errorFromRecord(record.error);
  if (record.text !== undefined) return record.text;
  if (record.array !== undefined) return ArrayPrototypeMap(record.array, fromRecord);
  return record.value;
}

function errorFromRecord(record) {
  const ctor = errorClasses[record.name] ?? Error;
  const error = { __proto__: ctor.prototype };
  const define = (key, value, enumerable) => ObjectDefineProperty(error, key, {
    __proto__: null, value, writable: true, configurable: true, enumerable,
  });
  if (record.message !== undefined) define('message', record.message, false);
  if (record.stack !== undefined) define('stack', record.stack, false);
  if (record.cause !== undefined) define('cause', fromRecord(record.cause), record.causeEnumerable);
  if (record.errors !== undefined) define('errors', fromRecord(record.errors), false);
  const keys = ObjectKeys(record.properties);
  for (let i = 0; i < keys.length; i++) {
    define(keys[i], fromRecord(record.properties[keys[i]]), true);
  }
  return error;
}

function tagged(tag, bytes) {
  return Buffer.concat([Buffer.from([tag]), bytes]);
}

/** The bytes that deserializeError turns back into `error`. */
function serializeError(error) {
  if (error !== null && typeof error === 'object' && isError(error)) {
    try {
      return tagged(kSerializedError, Buffer.from(JSONStringify(errorRecord(error, 0)), 'utf8'));
    } catch {
      // Fall through: a getter threw or the record could not be written.
    }
  }
  try {
    return tagged(kSerializedObject, require('v8').serialize(error));
  } catch {
    let text;
    try {
      text = isError(error) ? ErrorPrototypeToString(error) : inspect(error);
    } catch {
      text = '[unknown value]';
    }
    return tagged(kInspectedError, Buffer.from(text, 'utf8'));
  }
}

function deserializeError(bytes) {
  const body = TypedArrayPrototypeSubarray(bytes, 1);
  switch (bytes[0]) {
    case kSerializedError:
      return errorFromRecord(JSONParse(Buffer.from(body).toString('utf8')));
    case kSerializedObject:
      return require('v8').deserialize(body);
    case kInspectedError:
      return Buffer.from(body).toString('utf8');
  }
  throw new Error('Unknown serialized error kind');
}

module.exports = {
  serializeError,
  deserializeError,
};
