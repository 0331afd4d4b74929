'use strict';

// Blob: immutable bytes held natively (a "blob" binding handle) with a
// script-side size and type; blob URLs map ids to blobs in the realm's
// table. Sizes and positions may exceed 4 GiB (file-backed blobs).

const {
  ArrayBufferIsView,
  ArrayFrom,
  ArrayPrototypePush,
  MathMax,
  MathMin,
  MathTrunc,
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
  PromisePrototypeThen,
  PromiseReject,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolIterator,
  SymbolToStringTag,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  Uint8Array,
  hardenRegExp,
} = primordials;

const {
  createBlob: createBlobHandle,
  concat,
  createBlobFromFilePath: createBlobFromFilePathHandle,
  getDataObject,
} = internalBinding('blob');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_THIS,
    ERR_BUFFER_TOO_LARGE,
  },
} = require('internal/errors');
const { isAnyArrayBuffer, isDataView } = require('internal/util/types');
const {
  customInspectSymbol: kInspect,
  kEnumerableProperty,
} = require('internal/util');
const { validateObject } = require('internal/validators');
const { createDeferredPromise } = require('internal/webstreams/util');
const {
  markTransferMode,
  kClone,
  kDeserialize,
} = require('internal/worker/js_transferable');

const kHandle = Symbol('kHandle');
const kType = Symbol('kType');
const kLength = Symbol('kLength');

// Statuses of the native reader's pull.
const kStatusEnd = 0;
const kStatusBlock = 2;

// Longest ArrayBuffer the engine makes.
const kMaxLength = 2 ** 31 - 1;
const kLineEnding = hardenRegExp(/\r?\n/g);

let encoder;
function lazyEncoder() {
  if (encoder === undefined) {
    const { TextEncoder } = require('internal/encoding');
    encoder = new TextEncoder();
  }
  return encoder;
}

let DOMExceptionCtor;
function lazyDOMException(message, name) {
  DOMExceptionCtor ??= internalBinding('messaging').DOMException;
  return new DOMExceptionCtor(message, name);
}

function isBlob(value) {
  return value?.[kHandle] !== undefined;
}

// A type is kept only when it is printable ASCII; it is lower-cased.
function normalizeType(type) {
  if (RegExpPrototypeExec(/[^\u0020-\u007E]/, type) !== null) return '';
  return StringPrototypeToLowerCase(type);
}

// A fresh copy of the part's bytes (or its blob handle) for the binding,
// which may take over the memory it is given.
function partToSource(part, endings) {
  if (isBlob(part)) return [part[kHandle], part.size];
  if (isAnyArrayBuffer(part)) {
    const copy = new Uint8Array(part.byteLength);
    copy.set(new Uint8Array(part));
    return [copy, copy.byteLength];
  }
  if (ArrayBufferIsView(part)) {
    const view = isDataView(part) ?
      new Uint8Array(part.buffer, part.byteOffset, part.byteLength) :
      new Uint8Array(TypedArrayPrototypeGetBuffer(part),
                     TypedArrayPrototypeGetByteOffset(part),
                     TypedArrayPrototypeGetByteLength(part));
    const copy = new Uint8Array(view.byteLength);
    copy.set(view);
    return [copy, copy.byteLength];
  }
  let text = `${part}`;
  if (endings === 'native') text = RegExpPrototypeSymbolReplace(kLineEnding, text, '\n');
  const bytes = lazyEncoder().encode(text);
  return [bytes, bytes.byteLength];
}

class Blob {
  /**
   * @param {Iterable<string|ArrayBuffer|ArrayBufferView|Blob>} [sources]
   * @param {{ type?: string, endings?: 'transparent'|'native' }} [options]
   */
  constructor(sources = [], options) {
    if (sources === null || typeof sources !== 'object' ||
        typeof sources[SymbolIterator] !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('sources', 'a sequence', sources);
    }
    if (options !== undefined) validateObject(options, 'options');
    let { type = '', endings = 'transparent' } = options ?? {};
    endings = `${endings}`;
    if (endings !== 'transparent' && endings !== 'native') {
      throw new ERR_INVALID_ARG_VALUE('options.endings', endings);
    }
    const handles = [];
    let length = 0;
    for (const part of ArrayFrom(sources)) {
      const { 0: source, 1: size } = partToSource(part, endings);
      ArrayPrototypePush(handles, source);
      length += size;
    }
    markTransferMode(this, true, false);
    this[kHandle] = createBlobHandle(handles);
    this[kLength] = length;
    this[kType] = normalizeType(`${type}`);
  }

  // A clone shares the native handle's bytes.
  [kClone]() {
    return {
      data: { handle: this[kHandle], length: this[kLength], type: this[kType] },
      deserializeInfo: 'internal/blob:ClonedBlob',
    };
  }

  [kDeserialize]({ handle, length, type }) {
    this[kHandle] = handle;
    this[kLength] = length;
    this[kType] = type;
  }

  get size() {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    return this[kLength];
  }

  get type() {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    return this[kType];
  }

  /** A blob over bytes [start, end), negative positions from the end. */
  slice(start = 0, end = this[kLength], contentType = '') {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    const size = this[kLength];
    start = relativePosition(start, size);
    end = relativePosition(end, size);
    const span = MathMax(end - start, 0);
    const handle = this[kHandle].slice(start, start + span);
    return createBlob(handle, span, normalizeType(`${contentType}`));
  }

  text() {
    if (!isBlob(this)) return PromiseReject(new ERR_INVALID_THIS('Blob'));
    return PromisePrototypeThen(this.arrayBuffer(), (buffer) => {
      const { TextDecoder } = require('internal/encoding');
      return new TextDecoder().decode(buffer);
    });
  }

  arrayBuffer() {
    if (!isBlob(this)) return PromiseReject(new ERR_INVALID_THIS('Blob'));
    if (this[kLength] > kMaxLength) {
      return PromiseReject(new ERR_BUFFER_TOO_LARGE(`0x${kMaxLength.toString(16)}`));
    }
    const { promise, resolve, reject } = createDeferredPromise();
    const reader = this[kHandle].getReader();
    const chunks = [];
    const pullNext = () => {
      reader.pull((status, buffer) => {
        if (status === kStatusEnd) {
          resolve(concat(chunks));
          return;
        }
        if (status < 0) {
          reject(readError(status));
          return;
        }
        if (buffer !== undefined) ArrayPrototypePush(chunks, buffer);
        // Wait for file reads; the native side calls back later.
        if (status !== kStatusBlock) queueMicrotaskOnce(pullNext);
      });
    };
    pullNext();
    return promise;
  }

  bytes() {
    if (!isBlob(this)) return PromiseReject(new ERR_INVALID_THIS('Blob'));
    return PromisePrototypeThen(this.arrayBuffer(), (buffer) => new Uint8Array(buffer));
  }

  /** The bytes as a byte stream, read on demand. */
  stream() {
    if (!isBlob(this)) throw new ERR_INVALID_THIS('Blob');
    const { ReadableStream } = require('internal/webstreams/readablestream');
    const reader = this[kHandle].getReader();
    return new ReadableStream({
      type: 'bytes',
      pull(controller) {
        const { promise, resolve, reject } = createDeferredPromise();
        const step = () => {
          reader.pull((status, buffer) => {
            if (status === kStatusEnd) {
              controller.close();
              // A waiting BYOB request is answered by the close.
              controller.byobRequest?.respond(0);
              resolve();
            } else if (status < 0) {
              const error = readError(status);
              controller.error(error);
              reject(error);
            } else if (buffer !== undefined && buffer.byteLength > 0) {
              controller.enqueue(new Uint8Array(buffer));
              resolve();
            } else if (status !== kStatusBlock) {
              // An empty step between parts: go on at once.
              queueMicrotaskOnce(step);
            }
          });
        };
        step();
        return promise;
      },
    }, { highWaterMark: 0 });
  }

  [kInspect](depth, options) {
    if (depth < 0) return this;
    const { inspect } = require('internal/util/inspect');
    return `Blob ${inspect({ size: this.size, type: this.type },
                           { ...options, depth: options.depth == null ? null : options.depth - 1 })}`;
  }
}

let queueMicrotask;
function queueMicrotaskOnce(fn) {
  queueMicrotask ??= require('internal/process/task_queues').queueMicrotask;
  queueMicrotask(fn);
}

function readError(status) {
  // The source changed or failed under the blob (a file blob).
  const error = lazyDOMException('The blob could not be read', 'NotReadableError');
  error.errno = status;
  return error;
}

function relativePosition(value, size) {
  value = MathTrunc(+value);
  if (value !== value) return 0;  // NaN
  return value < 0 ? MathMax(size + value, 0) : MathMin(value, size);
}

ObjectDefineProperties(Blob.prototype, {
  size: kEnumerableProperty,
  type: kEnumerableProperty,
  slice: kEnumerableProperty,
  stream: kEnumerableProperty,
  text: kEnumerableProperty,
  arrayBuffer: kEnumerableProperty,
  bytes: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Blob' },
});

function InternalBlob(handle, length, type) {
  markTransferMode(this, true, false);
  this[kHandle] = handle;
  this[kLength] = length;
  this[kType] = type;
}
InternalBlob.prototype = Blob.prototype;
ObjectSetPrototypeOf(InternalBlob, Blob);

// The empty Blob a clone arrives in; its data comes through kDeserialize.
function ClonedBlob() {
  markTransferMode(this, true, false);
}
ClonedBlob.prototype = Blob.prototype;
ObjectSetPrototypeOf(ClonedBlob, Blob);

/** A Blob over an existing native handle. */
function createBlob(handle, length, type = '') {
  return new InternalBlob(handle, length, type);
}

/** The blob behind fs.openAsBlob: the file as it is now, read lazily. */
function createBlobFromFilePath(path, options) {
  const result = createBlobFromFilePathHandle(path);
  if (result === undefined) return result;
  const { 0: handle, 1: length } = result;
  return createBlob(handle, length, options?.type ?? '');
}

const kBlobUrlPrefix = 'blob:vorndata:';

/** The blob a blob URL names, or undefined once revoked or never made. */
function resolveObjectURL(url) {
  url = `${url}`;
  let parsed;
  try {
    const { URL } = require('internal/url');
    parsed = new URL(url);
  } catch {
    return undefined;
  }
  if (parsed.protocol !== 'blob:') return undefined;
  const path = parsed.pathname;
  if (!StringPrototypeStartsWith(`blob:${path}`, kBlobUrlPrefix)) return undefined;
  const id = StringPrototypeSlice(`blob:${path}`, kBlobUrlPrefix.length);
  const entry = getDataObject(id);
  if (entry === undefined) return undefined;
  const { 0: handle, 1: length, 2: type } = entry;
  return createBlob(handle, length, type);
}

module.exports = {
  Blob,
  ClonedBlob,
  createBlob,
  createBlobFromFilePath,
  isBlob,
  kHandle,
  kBlobUrlPrefix,
  resolveObjectURL,
};
