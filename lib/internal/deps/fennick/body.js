'use strict';

// The body of a Request or Response, and the methods both share (the body
// mixin). A body is { stream, source, length }: `source` (bytes, Blob or
// null) is kept while no stream was asked for, so common reads skip the
// stream. A fetched response's body also has `expected` (its announced
// length) and `gather` (asks its parser for the rest at once).

const {
  ArrayBufferIsView,
  ArrayBufferPrototypeGetByteLength,
  ArrayPrototypePush,
  JSONParse,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptors,
  ObjectKeys,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  SymbolAsyncIterator,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  TypedArrayPrototypeSet,
  TypedArrayPrototypeSubarray,
  Uint8Array,
} = primordials;

const { Blob, isBlob } = require('internal/blob');
const { URLSearchParams } = require('internal/url');
const { TextDecoder } = require('internal/encoding');
const {
  ReadableStream,
  isReadableStream,
} = require('internal/webstreams/readablestream');
const { isAnyArrayBuffer, isSharedArrayBuffer } = require('internal/util/types');
const { kIsDisturbed } = require('internal/streams/utils');
const {
  codes: { ERR_INVALID_THIS },
} = require('internal/errors');
const {
  concatBytes,
  copyBytes,
  encoder,
  kState,
  toBytes,
  webTypeError,
} = require('internal/deps/fennick/util');
const { getHeader } = require('internal/deps/fennick/headers');
const {
  FormData,
  formAppend,
  parseMultipart,
  serializeFormData,
} = require('internal/deps/fennick/form_data');

/** The body of `object` and the Content-Type it implies (or null). */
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
  if (source !== null) {
    length = isBlob(source) ? source.size : TypedArrayPrototypeGetByteLength(source);
  }
  return { body: { stream, source, length }, type };
}

/** The stream of `body`, made from its source on the first request. */
function bodyStream(body) {
  if (body.stream === null) {
    const source = body.source;
    body.stream = isBlob(source) ? source.stream() : new ReadableStream({
      type: 'bytes',
      start(controller) {
        if (TypedArrayPrototypeGetByteLength(source) > 0) controller.enqueue(source);
        controller.close();
      },
    });
  }
  return body.stream;
}

/** A second body with the same bytes; a stream is teed between the two. */
function cloneBody(body) {
  if (body.stream === null) return { ...body };
  const { 0: left, 1: right } = body.stream.tee();
  body.stream = left;
  // Read by two, the body is no longer gathered for one.
  body.gather = null;
  return { stream: right, source: null, length: body.length };
}

function isDisturbed(stream) {
  return stream[kIsDisturbed] === true;
}

/** Whether `body` (or null) has been read or taken over. */
function isBodyUsed(body) {
  return body !== null && (body.used === true || (body.stream !== null && isDisturbed(body.stream)));
}

async function readAllBytes(body) {
  if (body.stream === null) {
    body.used = true;
    const { source } = body;
    // Awaited: an async function that returns a promise looks up its `then`.
    if (isBlob(source)) return await source.bytes();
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

// The length of a whole buffer: a stream of the user's may hand over views
// of shared memory, which ArrayBuffer's getter refuses.
function bufferLength(buffer) {
  if (isSharedArrayBuffer(buffer)) return TypedArrayPrototypeGetByteLength(new Uint8Array(buffer));
  return ArrayBufferPrototypeGetByteLength(buffer);
}

// The methods Request and Response share.
const BodyMixin = {
  get body() {
    const body = this[kState].body;
    return body === null ? null : bodyStream(body);
  },
  get bodyUsed() {
    return isBodyUsed(this[kState].body);
  },
  arrayBuffer() {
    return consume(this, (bytes) => {
      const buffer = TypedArrayPrototypeGetBuffer(bytes);
      if (TypedArrayPrototypeGetByteOffset(bytes) === 0 &&
          TypedArrayPrototypeGetByteLength(bytes) === bufferLength(buffer)) {
        return buffer;
      }
      return TypedArrayPrototypeGetBuffer(copyBytes(bytes));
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
          formAppend(form, name, value);
        }
        return form;
      }
      throw webTypeError(`Content-Type "${type}" is not a form`);
    });
  },
};

function mimeType(message) {
  return getHeader(message[kState].headers, 'content-type') ?? '';
}

function consume(message, convert) {
  const body = message?.[kState]?.body;
  if (body === undefined) return PromiseReject(new ERR_INVALID_THIS('Body'));
  if (isBodyUsed(body)) {
    return PromiseReject(webTypeError('Body is unusable: Body has already been read'));
  }
  if (body === null) {
    return PromisePrototypeThen(PromiseResolve(), () => convert(new Uint8Array(0)));
  }
  return PromisePrototypeThen(readAllBytes(body), convert);
}

/** Gives `klass` the body mixin's members, enumerable as the standard has them. */
function mixBody(klass) {
  const descriptors = ObjectGetOwnPropertyDescriptors(BodyMixin);
  const keys = ObjectKeys(descriptors);
  for (let i = 0; i < keys.length; i++) {
    descriptors[keys[i]].enumerable = true;
    ObjectDefineProperty(klass.prototype, keys[i], descriptors[keys[i]]);
  }
}

module.exports = {
  bodyStream,
  cloneBody,
  extractBody,
  isBodyUsed,
  mixBody,
};
