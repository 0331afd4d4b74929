'use strict';

// What the network instrumentation of every client shares: request ids,
// the two clocks of the Network domain and the event call.

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  DateNow,
  ObjectKeys,
  String,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  Symbol,
  TypedArrayPrototypeGetByteLength,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const { isArrayBufferView } = require('internal/util/types');

let emitProtocolEvent;

// A client's option naming what its request is for ('Fetch', 'WebSocket');
// plain HTTP requests are 'Other'.
const kResourceType = Symbol('kInspectorResourceType');

let requestCounter = 0;

function getNextRequestId() {
  requestCounter++;
  return `vorn-network-${requestCounter}`;
}

// Seconds, monotonic (the domain's MonotonicTime).
function getMonotonicTime() {
  const [seconds, nanoseconds] = process.hrtime();
  return seconds + nanoseconds / 1e9;
}

// Seconds since the epoch (the domain's TimeSinceEpoch).
function getWallTime() {
  return DateNow() / 1000;
}

// A header object whose values are all strings, as the domain wants them.
function headersToStrings(headers) {
  const result = { __proto__: null };
  if (headers == null) return result;
  const names = ObjectKeys(headers);
  for (let i = 0; i < names.length; i++) {
    const value = headers[names[i]];
    if (value === undefined) continue;
    result[names[i]] = ArrayIsArray(value) ?
      ArrayPrototypeJoin(value, names[i] === 'set-cookie' ? '\n' : ', ') :
      String(value);
  }
  return result;
}

// The mime type and charset parameter of a content-type value.
function parseContentType(value) {
  if (typeof value !== 'string') return { mimeType: '', charset: '' };
  const semicolon = StringPrototypeIndexOf(value, ';');
  const mimeType = StringPrototypeToLowerCase(StringPrototypeTrim(
    semicolon === -1 ? value : StringPrototypeSlice(value, 0, semicolon)));
  let charset = '';
  const at = StringPrototypeIndexOf(StringPrototypeToLowerCase(value), 'charset=');
  if (at !== -1) {
    charset = StringPrototypeSlice(value, at + 8);
    const end = StringPrototypeIndexOf(charset, ';');
    if (end !== -1) charset = StringPrototypeSlice(charset, 0, end);
    charset = StringPrototypeTrim(charset);
    if (charset[0] === '"') charset = StringPrototypeSlice(charset, 1, -1);
  }
  return { mimeType, charset };
}

function emitNetworkEvent(method, params) {
  emitProtocolEvent ??= internalBinding('inspector').emitProtocolEvent;
  emitProtocolEvent(`Network.${method}`, params);
}

// A request body chunk as bytes: a string in its encoding, or a view;
// null for anything else.
function toBytes(chunk, encoding) {
  if (typeof chunk === 'string')
    return Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8');
  if (isArrayBufferView(chunk))
    return new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  return null;
}

// Reports a request body chunk the client writes; empty ones are not sent.
function emitDataSent(requestId, chunk, encoding) {
  const data = toBytes(chunk, encoding);
  if (data === null || TypedArrayPrototypeGetByteLength(data) === 0) return;
  emitNetworkEvent('dataSent', {
    requestId,
    timestamp: getMonotonicTime(),
    dataLength: TypedArrayPrototypeGetByteLength(data),
    data,
  });
}

module.exports = {
  emitDataSent,
  emitNetworkEvent,
  getMonotonicTime,
  getNextRequestId,
  getWallTime,
  headersToStrings,
  kResourceType,
  parseContentType,
  toBytes,
};
