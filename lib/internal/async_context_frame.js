'use strict';

// The async context frame: an immutable map from each AsyncLocalStorage to
// its value. The current frame lives in the engine's continuation data, so
// promise reactions carry it by themselves; timers, ticks and native
// callbacks capture it when they are made and restore it when they run.

const {
  SafeMap,
} = primordials;

const {
  getContinuationPreservedEmbedderData,
  setContinuationPreservedEmbedderData,
} = internalBinding('async_context_frame');

class AsyncContextFrame extends SafeMap {
  /** A frame that is the current one with `store` set to `data`. */
  constructor(store, data) {
    const prior = getContinuationPreservedEmbedderData();
    super(prior);
    this.set(store, data);
  }

  /** @returns {AsyncContextFrame|undefined} */
  static current() {
    return getContinuationPreservedEmbedderData();
  }

  static set(frame) {
    setContinuationPreservedEmbedderData(frame);
  }

  /** Makes `frame` current and returns the frame that was. */
  static exchange(frame) {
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
