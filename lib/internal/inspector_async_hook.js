'use strict';

// Feeds the inspector's async call stacks. While a debugger session asks
// for them (Debugger.setAsyncCallStackDepth above 0), every async resource
// becomes a task of the inspector: scheduled where it is made, started and
// finished around each of its callbacks, cancelled when it is destroyed.
// The inspector turns on this hook through enable() and off through
// disable() (registered with the binding below).

const {
  StringPrototypeEndsWith,
} = primordials;

let hook;
let inspector;

// Resources whose callback runs once; the others (intervals, sockets,
// watchers, servers) keep their task until they are destroyed.
function isRecurring(type, resource) {
  switch (type) {
    case 'Timeout':
      return resource !== null && typeof resource === 'object' &&
        resource._repeat !== null && resource._repeat !== undefined;
    case 'Immediate':
    case 'TickObject':
    case 'PROMISE':
    case 'Microtask':
      return false;
    default:
      // Requests (file system, DNS, writes, connects) complete once.
      return !(StringPrototypeEndsWith(type, 'REQ') || StringPrototypeEndsWith(type, 'REQWRAP') ||
               StringPrototypeEndsWith(type, 'REQCALLBACK') || StringPrototypeEndsWith(type, 'Request'));
  }
}

// The hook is made from the internal hook list directly: loading the
// public module here would compile scripts while a session waits for its
// answer.
function createHook() {
  const {
    symbols: { init_symbol, before_symbol, after_symbol, destroy_symbol },
  } = require('internal/async_hooks');
  return {
    __proto__: null,
    [init_symbol](asyncId, type, triggerAsyncId, resource) {
      inspector.asyncTaskScheduled(type, asyncId, isRecurring(type, resource));
    },
    [before_symbol](asyncId) {
      inspector.asyncTaskStarted(asyncId);
    },
    [after_symbol](asyncId) {
      inspector.asyncTaskFinished(asyncId);
    },
    [destroy_symbol](asyncId) {
      inspector.asyncTaskCanceled(asyncId);
    },
  };
}

function enable() {
  if (hook === undefined) hook = createHook();
  require('internal/async_hooks').addHook(hook);
}

function disable() {
  if (hook !== undefined) require('internal/async_hooks').removeHook(hook);
}

if (internalBinding('config').hasInspector) {
  inspector = internalBinding('inspector');
  inspector.registerAsyncHook(enable, disable);
}

module.exports = { enable, disable };
