'use strict';

// The WHATWG TransformStream: a writable side whose chunks the
// transformer turns into chunks of the readable side, with back-pressure
// from the readable side to the writable one.

const {
  ObjectDefineProperties,
  PromisePrototypeThen,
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
  invokePromise,
  kState,
  setPromiseHandled,
} = require('internal/webstreams/util');
const { ReadableStream } = require('internal/webstreams/readablestream');
const { WritableStream } = require('internal/webstreams/writablestream');
const { kControllerErrorFunction } = require('internal/streams/utils');

const {
  markTransferMode,
  kDeserialize,
  kTransfer,
  kTransferList,
} = require('internal/worker/js_transferable');

const kInternal = Symbol('kInternal');

class TransformStream {
  /**
   * @param {{ start?, transform?, flush?, cancel? }} [transformer]
   * @param {object} [writableStrategy]
   * @param {object} [readableStrategy]
   */
  constructor(transformer = undefined, writableStrategy = { highWaterMark: 1 },
              readableStrategy = { highWaterMark: 0 }) {
    if (transformer === null) transformer = undefined;
    if (transformer?.readableType !== undefined) {
      throw new ERR_INVALID_ARG_VALUE.RangeError('transformer.readableType',
                                                 transformer.readableType);
    }
    if (transformer?.writableType !== undefined) {
      throw new ERR_INVALID_ARG_VALUE.RangeError('transformer.writableType',
                                                 transformer.writableType);
    }
    const startPromise = createDeferredPromise();
    const controller = new TransformStreamDefaultController(kInternal);
    const t = {
      backpressure: undefined,
      backpressureChange: undefined,
      controller,
      readable: undefined,
      writable: undefined,
      finishPromise: undefined,
      transformAlgorithm: transformer?.transform === undefined ?
        (chunk) => {
          try {
            controllerEnqueue(controller, chunk);
            return PromiseResolve();
          } catch (err) {
            return primordials.PromiseReject(err);
          }
        } :
        (chunk) => invokePromise(transformer.transform, transformer, chunk, controller),
      flushAlgorithm: () => invokePromise(transformer?.flush, transformer, controller),
      cancelAlgorithm: (reason) => invokePromise(transformer?.cancel, transformer, reason),
    };
    this[kState] = t;
    controller[kState] = { stream: this };
    markTransferMode(this, false, true);

    t.writable = new WritableStream({
      start: () => startPromise.promise,
      write: (chunk) => sinkWrite(this, chunk),
      abort: (reason) => sinkAbort(this, reason),
      close: () => sinkClose(this),
    }, writableStrategy);
    t.readable = new ReadableStream({
      start: () => startPromise.promise,
      pull: () => sourcePull(this),
      cancel: (reason) => sourceCancel(this, reason),
    }, readableStrategy);
    setBackpressure(this, true);

    let startResult;
    if (transformer?.start !== undefined) {
      startResult = primordials.FunctionPrototypeCall(transformer.start, transformer, controller);
    }
    startPromise.resolve(startResult);
  }

  [kTransferList]() {
    const { readable, writable } = this[kState];
    if (readable.locked || writable.locked) {
      throw require('internal/webstreams/transfer').dataCloneError(
        'A TransformStream whose readable or writable side is locked cannot be transferred');
    }
    return [readable, writable];
  }

  [kTransfer]() {
    const { readable, writable } = this[kState];
    return {
      data: { readable, writable },
      deserializeInfo: 'internal/webstreams/transfer:TransferredTransformStream',
    };
  }

  [kDeserialize]({ readable, writable }) {
    // Only the two sides travel; the transformer stays with the sender.
    this[kState] = { readable, writable };
  }

  get readable() {
    if (!(this instanceof TransformStream)) throw new ERR_INVALID_THIS('TransformStream');
    return this[kState].readable;
  }

  get writable() {
    if (!(this instanceof TransformStream)) throw new ERR_INVALID_THIS('TransformStream');
    return this[kState].writable;
  }
}

ObjectDefineProperties(TransformStream.prototype, {
  readable: kEnumerableProperty,
  writable: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'TransformStream', configurable: true },
});

class TransformStreamDefaultController {
  constructor(key) {
    if (key !== kInternal) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  get desiredSize() {
    const readable = this[kState].stream[kState].readable;
    return readable[kState].controller.desiredSize;
  }

  enqueue(chunk = undefined) {
    controllerEnqueue(this, chunk);
  }

  error(reason = undefined) {
    errorStream(this[kState].stream, reason);
  }

  terminate() {
    const stream = this[kState].stream;
    const readableController = stream[kState].readable[kState].controller;
    try {
      readableController.close();
    } catch {
      // Already closed.
    }
    errorWritableAndUnblockWrite(stream,
                                 new ERR_INVALID_STATE.TypeError('TransformStream terminated'));
  }
}

ObjectDefineProperties(TransformStreamDefaultController.prototype, {
  desiredSize: kEnumerableProperty,
  enqueue: kEnumerableProperty,
  error: kEnumerableProperty,
  terminate: kEnumerableProperty,
  [SymbolToStringTag]: {
    __proto__: null, value: 'TransformStreamDefaultController', configurable: true,
  },
});

function controllerEnqueue(controller, chunk) {
  const stream = controller[kState].stream;
  const readableController = stream[kState].readable[kState].controller;
  try {
    readableController.enqueue(chunk);
  } catch (err) {
    errorWritableAndUnblockWrite(stream, err);
    throw stream[kState].readable[kState].storedError ?? err;
  }
  const backpressure = !(readableController.desiredSize > 0);
  if (backpressure !== stream[kState].backpressure) setBackpressure(stream, true);
}

function errorStream(stream, error) {
  stream[kState].readable[kState].controller.error(error);
  errorWritableAndUnblockWrite(stream, error);
}

function errorWritableAndUnblockWrite(stream, error) {
  const t = stream[kState];
  t.transformAlgorithm = () => PromiseResolve();
  t.flushAlgorithm = () => PromiseResolve();
  t.cancelAlgorithm = () => PromiseResolve();
  t.writable[kControllerErrorFunction](error);
  if (t.backpressure) setBackpressure(stream, false);
}

function setBackpressure(stream, backpressure) {
  const t = stream[kState];
  if (t.backpressureChange !== undefined) t.backpressureChange.resolve();
  t.backpressureChange = createDeferredPromise();
  t.backpressure = backpressure;
}

function performTransform(stream, chunk) {
  const t = stream[kState];
  return PromisePrototypeThen(t.transformAlgorithm(chunk), undefined, (error) => {
    errorStream(stream, error);
    throw error;
  });
}

function sinkWrite(stream, chunk) {
  const t = stream[kState];
  if (t.backpressure) {
    return PromisePrototypeThen(t.backpressureChange.promise, () => {
      const writable = t.writable;
      if (writable[kState].state === 'erroring') throw writable[kState].storedError;
      return performTransform(stream, chunk);
    });
  }
  return performTransform(stream, chunk);
}

function sinkAbort(stream, reason) {
  const t = stream[kState];
  if (t.finishPromise !== undefined) return t.finishPromise.promise;
  const readable = t.readable;
  t.finishPromise = createDeferredPromise();
  const cancelPromise = t.cancelAlgorithm(reason);
  PromisePrototypeThen(cancelPromise, () => {
    if (readable[kState].state === 'errored') {
      t.finishPromise.reject(readable[kState].storedError);
    } else {
      readable[kState].controller.error(reason);
      t.finishPromise.resolve();
    }
  }, (error) => {
    readable[kState].controller.error(error);
    t.finishPromise.reject(error);
  });
  return t.finishPromise.promise;
}

function sinkClose(stream) {
  const t = stream[kState];
  if (t.finishPromise !== undefined) return t.finishPromise.promise;
  const readable = t.readable;
  t.finishPromise = createDeferredPromise();
  PromisePrototypeThen(t.flushAlgorithm(), () => {
    if (readable[kState].state === 'errored') {
      t.finishPromise.reject(readable[kState].storedError);
    } else {
      try {
        readable[kState].controller.close();
      } catch {
        // Closed by terminate().
      }
      t.finishPromise.resolve();
    }
  }, (error) => {
    readable[kState].controller.error(error);
    t.finishPromise.reject(error);
  });
  return t.finishPromise.promise;
}

function sourcePull(stream) {
  setBackpressure(stream, false);
  return stream[kState].backpressureChange.promise;
}

function sourceCancel(stream, reason) {
  const t = stream[kState];
  if (t.finishPromise !== undefined) return t.finishPromise.promise;
  const writable = t.writable;
  t.finishPromise = createDeferredPromise();
  PromisePrototypeThen(t.cancelAlgorithm(reason), () => {
    if (writable[kState].state === 'errored') {
      t.finishPromise.reject(writable[kState].storedError);
    } else {
      writable[kControllerErrorFunction](reason);
      if (t.backpressure) setBackpressure(stream, false);
      t.finishPromise.resolve();
    }
  }, (error) => {
    writable[kControllerErrorFunction](error);
    if (t.backpressure) setBackpressure(stream, false);
    t.finishPromise.reject(error);
  });
  setPromiseHandled(t.finishPromise.promise);
  return t.finishPromise.promise;
}

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(TransformStreamDefaultController);

module.exports = {
  TransformStream,
  TransformStreamDefaultController,
};
