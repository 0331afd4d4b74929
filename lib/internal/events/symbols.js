'use strict';

// Symbols shared by the event emitter and the event target: where a
// target's listener limit is kept and whether it has warned about it.
// Also the emitter's own methods, recorded by lib/events.js before any
// script runs: code that must know whether an emitter still uses them
// compares against these, never against a prototype script can change.

const {
  Symbol,
  SymbolFor,
} = primordials;

module.exports = {
  kMaxEventTargetListeners: Symbol('events.maxEventTargetListeners'),
  kMaxEventTargetListenersWarned: Symbol('events.maxEventTargetListenersWarned'),
  // Shared across realms on purpose: the public captureRejectionSymbol.
  kRejection: SymbolFor('vorn.rejection'),
  // On an emitter whose listeners something must hear of as they are
  // added or removed: a function called with (emitter, event name, or
  // undefined for all of them) first.
  kWatchListeners: Symbol('events.watchListeners'),
  builtinEmitterMethods: { __proto__: null, emit: undefined },
};
