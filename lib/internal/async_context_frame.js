'use strict';

// The async context frame: an immutable map from each AsyncLocalStorage to
// its value. The current frame lives in the engine's continuation data, so
// promise reactions carry it by themselves; timers, ticks and native
// callbacks capture it when they are made and restore it when they run.

const {
  ObjectDefineProperty,
  Promise,
  PromisePrototypeThen,
  SafeMap,
} = primordials;

const {
  getContinuationPreservedEmbedderData,
  setContinuationPreservedEmbedderData,
} = internalBinding('async_context_frame');

// The engine queues a promise reaction when its promise settles, and the job
// takes the context current at that moment: a handler registered in one
// request could run with the store of whichever request settled the
// promise. Once any store is in use, .then binds its handlers to the
// context of its caller. (Awaits take no such path: see the README.)
let thenBound = false;

function bindToFrame(handler, frame) {
  if (typeof handler !== 'function') return handler;
  // Reactions call their handler with no receiver and one argument.
  return (value) => {
    const prior = getContinuationPreservedEmbedderData();
    setContinuationPreservedEmbedderData(frame);
    try {
      return handler(value);
    } finally {
      setContinuationPreservedEmbedderData(prior);
    }
  };
}

function bindThenToCallers() {
  thenBound = true;
  // A method (no prototype, no construct), with the name and length of the
  // original.
  const { then } = {
    then(onFulfilled, onRejected) {
      const frame = getContinuationPreservedEmbedderData();
      return PromisePrototypeThen(this, bindToFrame(onFulfilled, frame),
                                  bindToFrame(onRejected, frame));
    },
  };
  ObjectDefineProperty(Promise.prototype, 'then', {
    __proto__: null,
    value: then,
    writable: true,
    enumerable: false,
    configurable: true,
  });
}

class AsyncContextFrame extends SafeMap {
  /** A frame that is the current one with `store` set to `data`. */
  constructor(store, data) {
    if (!thenBound) bindThenToCallers();
    const prior = getContinuationPreservedEmbedderData();
    super(prior);
    this.set(store, data);
  }

  // Until the first frame is made (which binds .then), the current frame
  // can only be undefined: every tick, timer and callback would otherwise
  // pay two or three calls into the engine for nothing.

  /** @returns {AsyncContextFrame|undefined} */
  static current() {
    if (!thenBound) return undefined;
    return getContinuationPreservedEmbedderData();
  }

  static set(frame) {
    if (!thenBound) return;
    setContinuationPreservedEmbedderData(frame);
  }

  /** Makes `frame` current and returns the frame that was. */
  static exchange(frame) {
    if (!thenBound) return undefined;
    const prior = getContinuationPreservedEmbedderData();
    setContinuationPreservedEmbedderData(frame);
    return prior;
  }

  /** Drops `store` from the current frame, wherever it was captured. */
  static disable(store) {
    const frame = getContinuationPreservedEmbedderData();
    if (frame !== undefined) frame.delete(store);
  }
}

module.exports = AsyncContextFrame;
