'use strict';

// Symbols shared by the event emitter and the event target: where a
// target's listener limit is kept and whether it has warned about it.

const {
  Symbol,
  SymbolFor,
} = primordials;

module.exports = {
  kMaxEventTargetListeners: Symbol('events.maxEventTargetListeners'),
  kMaxEventTargetListenersWarned: Symbol('events.maxEventTargetListenersWarned'),
  // Shared across realms on purpose: the public captureRejectionSymbol.
  kRejection: SymbolFor('vorn.rejection'),
};
