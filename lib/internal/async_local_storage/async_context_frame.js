'use strict';

// AsyncLocalStorage over async context frames: each store is a key of the
// current frame, and entering a value makes a new frame.

const {
  ReflectApply,
} = primordials;

const { validateObject } = require('internal/validators');
const AsyncContextFrame = require('internal/async_context_frame');
const { AsyncResource } = require('async_hooks');
const RunScope = require('internal/async_local_storage/run_scope');

class AsyncLocalStorage {
  #defaultValue = undefined;
  #name = undefined;

  /**
   * @param {{ defaultValue?: any, name?: string }} [options]
   */
  constructor(options = { __proto__: null }) {
    validateObject(options, 'options');
    this.#defaultValue = options.defaultValue;
    if (options.name !== undefined) this.#name = `${options.name}`;
  }

  /** @type {string} */
  get name() { return this.#name ?? ''; }

  /** `fn` bound to the context current now. */
  static bind(fn) {
    return AsyncResource.bind(fn);
  }

  /** A function that runs its argument in the context current now. */
  static snapshot() {
    const frame = AsyncContextFrame.current();
    return function runInAsyncScope(fn, ...args) {
      const prior = AsyncContextFrame.exchange(frame);
      try {
        return ReflectApply(fn, this, args);
      } finally {
        AsyncContextFrame.set(prior);
      }
    };
  }

  /** Forgets this store in the current context and the ones made from it. */
  disable() {
    AsyncContextFrame.disable(this);
  }

  /** Sets the store for the rest of the current synchronous run and what it schedules. */
  enterWith(data) {
    AsyncContextFrame.set(new AsyncContextFrame(this, data));
  }

  run(data, fn, ...args) {
    const prior = AsyncContextFrame.exchange(new AsyncContextFrame(this, data));
    try {
      return ReflectApply(fn, null, args);
    } finally {
      AsyncContextFrame.set(prior);
    }
  }

  exit(fn, ...args) {
    return this.run(undefined, fn, ...args);
  }

  getStore() {
    const frame = AsyncContextFrame.current();
    if (frame === undefined || !frame.has(this)) return this.#defaultValue;
    return frame.get(this);
  }

  /** A scope object whose disposal restores the context before it. */
  withScope(data) {
    return new RunScope(this, data);
  }
}

module.exports = AsyncLocalStorage;
