'use strict';

// How a child process hands its test events to the parent: one JSON text
// per event. Errors become plain records and are rebuilt as errors, with
// their name, message, stack, code and assertion fields.

const {
  ArrayIsArray,
  BigInt,
  Error,
  JSONParse,
  JSONStringify,
  ObjectDefineProperty,
  ObjectKeys,
  ObjectSetPrototypeOf,
  String,
} = primordials;

const kErrorFields = ['code', 'failureType', 'generatedMessage', 'operator', 'actual', 'expected'];

function isError(value) {
  return value instanceof Error ||
    (value !== null && typeof value === 'object' && typeof value.message === 'string' &&
     typeof value.stack === 'string');
}

function encodeValue(value, depth) {
  if (typeof value === 'bigint') return { __vorn_bigint: `${value}` };
  if (value === undefined) return { __vorn_undefined: true };
  if (typeof value === 'function' || typeof value === 'symbol') return `${value?.name ?? String(value)}`;
  if (value === null || typeof value !== 'object') return value;
  if (depth > 8) return '[deep]';
  if (isError(value)) {
    const record = { __vorn_error: true, name: value.name, message: value.message, stack: value.stack };
    for (let i = 0; i < kErrorFields.length; i++) {
      const key = kErrorFields[i];
      if (key in value) record[key] = encodeValue(value[key], depth + 1);
    }
    if (value.cause !== undefined) record.cause = encodeValue(value.cause, depth + 1);
    return record;
  }
  if (ArrayIsArray(value)) return value.map((v) => encodeValue(v, depth + 1));
  const out = {};
  const keys = ObjectKeys(value);
  for (let i = 0; i < keys.length; i++) out[keys[i]] = encodeValue(value[keys[i]], depth + 1);
  return out;
}

function decodeValue(value) {
  if (value === null || typeof value !== 'object') return value;
  if (ArrayIsArray(value)) return value.map(decodeValue);
  if (value.__vorn_bigint !== undefined) return BigInt(value.__vorn_bigint);
  if (value.__vorn_undefined) return undefined;
  if (value.__vorn_error) {
    const error = new Error(value.message);
    if (value.name !== 'Error') {
      const Ctor = value.name === 'AssertionError' ? require('assert').AssertionError : globalThis[value.name];
      if (typeof Ctor === 'function' && Ctor.prototype instanceof Error) {
        ObjectSetPrototypeOf(error, Ctor.prototype);
      } else {
        ObjectDefineProperty(error, 'name', { __proto__: null, value: value.name, configurable: true, writable: true });
      }
    }
    error.stack = value.stack;
    for (let i = 0; i < kErrorFields.length; i++) {
      const key = kErrorFields[i];
      if (key in value) error[key] = decodeValue(value[key]);
    }
    if (value.cause !== undefined) error.cause = decodeValue(value.cause);
    return error;
  }
  const out = {};
  const keys = ObjectKeys(value);
  for (let i = 0; i < keys.length; i++) out[keys[i]] = decodeValue(value[keys[i]]);
  return out;
}

function serializeEvent(event) {
  return JSONStringify({ type: event.type, data: encodeValue(event.data, 0) });
}

function deserializeEvent(text) {
  const parsed = JSONParse(text);
  return { __proto__: null, type: `${parsed.type}`, data: decodeValue(parsed.data) };
}

// As a reporter: the serialised lines themselves.
async function* v8Serializer(source) {
  for await (const event of source) yield `${serializeEvent(event)}\n`;
}

module.exports = v8Serializer;
module.exports.serializeEvent = serializeEvent;
module.exports.deserializeEvent = deserializeEvent;
