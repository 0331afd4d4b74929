'use strict';

// fennick: the runtime's own HTTP client package. fetch() with Headers,
// Request, Response and FormData over the http and https modules (one
// keep-alive pool per protocol), data: and blob: URLs, redirects and
// abort signals; the events MessageEvent, CloseEvent and ErrorEvent; and
// the WebSocket and EventSource clients (see the end of this file).

const {
  ArrayBufferIsView,
  ArrayBufferPrototypeGetByteLength,
  ArrayFrom,
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  ArrayPrototypeSplice,
  JSONParse,
  JSONStringify,
  MathFloor,
  MathMin,
  MathRandom,
  NumberPrototypeToString,
  ObjectDefineProperties,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptors,
  ObjectFreeze,
  ObjectKeys,
  Promise,
  PromiseReject,
  PromiseResolve,
  RangeError,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  StringPrototypeToUpperCase,
  StringPrototypeTrim,
  Symbol,
  SymbolAsyncIterator,
  SymbolIterator,
  SymbolToStringTag,
  TypeError,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  TypedArrayPrototypeSet,
  TypedArrayPrototypeSubarray,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
// A body announcing up to this many bytes is gathered into one buffer of
// that size made at once.
const kMaxGatheredLength = 2 ** 30;
const kDigitsPattern = /^[0-9]{1,10}$/;
const { Blob, isBlob, resolveObjectURL } = require('internal/blob');
const { File } = require('internal/file');
const { URL, URLSearchParams } = require('internal/url');
const { TextEncoder, TextDecoder } = require('internal/encoding');
const { Event, EventTarget } = require('internal/event_target');
const {
  ReadableStream,
  isReadableStream,
} = require('internal/webstreams/readablestream');
const { isAnyArrayBuffer, isDataView } = require('internal/util/types');
const { kIsDisturbed } = require('internal/streams/utils');
const { kEnumerableProperty, isBuiltinWritten } = require('internal/util');
const { kResourceType: kInspectorResourceType } = require('internal/inspector/network');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');

const kState = Symbol('kState');
const kHeaders = Symbol('kHeaders');
const kGuard = Symbol('kGuard');

const encoder = new TextEncoder();

let DOMExceptionCtor;
function domException(message, name) {
  DOMExceptionCtor ??= internalBinding('messaging').DOMException;
  return new DOMExceptionCtor(message, name);
}

function webTypeError(message, cause) {
  const error = new TypeError(message);
  if (cause !== undefined) error.cause = cause;
  return error;
}

function toBytes(value) {
  if (isAnyArrayBuffer(value)) return new Uint8Array(value);
  if (isDataView(value)) {
    return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  }
  return new Uint8Array(TypedArrayPrototypeGetBuffer(value),
                        TypedArrayPrototypeGetByteOffset(value),
                        TypedArrayPrototypeGetByteLength(value));
}

function copyBytes(value) {
  const source = toBytes(value);
  const copy = new Uint8Array(source.byteLength);
  TypedArrayPrototypeSet(copy, source);
  return copy;
}

function concatBytes(chunks, total) {
  const out = new Uint8Array(total);
  let offset = 0;
  for (const chunk of chunks) {
    TypedArrayPrototypeSet(out, chunk, offset);
    offset += TypedArrayPrototypeGetByteLength(chunk);
  }
  return out;
}

// ---------------------------------------------------------------- Headers

// RFC 9110 token characters.
const kTokenPattern = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const kForbiddenValue = /[\0\r\n]/;

function normalizeName(name) {
  name = `${name}`;
  if (RegExpPrototypeExec(kTokenPattern, name) === null) {
    throw webTypeError(`Header name must be a valid HTTP token ["${name}"]`);
  }
  return StringPrototypeToLowerCase(name);
}

function normalizeValue(value) {
  value = StringPrototypeReplace(`${value}`, /^[\t\n\r ]+|[\t\n\r ]+$/g, '');
  if (RegExpPrototypeExec(kForbiddenValue, value) !== null) {
    throw webTypeError(`Invalid header value "${value}"`);
  }
  return value;
}

class Headers {
  /** @param {Headers|Array<[string,string]>|Record<string,string>} [init] */
  constructor(init = undefined) {
    // Entries in insertion order: [lower-case name, value].
    this[kHeaders] = [];
    this[kGuard] = 'none';
    if (init !== undefined && init !== null) fillHeaders(this, init);
    else if (init === null) throw webTypeError('Headers init must be an object');
  }

  append(name, value) {
    checkHeaders(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    name = normalizeName(name);
    value = normalizeValue(value);
    checkGuard(this);
    ArrayPrototypePush(this[kHeaders], [name, value]);
  }

  delete(name) {
    checkHeaders(this);
    name = normalizeName(name);
    checkGuard(this);
    this[kHeaders] = ArrayPrototypeFilter(this[kHeaders], (e) => e[0] !== name);
  }

  get(name) {
    checkHeaders(this);
    name = normalizeName(name);
    const values = [];
    for (const { 0: n, 1: v } of this[kHeaders]) {
      if (n === name) ArrayPrototypePush(values, v);
    }
    return values.length === 0 ? null : ArrayPrototypeJoin(values, ', ');
  }

  getSetCookie() {
    checkHeaders(this);
    const values = [];
    for (const { 0: n, 1: v } of this[kHeaders]) {
      if (n === 'set-cookie') ArrayPrototypePush(values, v);
    }
    return values;
  }

  has(name) {
    checkHeaders(this);
    name = normalizeName(name);
    for (const entry of this[kHeaders]) if (entry[0] === name) return true;
    return false;
  }

  set(name, value) {
    checkHeaders(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    name = normalizeName(name);
    value = normalizeValue(value);
    checkGuard(this);
    const list = this[kHeaders];
    let found = false;
    for (let i = 0; i < list.length; i++) {
      if (list[i][0] !== name) continue;
      if (!found) {
        list[i] = [name, value];
        found = true;
      } else {
        ArrayPrototypeSplice(list, i--, 1);
      }
    }
    if (!found) ArrayPrototypePush(list, [name, value]);
  }

  forEach(callback, thisArg = undefined) {
    checkHeaders(this);
    for (const { 0: name, 1: value } of sortedEntries(this)) {
      callback.call(thisArg, value, name, this);
    }
  }

  *entries() {
    checkHeaders(this);
    yield* sortedEntries(this);
  }

  *keys() {
    for (const entry of this.entries()) yield entry[0];
  }

  *values() {
    for (const entry of this.entries()) yield entry[1];
  }

  [SymbolIterator]() {
    return this.entries();
  }
}

// Sorted by name, values of one name combined, set-cookie kept apart.
function sortedEntries(headers) {
  const names = new SafeMap();
  for (const { 0: name, 1: value } of headers[kHeaders]) {
    if (name === 'set-cookie') continue;
    const prior = names.get(name);
    names.set(name, prior === undefined ? value : `${prior}, ${value}`);
  }
  const out = ArrayFrom(names.entries());
  for (const value of headers.getSetCookie()) ArrayPrototypePush(out, ['set-cookie', value]);
  return ArrayPrototypeSort(out, (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

function checkHeaders(value) {
  if (value?.[kHeaders] === undefined) throw new ERR_INVALID_THIS('Headers');
}

function checkGuard(headers) {
  if (headers[kGuard] === 'immutable') throw webTypeError('Headers are immutable');
}

function fillHeaders(headers, init) {
  if (typeof init !== 'object' && typeof init !== 'function') {
    throw webTypeError('Headers init must be an object');
  }
  if (typeof init[SymbolIterator] === 'function') {
    for (const pair of init) {
      const entry = ArrayFrom(pair);
      if (entry.length !== 2) throw webTypeError('Header pairs must have two items');
      headers.append(entry[0], entry[1]);
    }
    return;
  }
  for (const key of ObjectKeys(init)) headers.append(key, init[key]);
}

function headersFrom(list, guard) {
  const headers = new Headers();
  headers[kHeaders] = list;
  headers[kGuard] = guard;
  return headers;
}

ObjectDefineProperties(Headers.prototype, {
  append: kEnumerableProperty,
  delete: kEnumerableProperty,
  get: kEnumerableProperty,
  getSetCookie: kEnumerableProperty,
  has: kEnumerableProperty,
  set: kEnumerableProperty,
  forEach: kEnumerableProperty,
  entries: kEnumerableProperty,
  keys: kEnumerableProperty,
  values: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Headers' },
});

// --------------------------------------------------------------- FormData

class FormData {
  constructor(form = undefined) {
    if (form !== undefined) throw webTypeError('FormData takes no form element here');
    this[kState] = [];
  }

  append(name, value, filename = undefined) {
    checkFormData(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    ArrayPrototypePush(this[kState], formEntry(name, value, filename, arguments.length));
  }

  delete(name) {
    checkFormData(this);
    name = `${name}`;
    this[kState] = ArrayPrototypeFilter(this[kState], (e) => e.name !== name);
  }

  get(name) {
    checkFormData(this);
    name = `${name}`;
    for (const entry of this[kState]) if (entry.name === name) return entry.value;
    return null;
  }

  getAll(name) {
    checkFormData(this);
    name = `${name}`;
    return ArrayPrototypeMap(
      ArrayPrototypeFilter(this[kState], (e) => e.name === name), (e) => e.value);
  }

  has(name) {
    checkFormData(this);
    name = `${name}`;
    for (const entry of this[kState]) if (entry.name === name) return true;
    return false;
  }

  set(name, value, filename = undefined) {
    checkFormData(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    const entry = formEntry(name, value, filename, arguments.length);
    const list = this[kState];
    let found = false;
    for (let i = 0; i < list.length; i++) {
      if (list[i].name !== entry.name) continue;
      if (!found) {
        list[i] = entry;
        found = true;
      } else {
        ArrayPrototypeSplice(list, i--, 1);
      }
    }
    if (!found) ArrayPrototypePush(list, entry);
  }

  *entries() {
    checkFormData(this);
    for (const { name, value } of this[kState]) yield [name, value];
  }

  *keys() {
    for (const entry of this.entries()) yield entry[0];
  }

  *values() {
    for (const entry of this.entries()) yield entry[1];
  }

  forEach(callback, thisArg = undefined) {
    for (const { 0: name, 1: value } of this.entries()) {
      callback.call(thisArg, value, name, this);
    }
  }

  [SymbolIterator]() {
    return this.entries();
  }
}

function checkFormData(value) {
  if (value?.[kState] === undefined || !(value instanceof FormData)) {
    throw new ERR_INVALID_THIS('FormData');
  }
}

function formEntry(name, value, filename, argc) {
  name = `${name}`;
  if (isBlob(value)) {
    if (!(value instanceof File) || filename !== undefined) {
      const fileName = filename !== undefined ? `${filename}` :
        (value instanceof File ? value.name : 'blob');
      value = new File([value], fileName, {
        type: value.type,
        lastModified: value instanceof File ? value.lastModified : undefined,
      });
    }
    return { name, value };
  }
  if (argc > 2) throw webTypeError('A file name is only taken with a Blob value');
  return { name, value: `${value}` };
}

ObjectDefineProperties(FormData.prototype, {
  append: kEnumerableProperty,
  delete: kEnumerableProperty,
  get: kEnumerableProperty,
  getAll: kEnumerableProperty,
  has: kEnumerableProperty,
  set: kEnumerableProperty,
  entries: kEnumerableProperty,
  keys: kEnumerableProperty,
  values: kEnumerableProperty,
  forEach: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'FormData' },
});

function escapeFormName(name) {
  return StringPrototypeReplace(
    StringPrototypeReplace(name, /\r?\n|\r/g, '\r\n'),
    /["\n\r]/g, (c) => (c === '"' ? '%22' : c === '\n' ? '%0A' : '%0D'));
}

// multipart/form-data body of `form`: a Blob, so file parts are not copied.
function serializeFormData(form) {
  let boundary = '----vornformdata';
  for (let i = 0; i < 4; i++) {
    boundary += StringPrototypeSlice(NumberPrototypeToString(MathRandom(), 16), 2, 10);
  }
  const parts = [];
  for (const { name, value } of form[kState]) {
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeFormName(name)}"`;
    if (typeof value === 'string') {
      ArrayPrototypePush(parts, `${head}\r\n\r\n`,
                         StringPrototypeReplace(value, /\r?\n|\r/g, '\r\n'), '\r\n');
    } else {
      head += `; filename="${escapeFormName(value.name)}"\r\n` +
        `Content-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
      ArrayPrototypePush(parts, head, value, '\r\n');
    }
  }
  ArrayPrototypePush(parts, `--${boundary}--\r\n`);
  return { blob: new Blob(parts), type: `multipart/form-data; boundary=${boundary}` };
}

function indexOfBytes(haystack, needle, from) {
  const first = needle[0];
  const last = haystack.length - needle.length;
  outer:
  for (let i = from; i <= last; i++) {
    if (haystack[i] !== first) continue;
    for (let j = 1; j < needle.length; j++) {
      if (haystack[i + j] !== needle[j]) continue outer;
    }
    return i;
  }
  return -1;
}

function headerParameter(header, key) {
  const match = RegExpPrototypeExec(
    new RegExp(`;\\s*${key}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|([^;\\s]*))`, 'i'), header);
  if (match === null) return undefined;
  return match[1] !== undefined ? StringPrototypeReplace(match[1], /\\(.)/g, '$1') : match[2];
}

function parseMultipart(bytes, contentType) {
  const boundary = headerParameter(contentType, 'boundary');
  if (!boundary) throw webTypeError('Missing boundary in multipart/form-data');
  const form = new FormData();
  const delimiter = encoder.encode(`--${boundary}`);
  const decoder = new TextDecoder();
  let position = indexOfBytes(bytes, delimiter, 0);
  if (position === -1) throw webTypeError('Malformed multipart/form-data body');
  for (;;) {
    position += delimiter.length;
    if (bytes[position] === 0x2d && bytes[position + 1] === 0x2d) return form;  // --
    if (bytes[position] === 0x0d) position += 2;  // CRLF after the delimiter
    const headerEnd = indexOfBytes(bytes, encoder.encode('\r\n\r\n'), position);
    if (headerEnd === -1) throw webTypeError('Malformed multipart/form-data body');
    const head = decoder.decode(bytes.subarray(position, headerEnd));
    const next = indexOfBytes(bytes, encoder.encode(`\r\n--${boundary}`), headerEnd + 4);
    if (next === -1) throw webTypeError('Malformed multipart/form-data body');
    const content = bytes.subarray(headerEnd + 4, next);
    let disposition = '';
    let type = '';
    for (const line of StringPrototypeSplit(head, '\r\n')) {
      const colon = StringPrototypeIndexOf(line, ':');
      const key = StringPrototypeToLowerCase(StringPrototypeTrim(StringPrototypeSlice(line, 0, colon)));
      const value = StringPrototypeTrim(StringPrototypeSlice(line, colon + 1));
      if (key === 'content-disposition') disposition = value;
      else if (key === 'content-type') type = value;
    }
    const name = headerParameter(disposition, 'name');
    if (name === undefined) throw webTypeError('A multipart part has no name');
    const filename = headerParameter(disposition, 'filename');
    if (filename !== undefined) {
      form.append(name, new File([copyBytes(content)], filename, { type }));
    } else {
      form.append(name, decoder.decode(content));
    }
    position = next + 2;
  }
}

// ------------------------------------------------------------------ Body

// A body is { stream, source, length }: `source` (bytes, Blob or null)
// is kept while no stream was asked for, so common reads skip the stream.
function extractBody(object) {
  let source = null;
  let type = null;
  let stream = null;
  let length = null;
  if (typeof object === 'string') {
    source = encoder.encode(object);
    type = 'text/plain;charset=UTF-8';
  } else if (object instanceof URLSearchParams) {
    source = encoder.encode(`${object}`);
    type = 'application/x-www-form-urlencoded;charset=UTF-8';
  } else if (isAnyArrayBuffer(object) || ArrayBufferIsView(object)) {
    source = copyBytes(object);
  } else if (isBlob(object)) {
    source = object;
    if (object.type) type = object.type;
  } else if (object instanceof FormData) {
    const serialized = serializeFormData(object);
    source = serialized.blob;
    type = serialized.type;
  } else if (isReadableStream(object)) {
    if (object.locked) throw webTypeError('The body stream is locked');
    stream = object;
  } else if (object != null && typeof object[SymbolAsyncIterator] === 'function') {
    stream = ReadableStream.from(object);
  } else {
    source = encoder.encode(`${object}`);
    type = 'text/plain;charset=UTF-8';
  }
  if (source !== null) length = isBlob(source) ? source.size : source.byteLength;
  return { body: { stream, source, length }, type };
}

function bodyStream(body) {
  if (body.stream === null) {
    const source = body.source;
    body.stream = isBlob(source) ? source.stream() : new ReadableStream({
      type: 'bytes',
      start(controller) {
        if (source.byteLength > 0) controller.enqueue(source);
        controller.close();
      },
    });
  }
  return body.stream;
}

function cloneBody(body) {
  if (body.stream === null) return { ...body };
  const { 0: left, 1: right } = body.stream.tee();
  body.stream = left;
  // Read by two, the body is no longer gathered for one.
  body.gather = null;
  return { stream: right, source: null, length: body.length };
}

async function readAllBytes(body) {
  if (body.stream === null) {
    body.used = true;
    const { source } = body;
    if (isBlob(source)) return source.bytes();
    return source;
  }
  const stream = body.stream;
  if (stream.locked) throw webTypeError('The body stream is locked');
  body.used = true;
  const chunks = [];
  let total = 0;
  const reader = stream.getReader();
  // The rest of a response's body is gathered natively, by its parser, into
  // one buffer that arrives as the last chunk (see gatheredWhole);
  // otherwise, with the length announced, chunks are copied into one
  // buffer as they come. The chunks themselves are left to the collector.
  let whole = null;
  if (typeof body.gather === 'function') {
    body.gather();
  } else if (body.expected > 0) {
    // Left unfilled: only the bytes that came are ever handed out. Untouched,
    // the allocation costs no memory yet; a peer that announces more than
    // it sends only reserves address space.
    try {
      whole = new Uint8Array(lazyBufferBinding().createUnsafeArrayBuffer(body.expected));
    } catch {
      // Gathered as it comes instead.
    }
  }
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    if (!ArrayBufferIsView(value)) throw webTypeError('Body chunks must be bytes');
    const bytes = toBytes(value);
    const length = TypedArrayPrototypeGetByteLength(bytes);
    if (whole !== null && total + length <= TypedArrayPrototypeGetByteLength(whole)) {
      TypedArrayPrototypeSet(whole, bytes, total);
      total += length;
      continue;
    }
    if (whole !== null) {
      // More than announced: gather the rest.
      ArrayPrototypePush(chunks, TypedArrayPrototypeSubarray(whole, 0, total));
      whole = null;
    }
    ArrayPrototypePush(chunks, bytes);
    total += length;
  }
  if (whole !== null) {
    return total === TypedArrayPrototypeGetByteLength(whole) ? whole : copyBytes(TypedArrayPrototypeSubarray(whole, 0, total));
  }
  if (chunks.length === 1) return chunks[0];
  return gatheredWhole(chunks, total) ?? concatBytes(chunks, total);
}

// A body the parser gathered ends in a chunk over the whole body's buffer,
// with room kept in front for the bytes it had delivered before: when the
// chunks before it are exactly those, they are copied into that room and
// the buffer is the body, with no second copy of the rest.
function gatheredWhole(chunks, total) {
  if (chunks.length === 0) return null;
  const last = chunks[chunks.length - 1];
  const buffer = TypedArrayPrototypeGetBuffer(last);
  const offset = TypedArrayPrototypeGetByteOffset(last);
  if (ArrayBufferPrototypeGetByteLength(buffer) !== total ||
      offset + TypedArrayPrototypeGetByteLength(last) !== total) {
    return null;
  }
  const whole = new Uint8Array(buffer);
  let at = 0;
  for (let i = 0; i < chunks.length - 1; i++) {
    TypedArrayPrototypeSet(whole, chunks[i], at);
    at += TypedArrayPrototypeGetByteLength(chunks[i]);
  }
  return at === offset ? whole : null;
}

let bufferBinding;
function lazyBufferBinding() {
  bufferBinding ??= internalBinding('buffer');
  return bufferBinding;
}

// The methods Request and Response share.
const BodyMixin = {
  get body() {
    const body = this[kState].body;
    return body === null ? null : bodyStream(body);
  },
  get bodyUsed() {
    const body = this[kState].body;
    return body !== null && (body.used === true || (body.stream !== null && isDisturbed(body.stream)));
  },
  arrayBuffer() {
    return consume(this, (bytes) => {
      if (bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength) {
        return bytes.buffer;
      }
      return copyBytes(bytes).buffer;
    });
  },
  bytes() {
    return consume(this, (bytes) => bytes);
  },
  text() {
    return consume(this, (bytes) => new TextDecoder().decode(bytes));
  },
  json() {
    return consume(this, (bytes) => JSONParse(new TextDecoder().decode(bytes)));
  },
  blob() {
    return consume(this, (bytes) => new Blob([bytes], { type: mimeType(this) }));
  },
  formData() {
    return consume(this, (bytes) => {
      const type = mimeType(this);
      if (StringPrototypeStartsWith(StringPrototypeToLowerCase(type), 'multipart/form-data')) {
        return parseMultipart(bytes, type);
      }
      if (StringPrototypeStartsWith(StringPrototypeToLowerCase(type),
                                    'application/x-www-form-urlencoded')) {
        const form = new FormData();
        for (const { 0: name, 1: value } of new URLSearchParams(new TextDecoder().decode(bytes))) {
          form.append(name, value);
        }
        return form;
      }
      throw webTypeError(`Content-Type "${type}" is not a form`);
    });
  },
};

function isDisturbed(stream) {
  return stream[kIsDisturbed] === true;
}

function mimeType(message) {
  return message[kState].headers.get('content-type') ?? '';
}

function consume(message, convert) {
  if (message?.[kState] === undefined) return PromiseReject(new ERR_INVALID_THIS('Body'));
  if (message.bodyUsed) return PromiseReject(webTypeError('Body is unusable: Body has already been read'));
  const body = message[kState].body;
  if (body === null) return PromiseResolve().then(() => convert(new Uint8Array(0)));
  return readAllBytes(body).then(convert);
}

function mixBody(klass) {
  const descriptors = ObjectGetOwnPropertyDescriptors(BodyMixin);
  for (const key of ObjectKeys(descriptors)) {
    descriptors[key].enumerable = true;
    ObjectDefineProperty(klass.prototype, key, descriptors[key]);
  }
}

// ---------------------------------------------------------------- Request

// Only these are upper-cased; others keep their case (PATCH is sent as given).
const kMethods = new SafeSet(['DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT']);
const kForbiddenMethods = new SafeSet(['CONNECT', 'TRACE', 'TRACK']);
const kRedirectModes = new SafeSet(['follow', 'manual', 'error']);

function normalizeMethod(method) {
  method = `${method}`;
  if (RegExpPrototypeExec(kTokenPattern, method) === null) {
    throw webTypeError(`'${method}' is not a valid HTTP method.`);
  }
  const upper = StringPrototypeToUpperCase(method);
  if (kForbiddenMethods.has(upper)) {
    throw webTypeError(`'${method}' HTTP method is unsupported.`);
  }
  return kMethods.has(upper) ? upper : method;
}

let AbortSignalCtor;
function lazyAbortSignal() {
  AbortSignalCtor ??= require('internal/abort_controller').AbortSignal;
  return AbortSignalCtor;
}

class Request {
  /**
   * @param {string|URL|Request} input
   * @param {object} [init] method, headers, body, redirect, signal, ...
   */
  constructor(input, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('input');
    if (init === null || (typeof init !== 'object' && typeof init !== 'function')) init = {};
    let state;
    if (input instanceof Request) {
      const other = input[kState];
      state = { ...other, headers: new Headers(other.headers), body: other.body };
    } else {
      let url;
      try {
        url = new URL(`${input}`);
      } catch (err) {
        throw webTypeError(`Failed to parse URL from ${input}`, err);
      }
      if (url.username || url.password) {
        throw webTypeError(`Request cannot be constructed from a URL that includes credentials: ${input}`);
      }
      state = {
        method: 'GET', url, headers: new Headers(), body: null,
        redirect: 'follow', signal: null, keepalive: false,
        referrer: 'about:client', credentials: 'same-origin', mode: 'cors',
        cache: 'default', integrity: '', duplex: 'half',
      };
    }
    if (init.method !== undefined) state.method = normalizeMethod(init.method);
    if (init.redirect !== undefined) {
      const redirect = `${init.redirect}`;
      if (!kRedirectModes.has(redirect)) {
        throw webTypeError(`Request redirect must be one of follow, manual or error, not '${redirect}'`);
      }
      state.redirect = redirect;
    }
    for (const key of ['credentials', 'mode', 'cache', 'integrity', 'referrer']) {
      if (init[key] !== undefined) state[key] = `${init[key]}`;
    }
    if (init.keepalive !== undefined) state.keepalive = !!init.keepalive;
    let signal = input instanceof Request ? input[kState].signal : null;
    if (init.signal !== undefined) signal = init.signal;
    if (signal !== null && !(signal instanceof lazyAbortSignal())) {
      throw webTypeError('Request signal must be an AbortSignal');
    }
    state.signal = signal;
    if (init.headers !== undefined) state.headers = new Headers(init.headers);

    let body = null;
    if (init.body !== undefined && init.body !== null) {
      if (state.method === 'GET' || state.method === 'HEAD') {
        throw webTypeError('Request with GET/HEAD method cannot have body.');
      }
      const extracted = extractBody(init.body);
      if (extracted.body.stream !== null && init.duplex !== 'half') {
        throw webTypeError('RequestInit: duplex option is required when sending a body.');
      }
      body = extracted.body;
      if (extracted.type !== null && !state.headers.has('content-type')) {
        state.headers.append('content-type', extracted.type);
      }
    } else if (input instanceof Request && input[kState].body !== null) {
      if (input.bodyUsed) throw webTypeError('Cannot construct a Request with a Request object that has already been used.');
      body = input[kState].body;
      // The new request takes over the body; the old one is used up.
      input[kState].body = { ...body, used: true };
    }
    state.body = body;
    this[kState] = state;
  }

  get method() { return checkRequest(this).method; }
  get url() { return checkRequest(this).url.href; }
  get headers() { return checkRequest(this).headers; }
  get redirect() { return checkRequest(this).redirect; }
  get signal() {
    const state = checkRequest(this);
    state.signal ??= new (require('internal/abort_controller').AbortController)().signal;
    return state.signal;
  }
  get keepalive() { return checkRequest(this).keepalive; }
  get credentials() { return checkRequest(this).credentials; }
  get mode() { return checkRequest(this).mode; }
  get cache() { return checkRequest(this).cache; }
  get integrity() { return checkRequest(this).integrity; }
  get referrer() { return checkRequest(this).referrer; }
  get duplex() { return checkRequest(this).duplex; }
  get destination() { checkRequest(this); return ''; }

  clone() {
    const state = checkRequest(this);
    if (this.bodyUsed) throw webTypeError('Request body is already used');
    const copy = ObjectCreate(Request.prototype);
    copy[kState] = {
      ...state,
      headers: new Headers(state.headers),
      body: state.body === null ? null : cloneBody(state.body),
    };
    return copy;
  }
}

function checkRequest(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof Request)) throw new ERR_INVALID_THIS('Request');
  return state;
}

mixBody(Request);
ObjectDefineProperties(Request.prototype, {
  method: kEnumerableProperty,
  url: kEnumerableProperty,
  headers: kEnumerableProperty,
  redirect: kEnumerableProperty,
  signal: kEnumerableProperty,
  clone: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Request' },
});

// --------------------------------------------------------------- Response

const kRedirectStatuses = new SafeSet([301, 302, 303, 307, 308]);
const kNullBodyStatuses = new SafeSet([101, 103, 204, 205, 304]);

class Response {
  /** @param {*} [body] @param {{status?: number, statusText?: string, headers?: *}} [init] */
  constructor(body = null, init = {}) {
    if (init === null || typeof init !== 'object') init = {};
    const status = init.status !== undefined ? +init.status : 200;
    if (!(status >= 200 && status <= 599) || status !== (status | 0)) {
      throw new RangeError(`init["status"] must be in the range of 200 to 599, inclusive.`);
    }
    const statusText = init.statusText !== undefined ? `${init.statusText}` : '';
    if (RegExpPrototypeExec(/[^\t\x20-\x7e\x80-\xff]/, statusText) !== null) {
      throw webTypeError('Invalid statusText');
    }
    const headers = new Headers(init.headers);
    let extracted = null;
    if (body !== null && body !== undefined) {
      if (kNullBodyStatuses.has(status)) {
        throw webTypeError('Response constructor: Invalid response status code ' + status);
      }
      extracted = extractBody(body);
      if (extracted.type !== null && !headers.has('content-type')) {
        headers.append('content-type', extracted.type);
      }
    }
    this[kState] = {
      type: 'default', status, statusText, headers,
      body: extracted === null ? null : extracted.body,
      urlList: [], redirected: false,
    };
  }

  static error() {
    const response = makeResponse({ type: 'error', status: 0 });
    response[kState].headers[kGuard] = 'immutable';
    return response;
  }

  static redirect(url, status = 302) {
    let parsed;
    try {
      parsed = new URL(`${url}`);
    } catch (err) {
      throw webTypeError(`Failed to parse URL from ${url}`, err);
    }
    if (!kRedirectStatuses.has(status)) throw new RangeError(`Invalid status code ${status}`);
    const response = makeResponse({ status });
    response[kState].headers.set('location', parsed.href);
    response[kState].headers[kGuard] = 'immutable';
    return response;
  }

  static json(data, init = {}) {
    const text = JSONStringify(data);
    if (text === undefined) throw webTypeError('Value is not JSON serializable');
    const response = new Response(text, init);
    if (init?.headers === undefined || !new Headers(init.headers).has('content-type')) {
      response[kState].headers.set('content-type', 'application/json');
    }
    return response;
  }

  get type() { return checkResponse(this).type; }
  get url() {
    const list = checkResponse(this).urlList;
    if (list.length === 0) return '';
    const url = new URL(list[list.length - 1].href);
    url.hash = '';
    return url.href;
  }
  get redirected() { return checkResponse(this).redirected; }
  get status() { return checkResponse(this).status; }
  get ok() {
    const { status } = checkResponse(this);
    return status >= 200 && status <= 299;
  }
  get statusText() { return checkResponse(this).statusText; }
  get headers() { return checkResponse(this).headers; }

  clone() {
    const state = checkResponse(this);
    if (this.bodyUsed) throw webTypeError('Response.clone: Body has already been consumed.');
    const copy = ObjectCreate(Response.prototype);
    copy[kState] = {
      ...state,
      headers: headersFrom(ArrayFrom(state.headers[kHeaders]), state.headers[kGuard]),
      body: state.body === null ? null : cloneBody(state.body),
    };
    return copy;
  }
}

function checkResponse(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof Response)) throw new ERR_INVALID_THIS('Response');
  return state;
}

function makeResponse(fields) {
  const response = ObjectCreate(Response.prototype);
  response[kState] = {
    type: 'default', status: 200, statusText: '', headers: new Headers(),
    body: null, urlList: [], redirected: false, ...fields,
  };
  return response;
}

mixBody(Response);
ObjectDefineProperties(Response.prototype, {
  type: kEnumerableProperty,
  url: kEnumerableProperty,
  status: kEnumerableProperty,
  ok: kEnumerableProperty,
  redirected: kEnumerableProperty,
  statusText: kEnumerableProperty,
  headers: kEnumerableProperty,
  clone: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Response' },
});

// ------------------------------------------------------------------ fetch

const kMaxRedirects = 20;
// Headers that carry credentials: never sent on to another origin.
const kCredentialHeaders = ['authorization', 'cookie', 'proxy-authorization'];
const kBodyHeaders = ['content-encoding', 'content-language', 'content-location',
                      'content-type', 'content-length'];
const kStatusTexts = { __proto__: null, 200: 'OK' };

// One keep-alive pool per protocol, shared by every fetch of the realm.
const agents = { __proto__: null };
function agentFor(protocol) {
  if (agents[protocol] === undefined) {
    const mod = protocol === 'https:' ? require('https') : require('http');
    agents[protocol] = new mod.Agent({ keepAlive: true });
  }
  return agents[protocol];
}

function networkError(cause) {
  return webTypeError('fetch failed', cause);
}

function abortReason(signal) {
  return signal.reason ?? domException('This operation was aborted', 'AbortError');
}

/**
 * Fetches a resource: http:, https:, data: or blob:.
 * @param {string|URL|Request} input
 * @param {object} [init]
 * @returns {Promise<Response>}
 */
function fetch(input, init = undefined) {
  let request;
  try {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('input');
    request = new Request(input, init);
  } catch (err) {
    return PromiseReject(err);
  }
  const state = request[kState];
  if (state.body !== null) {
    if (request.bodyUsed) return PromiseReject(webTypeError('Request body is already used'));
    state.body = { ...state.body };
    if (input instanceof Request && init?.body === undefined) input[kState].body.used = true;
  }
  return runFetch(state);
}

async function runFetch(state) {
  const { signal } = state;
  if (signal?.aborted) throw abortReason(signal);
  let url = state.url;
  let method = state.method;
  let headerList = ArrayFrom(state.headers[kHeaders]);
  let body = state.body;
  const urlList = [url];
  for (let redirects = 0; ; redirects++) {
    const { response, discard } = await fetchOnce(url, method, headerList, body, signal);
    const rstate = response[kState];
    const location = rstate.headers.get('location');
    if (!kRedirectStatuses.has(rstate.status) || location === null ||
        (url.protocol !== 'http:' && url.protocol !== 'https:')) {
      rstate.urlList = urlList;
      rstate.redirected = urlList.length > 1;
      return response;
    }
    if (state.redirect === 'manual') {
      rstate.urlList = urlList;
      return response;
    }
    discard();
    if (state.redirect === 'error') throw networkError(new Error('unexpected redirect'));
    if (redirects + 1 > kMaxRedirects) throw networkError(new Error('redirect count exceeded'));
    let next;
    try {
      next = new URL(location, url);
    } catch (err) {
      throw networkError(err);
    }
    if (next.protocol !== 'http:' && next.protocol !== 'https:') {
      throw networkError(new Error('URL scheme must be a HTTP(S) scheme'));
    }
    const status = rstate.status;
    if (((status === 301 || status === 302) && method === 'POST') ||
        (status === 303 && method !== 'GET' && method !== 'HEAD')) {
      method = 'GET';
      body = null;
      headerList = ArrayPrototypeFilter(headerList, (e) => !ArrayPrototypeIncludes(kBodyHeaders, e[0]));
    } else if (body !== null) {
      // A body that was a one-time stream cannot be sent again.
      if (body.source === null) throw networkError(new Error('cannot follow a redirect with a streamed body'));
      body = { ...body, stream: null, used: false };
    }
    if (next.origin !== url.origin) {
      headerList = ArrayPrototypeFilter(headerList, (e) => !ArrayPrototypeIncludes(kCredentialHeaders, e[0]));
    }
    url = next;
    ArrayPrototypePush(urlList, url);
  }
}

function fetchOnce(url, method, headerList, body, signal) {
  switch (url.protocol) {
    case 'http:':
    case 'https:':
      return httpFetch(url, method, headerList, body, signal);
    case 'data:':
      return PromiseResolve().then(() => ({ response: dataFetch(url), discard() {} }));
    case 'blob:':
      return PromiseResolve().then(() => ({ response: blobFetch(url, method), discard() {} }));
    default:
      return PromiseReject(networkError(new Error(`unknown scheme ${url.protocol}`)));
  }
}

function dataFetch(url) {
  // data:[<media type>][;base64],<data>
  const href = StringPrototypeSlice(url.href, 5);
  const comma = StringPrototypeIndexOf(href, ',');
  if (comma === -1) throw networkError(new Error('invalid data: URL'));
  let type = StringPrototypeTrim(StringPrototypeSlice(href, 0, comma));
  let data = StringPrototypeSlice(href, comma + 1);
  const hash = StringPrototypeIndexOf(data, '#');
  if (hash !== -1) data = StringPrototypeSlice(data, 0, hash);
  const bytes = percentDecode(data);
  let result;
  const base64 = RegExpPrototypeExec(/;\s*base64$/i, type);
  if (base64 !== null) {
    type = StringPrototypeSlice(type, 0, base64.index);
    const text = StringPrototypeReplace(Buffer.from(bytes).toString('latin1'), /[\t\n\f\r ]/g, '');
    if (RegExpPrototypeExec(/^[A-Za-z0-9+/]*={0,2}$/, text) === null || text.length % 4 === 1) {
      throw networkError(new Error('invalid base64 in data: URL'));
    }
    result = new Uint8Array(Buffer.from(text, 'base64'));
  } else {
    result = bytes;
  }
  if (StringPrototypeStartsWith(type, ';')) type = `text/plain${type}`;
  if (type === '') type = 'text/plain;charset=US-ASCII';
  const headers = headersFrom([['content-type', type]], 'immutable');
  return makeResponse({
    type: 'basic', status: 200, statusText: 'OK', headers,
    body: { stream: null, source: result, length: result.byteLength },
  });
}

function percentDecode(text) {
  const raw = encoder.encode(text);
  const out = new Uint8Array(raw.length);
  let n = 0;
  const hex = (c) => (c >= 48 && c <= 57 ? c - 48 : c >= 65 && c <= 70 ? c - 55 :
    c >= 97 && c <= 102 ? c - 87 : -1);
  for (let i = 0; i < raw.length; i++) {
    if (raw[i] === 0x25 && i + 2 < raw.length + 0 && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      out[n++] = hex(raw[i + 1]) * 16 + hex(raw[i + 2]);
      i += 2;
    } else {
      out[n++] = raw[i];
    }
  }
  return out.subarray(0, n);
}

function blobFetch(url, method) {
  if (method !== 'GET') throw networkError(new Error('blob: URLs take GET only'));
  const blob = resolveObjectURL(url.href);
  if (blob === undefined) throw networkError(new Error('invalid blob: URL'));
  const headers = headersFrom([['content-length', `${blob.size}`],
                               ['content-type', blob.type]], 'immutable');
  return makeResponse({
    type: 'basic', status: 200, statusText: 'OK', headers,
    body: { stream: null, source: blob, length: blob.size },
  });
}

function requestHeaders(url, headerList, body) {
  const out = { __proto__: null };
  for (const { 0: name, 1: value } of headerList) {
    out[name] = out[name] === undefined ? value : `${out[name]}, ${value}`;
  }
  out.accept ??= '*/*';
  out['user-agent'] ??= 'vorn';
  if (out['accept-encoding'] === undefined && decodingAvailable()) {
    out['accept-encoding'] = 'gzip, deflate, br, zstd';
  }
  if (body !== null && body.length !== null) out['content-length'] = `${body.length}`;
  else if (body === null) delete out['content-length'];
  return out;
}

function decodingAvailable() {
  return isBuiltinWritten('zlib');
}

function httpFetch(url, method, headerList, body, signal) {
  return new Promise((resolve, reject) => {
    const mod = url.protocol === 'https:' ? require('https') : require('http');
    let hostname = url.hostname;
    if (StringPrototypeStartsWith(hostname, '[')) hostname = StringPrototypeSlice(hostname, 1, -1);
    let settled = false;
    let discarded = false;
    let bodyController = null;
    let decoder = null;
    let req;
    const onAbort = () => {
      const reason = abortReason(signal);
      if (!settled) {
        settled = true;
        reject(reason);
      }
      if (bodyController !== null) {
        try { bodyController.error(reason); } catch { /* already closed */ }
        bodyController = null;
      }
      // Decoding ends too: what it still holds goes nowhere.
      decoder?.destroy();
      req?.destroy();
    };
    const cleanup = () => signal?.removeEventListener('abort', onAbort);
    try {
      req = mod.request({
        protocol: url.protocol,
        hostname,
        port: url.port || undefined,
        path: `${url.pathname}${url.search}`,
        method,
        headers: requestHeaders(url, headerList, body),
        agent: agentFor(url.protocol),
        [kInspectorResourceType]: 'Fetch',
      });
    } catch (err) {
      reject(networkError(err));
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    req.on('error', (err) => {
      cleanup();
      if (bodyController !== null) {
        try { bodyController.error(networkError(err)); } catch { /* closed */ }
        bodyController = null;
      }
      if (!settled) {
        settled = true;
        reject(networkError(err));
      }
    });
    // Only a WebSocket asks to switch protocols; a 101 to this request
    // leaves no response to hand over.
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      cleanup();
      if (!settled) {
        settled = true;
        reject(networkError(new Error(`unexpected ${res.statusCode} response`)));
      }
    });
    req.on('response', (res) => {
      if (settled) {
        res.destroy();
        return;
      }
      settled = true;
      const list = [];
      const raw = res.rawHeaders;
      for (let i = 0; i + 1 < raw.length; i += 2) {
        ArrayPrototypePush(list, [StringPrototypeToLowerCase(raw[i]), raw[i + 1]]);
      }
      const nullBody = method === 'HEAD' || kNullBodyStatuses.has(res.statusCode);
      let source = res;
      const encoding = StringPrototypeToLowerCase(
        StringPrototypeTrim(res.headers['content-encoding'] ?? ''));
      if (!nullBody && encoding !== '' && encoding !== 'identity' && decodingAvailable()) {
        source = decodeBody(res, encoding);
        if (source !== res) decoder = source;
      }
      let stream = null;
      // The announced length of a body that arrives as sent, for readers
      // that gather it whole.
      let expected = null;
      const announced = res.headers['content-length'];
      if (source === res && announced !== undefined &&
          RegExpPrototypeExec(kDigitsPattern, announced) !== null &&
          Number(announced) <= kMaxGatheredLength) {
        expected = Number(announced);
      }
      if (nullBody) {
        res.resume();
        res.on('end', cleanup);
      } else {
        stream = new ReadableStream({
          start(controller) {
            bodyController = controller;
            source.on('data', (chunk) => {
              // A body that was aborted, cancelled or cut off takes no more.
              if (discarded || bodyController === null) return;
              controller.enqueue(new Uint8Array(chunk.buffer, chunk.byteOffset, chunk.byteLength));
              if (controller.desiredSize <= 0) source.pause();
            });
            source.on('end', () => {
              cleanup();
              bodyController = null;
              if (discarded) return;
              try { controller.close(); } catch { /* errored */ }
            });
            source.on('error', (err) => {
              cleanup();
              bodyController = null;
              try { controller.error(networkError(err)); } catch { /* closed */ }
            });
            res.on('aborted', () => {
              if (bodyController === null) return;
              bodyController = null;
              try { controller.error(networkError(new Error('terminated'))); } catch { /* closed */ }
            });
          },
          pull() {
            source.resume();
          },
          cancel() {
            cleanup();
            bodyController = null;
            decoder?.destroy();
            res.destroy();
          },
        }, { highWaterMark: 65536, size: (chunk) => TypedArrayPrototypeGetByteLength(chunk) });
      }
      const response = makeResponse({
        type: 'basic',
        status: res.statusCode,
        statusText: res.statusMessage ?? kStatusTexts[res.statusCode] ?? '',
        headers: headersFrom(list, 'immutable'),
        body: stream === null ? null : {
          stream, source: null, length: null, expected,
          // For a reader of the whole body: the parser gathers what is
          // still to come of a body that arrives as sent.
          gather: source === res ? () => {
            const parser = res.socket?.parser;
            if (parser && parser.incoming === res && !res.complete) parser.gatherBody(expected ?? 0);
          } : null,
        },
      });
      resolve({
        response,
        discard() {
          cleanup();
          bodyController = null;
          discarded = true;
          // A short body is drained so the connection goes back to the pool;
          // a long or unknown one is not worth waiting for.
          if (res.complete) return;
          if (+(res.headers['content-length'] ?? Infinity) <= 65536) source.resume();
          else res.destroy();
        },
      });
    });
    sendBody(req, body).catch((err) => {
      req.destroy(err);
    });
  });
}

async function sendBody(req, body) {
  if (body === null) {
    req.end();
    return;
  }
  if (body.stream === null && !isBlob(body.source)) {
    req.end(body.source);
    return;
  }
  const reader = bodyStream(body).getReader();
  body.used = true;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    if (!ArrayBufferIsView(value)) throw webTypeError('Body chunks must be bytes');
    const more = req.write(toBytes(value));
    if (!more) await new Promise((resolve) => req.once('drain', resolve));
  }
  req.end();
}

// The response body decoded as its Content-Encoding says (listed codings
// are applied in reverse order).
function decodeBody(res, encoding) {
  const zlib = require('zlib');
  const { pipeline } = require('stream');
  const codings = ArrayPrototypeMap(StringPrototypeSplit(encoding, ','), StringPrototypeTrim);
  const stages = [res];
  for (let i = codings.length - 1; i >= 0; i--) {
    const coding = codings[i];
    if (coding === 'gzip' || coding === 'x-gzip') {
      ArrayPrototypePush(stages, zlib.createGunzip({
        flush: zlib.constants.Z_SYNC_FLUSH, finishFlush: zlib.constants.Z_SYNC_FLUSH,
      }));
    } else if (coding === 'deflate') {
      ArrayPrototypePush(stages, zlib.createInflate());
    } else if (coding === 'br') {
      ArrayPrototypePush(stages, zlib.createBrotliDecompress());
    } else if (coding === 'zstd' && typeof zlib.createZstdDecompress === 'function') {
      ArrayPrototypePush(stages, zlib.createZstdDecompress());
    } else {
      return res;  // an unknown coding: hand the bytes over as they came
    }
  }
  if (stages.length === 1) return res;
  return pipeline(...stages, () => {});
}

// ----------------------------------------------------------------- events

class MessageEvent extends Event {
  constructor(type, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('type');
    super(type, init);
    this[kState] = {
      data: init?.data ?? null,
      origin: `${init?.origin ?? ''}`,
      lastEventId: `${init?.lastEventId ?? ''}`,
      source: init?.source ?? null,
      ports: init?.ports !== undefined ? ObjectFreeze(ArrayFrom(init.ports)) : ObjectFreeze([]),
    };
  }
  get data() { return eventState(this, MessageEvent).data; }
  get origin() { return eventState(this, MessageEvent).origin; }
  get lastEventId() { return eventState(this, MessageEvent).lastEventId; }
  get source() { return eventState(this, MessageEvent).source; }
  get ports() { return eventState(this, MessageEvent).ports; }
}

class CloseEvent extends Event {
  constructor(type, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('type');
    super(type, init);
    this[kState] = {
      wasClean: !!init?.wasClean,
      code: (init?.code ?? 0) & 0xffff,
      reason: `${init?.reason ?? ''}`,
    };
  }
  get wasClean() { return eventState(this, CloseEvent).wasClean; }
  get code() { return eventState(this, CloseEvent).code; }
  get reason() { return eventState(this, CloseEvent).reason; }
}

class ErrorEvent extends Event {
  constructor(type, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('type');
    super(type, init);
    this[kState] = {
      message: `${init?.message ?? ''}`,
      filename: `${init?.filename ?? ''}`,
      lineno: (init?.lineno ?? 0) >>> 0,
      colno: (init?.colno ?? 0) >>> 0,
      error: init?.error,
    };
  }
  get message() { return eventState(this, ErrorEvent).message; }
  get filename() { return eventState(this, ErrorEvent).filename; }
  get lineno() { return eventState(this, ErrorEvent).lineno; }
  get colno() { return eventState(this, ErrorEvent).colno; }
  get error() { return eventState(this, ErrorEvent).error; }
}

function eventState(event, klass) {
  if (!(event instanceof klass)) throw new ERR_INVALID_THIS(klass.name);
  return event[kState];
}

for (const klass of [MessageEvent, CloseEvent, ErrorEvent]) {
  ObjectDefineProperty(klass.prototype, SymbolToStringTag, {
    __proto__: null, configurable: true, value: klass.name,
  });
}

// --------------------------------------------------------------- WebSocket

const { setTimeout, clearTimeout } = require('timers');

const kWebSocketGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const kOpcodes = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };
// Longest message kept in memory; a bigger one closes with 1009.
const kMaxMessage = 64 * 1024 * 1024;
// How long a closing handshake may wait for the server.
const kCloseTimeout = 30000;

// The bytes received and not yet parsed, kept as the chunks that came in:
// a frame's bytes are joined once, when all of them are there, so a large
// frame arriving in many reads costs time linear in its size.
class ReceiveQueue {
  constructor() {
    this.chunks = [];
    this.first = 0;  // index of the first chunk still held
    this.offset = 0;  // bytes of that chunk already taken
    this.length = 0;
  }

  push(chunk) {
    if (chunk.length === 0) return;
    ArrayPrototypePush(this.chunks, chunk);
    this.length += chunk.length;
  }

  clear() {
    this.chunks = [];
    this.first = 0;
    this.offset = 0;
    this.length = 0;
  }

  /** The byte at `index` from the front; the caller checks the length. */
  byteAt(index) {
    let i = this.first;
    index += this.offset;
    while (index >= this.chunks[i].length) {
      index -= this.chunks[i].length;
      i++;
    }
    return this.chunks[i][index];
  }

  /** Takes `size` bytes off the front (size <= length). */
  take(size) {
    const head = this.chunks[this.first];
    let result;
    if (head.length - this.offset >= size) {
      result = head.subarray(this.offset, this.offset + size);
      this.offset += size;
    } else {
      result = Buffer.allocUnsafe(size);
      let filled = 0;
      while (filled < size) {
        const chunk = this.chunks[this.first];
        const count = MathMin(chunk.length - this.offset, size - filled);
        TypedArrayPrototypeSet(result, chunk.subarray(this.offset, this.offset + count), filled);
        filled += count;
        this.offset += count;
        if (this.offset === chunk.length) {
          this.first++;
          this.offset = 0;
        }
      }
    }
    if (this.first < this.chunks.length && this.offset === this.chunks[this.first].length) {
      this.first++;
      this.offset = 0;
    }
    this.length -= size;
    // Drops the chunks already read now and then, not on every take.
    if (this.first > 64 || this.first === this.chunks.length) {
      this.chunks = ArrayPrototypeSlice(this.chunks, this.first);
      this.first = 0;
    }
    return result;
  }
}

function defineEventHandler(klass, name) {
  const key = Symbol(`on${name}`);
  ObjectDefineProperty(klass.prototype, `on${name}`, {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return this[key]?.handler ?? null; },
    set(handler) {
      if (this[key] !== undefined) this.removeEventListener(name, this[key].listener);
      if (typeof handler !== 'function') {
        this[key] = undefined;
        return;
      }
      const listener = (event) => this[key].handler.call(this, event);
      this[key] = { handler, listener };
      this.addEventListener(name, listener);
    },
  });
}

function encodeFrame(opcode, payload) {
  const length = payload.byteLength;
  const headerLength = 2 + (length > 65535 ? 8 : length > 125 ? 2 : 0) + 4;
  const frame = Buffer.allocUnsafe(headerLength + length);
  frame[0] = 0x80 | opcode;
  let offset = 2;
  if (length > 65535) {
    frame[1] = 0x80 | 127;
    frame.writeUInt32BE(MathFloor(length / 2 ** 32), 2);
    frame.writeUInt32BE(length >>> 0, 6);
    offset = 10;
  } else if (length > 125) {
    frame[1] = 0x80 | 126;
    frame.writeUInt16BE(length, 2);
    offset = 4;
  } else {
    frame[1] = 0x80 | length;
  }
  // Client frames are masked with a fresh random key.
  const mask = require('crypto').randomBytes(4);
  TypedArrayPrototypeSet(frame, mask, offset);
  offset += 4;
  for (let i = 0; i < length; i++) frame[offset + i] = payload[i] ^ mask[i & 3];
  return frame;
}

class WebSocket extends EventTarget {
  /**
   * @param {string|URL} url ws:, wss:, http: or https:
   * @param {string|string[]} [protocols]
   */
  constructor(url, protocols = []) {
    super();
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('url');
    let parsed;
    try {
      parsed = new URL(`${url}`);
    } catch (err) {
      throw domException(`Invalid URL: ${url}`, 'SyntaxError');
    }
    if (parsed.protocol === 'http:') parsed.protocol = 'ws:';
    else if (parsed.protocol === 'https:') parsed.protocol = 'wss:';
    if (parsed.protocol !== 'ws:' && parsed.protocol !== 'wss:') {
      throw domException(`The URL's scheme must be ws or wss, not ${parsed.protocol}`, 'SyntaxError');
    }
    if (parsed.hash !== '') throw domException('The URL has a fragment', 'SyntaxError');
    if (typeof protocols === 'string') protocols = [protocols];
    protocols = ArrayPrototypeMap(ArrayFrom(protocols), (p) => `${p}`);
    const seen = new SafeSet();
    for (const protocol of protocols) {
      if (RegExpPrototypeExec(kTokenPattern, protocol) === null || seen.has(protocol)) {
        throw domException(`Invalid subprotocol '${protocol}'`, 'SyntaxError');
      }
      seen.add(protocol);
    }
    this[kState] = {
      url: parsed, readyState: 0, protocol: '', extensions: '', binaryType: 'blob',
      bufferedAmount: 0, socket: null, request: null, buffer: null, fragments: null,
      fragmentOpcode: 0, fragmentSize: 0, closeSent: false, closeReceived: null,
      sending: PromiseResolve(), pendingSends: 0, closeTimer: null,
    };
    connectWebSocket(this, protocols);
  }

  get url() { return webSocketState(this).url.href; }
  get readyState() { return webSocketState(this).readyState; }
  get bufferedAmount() { return webSocketState(this).bufferedAmount; }
  get extensions() { return webSocketState(this).extensions; }
  get protocol() { return webSocketState(this).protocol; }
  get binaryType() { return webSocketState(this).binaryType; }
  set binaryType(type) {
    if (type === 'blob' || type === 'arraybuffer') webSocketState(this).binaryType = type;
  }

  /** Sends text, bytes or a Blob; frames keep the order of the calls. */
  send(data) {
    const state = webSocketState(this);
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('data');
    if (state.readyState === 0) throw domException('Still in CONNECTING state.', 'InvalidStateError');
    let opcode = kOpcodes.binary;
    let payload;
    if (typeof data === 'string') {
      opcode = kOpcodes.text;
      payload = encoder.encode(data);
    } else if (isBlob(data)) {
      payload = data;
    } else if (isAnyArrayBuffer(data) || ArrayBufferIsView(data)) {
      payload = copyBytes(data);
    } else {
      opcode = kOpcodes.text;
      payload = encoder.encode(`${data}`);
    }
    const size = isBlob(payload) ? payload.size : payload.byteLength;
    state.bufferedAmount += size;
    if (state.readyState !== 1) return;
    if (!isBlob(payload) && state.pendingSends === 0) {
      writeFrame(state, opcode, payload, size);
      return;
    }
    // A Blob is read first; later sends wait behind it.
    state.pendingSends++;
    state.sending = state.sending.then(async () => {
      const bytes = isBlob(payload) ? await payload.bytes() : payload;
      state.pendingSends--;
      if (state.readyState === 1) writeFrame(state, opcode, bytes, size);
    });
  }

  /** Starts the closing handshake. */
  close(code = undefined, reason = undefined) {
    const state = webSocketState(this);
    if (code !== undefined) {
      code = +code;
      if (code !== 1000 && !(code >= 3000 && code <= 4999)) {
        throw domException(`invalid code '${code}'`, 'InvalidAccessError');
      }
    }
    let reasonBytes = new Uint8Array(0);
    if (reason !== undefined) {
      reasonBytes = encoder.encode(`${reason}`);
      if (reasonBytes.byteLength > 123) {
        throw domException('The close reason is longer than 123 bytes', 'SyntaxError');
      }
    }
    if (state.readyState >= 2) return;
    if (state.readyState === 0) {
      failWebSocket(this, 'closed before the connection was made');
      return;
    }
    state.readyState = 2;
    sendClose(state, code, reasonBytes);
  }
}

function webSocketState(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof WebSocket)) throw new ERR_INVALID_THIS('WebSocket');
  return state;
}

function writeFrame(state, opcode, payload, size) {
  state.socket.write(encodeFrame(opcode, payload), () => {
    state.bufferedAmount -= size;
  });
}

function sendClose(state, code, reasonBytes) {
  if (state.closeSent) return;
  state.closeSent = true;
  let payload = new Uint8Array(0);
  if (code !== undefined) {
    payload = new Uint8Array(2 + reasonBytes.byteLength);
    payload[0] = code >> 8;
    payload[1] = code & 0xff;
    TypedArrayPrototypeSet(payload, reasonBytes, 2);
  }
  state.socket.write(encodeFrame(kOpcodes.close, payload));
  // A server that never answers does not hold the socket forever.
  state.closeTimer = setTimeout(() => state.socket.destroy(), kCloseTimeout);
  state.closeTimer.unref?.();
}

function connectWebSocket(ws, protocols) {
  const state = ws[kState];
  const { url } = state;
  const secure = url.protocol === 'wss:';
  const mod = secure ? require('https') : require('http');
  const crypto = require('crypto');
  const key = crypto.randomBytes(16).toString('base64');
  const headers = {
    'Upgrade': 'websocket',
    'Connection': 'Upgrade',
    'Sec-WebSocket-Key': key,
    'Sec-WebSocket-Version': '13',
  };
  if (protocols.length > 0) headers['Sec-WebSocket-Protocol'] = ArrayPrototypeJoin(protocols, ', ');
  let hostname = url.hostname;
  if (StringPrototypeStartsWith(hostname, '[')) hostname = StringPrototypeSlice(hostname, 1, -1);
  const request = mod.request({
    hostname, port: url.port || undefined, path: `${url.pathname}${url.search}`,
    headers, agent: false, [kInspectorResourceType]: 'WebSocket',
  });
  state.request = request;
  request.on('error', (err) => failWebSocket(ws, err.message));
  request.on('response', (res) => {
    res.resume();
    failWebSocket(ws, `Unexpected server response: ${res.statusCode}`);
  });
  request.on('upgrade', (res, socket, head) => {
    state.request = null;
    const accept = crypto.createHash('sha1').update(key + kWebSocketGuid).digest('base64');
    const upgrade = StringPrototypeToLowerCase(res.headers.upgrade ?? '');
    const connection = StringPrototypeToLowerCase(res.headers.connection ?? '');
    const protocol = res.headers['sec-websocket-protocol'];
    let problem = null;
    if (res.statusCode !== 101) problem = `Unexpected server response: ${res.statusCode}`;
    else if (upgrade !== 'websocket') problem = 'Invalid Upgrade header';
    else if (!ArrayPrototypeIncludes(ArrayPrototypeMap(StringPrototypeSplit(connection, ','), StringPrototypeTrim), 'upgrade')) problem = 'Invalid Connection header';
    else if (res.headers['sec-websocket-accept'] !== accept) problem = 'Invalid Sec-WebSocket-Accept header';
    else if (protocol !== undefined && !ArrayPrototypeIncludes(protocols, protocol)) problem = 'Server sent an unrequested subprotocol';
    else if (res.headers['sec-websocket-extensions'] !== undefined) problem = 'Server sent an unrequested extension';
    if (problem !== null) {
      socket.destroy();
      failWebSocket(ws, problem);
      return;
    }
    state.socket = socket;
    state.protocol = protocol ?? '';
    state.readyState = 1;
    state.buffer = new ReceiveQueue();
    state.buffer.push(Buffer.from(head));
    socket.setNoDelay?.(true);
    socket.on('data', (chunk) => {
      // After a protocol fault the rest of the stream means nothing.
      if (state.failure !== undefined) return;
      state.buffer.push(chunk);
      readFrames(ws);
    });
    socket.on('close', () => onSocketClose(ws));
    socket.on('error', () => {});
    ws.dispatchEvent(new Event('open'));
    if (state.buffer.length > 0) readFrames(ws);
  });
  request.end();
}

function failWebSocket(ws, message) {
  const state = ws[kState];
  if (state.readyState === 3) return;
  state.request?.destroy();
  state.socket?.destroy();
  state.readyState = 3;
  state.failure = message;
  ws.dispatchEvent(new ErrorEvent('error', { message }));
  ws.dispatchEvent(new CloseEvent('close', { wasClean: false, code: 1006, reason: '' }));
}

// Closes with `code` after a protocol fault of the server.
function protocolError(ws, code, message) {
  const state = ws[kState];
  state.failure = message;
  state.readyState = 2;
  sendClose(state, code, encoder.encode(message));
  state.socket.end();
  state.buffer.clear();
}

function onSocketClose(ws) {
  const state = ws[kState];
  if (state.closeTimer !== null) clearTimeout(state.closeTimer);
  if (state.readyState === 3) return;
  state.readyState = 3;
  const received = state.closeReceived;
  if (received === null || state.failure !== undefined) {
    ws.dispatchEvent(new ErrorEvent('error', { message: state.failure ?? 'connection lost' }));
  }
  ws.dispatchEvent(new CloseEvent('close', {
    wasClean: received !== null && state.failure === undefined,
    code: received?.code ?? 1006,
    reason: received?.reason ?? '',
  }));
}

function readFrames(ws) {
  const state = ws[kState];
  const buffer = state.buffer;
  // Big-endian number of `size` bytes from `at`.
  const number = (at, size) => {
    let value = 0;
    for (let i = 0; i < size; i++) value = value * 256 + buffer.byteAt(at + i);
    return value;
  };
  while (state.readyState !== 3 && state.failure === undefined && buffer.length >= 2) {
    const first = buffer.byteAt(0);
    const second = buffer.byteAt(1);
    const fin = (first & 0x80) !== 0;
    const opcode = first & 0x0f;
    const masked = (second & 0x80) !== 0;
    let length = second & 0x7f;
    let offset = 2;
    if ((first & 0x70) !== 0) return protocolError(ws, 1002, 'reserved bits set');
    if (masked) return protocolError(ws, 1002, 'server frames must not be masked');
    if (length === 126) {
      if (buffer.length < 4) return;
      length = number(2, 2);
      offset = 4;
    } else if (length === 127) {
      if (buffer.length < 10) return;
      const high = number(2, 4);
      if (high > 0x1fffff) return protocolError(ws, 1009, 'frame too large');
      length = high * 2 ** 32 + number(6, 4);
      offset = 10;
    }
    const isControl = opcode >= 8;
    if (isControl && (!fin || length > 125)) return protocolError(ws, 1002, 'invalid control frame');
    if (length > kMaxMessage || state.fragmentSize + length > kMaxMessage) {
      return protocolError(ws, 1009, 'message too big');
    }
    if (buffer.length < offset + length) return;
    buffer.take(offset);
    const payload = length === 0 ? Buffer.alloc(0) : buffer.take(length);
    if (isControl) {
      handleControl(ws, opcode, payload);
      continue;
    }
    if (opcode === kOpcodes.continuation) {
      if (state.fragments === null) return protocolError(ws, 1002, 'unexpected continuation frame');
    } else if (opcode === kOpcodes.text || opcode === kOpcodes.binary) {
      if (state.fragments !== null) return protocolError(ws, 1002, 'expected a continuation frame');
      state.fragments = [];
      state.fragmentSize = 0;
      state.fragmentOpcode = opcode;
    } else {
      return protocolError(ws, 1002, `unknown opcode ${opcode}`);
    }
    // A message in one frame is used as it is (it is delivered before the
    // next read); a fragment is kept as a copy of its own.
    const single = fin && state.fragments.length === 0;
    if (!single) ArrayPrototypePush(state.fragments, Buffer.from(payload));
    state.fragmentSize += length;
    if (!fin) continue;
    const message = single ? payload : Buffer.concat(state.fragments, state.fragmentSize);
    const messageOpcode = state.fragmentOpcode;
    state.fragments = null;
    state.fragmentSize = 0;
    if (state.readyState !== 1) continue;  // nothing is delivered after close()
    let data;
    if (messageOpcode === kOpcodes.text) {
      try {
        data = new TextDecoder('utf-8', { fatal: true }).decode(message);
      } catch {
        return protocolError(ws, 1007, 'invalid UTF-8 in a text message');
      }
    } else if (state.binaryType === 'arraybuffer') {
      data = copyBytes(message).buffer;
    } else {
      data = new Blob([message]);
    }
    ws.dispatchEvent(new MessageEvent('message', { data, origin: state.url.origin }));
  }
}

// 1004-1006 and 1015 are reserved, 1016-2999 unassigned, 5000 and up out
// of range.
function isValidCloseCode(code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

function handleControl(ws, opcode, payload) {
  const state = ws[kState];
  if (opcode === kOpcodes.ping) {
    if (!state.closeSent) state.socket.write(encodeFrame(kOpcodes.pong, payload));
    return;
  }
  if (opcode === kOpcodes.pong) return;
  // A close frame: answer it (once), then the server ends the connection.
  let code = 1005;
  let reason = '';
  if (payload.length === 1) return protocolError(ws, 1002, 'invalid close frame');
  if (payload.length >= 2) {
    code = payload.readUInt16BE(0);
    // Codes that may not travel in a close frame fail the connection.
    if (!isValidCloseCode(code)) return protocolError(ws, 1002, `invalid close code ${code}`);
    try {
      reason = new TextDecoder('utf-8', { fatal: true }).decode(payload.subarray(2));
    } catch {
      return protocolError(ws, 1007, 'invalid UTF-8 in a close reason');
    }
  }
  state.closeReceived = { code, reason };
  if (!state.closeSent) {
    state.readyState = 2;
    sendClose(state, payload.length >= 2 ? code : undefined,
              payload.length >= 2 ? payload.subarray(2) : new Uint8Array(0));
  }
  state.socket.end();
}

ObjectDefineProperties(WebSocket, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSING: { __proto__: null, enumerable: true, value: 2 },
  CLOSED: { __proto__: null, enumerable: true, value: 3 },
});
ObjectDefineProperties(WebSocket.prototype, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSING: { __proto__: null, enumerable: true, value: 2 },
  CLOSED: { __proto__: null, enumerable: true, value: 3 },
  url: kEnumerableProperty,
  readyState: kEnumerableProperty,
  bufferedAmount: kEnumerableProperty,
  protocol: kEnumerableProperty,
  extensions: kEnumerableProperty,
  binaryType: kEnumerableProperty,
  send: kEnumerableProperty,
  close: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'WebSocket' },
});
for (const name of ['open', 'message', 'error', 'close']) defineEventHandler(WebSocket, name);

// ------------------------------------------------------------- EventSource

// Reconnection delay until the server sets one with "retry:".
const kDefaultRetry = 3000;

class EventSource extends EventTarget {
  /** @param {string|URL} url @param {{ withCredentials?: boolean }} [init] */
  constructor(url, init = {}) {
    super();
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('url');
    let parsed;
    try {
      parsed = new URL(`${url}`);
    } catch {
      throw domException(`Invalid URL: ${url}`, 'SyntaxError');
    }
    this[kState] = {
      url: parsed, readyState: 0, withCredentials: !!init?.withCredentials,
      lastEventId: '', retry: kDefaultRetry, controller: null, timer: null,
    };
    connectEventSource(this);
  }

  get url() { return eventSourceState(this).url.href; }
  get readyState() { return eventSourceState(this).readyState; }
  get withCredentials() { return eventSourceState(this).withCredentials; }

  close() {
    const state = eventSourceState(this);
    state.readyState = 2;
    state.controller?.abort();
    if (state.timer !== null) clearTimeout(state.timer);
  }
}

function eventSourceState(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof EventSource)) throw new ERR_INVALID_THIS('EventSource');
  return state;
}

function failEventSource(source) {
  const state = source[kState];
  if (state.readyState === 2) return;
  state.readyState = 2;
  source.dispatchEvent(new Event('error'));
}

function reconnectEventSource(source) {
  const state = source[kState];
  if (state.readyState === 2) return;
  state.readyState = 0;
  source.dispatchEvent(new Event('error'));
  if (state.readyState === 2) return;  // a handler closed it
  state.timer = setTimeout(() => {
    state.timer = null;
    if (state.readyState === 0) connectEventSource(source);
  }, state.retry);
}

async function connectEventSource(source) {
  const state = source[kState];
  const controller = new (require('internal/abort_controller').AbortController)();
  state.controller = controller;
  const headers = { accept: 'text/event-stream', 'cache-control': 'no-store' };
  if (state.lastEventId !== '') headers['last-event-id'] = state.lastEventId;
  let response;
  try {
    response = await fetch(state.url, { headers, signal: controller.signal });
  } catch {
    reconnectEventSource(source);
    return;
  }
  if (state.readyState === 2) return;
  const type = StringPrototypeToLowerCase(response.headers.get('content-type') ?? '');
  if (response.status !== 200 || !StringPrototypeStartsWith(type, 'text/event-stream')) {
    response.body?.cancel();
    failEventSource(source);
    return;
  }
  state.readyState = 1;
  source.dispatchEvent(new Event('open'));
  const decoder = new TextDecoder();
  let pending = '';
  let data = '';
  let eventType = '';
  let hasData = false;
  const origin = response.url ? new URL(response.url).origin : state.url.origin;
  const dispatch = () => {
    if (!hasData) {
      eventType = '';
      return;
    }
    if (StringPrototypeEndsWith(data, '\n')) data = StringPrototypeSlice(data, 0, -1);
    const event = new MessageEvent(eventType || 'message', {
      data, origin, lastEventId: state.lastEventId,
    });
    data = '';
    eventType = '';
    hasData = false;
    if (state.readyState !== 2) source.dispatchEvent(event);
  };
  const line = (text) => {
    if (text === '') return dispatch();
    if (text[0] === ':') return;
    const colon = StringPrototypeIndexOf(text, ':');
    const field = colon === -1 ? text : StringPrototypeSlice(text, 0, colon);
    let value = colon === -1 ? '' : StringPrototypeSlice(text, colon + 1);
    if (value[0] === ' ') value = StringPrototypeSlice(value, 1);
    if (field === 'data') {
      data += `${value}\n`;
      hasData = true;
    } else if (field === 'event') {
      eventType = value;
    } else if (field === 'id') {
      if (StringPrototypeIndexOf(value, '\0') === -1) state.lastEventId = value;
    } else if (field === 'retry') {
      if (RegExpPrototypeExec(/^\d+$/, value) !== null) state.retry = +value;
    }
  };
  try {
    for await (const chunk of response.body) {
      pending += decoder.decode(chunk, { stream: true });
      let match;
      while ((match = RegExpPrototypeExec(/\r\n|\r(?=[^\n])|\n/, pending)) !== null) {
        line(StringPrototypeSlice(pending, 0, match.index));
        pending = StringPrototypeSlice(pending, match.index + match[0].length);
      }
    }
  } catch {
    // Aborted by close(), or the connection broke: reconnect below.
  }
  reconnectEventSource(source);
}

ObjectDefineProperties(EventSource, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSED: { __proto__: null, enumerable: true, value: 2 },
});
ObjectDefineProperties(EventSource.prototype, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSED: { __proto__: null, enumerable: true, value: 2 },
  url: kEnumerableProperty,
  readyState: kEnumerableProperty,
  withCredentials: kEnumerableProperty,
  close: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'EventSource' },
});
for (const name of ['open', 'message', 'error']) defineEventHandler(EventSource, name);

module.exports = {
  // process.versions.fennick repeats it.
  version: '1.0.0',
  fetch,
  FormData,
  Headers,
  Request,
  Response,
  MessageEvent,
  CloseEvent,
  ErrorEvent,
  WebSocket,
  EventSource,
};

// Their state lives in private fields: a structured copy would arrive empty.
{
  const { markUncloneableClass } = require('internal/worker/js_transferable');
  for (const Ctor of [FormData, Headers, Request, Response]) markUncloneableClass(Ctor);
}
