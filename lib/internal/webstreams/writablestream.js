'use strict';

// The WHATWG WritableStream with its default writer and controller.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ObjectDefineProperties,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  Symbol,
  SymbolToStringTag,
} = primordials;

const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_INVALID_ARG_VALUE, ERR_INVALID_STATE, ERR_INVALID_THIS },
} = require('internal/errors');
const { kEnumerableProperty } = require('internal/util');
const {
  createDeferredPromise,
  dequeueValue,
  enqueueValueWithSize,
  extractHighWaterMark,
  extractSizeAlgorithm,
  invokePromise,
  kState,
  peekQueueValue,
  resetQueue,
  setPromiseHandled,
} = require('internal/webstreams/util');
const { kIsClosedPromise, kControllerErrorFunction } = require('internal/streams/utils');

const kCloseSentinel = Symbol('kCloseSentinel');
const {
  markTransferMode,
  kDeserialize,
  kTransfer,
  kTransferList,
} = require('internal/worker/js_transferable');

const kInternal = Symbol('kInternal');

let AbortController;

function isWritableStream(value) {
  return value !== null && typeof value === 'object' && value[kState]?.kind === 'writable';
}

let transfer;
function lazyTransfer() {
  transfer ??= require('internal/webstreams/transfer');
  return transfer;
}

function checkTransferable(stream) {
  if (stream[kState].writer !== undefined) {
    throw lazyTransfer().dataCloneError('A locked WritableStream cannot be transferred');
  }
}

function initWritableStream(stream, sink, strategy) {
  if (sink === null) sink = undefined;
  if (sink?.type !== undefined) throw new ERR_INVALID_ARG_VALUE.RangeError('sink.type', sink.type);
  const closed = createDeferredPromise();
  setPromiseHandled(closed.promise);
  stream[kState] = {
    kind: 'writable',
    state: 'writable',
    storedError: undefined,
    writer: undefined,
    controller: undefined,
    inFlightWriteRequest: undefined,
    inFlightCloseRequest: undefined,
    closeRequest: undefined,
    pendingAbortRequest: undefined,
    writeRequests: [],
    backpressure: false,
    closed,
  };
  stream[kIsClosedPromise] = closed.promise;
  const size = extractSizeAlgorithm(strategy);
  const hwm = extractHighWaterMark(strategy, 1);
  const controller = new WritableStreamDefaultController(kInternal);
  setupController(stream, controller,
                  () => sink?.start?.(controller),
                  (chunk) => invokePromise(sink?.write, sink, chunk, controller),
                  () => invokePromise(sink?.close, sink),
                  (reason) => invokePromise(sink?.abort, sink, reason),
                  hwm, size);
  markTransferMode(stream, false, true);
}

class WritableStream {
  /**
   * @param {{ start?, write?, close?, abort?, type? }} [sink]
   * @param {{ highWaterMark?: number, size?: Function }} [strategy]
   */
  constructor(sink = undefined, strategy = undefined) {
    initWritableStream(this, sink, strategy);
  }

  [kTransferList]() {
    checkTransferable(this);
    return lazyTransfer().openChannel(this);
  }

  [kTransfer]() {
    checkTransferable(this);
    const { readableStreamPipeTo } = require('internal/webstreams/readablestream');
    return lazyTransfer().transferWritable(this, readableStreamPipeTo);
  }

  [kDeserialize]({ port }) {
    lazyTransfer().setUpWritable(this, port, true);
  }

  get locked() {
    if (!isWritableStream(this)) throw new ERR_INVALID_THIS('WritableStream');
    return this[kState].writer !== undefined;
  }

  /** @param {any} [reason] */
  abort(reason = undefined) {
    if (!isWritableStream(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStream'));
    if (this[kState].writer !== undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('WritableStream is locked'));
    }
    return writableStreamAbort(this, reason);
  }

  close() {
    if (!isWritableStream(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStream'));
    if (this[kState].writer !== undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('WritableStream is locked'));
    }
    if (closeQueuedOrInFlight(this)) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('WritableStream is already closing'));
    }
    return writableStreamClose(this);
  }

  getWriter() {
    if (!isWritableStream(this)) throw new ERR_INVALID_THIS('WritableStream');
    return new WritableStreamDefaultWriter(this);
  }
}

ObjectDefineProperties(WritableStream.prototype, {
  locked: kEnumerableProperty,
  abort: kEnumerableProperty,
  close: kEnumerableProperty,
  getWriter: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'WritableStream', configurable: true },
});

class WritableStreamDefaultWriter {
  /** @param {WritableStream} stream */
  constructor(stream) {
    if (!isWritableStream(stream)) throw new ERR_INVALID_ARG_VALUE('stream', stream);
    if (stream[kState].writer !== undefined) {
      throw new ERR_INVALID_STATE.TypeError('WritableStream is locked');
    }
    this[kState] = { stream, ready: createDeferredPromise(), closed: createDeferredPromise() };
    setPromiseHandled(this[kState].ready.promise);
    setPromiseHandled(this[kState].closed.promise);
    const s = stream[kState];
    s.writer = this;
    if (s.state === 'writable') {
      if (!closeQueuedOrInFlight(stream) && s.backpressure) {
        // ready stays pending.
      } else {
        this[kState].ready.resolve();
      }
    } else if (s.state === 'erroring') {
      this[kState].ready.reject(s.storedError);
    } else if (s.state === 'closed') {
      this[kState].ready.resolve();
      this[kState].closed.resolve();
    } else {
      this[kState].ready.reject(s.storedError);
      this[kState].closed.reject(s.storedError);
    }
  }

  get closed() {
    if (!isWriter(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    return this[kState].closed.promise;
  }

  get ready() {
    if (!isWriter(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    return this[kState].ready.promise;
  }

  get desiredSize() {
    if (!isWriter(this)) throw new ERR_INVALID_THIS('WritableStreamDefaultWriter');
    const stream = this[kState].stream;
    if (stream === undefined) throw new ERR_INVALID_STATE.TypeError('Writer is released');
    return writerDesiredSize(stream);
  }

  abort(reason = undefined) {
    if (!isWriter(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('Writer is released'));
    }
    return writableStreamAbort(stream, reason);
  }

  close() {
    if (!isWriter(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('Writer is released'));
    }
    if (closeQueuedOrInFlight(stream)) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('WritableStream is already closing'));
    }
    return writableStreamClose(stream);
  }

  releaseLock() {
    if (!isWriter(this)) throw new ERR_INVALID_THIS('WritableStreamDefaultWriter');
    const stream = this[kState].stream;
    if (stream === undefined) return;
    const released = new ERR_INVALID_STATE.TypeError('Writer was released');
    rejectOrReplace(this[kState], 'ready', released);
    rejectOrReplace(this[kState], 'closed', released);
    stream[kState].writer = undefined;
    this[kState].stream = undefined;
  }

  /** @param {any} chunk */
  write(chunk = undefined) {
    if (!isWriter(this)) return PromiseReject(new ERR_INVALID_THIS('WritableStreamDefaultWriter'));
    const stream = this[kState].stream;
    if (stream === undefined) {
      return PromiseReject(new ERR_INVALID_STATE.TypeError('Writer is released'));
    }
    return writerWrite(this, stream, chunk);
  }
}

ObjectDefineProperties(WritableStreamDefaultWriter.prototype, {
  closed: kEnumerableProperty,
  ready: kEnumerableProperty,
  desiredSize: kEnumerableProperty,
  abort: kEnumerableProperty,
  close: kEnumerableProperty,
  releaseLock: kEnumerableProperty,
  write: kEnumerableProperty,
  [SymbolToStringTag]: {
    __proto__: null, value: 'WritableStreamDefaultWriter', configurable: true,
  },
});

function isWriter(value) {
  return value !== null && typeof value === 'object' && value[kState]?.ready !== undefined;
}

// Settles a pending promise, or replaces a settled one with a rejection.
function rejectOrReplace(state, name, error) {
  const deferred = state[name];
  if (deferred.settled) {
    state[name] = createDeferredPromise();
  }
  state[name].reject(error);
  state[name].settled = true;
  setPromiseHandled(state[name].promise);
}

class WritableStreamDefaultController {
  constructor(key) {
    if (key !== kInternal) throw new ERR_ILLEGAL_CONSTRUCTOR();
    this[kState] = {
      stream: undefined,
      queue: [],
      queueTotalSize: 0,
      started: false,
      strategySize: undefined,
      highWaterMark: 1,
      writeAlgorithm: undefined,
      closeAlgorithm: undefined,
      abortAlgorithm: undefined,
      abortController: undefined,
    };
  }

  /** @type {AbortSignal} aborts when the stream is aborted */
  get signal() {
    if (!(this instanceof WritableStreamDefaultController)) {
      throw new ERR_INVALID_THIS('WritableStreamDefaultController');
    }
    return this[kState].abortController.signal;
  }

  error(error = undefined) {
    if (!(this instanceof WritableStreamDefaultController)) {
      throw new ERR_INVALID_THIS('WritableStreamDefaultController');
    }
    if (this[kState].stream[kState].state !== 'writable') return;
    controllerError(this, error);
  }
}

ObjectDefineProperties(WritableStreamDefaultController.prototype, {
  signal: kEnumerableProperty,
  error: kEnumerableProperty,
  [SymbolToStringTag]: {
    __proto__: null, value: 'WritableStreamDefaultController', configurable: true,
  },
});

function setupController(stream, controller, start, write, close, abort, hwm, size) {
  AbortController ??= require('internal/abort_controller').AbortController;
  const c = controller[kState];
  c.stream = stream;
  stream[kState].controller = controller;
  c.strategySize = size;
  c.highWaterMark = hwm;
  c.writeAlgorithm = write;
  c.closeAlgorithm = close;
  c.abortAlgorithm = abort;
  c.abortController = new AbortController();
  stream[kControllerErrorFunction] = (error) => controllerErrorIfNeeded(controller, error);
  updateBackpressure(stream, getBackpressure(controller));
  let startResult;
  try {
    startResult = start();
  } catch (err) {
    startResult = PromiseReject(err);
  }
  PromisePrototypeThen(PromiseResolve(startResult), () => {
    c.started = true;
    advanceQueueIfNeeded(controller);
  }, (r) => {
    c.started = true;
    dealWithRejection(stream, r);
  });
}

function closeQueuedOrInFlight(stream) {
  const s = stream[kState];
  return s.closeRequest !== undefined || s.inFlightCloseRequest !== undefined;
}

function writerDesiredSize(stream) {
  const s = stream[kState];
  if (s.state === 'errored' || s.state === 'erroring') return null;
  if (s.state === 'closed') return 0;
  const c = s.controller[kState];
  return c.highWaterMark - c.queueTotalSize;
}

function getBackpressure(controller) {
  const c = controller[kState];
  return c.highWaterMark - c.queueTotalSize <= 0;
}

function updateBackpressure(stream, backpressure) {
  const s = stream[kState];
  const writer = s.writer;
  if (writer !== undefined && backpressure !== s.backpressure) {
    if (backpressure) {
      writer[kState].ready = createDeferredPromise();
      setPromiseHandled(writer[kState].ready.promise);
    } else {
      writer[kState].ready.resolve();
      writer[kState].ready.settled = true;
    }
  }
  s.backpressure = backpressure;
}

function writableStreamAbort(stream, reason) {
  const s = stream[kState];
  if (s.state === 'closed' || s.state === 'errored') return PromiseResolve();
  s.controller[kState].abortController.abort(reason);
  if (s.state === 'closed' || s.state === 'errored') return PromiseResolve();
  if (s.pendingAbortRequest !== undefined) return s.pendingAbortRequest.promise.promise;
  let wasAlreadyErroring = false;
  if (s.state === 'erroring') {
    wasAlreadyErroring = true;
    reason = undefined;
  }
  const promise = createDeferredPromise();
  s.pendingAbortRequest = { promise, reason, wasAlreadyErroring };
  if (!wasAlreadyErroring) startErroring(stream, reason);
  return promise.promise;
}

function writableStreamClose(stream) {
  const s = stream[kState];
  if (s.state === 'closed' || s.state === 'errored') {
    return PromiseReject(new ERR_INVALID_STATE.TypeError('WritableStream is closed'));
  }
  const promise = createDeferredPromise();
  s.closeRequest = promise;
  if (s.writer !== undefined && s.backpressure && s.state === 'writable') {
    s.writer[kState].ready.resolve();
    s.writer[kState].ready.settled = true;
  }
  // The close sentinel goes through the queue after the writes.
  enqueueValueWithSize(s.controller[kState], kCloseSentinel, 0);
  advanceQueueIfNeeded(s.controller);
  return promise.promise;
}

function writerWrite(writer, stream, chunk) {
  const s = stream[kState];
  const controller = s.controller;
  const c = controller[kState];
  let chunkSize = 1;
  try {
    chunkSize = c.strategySize(chunk);
  } catch (err) {
    controllerErrorIfNeeded(controller, err);
    chunkSize = 1;
  }
  if (stream !== writer[kState].stream) {
    return PromiseReject(new ERR_INVALID_STATE.TypeError('Writer is released'));
  }
  if (s.state === 'errored') return PromiseReject(s.storedError);
  if (closeQueuedOrInFlight(stream) || s.state === 'closed') {
    return PromiseReject(new ERR_INVALID_STATE.TypeError('WritableStream is closed'));
  }
  if (s.state === 'erroring') return PromiseReject(s.storedError);
  const promise = createDeferredPromise();
  ArrayPrototypePush(s.writeRequests, promise);
  try {
    enqueueValueWithSize(c, chunk, chunkSize);
  } catch (err) {
    controllerErrorIfNeeded(controller, err);
    return promise.promise;
  }
  if (!closeQueuedOrInFlight(stream) && s.state === 'writable') {
    updateBackpressure(stream, getBackpressure(controller));
  }
  advanceQueueIfNeeded(controller);
  return promise.promise;
}

function advanceQueueIfNeeded(controller) {
  const c = controller[kState];
  const stream = c.stream;
  const s = stream[kState];
  if (!c.started || s.inFlightWriteRequest !== undefined) return;
  if (s.state === 'erroring') {
    finishErroring(stream);
    return;
  }
  if (c.queue.length === 0) return;
  const value = peekQueueValue(c);
  if (value === kCloseSentinel) {
    // Close.
    s.inFlightCloseRequest = s.closeRequest;
    s.closeRequest = undefined;
    dequeueValue(c);
    const closePromise = c.closeAlgorithm();
    clearAlgorithms(c);
    PromisePrototypeThen(closePromise, () => {
      s.inFlightCloseRequest.resolve();
      s.inFlightCloseRequest = undefined;
      if (s.state === 'erroring') {
        s.storedError = undefined;
        if (s.pendingAbortRequest !== undefined) {
          s.pendingAbortRequest.promise.resolve();
          s.pendingAbortRequest = undefined;
        }
      }
      s.state = 'closed';
      if (s.writer !== undefined) {
        s.writer[kState].closed.resolve();
        s.writer[kState].closed.settled = true;
      }
      s.closed.resolve();
    }, (error) => {
      s.inFlightCloseRequest.reject(error);
      s.inFlightCloseRequest = undefined;
      if (s.pendingAbortRequest !== undefined) {
        s.pendingAbortRequest.promise.reject(error);
        s.pendingAbortRequest = undefined;
      }
      dealWithRejection(stream, error);
    });
  } else {
    s.inFlightWriteRequest = ArrayPrototypeShift(s.writeRequests);
    PromisePrototypeThen(c.writeAlgorithm(value), () => {
      s.inFlightWriteRequest.resolve();
      s.inFlightWriteRequest = undefined;
      dequeueValue(c);
      if (!closeQueuedOrInFlight(stream) && s.state === 'writable') {
        updateBackpressure(stream, getBackpressure(controller));
      }
      advanceQueueIfNeeded(controller);
    }, (error) => {
      if (s.state === 'writable') clearAlgorithms(c);
      s.inFlightWriteRequest.reject(error);
      s.inFlightWriteRequest = undefined;
      dealWithRejection(stream, error);
    });
  }
}

function clearAlgorithms(c) {
  c.writeAlgorithm = undefined;
  c.closeAlgorithm = undefined;
  c.abortAlgorithm = undefined;
  c.strategySize = undefined;
}

function controllerErrorIfNeeded(controller, error) {
  if (controller[kState].stream[kState].state === 'writable') controllerError(controller, error);
}

function controllerError(controller, error) {
  const c = controller[kState];
  clearAlgorithms(c);
  startErroring(c.stream, error);
}

function dealWithRejection(stream, error) {
  if (stream[kState].state === 'writable') {
    startErroring(stream, error);
    return;
  }
  finishErroring(stream);
}

function startErroring(stream, reason) {
  const s = stream[kState];
  s.state = 'erroring';
  s.storedError = reason;
  const writer = s.writer;
  if (writer !== undefined) rejectOrReplace(writer[kState], 'ready', reason);
  if (s.inFlightWriteRequest === undefined && s.inFlightCloseRequest === undefined &&
      s.controller[kState].started) {
    finishErroring(stream);
  }
}

function finishErroring(stream) {
  const s = stream[kState];
  s.state = 'errored';
  const c = s.controller[kState];
  resetQueue(c);
  const storedError = s.storedError;
  for (let i = 0; i < s.writeRequests.length; i++) s.writeRequests[i].reject(storedError);
  s.writeRequests = [];
  const rejectClose = () => {
    if (s.closeRequest !== undefined) {
      s.closeRequest.reject(storedError);
      s.closeRequest = undefined;
    }
    if (s.writer !== undefined) rejectOrReplace(s.writer[kState], 'closed', storedError);
    s.closed.reject(storedError);
  };
  if (s.pendingAbortRequest === undefined) {
    rejectClose();
    return;
  }
  const abortRequest = s.pendingAbortRequest;
  s.pendingAbortRequest = undefined;
  if (abortRequest.wasAlreadyErroring) {
    abortRequest.promise.reject(storedError);
    rejectClose();
    return;
  }
  const abort = c.abortAlgorithm ? c.abortAlgorithm(abortRequest.reason) : PromiseResolve();
  clearAlgorithms(c);
  PromisePrototypeThen(abort, () => {
    abortRequest.promise.resolve();
    rejectClose();
  }, (reason) => {
    abortRequest.promise.reject(reason);
    rejectClose();
  });
}

// What pipeTo() needs of a writable stream.
function writerCloseWithErrorPropagation(writer) {
  const stream = writer[kState].stream;
  const s = stream[kState];
  if (closeQueuedOrInFlight(stream) || s.state === 'closed') return PromiseResolve();
  if (s.state === 'errored') return PromiseReject(s.storedError);
  return writableStreamClose(stream);
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(WritableStreamDefaultWriter);
markUncloneableClass(WritableStreamDefaultController);

module.exports = {
  WritableStream,
  WritableStreamDefaultController,
  WritableStreamDefaultWriter,
  initWritableStream,
  isWritableStream,
  writableStreamAbort,
  writableStreamCloseQueuedOrInFlight: closeQueuedOrInFlight,
  writerCloseWithErrorPropagation,
  kInternal,
};
