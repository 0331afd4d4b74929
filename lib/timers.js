'use strict';

// setTimeout, setInterval and setImmediate with their clear functions.

const { ObjectDefineProperty } = primordials;

const {
  Immediate,
  Timeout,
  clearImmediateInternal,
  clearTimeoutInternal,
  insert,
} = require('internal/timers');
const { validateFunction } = require('internal/validators');

/**
 * Calls `callback(...args)` once after `after` milliseconds (at least 1).
 * @returns {Timeout}
 */
function setTimeout(callback, after, ...args) {
  validateFunction(callback, 'callback');
  const timeout = new Timeout(callback, after, args.length === 0 ? undefined : args, false, true);
  insert(timeout, timeout._idleTimeout);
  return timeout;
}

function clearTimeout(timer) {
  clearTimeoutInternal(timer);
}

/** Calls `callback(...args)` every `repeat` milliseconds until cleared. */
function setInterval(callback, repeat, ...args) {
  validateFunction(callback, 'callback');
  const timeout = new Timeout(callback, repeat, args.length === 0 ? undefined : args, true, true);
  insert(timeout, timeout._idleTimeout);
  return timeout;
}

function clearInterval(timer) {
  // Both kinds are Timeouts, so either clear works on either.
  clearTimeoutInternal(timer);
}

/** Calls `callback(...args)` on the next loop turn, after I/O callbacks. */
function setImmediate(callback, ...args) {
  validateFunction(callback, 'callback');
  return new Immediate(callback, args.length === 0 ? undefined : args);
}

function clearImmediate(immediate) {
  clearImmediateInternal(immediate);
}

module.exports = {
  clearImmediate,
  clearInterval,
  clearTimeout,
  setImmediate,
  setInterval,
  setTimeout,
};

// The same object as require('timers/promises'), loaded on first use.
let promises;
ObjectDefineProperty(module.exports, 'promises', {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get() {
    promises ??= require('timers/promises');
    return promises;
  },
});
