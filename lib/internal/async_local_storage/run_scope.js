'use strict';

// A scope entered with a store value; disposing it puts the context back
// as it was when the scope was made.

const {
  SymbolDispose,
} = primordials;

const AsyncContextFrame = require('internal/async_context_frame');

class RunScope {
  #prior;
  #disposed = false;

  constructor(store, data) {
    this.#prior = AsyncContextFrame.current();
    store.enterWith(data);
  }

  dispose() {
    if (this.#disposed) return;
    this.#disposed = true;
    AsyncContextFrame.set(this.#prior);
  }

  [SymbolDispose]() {
    this.dispose();
  }
}

module.exports = RunScope;
