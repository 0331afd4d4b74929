'use strict';

// The WHATWG ReadableStream: default and byte sources, default and BYOB
// readers, tee(), pipeTo()/pipeThrough(), async iteration and from().

const {
  ArrayBufferPrototypeSlice,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  MathMin,
  ObjectDefineProperties,
  ObjectSetPrototypeOf,
  Promise,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  SafePromiseAll,
  Symbol,
  SymbolAsyncIterator,
  SymbolIterator,
  SymbolToStringTag,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  Uint8Array,
} = primordials;

const {
  codes: {
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_STATE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');
const { kEnumerableProperty } = require('internal/util');
const { enqueueMicrotask } = internalBinding('task_queue');
const { validateAbortSignal, validateObject } = require('internal/validators');
const { isArrayBufferView, isDataView } = require('internal/util/types');
const {
  createDeferredPromise,
  dequeueValue,
  enqueueValueWithSize,
  extractHighWaterMark,
  extractSizeAlgorithm,
  invokePromise,
  kState,
  lazyDOMException,
  resetQueue,
  setPromiseHandled,
} = require('internal/webstreams/util');
const {
  WritableStreamDefaultWriter,
  isWritableStream,
  writableStreamAbort,
  writableStreamCloseQueuedOrInFlight,
  writerCloseWithErrorPropagation,
} = require('internal/webstreams/writablestream');
const {
  kIsClosedPromise,
  kControllerErrorFunction,
  kIsDisturbed,
  kIsErrored,
  kIsReadable,
} = require('internal/streams/utils');

const {
  markTransferMode,
  kDeserialize,
  kTransfer,
  kTransferList,
} = require('internal/worker/js_transferable');

const kInternal = Symbol('kInternal');

function isReadableStream(value) {
  return value !== null && typeof value === 'object' && value[kState]?.kind === 'readable';
}

let transfer;
function lazyTransfer() {
  transfer ??= require('internal/webstreams/transfer');
  return transfer;
}

function checkTransferable(stream) {
  if (stream[kState].reader !== undefined) {
    throw lazyTransfer().dataCloneError('A locked ReadableStream cannot be transferred');
  }
}

function initReadableStream(stream, source, strategy) {
  if (source === null) source = undefined;
  if (source !== undefined) validateObject(source, 'source', 1 | 4);
  const closed = createDeferredPromise();
  setPromiseHandled(closed.promise);
  stream[kState] = {
    kind: 'readable',
    state: 'readable',
    reader: undefined,
    storedError: undefined,
    disturbed: false,
    controller: undefined,
    closed,
  };
  stream[kIsClosedPromise] = closed.promise;

  const type = source?.type;
  if (type === 'bytes') {
    if (strategy?.size !== undefined) {
      throw new ERR_INVALID_ARG_VALUE.RangeError('strategy.size', strategy.size);
    }
    const hwm = extractHighWaterMark(strategy, 0);
    const controller = new ReadableByteStreamController(kInternal);
    setupController(stream, controller, source, hwm, () => 1, true);
  } else if (type === undefined) {
    const size = extractSizeAlgorithm(strategy);
    const hwm = extractHighWaterMark(strategy, 1);
    const controller = new ReadableStreamDefaultController(kInternal);
    setupController(stream, controller, source, hwm, size, false);
  } else {
    throw new ERR_INVALID_ARG_VALUE('source.type', type);
  }
  markTransferMode(stream, false, true);
}

class ReadableStream {
  /**
   * @param {{ start?, pull?, cancel?, type?: 'bytes',
   *   autoAllocateChunkSize?: number }} [source]
   * @param {{ highWaterMark?: number, size?: Function }} [strategy]
   */
  constructor(source = undefined, strategy = undefined) {
    initReadableStream(this, source, strategy);
  }

  [kTransferList]() {
    checkTransferable(this);
    return lazyTransfer().openChannel(this);
  }

  [kTransfer]() {
    checkTransferable(this);
    return lazyTransfer().transferReadable(this, readableStreamPipeTo);
  }

  [kDeserialize]({ port }) {
    lazyTransfer().setUpReadable(this, port, true);
  }

  get [kIsDisturbed]() {
    return this[kState].disturbed;
  }

  get [kIsErrored]() {
    return this[kState].state === 'errored';
  }

  get [kIsReadable]() {
    return this[kState].state === 'readable';
  }

  get locked() {
    if (!isReadableStream(this)) throw new ERR_INVALID_THIS('ReadableStream');
    return this[kState].reader !== undefined;
  }

  /** @param {any} [reason] */
  cancel(reason = undefined) {
    if (!isReadableStream(this)) return PromiseReject(new ERR_INVALID_THIS('ReadableStream'));
    if (this[kState].reader !== undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('ReadableStream is locked'));
    }
    return readableStreamCancel(this, reason);
  }

  /** @param {{ mode?: 'byob' }} [options] */
  getReader(options = undefined) {
    if (!isReadableStream(this)) throw new ERR_INVALID_THIS('ReadableStream');
    if (options !== undefined) validateObject(options, 'options', 1 | 4);
    const mode = options?.mode;
    if (mode === undefined) return new ReadableStreamDefaultReader(this);
    if (`${mode}` !== 'byob') throw new ERR_INVALID_ARG_VALUE('options.mode', mode);
    return new ReadableStreamBYOBReader(this);
  }

  /**
   * @param {{ readable: ReadableStream, writable: WritableStream }} transform
   * @param {object} [options] as for pipeTo()
   */
  pipeThrough(transform, options = undefined) {
    if (!isReadableStream(this)) throw new ERR_INVALID_THIS('ReadableStream');
    const readable = transform?.readable;
    if (!isReadableStream(readable)) {
      throw new ERR_INVALID_ARG_TYPE('transform.readable', 'ReadableStream', readable);
    }
    const writable = transform?.writable;
    if (!isWritableStream(writable)) {
      throw new ERR_INVALID_ARG_TYPE('transform.writable', 'WritableStream', writable);
    }
    if (this[kState].reader !== undefined) {
      throw new ERR_INVALID_STATE.TypeError('The ReadableStream is locked');
    }
    if (writable[kState].writer !== undefined) {
      throw new ERR_INVALID_STATE.TypeError('The WritableStream is locked');
    }
    const promise = readableStreamPipeTo(this, writable, options ?? {});
    setPromiseHandled(promise);
    return readable;
  }

  /**
   * @param {WritableStream} destination
   * @param {{ preventClose?: boolean, preventAbort?: boolean,
   *   preventCancel?: boolean, signal?: AbortSignal }} [options]
   */
  pipeTo(destination, options = undefined) {
    try {
      if (!isReadableStream(this)) throw new ERR_INVALID_THIS('ReadableStream');
      if (!isWritableStream(destination)) {
        throw new ERR_INVALID_ARG_TYPE('destination', 'WritableStream', destination);
      }
      if (options !== undefined) validateObject(options, 'options', 1 | 4);
      validateAbortSignal(options?.signal, 'options.signal');
      if (this[kState].reader !== undefined) {
        throw new ERR_INVALID_STATE.TypeError('The ReadableStream is locked');
      }
      if (destination[kState].writer !== undefined) {
        throw new ERR_INVALID_STATE.TypeError('The WritableStream is locked');
      }
    } catch (err) {
      return PromiseReject(err);
    }
    return readableStreamPipeTo(this, destination, options ?? {});
  }

  /** @returns {[ReadableStream, ReadableStream]} */
  tee() {
    if (!isReadableStream(this)) throw new ERR_INVALID_THIS('ReadableStream');
    return readableStreamTee(this);
  }

  /** @param {{ preventCancel?: boolean }} [options] */
  values(options = undefined) {
    if (!isReadableStream(this)) throw new ERR_INVALID_THIS('ReadableStream');
    if (options !== undefined) validateObject(options, 'options', 1 | 4);
    const preventCancel = !!options?.preventCancel;
    const reader = new ReadableStreamDefaultReader(this);
    let done = false;
    // The last step asked for while any is unfinished: calls are served one
    // after another, in call order. With none unfinished a call reads at
    // once, saving the queue turns a chain through a settled promise costs.
    let current;
    let unfinished = 0;
    const finishStep = () => {
      if (--unfinished === 0) current = undefined;
    };

    // One read of the reader whose steps settle the call's own promise with
    // the iteration result (the standard's read request for an iterator),
    // rather than a promise of the reader's result and a second one mapping
    // it. The lock goes at the end or on an error.
    const nextStep = () => {
      if (done) {
        finishStep();
        return PromiseResolve({ value: undefined, done: true });
      }
      let resolve, reject;
      const promise = new Promise((res, rej) => {
        resolve = res;
        reject = rej;
      });
      readRequest(reader, {
        resolve(result) {
          finishStep();
          if (result.done) {
            done = true;
            reader.releaseLock();
            resolve({ value: undefined, done: true });
          } else {
            resolve(result);
          }
        },
        reject(err) {
          finishStep();
          done = true;
          reader.releaseLock();
          reject(err);
        },
      });
      return promise;
    };

    const iterator = {
      next() {
        unfinished++;
        const step = current === undefined ? nextStep() :
          PromisePrototypeThen(current, nextStep, nextStep);
        // A read served at once has finished already.
        if (unfinished !== 0) current = step;
        return step;
      },
      return(value) {
        // Nothing reads after this, so the chain is kept from here on.
        unfinished++;
        const run = () => returnStep(value);
        current = current === undefined ? run() :
          PromisePrototypeThen(current, run, run);
        return current;
      },
      [SymbolAsyncIterator]() { return this; },
    };

    async function returnStep(value) {
      if (done) return { value, done: true };
      done = true;
      if (!preventCancel) {
        const result = reader.cancel(value);
        reader.releaseLock();
        await result;
      } else {
        reader.releaseLock();
      }
      return { value, done: true };
    }

    ObjectSetPrototypeOf(iterator, AsyncIteratorPrototype);
    return iterator;
  }

  /**
   * A stream over the values of an iterable or async iterable.
   * @param {Iterable|AsyncIterable} iterable
   */
  static from(iterable) {
    let iterator;
    let isAsync;
    if (iterable != null && typeof iterable[SymbolAsyncIterator] === 'function') {
      iterator = iterable[SymbolAsyncIterator]();
      isAsync = true;
    } else if (iterable != null && typeof iterable[SymbolIterator] === 'function') {
      iterator = iterable[SymbolIterator]();
      isAsync = false;
    } else {
      throw new ERR_INVALID_ARG_TYPE('iterable', 'Iterable', iterable);
    }
    return new ReadableStream({
      async pull(controller) {
        const result = isAsync ? await iterator.next() : iterator.next();
        if (result === null || typeof result !== 'object') {
          throw new ERR_INVALID_STATE.TypeError('The iterator result is not an object');
        }
        if (result.done) {
          controller.close();
        } else {
          controller.enqueue(await result.value);
        }
      },
      async cancel(reason) {
        if (typeof iterator.return === 'function') {
          const result = await iterator.return(reason);
          if (result === null || typeof result !== 'object') {
            throw new ERR_INVALID_STATE.TypeError('The iterator result is not an object');
          }
        }
      },
    }, { highWaterMark: 0 });
  }
}

const AsyncIteratorPrototype =
  primordials.ObjectGetPrototypeOf(primordials.ObjectGetPrototypeOf(async function* () {}).prototype);

ObjectDefineProperties(ReadableStream.prototype, {
  locked: kEnumerableProperty,
  cancel: kEnumerableProperty,
  getReader: kEnumerableProperty,
  pipeThrough: kEnumerableProperty,
  pipeTo: kEnumerableProperty,
  tee: kEnumerableProperty,
  values: kEnumerableProperty,
  [SymbolAsyncIterator]: {
    __proto__: null,
    configurable: true,
    writable: true,
    value: ReadableStream.prototype.values,
  },
  [SymbolToStringTag]: { __proto__: null, value: 'ReadableStream', configurable: true },
});

// Readers.

function initReader(reader, stream) {
  if (!isReadableStream(stream)) throw new ERR_INVALID_ARG_TYPE('stream', 'ReadableStream', stream);
  if (stream[kState].reader !== undefined) {
    throw new ERR_INVALID_STATE.TypeError('ReadableStream is locked');
  }
  const closed = createDeferredPromise();
  setPromiseHandled(closed.promise);
  reader[kState] = { stream, closed, requests: [] };
  stream[kState].reader = reader;
  const state = stream[kState].state;
  if (state === 'closed') {
    closed.resolve();
  } else if (state === 'errored') {
    closed.reject(stream[kState].storedError);
  }
}

// Reads one chunk for `request` ({ resolve(result), reject(error) }), which
// may be settled before this returns.
function readRequest(reader, request) {
  const s = reader[kState].stream[kState];
  s.disturbed = true;
  if (s.state === 'closed') {
    request.resolve({ value: undefined, done: true });
  } else if (s.state === 'errored') {
    request.reject(s.storedError);
  } else {
    pullSteps(s.controller, request);
  }
}

function releaseReader(reader) {
  const r = reader[kState];
  const stream = r.stream;
  const error = new ERR_INVALID_STATE.TypeError('Reader released');
  if (r.closed.settled) {
    r.closed = createDeferredPromise();
    setPromiseHandled(r.closed.promise);
  }
  r.closed.reject(error);
  stream[kState].reader = undefined;
  r.stream = undefined;
  const requests = r.requests;
  r.requests = [];
  for (let i = 0; i < requests.length; i++) requests[i].reject(error);
}

class ReadableStreamDefaultReader {
  /** @param {ReadableStream} stream */
  constructor(stream) {
    initReader(this, stream);
    this[kState].byob = false;
  }

  /** @returns {Promise<{ value: any, done: boolean }>} */
  read() {
    if (!isReaderOf(this, false)) {
      return PromiseReject(new ERR_INVALID_THIS('ReadableStreamDefaultReader'));
    }
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('The reader is not attached to a stream'));
    }
    const request = createDeferredPromise();
    readRequest(this, request);
    return request.promise;
  }

  releaseLock() {
    if (!isReaderOf(this, false)) throw new ERR_INVALID_THIS('ReadableStreamDefaultReader');
    if (this[kState].stream === undefined) return;
    releaseReader(this);
  }

  get closed() {
    if (!isReaderOf(this, false)) {
      return PromiseReject(new ERR_INVALID_THIS('ReadableStreamDefaultReader'));
    }
    return this[kState].closed.promise;
  }

  cancel(reason = undefined) {
    if (!isReaderOf(this, false)) {
      return PromiseReject(new ERR_INVALID_THIS('ReadableStreamDefaultReader'));
    }
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('The reader is not attached to a stream'));
    }
    return readableStreamCancel(stream, reason);
  }
}

class ReadableStreamBYOBReader {
  /** @param {ReadableStream} stream a byte stream */
  constructor(stream) {
    if (!isReadableStream(stream)) throw new ERR_INVALID_ARG_TYPE('stream', 'ReadableStream', stream);
    if (!(stream[kState].controller instanceof ReadableByteStreamController)) {
      throw new ERR_INVALID_ARG_VALUE('stream', stream, 'must be a byte stream');
    }
    initReader(this, stream);
    this[kState].byob = true;
  }

  /**
   * Fills `view` with the next bytes.
   * @param {ArrayBufferView} view
   * @param {{ min?: number }} [options]
   */
  read(view, options = undefined) {
    if (!isReaderOf(this, true)) {
      return PromiseReject(new ERR_INVALID_THIS('ReadableStreamBYOBReader'));
    }
    if (!isArrayBufferView(view)) {
      return PromiseReject(new ERR_INVALID_ARG_TYPE('view', 'ArrayBufferView', view));
    }
    const byteLength = isDataView(view) ? view.byteLength : TypedArrayPrototypeGetByteLength(view);
    if (byteLength === 0) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('View must not be empty'));
    }
    const min = options?.min ?? 1;
    const elementSize = view.BYTES_PER_ELEMENT ?? 1;
    if (min < 1 || min * elementSize > byteLength) {
      return PromiseReject(new ERR_INVALID_ARG_VALUE.RangeError('options.min', min));
    }
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('The reader is not attached to a stream'));
    }
    const s = stream[kState];
    s.disturbed = true;
    if (s.state === 'errored') return PromiseReject(s.storedError);
    const request = createDeferredPromise();
    request.view = view;
    request.minBytes = min * elementSize;
    request.filled = 0;
    if (s.state === 'closed') {
      request.resolve({ value: makeView(view, 0), done: true });
      return request.promise;
    }
    ArrayPrototypePush(this[kState].requests, request);
    fillReadIntoRequests(s.controller);
    callPullIfNeeded(s.controller);
    return request.promise;
  }

  releaseLock() {
    if (!isReaderOf(this, true)) throw new ERR_INVALID_THIS('ReadableStreamBYOBReader');
    if (this[kState].stream === undefined) return;
    releaseReader(this);
  }

  get closed() {
    if (!isReaderOf(this, true)) {
      return PromiseReject(new ERR_INVALID_THIS('ReadableStreamBYOBReader'));
    }
    return this[kState].closed.promise;
  }

  cancel(reason = undefined) {
    if (!isReaderOf(this, true)) {
      return PromiseReject(new ERR_INVALID_THIS('ReadableStreamBYOBReader'));
    }
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('The reader is not attached to a stream'));
    }
    return readableStreamCancel(stream, reason);
  }
}

for (const Reader of [ReadableStreamDefaultReader, ReadableStreamBYOBReader]) {
  ObjectDefineProperties(Reader.prototype, {
    read: kEnumerableProperty,
    releaseLock: kEnumerableProperty,
    closed: kEnumerableProperty,
    cancel: kEnumerableProperty,
    [SymbolToStringTag]: { __proto__: null, value: Reader.name, configurable: true },
  });
}

function isReaderOf(value, byob) {
  return value !== null && typeof value === 'object' && value[kState]?.byob === byob;
}

// A view of the same type as `view` over its first `bytes` bytes.
function makeView(view, bytes) {
  const Ctor = view.constructor;
  const buffer = TypedArrayPrototypeGetBuffer(view);
  const offset = TypedArrayPrototypeGetByteOffset(view);
  return new Ctor(buffer, offset, bytes / (view.BYTES_PER_ELEMENT ?? 1));
}

// Controllers.

class ReadableStreamDefaultController {
  constructor(key) {
    if (key !== kInternal) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get desiredSize() {
    return desiredSize(this);
  }

  close() {
    if (!canCloseOrEnqueue(this)) {
      throw new ERR_INVALID_STATE.TypeError('Controller is already closed');
    }
    controllerClose(this);
  }

  enqueue(chunk = undefined) {
    if (!canCloseOrEnqueue(this)) {
      throw new ERR_INVALID_STATE.TypeError('Controller is already closed');
    }
    controllerEnqueue(this, chunk);
  }

  error(error = undefined) {
    controllerError(this, error);
  }
}

class ReadableByteStreamController {
  constructor(key) {
    if (key !== kInternal) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  // Bytes are handed over through enqueue(); there is no request to fill
  // in place.
  get byobRequest() {
    return null;
  }

  get desiredSize() {
    return desiredSize(this);
  }

  close() {
    if (!canCloseOrEnqueue(this)) {
      throw new ERR_INVALID_STATE.TypeError('Controller is already closed');
    }
    controllerClose(this);
  }

  /** @param {ArrayBufferView} chunk */
  enqueue(chunk) {
    if (!isArrayBufferView(chunk)) throw new ERR_INVALID_ARG_TYPE('chunk', 'ArrayBufferView', chunk);
    if (chunk.byteLength === 0) {
      throw new ERR_INVALID_STATE.TypeError('chunk must not be empty');
    }
    if (!canCloseOrEnqueue(this)) {
      throw new ERR_INVALID_STATE.TypeError('Controller is already closed');
    }
    // A copy, so later changes by the source do not reach the reader.
    const bytes = new Uint8Array(ArrayBufferPrototypeSlice(
      chunk.buffer, chunk.byteOffset, chunk.byteOffset + chunk.byteLength));
    controllerEnqueue(this, bytes);
  }

  error(error = undefined) {
    controllerError(this, error);
  }
}

for (const Controller of [ReadableStreamDefaultController, ReadableByteStreamController]) {
  ObjectDefineProperties(Controller.prototype, {
    desiredSize: kEnumerableProperty,
    close: kEnumerableProperty,
    enqueue: kEnumerableProperty,
    error: kEnumerableProperty,
    [SymbolToStringTag]: { __proto__: null, value: Controller.name, configurable: true },
  });
}

function setupController(stream, controller, source, hwm, size, isBytes) {
  const c = {
    stream,
    isBytes,
    queue: [],
    queueTotalSize: 0,
    started: false,
    closeRequested: false,
    pullAgain: false,
    pulling: false,
    strategySize: size,
    highWaterMark: hwm,
    autoAllocateChunkSize: source?.autoAllocateChunkSize,
    // Returns what pull returned (or throws what it threw): see
    // callPullIfNeeded.
    pullAlgorithm: () => {
      const pull = source?.pull;
      return pull === undefined ? undefined :
        primordials.FunctionPrototypeCall(pull, source, controller);
    },
    cancelAlgorithm: (reason) => invokePromise(source?.cancel, source, reason),
    afterPull: () => {
      c.pulling = false;
      if (c.pullAgain) {
        c.pullAgain = false;
        callPullIfNeeded(controller);
      }
    },
    pullFailed: (error) => controllerError(controller, error),
  };
  controller[kState] = c;
  stream[kState].controller = controller;
  stream[kControllerErrorFunction] = (error) => controllerError(controller, error);
  let startResult;
  try {
    startResult = source?.start === undefined ? undefined :
      primordials.FunctionPrototypeCall(source.start, source, controller);
  } catch (err) {
    throw err;
  }
  PromisePrototypeThen(PromiseResolve(startResult), () => {
    c.started = true;
    callPullIfNeeded(controller);
  }, (r) => controllerError(controller, r));
}

function desiredSize(controller) {
  const c = controller[kState];
  const state = c.stream[kState].state;
  if (state === 'errored') return null;
  if (state === 'closed') return 0;
  return c.highWaterMark - c.queueTotalSize;
}

function canCloseOrEnqueue(controller) {
  const c = controller[kState];
  return !c.closeRequested && c.stream[kState].state === 'readable';
}

function pendingRequests(stream) {
  const reader = stream[kState].reader;
  return reader === undefined ? 0 : reader[kState].requests.length;
}

function shouldCallPull(controller) {
  const c = controller[kState];
  if (!canCloseOrEnqueue(controller) || !c.started) return false;
  if (pendingRequests(c.stream) > 0) return true;
  return desiredSize(controller) > 0;
}

function callPullIfNeeded(controller) {
  const c = controller[kState];
  if (!shouldCallPull(controller)) return;
  if (c.pulling) {
    c.pullAgain = true;
    return;
  }
  c.pulling = true;
  let result;
  try {
    result = c.pullAlgorithm();
  } catch (error) {
    enqueueMicrotask(() => c.pullFailed(error));
    return;
  }
  // A plain result would make a promise that is already fulfilled, whose
  // reaction runs from the microtask queue in this very order; queueing the
  // step directly spares making two promises per pull. Anything that may
  // be a thenable goes through a promise, read once, as before.
  if ((typeof result === 'object' && result !== null) || typeof result === 'function') {
    PromisePrototypeThen(PromiseResolve(result), c.afterPull, c.pullFailed);
  } else {
    enqueueMicrotask(c.afterPull);
  }
}

function clearAlgorithms(c) {
  c.pullAlgorithm = () => undefined;
  c.cancelAlgorithm = () => PromiseResolve();
  c.strategySize = undefined;
}

function controllerEnqueue(controller, chunk) {
  const c = controller[kState];
  const stream = c.stream;
  const reader = stream[kState].reader;
  if (reader !== undefined && !reader[kState].byob && reader[kState].requests.length > 0) {
    ArrayPrototypeShift(reader[kState].requests).resolve({ value: chunk, done: false });
  } else {
    let size;
    try {
      size = c.isBytes ? chunk.byteLength : c.strategySize(chunk);
      enqueueValueWithSize(c, chunk, size);
    } catch (err) {
      controllerError(controller, err);
      throw err;
    }
    if (reader !== undefined && reader[kState].byob) fillReadIntoRequests(controller);
  }
  callPullIfNeeded(controller);
}

// Copies queued bytes into waiting BYOB reads.
function fillReadIntoRequests(controller) {
  const c = controller[kState];
  const reader = c.stream[kState].reader;
  if (reader === undefined || !reader[kState].byob) return;
  const requests = reader[kState].requests;
  while (requests.length > 0 && c.queue.length > 0) {
    const request = requests[0];
    const target = new Uint8Array(TypedArrayPrototypeGetBuffer(request.view),
                                  TypedArrayPrototypeGetByteOffset(request.view),
                                  request.view.byteLength);
    const elementSize = request.view.BYTES_PER_ELEMENT ?? 1;
    while (c.queue.length > 0 && request.filled < target.length) {
      const head = c.queue[0];
      const bytes = head.value;
      const n = MathMin(bytes.length, target.length - request.filled);
      target.set(bytes.subarray(0, n), request.filled);
      request.filled += n;
      if (n === bytes.length) {
        dequeueValue(c);
      } else {
        head.value = bytes.subarray(n);
        head.size -= n;
        c.queueTotalSize -= n;
      }
    }
    // Whole elements only; and at least the minimum asked for.
    const usable = request.filled - (request.filled % elementSize);
    if (usable >= request.minBytes || (c.closeRequested && c.queue.length === 0)) {
      ArrayPrototypeShift(requests);
      request.resolve({ value: makeView(request.view, usable), done: false });
    } else {
      break;
    }
  }
  if (c.closeRequested && c.queue.length === 0) {
    clearAlgorithms(c);
    readableStreamClose(c.stream);
  }
}

function controllerClose(controller) {
  const c = controller[kState];
  c.closeRequested = true;
  if (c.queue.length === 0) {
    clearAlgorithms(c);
    readableStreamClose(c.stream);
  }
}

function controllerError(controller, error) {
  const c = controller[kState];
  const stream = c.stream;
  if (stream[kState].state !== 'readable') return;
  resetQueue(c);
  clearAlgorithms(c);
  readableStreamError(stream, error);
}

function pullSteps(controller, request) {
  const c = controller[kState];
  const stream = c.stream;
  if (c.queue.length > 0) {
    const chunk = dequeueValue(c);
    if (c.closeRequested && c.queue.length === 0) {
      clearAlgorithms(c);
      readableStreamClose(stream);
    } else {
      callPullIfNeeded(controller);
    }
    request.resolve({ value: chunk, done: false });
    return;
  }
  ArrayPrototypePush(stream[kState].reader[kState].requests, request);
  callPullIfNeeded(controller);
}

function readableStreamClose(stream) {
  const s = stream[kState];
  if (s.state !== 'readable') return;
  s.state = 'closed';
  s.closed.resolve();
  const reader = s.reader;
  if (reader === undefined) return;
  reader[kState].closed.resolve();
  const requests = reader[kState].requests;
  reader[kState].requests = [];
  for (let i = 0; i < requests.length; i++) {
    const request = requests[i];
    if (reader[kState].byob) {
      request.resolve({ value: makeView(request.view, request.filled), done: true });
    } else {
      request.resolve({ value: undefined, done: true });
    }
  }
}

function readableStreamError(stream, error) {
  const s = stream[kState];
  s.state = 'errored';
  s.storedError = error;
  s.closed.reject(error);
  const reader = s.reader;
  if (reader === undefined) return;
  reader[kState].closed.reject(error);
  const requests = reader[kState].requests;
  reader[kState].requests = [];
  for (let i = 0; i < requests.length; i++) requests[i].reject(error);
}

function readableStreamCancel(stream, reason) {
  const s = stream[kState];
  s.disturbed = true;
  if (s.state === 'closed') return PromiseResolve();
  if (s.state === 'errored') return PromiseReject(s.storedError);
  readableStreamClose(stream);
  const c = s.controller[kState];
  resetQueue(c);
  const result = c.cancelAlgorithm(reason);
  clearAlgorithms(c);
  return PromisePrototypeThen(result, () => undefined);
}

// tee(): two branches that each see every chunk; cancelling both cancels
// the source with both reasons.
function readableStreamTee(stream) {
  const reader = new ReadableStreamDefaultReader(stream);
  let reading = false;
  let readAgain = false;
  let canceled1 = false;
  let canceled2 = false;
  let reason1;
  let reason2;
  let branch1;
  let branch2;
  const cancelPromise = createDeferredPromise();

  function pull() {
    if (reading) {
      readAgain = true;
      return PromiseResolve();
    }
    reading = true;
    PromisePrototypeThen(reader.read(), ({ value, done }) => {
      reading = false;
      if (done) {
        if (!canceled1) branch1[kState].controller.close();
        if (!canceled2) branch2[kState].controller.close();
        if (!canceled1 || !canceled2) cancelPromise.resolve();
        return;
      }
      // Byte chunks are copied for the second branch so each owns its bytes.
      const value2 = value instanceof Uint8Array && stream[kState].controller instanceof
        ReadableByteStreamController ? new Uint8Array(value) : value;
      if (!canceled1) controllerEnqueueSafe(branch1, value);
      if (!canceled2) controllerEnqueueSafe(branch2, value2);
      if (readAgain) {
        readAgain = false;
        pull();
      }
    }, () => {
      reading = false;
    });
    return PromiseResolve();
  }

  function cancel1(reason) {
    canceled1 = true;
    reason1 = reason;
    if (canceled2) {
      PromisePrototypeThen(readableStreamCancel(stream, [reason1, reason2]),
                           cancelPromise.resolve, cancelPromise.reject);
    }
    return cancelPromise.promise;
  }

  function cancel2(reason) {
    canceled2 = true;
    reason2 = reason;
    if (canceled1) {
      PromisePrototypeThen(readableStreamCancel(stream, [reason1, reason2]),
                           cancelPromise.resolve, cancelPromise.reject);
    }
    return cancelPromise.promise;
  }

  branch1 = new ReadableStream({ pull, cancel: cancel1 });
  branch2 = new ReadableStream({ pull, cancel: cancel2 });

  PromisePrototypeThen(reader.closed, undefined, (error) => {
    controllerError(branch1[kState].controller, error);
    controllerError(branch2[kState].controller, error);
    if (!canceled1 || !canceled2) cancelPromise.resolve();
  });

  return [branch1, branch2];
}

function controllerEnqueueSafe(branch, value) {
  const controller = branch[kState].controller;
  if (canCloseOrEnqueue(controller)) controllerEnqueue(controller, value);
}

// pipeTo(): reads while the destination is ready, and carries closing,
// errors and aborts across as the options allow.
function readableStreamPipeTo(source, dest, options) {
  const preventClose = !!options.preventClose;
  const preventAbort = !!options.preventAbort;
  const preventCancel = !!options.preventCancel;
  const signal = options.signal;

  const reader = new ReadableStreamDefaultReader(source);
  const writer = new WritableStreamDefaultWriter(dest);
  source[kState].disturbed = true;

  let shuttingDown = false;
  let currentWrite = PromiseResolve();
  const done = createDeferredPromise();

  function finalize(isError, error) {
    writer.releaseLock();
    reader.releaseLock();
    if (signal) signal.removeEventListener('abort', abortAlgorithm);
    if (isError) {
      done.reject(error);
    } else {
      done.resolve();
    }
  }

  function waitForWrites(then) {
    // Wait until the writes issued so far have finished.
    const last = currentWrite;
    PromisePrototypeThen(last, () => {
      if (last === currentWrite) then();
      else waitForWrites(then);
    }, () => {
      if (last === currentWrite) then();
      else waitForWrites(then);
    });
  }

  function shutdownWithAction(action, originalIsError, originalError) {
    if (shuttingDown) return;
    shuttingDown = true;
    const run = () => {
      PromisePrototypeThen(action(),
                           () => finalize(originalIsError, originalError),
                           (error) => finalize(true, error));
    };
    if (dest[kState].state === 'writable' && !writableStreamCloseQueuedOrInFlight(dest)) {
      waitForWrites(run);
    } else {
      run();
    }
  }

  function shutdown(isError, error) {
    if (shuttingDown) return;
    shuttingDown = true;
    if (dest[kState].state === 'writable' && !writableStreamCloseQueuedOrInFlight(dest)) {
      waitForWrites(() => finalize(isError, error));
    } else {
      finalize(isError, error);
    }
  }

  function abortAlgorithm() {
    const error = signal.reason ?? lazyDOMException('The operation was aborted', 'AbortError');
    const actions = [];
    if (!preventAbort) {
      ArrayPrototypePush(actions, () => {
        if (dest[kState].state === 'writable') return writableStreamAbort(dest, error);
        return PromiseResolve();
      });
    }
    if (!preventCancel) {
      ArrayPrototypePush(actions, () => {
        if (source[kState].state === 'readable') return readableStreamCancel(source, error);
        return PromiseResolve();
      });
    }
    shutdownWithAction(() => SafePromiseAll(actions, (action) => action()), true, error);
  }

  if (signal) {
    if (signal.aborted) {
      abortAlgorithm();
      return done.promise;
    }
    signal.addEventListener('abort', abortAlgorithm, { once: true });
  }

  // Errors and closes on either side.
  function onSourceErrored(error) {
    if (!preventAbort) {
      shutdownWithAction(() => writableStreamAbort(dest, error), true, error);
    } else {
      shutdown(true, error);
    }
  }
  function onDestErrored(error) {
    if (!preventCancel) {
      shutdownWithAction(() => readableStreamCancel(source, error), true, error);
    } else {
      shutdown(true, error);
    }
  }
  function onSourceClosed() {
    if (!preventClose) {
      shutdownWithAction(() => writerCloseWithErrorPropagation(writer), false);
    } else {
      shutdown(false);
    }
  }

  if (source[kState].state === 'errored') {
    onSourceErrored(source[kState].storedError);
  } else if (dest[kState].state === 'errored' || dest[kState].state === 'erroring') {
    onDestErrored(dest[kState].storedError);
  } else if (source[kState].state === 'closed') {
    onSourceClosed();
  } else if (writableStreamCloseQueuedOrInFlight(dest) || dest[kState].state === 'closed') {
    const error = new ERR_INVALID_STATE.TypeError(
      'the destination writable stream closed before all data could be piped to it');
    if (!preventCancel) {
      shutdownWithAction(() => readableStreamCancel(source, error), true, error);
    } else {
      shutdown(true, error);
    }
  }

  PromisePrototypeThen(source[kIsClosedPromise], () => {
    if (!shuttingDown) {
      // Let the last read's write be issued first.
      waitForWrites(() => onSourceClosed());
    }
  }, (error) => onSourceErrored(error));
  PromisePrototypeThen(dest[kIsClosedPromise], undefined, (error) => onDestErrored(error));

  async function pump() {
    while (!shuttingDown) {
      try {
        await writer.ready;
      } catch {
        return;
      }
      if (shuttingDown) return;
      let result;
      try {
        result = await reader.read();
      } catch {
        return;
      }
      if (result.done || shuttingDown && !result.value) return;
      currentWrite = writer.write(result.value);
      setPromiseHandled(currentWrite);
    }
  }
  if (!shuttingDown) pump();

  return done.promise;
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(ReadableStreamDefaultReader);
markUncloneableClass(ReadableStreamBYOBReader);
markUncloneableClass(ReadableStreamDefaultController);
markUncloneableClass(ReadableByteStreamController);

module.exports = {
  ReadableStream,
  ReadableStreamDefaultReader,
  ReadableStreamBYOBReader,
  ReadableStreamBYOBRequest: class ReadableStreamBYOBRequest {
    constructor() { throw new ERR_ILLEGAL_CONSTRUCTOR(); }
  },
  ReadableByteStreamController,
  ReadableStreamDefaultController,
  initReadableStream,
  isReadableStream,
  readableStreamCancel,
  readableStreamPipeTo,
};
