'use strict';

// AbortController and AbortSignal: a one-shot cancellation flag that
// operations watch through the 'abort' event.

const {
  ArrayPrototypePush,
  ObjectDefineProperties,
  SafeSet,
  SafeWeakRef,
  Symbol,
  SymbolToStringTag,
} = primordials;

const { EventTarget, Event } = require('internal/event_target');
const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_INVALID_THIS },
} = require('internal/errors');
const {
  kValidateObjectAllowArray,
  validateAbortSignal,
  validateObject,
  validateUint32,
} = require('internal/validators');
const { customInspectSymbol, kEnumerableProperty } = require('internal/util');

const kAborted = Symbol('kAborted');
const kReason = Symbol('kReason');
const kDependants = Symbol('kDependants');
const kOnAbort = Symbol('kOnAbort');
const kConstructing = Symbol('kConstructing');

let DOMExceptionCtor;
function lazyDOMException(message, name) {
  if (DOMExceptionCtor === undefined) {
    DOMExceptionCtor = internalBinding('messaging').DOMException;
  }
  return new DOMExceptionCtor(message, name);
}

let timers;
function lazyTimers() {
  timers ??= require('timers');
  return timers;
}

function validateThisSignal(self) {
  if (self === null || typeof self !== 'object' || !(kAborted in self)) {
    throw new ERR_INVALID_THIS('AbortSignal');
  }
}

class AbortSignal extends EventTarget {
  constructor(key = undefined) {
    if (key !== kConstructing) throw new ERR_ILLEGAL_CONSTRUCTOR();
    super();
    this[kAborted] = false;
    this[kReason] = undefined;
    this[kOnAbort] = null;
    // Signals made by AbortSignal.any() that follow this one; held weakly
    // so a long-lived parent does not keep every child alive.
    this[kDependants] = null;
  }

  /** @type {boolean} */
  get aborted() {
    validateThisSignal(this);
    return this[kAborted];
  }

  /** @type {any} */
  get reason() {
    validateThisSignal(this);
    return this[kReason];
  }

  get onabort() {
    validateThisSignal(this);
    return this[kOnAbort];
  }

  set onabort(handler) {
    validateThisSignal(this);
    if (this[kOnAbort] !== null) this.removeEventListener('abort', this[kOnAbort]);
    this[kOnAbort] = typeof handler === 'function' ? handler : null;
    if (this[kOnAbort] !== null) this.addEventListener('abort', this[kOnAbort]);
  }

  throwIfAborted() {
    validateThisSignal(this);
    if (this[kAborted]) throw this[kReason];
  }

  [customInspectSymbol]() {
    return `AbortSignal { aborted: ${this[kAborted]} }`;
  }

  /**
   * A signal that is already aborted.
   * @param {any} [reason]
   */
  static abort(
    reason = lazyDOMException('This operation was aborted', 'AbortError')) {
    const signal = createSignal();
    signal[kAborted] = true;
    signal[kReason] = reason;
    return signal;
  }

  /**
   * A signal that aborts after `delay` milliseconds. Its timer does not keep
   * the process alive.
   * @param {number} delay
   */
  static timeout(delay) {
    validateUint32(delay, 'delay', false);
    const signal = createSignal();
    const ref = new SafeWeakRef(signal);
    const timer = lazyTimers().setTimeout(() => {
      const target = ref.deref();
      if (target !== undefined) {
        abortSignal(target, lazyDOMException(
          'The operation was aborted due to timeout', 'TimeoutError'));
      }
    }, delay);
    timer.unref?.();
    return signal;
  }

  /**
   * A signal that aborts as soon as any of `signals` does, with its reason.
   * @param {AbortSignal[]} signals
   */
  static any(signals) {
    validateObject(signals, 'signals', kValidateObjectAllowArray);
    const result = createSignal();
    const list = [];
    for (const signal of signals) {
      validateAbortSignal(signal, 'signals[]');
      if (signal === undefined) continue;
      ArrayPrototypePush(list, signal);
    }
    for (let i = 0; i < list.length; i++) {
      if (list[i].aborted) {
        result[kAborted] = true;
        result[kReason] = list[i].reason;
        return result;
      }
    }
    const ref = new SafeWeakRef(result);
    for (let i = 0; i < list.length; i++) {
      const parent = list[i];
      if (kAborted in parent) {
        parent[kDependants] ??= new SafeSet();
        parent[kDependants].add(ref);
      } else {
        // A foreign signal: follow it through its event.
        parent.addEventListener('abort', () => {
          const target = ref.deref();
          if (target !== undefined) abortSignal(target, parent.reason);
        }, { once: true });
      }
    }
    return result;
  }
}

ObjectDefineProperties(AbortSignal.prototype, {
  aborted: kEnumerableProperty,
  reason: kEnumerableProperty,
  onabort: kEnumerableProperty,
  throwIfAborted: kEnumerableProperty,
  [SymbolToStringTag]: {
    __proto__: null, value: 'AbortSignal', configurable: true,
  },
});

function createSignal() {
  return new AbortSignal(kConstructing);
}

function abortSignal(signal, reason) {
  if (signal[kAborted]) return;
  signal[kAborted] = true;
  signal[kReason] = reason;
  const event = new Event('abort');
  signal.dispatchEvent(event);
  const dependants = signal[kDependants];
  if (dependants !== null) {
    signal[kDependants] = null;
    for (const ref of dependants) {
      const target = ref.deref();
      if (target !== undefined) abortSignal(target, reason);
    }
  }
}

const kSignal = Symbol('kSignal');

class AbortController {
  constructor() {
    this[kSignal] = createSignal();
  }

  /** @type {AbortSignal} */
  get signal() {
    if (this === null || typeof this !== 'object' || !(kSignal in this)) {
      throw new ERR_INVALID_THIS('AbortController');
    }
    return this[kSignal];
  }

  /** @param {any} [reason] */
  abort(reason = lazyDOMException('This operation was aborted', 'AbortError')) {
    if (this === null || typeof this !== 'object' || !(kSignal in this)) {
      throw new ERR_INVALID_THIS('AbortController');
    }
    abortSignal(this[kSignal], reason);
  }

  [customInspectSymbol]() {
    return `AbortController { signal: AbortSignal { aborted: ${this[kSignal][kAborted]} } }`;
  }
}

ObjectDefineProperties(AbortController.prototype, {
  signal: kEnumerableProperty,
  abort: kEnumerableProperty,
  [SymbolToStringTag]: {
    __proto__: null, value: 'AbortController', configurable: true,
  },
});

const { markUncloneableClass } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(AbortController);

module.exports = {
  AbortController,
  AbortSignal,
  kAborted,
};
