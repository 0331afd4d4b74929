'use strict';

// EventEmitter: named events with ordered listeners, called synchronously
// in registration order; an 'error' event without a listener throws.

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshift,
  Error,
  FunctionPrototypeCall,
  NumberIsNaN,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  Promise,
  PromiseReject,
  PromiseResolve,
  ReflectApply,
  ReflectOwnKeys,
  String,
  Symbol,
  SymbolAsyncIterator,
} = primordials;

const {
  AbortError,
  codes: {
    ERR_EVENTS_CAPTURE_REJECTIONS_UNSUPPORTED,
    ERR_INVALID_ARG_TYPE,
    ERR_OUT_OF_RANGE,
    ERR_UNHANDLED_ERROR,
  },
} = require('internal/errors');
const {
  validateAbortSignal,
  validateBoolean,
  validateFunction,
  validateNumber,
  validateObject,
} = require('internal/validators');

const kErrorMonitor = Symbol('events.errorMonitor');
const {
  builtinEmitterMethods,
  kMaxEventTargetListeners,
  kMaxEventTargetListenersWarned,
  kRejection,
  kWatchListeners,
} = require('internal/events/symbols');

// Loaded on use: the event target module builds on this one.
let eventTargetModule;
function isEventTarget(value) {
  eventTargetModule ??= require('internal/event_target');
  return eventTargetModule.isEventTarget(value);
}

let addAbortListenerImpl;
function addAbortListener(signal, listener) {
  addAbortListenerImpl ??= require('internal/events/abort_listener').addAbortListener;
  return addAbortListenerImpl(signal, listener);
}

let defaultMaxListeners = 10;

function checkListener(listener) {
  validateFunction(listener, 'listener');
}

/**
 * Creates an emitter. `captureRejections` (turning rejected promises of
 * async listeners into 'error' events) is not supported.
 * @param {{ captureRejections?: boolean }} [opts]
 */
function EventEmitter(opts) {
  FunctionPrototypeCall(EventEmitter.init, this, opts);
}
module.exports = EventEmitter;
module.exports.once = once;
module.exports.on = on;
module.exports.getEventListeners = getEventListeners;
module.exports.getMaxListeners = getMaxListeners;
module.exports.listenerCount = listenerCountStatic;
module.exports.setMaxListeners = setMaxListeners;
module.exports.addAbortListener = addAbortListener;
EventEmitter.EventEmitter = EventEmitter;
EventEmitter.usingDomains = false;
EventEmitter.captureRejectionSymbol = kRejection;
EventEmitter.errorMonitor = kErrorMonitor;

ObjectDefineProperty(EventEmitter, 'captureRejections', {
  __proto__: null,
  get() { return false; },
  set(value) {
    validateBoolean(value, 'EventEmitter.captureRejections');
    if (value) throw new ERR_EVENTS_CAPTURE_REJECTIONS_UNSUPPORTED();
  },
  enumerable: true,
});

EventEmitter.prototype._events = undefined;
EventEmitter.prototype._eventsCount = 0;
EventEmitter.prototype._maxListeners = undefined;

ObjectDefineProperty(EventEmitter, 'defaultMaxListeners', {
  __proto__: null,
  enumerable: true,
  get() { return defaultMaxListeners; },
  set(arg) {
    if (typeof arg !== 'number' || arg < 0 || NumberIsNaN(arg)) {
      throw new ERR_OUT_OF_RANGE('defaultMaxListeners', 'a non-negative number', arg);
    }
    defaultMaxListeners = arg;
  },
});

EventEmitter.init = function(opts) {
  if (this._events === undefined || this._events === ObjectGetPrototypeOf(this)._events) {
    this._events = ObjectCreate(null);
    this._eventsCount = 0;
  }
  this._maxListeners = this._maxListeners || undefined;
  if (opts?.captureRejections) {
    validateBoolean(opts.captureRejections, 'options.captureRejections');
    throw new ERR_EVENTS_CAPTURE_REJECTIONS_UNSUPPORTED();
  }
};

EventEmitter.prototype.setMaxListeners = function setMaxListeners(n) {
  validateNumber(n, 'setMaxListeners', 0);
  this._maxListeners = n;
  return this;
};

function _getMaxListeners(that) {
  if (that._maxListeners === undefined) return defaultMaxListeners;
  return that._maxListeners;
}

EventEmitter.prototype.getMaxListeners = function getMaxListeners() {
  return _getMaxListeners(this);
};

/**
 * Calls each listener of `type` with `args`, in order.
 * @returns {boolean} whether the event had listeners
 */
EventEmitter.prototype.emit = function emit(type, ...args) {
  let doError = (type === 'error');
  const events = this._events;
  if (events !== undefined) {
    if (doError && events[kErrorMonitor] !== undefined) this.emit(kErrorMonitor, ...args);
    doError = (doError && events.error === undefined);
  } else if (!doError) {
    return false;
  }
  if (doError) {
    const er = args.length > 0 ? args[0] : undefined;
    if (er instanceof Error) throw er;
    const err = new ERR_UNHANDLED_ERROR(er);
    err.context = er;
    throw err;
  }
  const handler = events[type];
  if (handler === undefined) return false;
  if (typeof handler === 'function') {
    ReflectApply(handler, this, args);
  } else {
    // A copy: listeners added or removed during the emit take effect next time.
    const listeners = ArrayPrototypeSlice(handler);
    for (let i = 0; i < listeners.length; ++i) ReflectApply(listeners[i], this, args);
  }
  return true;
};

builtinEmitterMethods.emit = EventEmitter.prototype.emit;

function _addListener(target, type, listener, prepend) {
  checkListener(listener);
  const watch = target[kWatchListeners];
  if (watch !== undefined) watch(target, type);
  let events = target._events;
  let existing;
  if (events === undefined) {
    events = target._events = ObjectCreate(null);
    target._eventsCount = 0;
  } else {
    if (events.newListener !== undefined) {
      target.emit('newListener', type, listener.listener ?? listener);
      events = target._events;
    }
    existing = events[type];
  }
  if (existing === undefined) {
    events[type] = listener;
    ++target._eventsCount;
  } else {
    if (typeof existing === 'function') {
      existing = events[type] = prepend ? [listener, existing] : [existing, listener];
    } else if (prepend) {
      ArrayPrototypeUnshift(existing, listener);
    } else {
      ArrayPrototypePush(existing, listener);
    }
    const m = _getMaxListeners(target);
    if (m > 0 && existing.length > m && !existing.warned) {
      existing.warned = true;
      const w = new Error('Possible EventEmitter memory leak detected. ' +
                          `${existing.length} ${String(type)} listeners ` +
                          `added to ${target.constructor?.name || 'EventEmitter'}. ` +
                          'MaxListeners is ' + m + '. ' +
                          'Use emitter.setMaxListeners() to increase limit');
      w.name = 'MaxListenersExceededWarning';
      w.emitter = target;
      w.type = type;
      w.count = existing.length;
      if (typeof process === 'object' && process !== null &&
          typeof process.emitWarning === 'function') {
        process.emitWarning(w);
      }
    }
  }
  return target;
}

EventEmitter.prototype.addListener = function addListener(type, listener) {
  return _addListener(this, type, listener, false);
};
EventEmitter.prototype.on = EventEmitter.prototype.addListener;

EventEmitter.prototype.prependListener = function prependListener(type, listener) {
  return _addListener(this, type, listener, true);
};

function _onceWrap(target, type, listener) {
  const state = { fired: false, wrapFn: undefined, target, type, listener };
  const wrapped = function(...args) {
    if (!state.fired) {
      state.target.removeListener(state.type, state.wrapFn);
      state.fired = true;
      return ReflectApply(state.listener, state.target, args);
    }
  };
  wrapped.listener = listener;
  state.wrapFn = wrapped;
  return wrapped;
}

EventEmitter.prototype.once = function once(type, listener) {
  checkListener(listener);
  this.on(type, _onceWrap(this, type, listener));
  return this;
};

EventEmitter.prototype.prependOnceListener = function prependOnceListener(type, listener) {
  checkListener(listener);
  this.prependListener(type, _onceWrap(this, type, listener));
  return this;
};

/** Removes the most recently added instance of `listener` for `type`. */
EventEmitter.prototype.removeListener = function removeListener(type, listener) {
  checkListener(listener);
  const watch = this[kWatchListeners];
  if (watch !== undefined) watch(this, type);
  const events = this._events;
  if (events === undefined) return this;
  const list = events[type];
  if (list === undefined) return this;
  if (list === listener || list.listener === listener) {
    this._eventsCount -= 1;
    if (this._eventsCount === 0) this._events = ObjectCreate(null);
    else delete events[type];
    if (events.removeListener !== undefined) {
      this.emit('removeListener', type, list.listener || listener);
    }
  } else if (typeof list !== 'function') {
    let position = -1;
    for (let i = list.length - 1; i >= 0; i--) {
      if (list[i] === listener || list[i].listener === listener) {
        position = i;
        break;
      }
    }
    if (position < 0) return this;
    // The last one added goes first most often (a listener per use).
    if (position === list.length - 1) ArrayPrototypePop(list);
    else if (position === 0) ArrayPrototypeShift(list);
    else ArrayPrototypeSplice(list, position, 1);
    if (list.length === 1) events[type] = list[0];
    if (events.removeListener !== undefined) this.emit('removeListener', type, listener);
  }
  return this;
};
EventEmitter.prototype.off = EventEmitter.prototype.removeListener;

EventEmitter.prototype.removeAllListeners = function removeAllListeners(type) {
  const watch = this[kWatchListeners];
  if (watch !== undefined) watch(this, type);
  const events = this._events;
  if (events === undefined) return this;
  if (events.removeListener === undefined) {
    if (arguments.length === 0) {
      this._events = ObjectCreate(null);
      this._eventsCount = 0;
    } else if (events[type] !== undefined) {
      if (--this._eventsCount === 0) this._events = ObjectCreate(null);
      else delete events[type];
    }
    return this;
  }
  // Removing one by one, so each 'removeListener' is emitted.
  if (arguments.length === 0) {
    for (const key of ReflectOwnKeys(events)) {
      if (key === 'removeListener') continue;
      this.removeAllListeners(key);
    }
    this.removeAllListeners('removeListener');
    this._events = ObjectCreate(null);
    this._eventsCount = 0;
    return this;
  }
  const listeners = events[type];
  if (typeof listeners === 'function') {
    this.removeListener(type, listeners);
  } else if (listeners !== undefined) {
    for (let i = listeners.length - 1; i >= 0; i--) this.removeListener(type, listeners[i]);
  }
  return this;
};

function _listeners(target, type, unwrap) {
  const events = target._events;
  if (events === undefined) return [];
  const listener = events[type];
  if (listener === undefined) return [];
  if (typeof listener === 'function') return unwrap ? [listener.listener || listener] : [listener];
  const copy = ArrayPrototypeSlice(listener);
  if (unwrap) {
    for (let i = 0; i < copy.length; ++i) copy[i] = copy[i].listener || copy[i];
  }
  return copy;
}

EventEmitter.prototype.listeners = function listeners(type) {
  return _listeners(this, type, true);
};

EventEmitter.prototype.rawListeners = function rawListeners(type) {
  return _listeners(this, type, false);
};

/** Number of listeners for `type` (only those equal to `listener` if given). */
function listenerCount(type, listener) {
  const events = this._events;
  if (events !== undefined) {
    const evlistener = events[type];
    if (typeof evlistener === 'function') {
      if (listener != null) return listener === evlistener || listener === evlistener.listener ? 1 : 0;
      return 1;
    } else if (evlistener !== undefined) {
      if (listener != null) {
        let matching = 0;
        for (let i = 0; i < evlistener.length; i++) {
          if (evlistener[i] === listener || evlistener[i].listener === listener) matching++;
        }
        return matching;
      }
      return evlistener.length;
    }
  }
  return 0;
}
EventEmitter.prototype.listenerCount = listenerCount;

function listenerCountStatic(emitter, type) {
  if (typeof emitter.listenerCount === 'function') return emitter.listenerCount(type);
  return FunctionPrototypeCall(listenerCount, emitter, type);
}

EventEmitter.prototype.eventNames = function eventNames() {
  return this._eventsCount > 0 ? ReflectOwnKeys(this._events) : [];
};

function getEventListeners(emitterOrTarget, type) {
  if (typeof emitterOrTarget?.listeners === 'function') return emitterOrTarget.listeners(type);
  if (isEventTarget(emitterOrTarget)) {
    const list = emitterOrTarget[eventTargetModule.kEvents].get(String(type));
    const listeners = [];
    if (list !== undefined) {
      for (let i = 0; i < list.length; i++) ArrayPrototypePush(listeners, list[i].listener);
    }
    return listeners;
  }
  throw new ERR_INVALID_ARG_TYPE('emitter', ['EventEmitter', 'EventTarget'], emitterOrTarget);
}

function getMaxListeners(emitterOrTarget) {
  if (typeof emitterOrTarget?.getMaxListeners === 'function') {
    return _getMaxListeners(emitterOrTarget);
  }
  if (emitterOrTarget?.[kMaxEventTargetListeners] !== undefined) {
    return emitterOrTarget[kMaxEventTargetListeners];
  }
  throw new ERR_INVALID_ARG_TYPE('emitter', ['EventEmitter', 'EventTarget'], emitterOrTarget);
}

function setMaxListeners(n = defaultMaxListeners, ...eventTargets) {
  if (typeof n !== 'number' || n < 0 || NumberIsNaN(n)) {
    throw new ERR_OUT_OF_RANGE('n', 'a non-negative number', n);
  }
  if (eventTargets.length === 0) {
    defaultMaxListeners = n;
    return;
  }
  for (let i = 0; i < eventTargets.length; i++) {
    const target = eventTargets[i];
    if (typeof target.setMaxListeners === 'function') {
      target.setMaxListeners(n);
    } else if (target !== null && typeof target === 'object') {
      target[kMaxEventTargetListeners] = n;
      target[kMaxEventTargetListenersWarned] = false;
    } else {
      throw new ERR_INVALID_ARG_TYPE('eventTargets', ['EventEmitter', 'EventTarget'], target);
    }
  }
}

/**
 * A promise for the next `name` event's arguments; rejects on 'error'
 * (unless waiting for 'error') or when `options.signal` aborts.
 */
function once(emitter, name, options = { __proto__: null }) {
  validateObject(options, 'options');
  const signal = options?.signal;
  validateAbortSignal(signal, 'options.signal');
  if (signal?.aborted) return PromiseReject(new AbortError(undefined, { cause: signal.reason }));
  if (typeof emitter?.addEventListener === 'function' && typeof emitter.once !== 'function') {
    return onceEventTarget(emitter, name, signal);
  }
  return new Promise((resolve, reject) => {
    const errorListener = (err) => {
      emitter.removeListener(name, resolver);
      if (signal != null) signal.removeEventListener('abort', abortListener);
      reject(err);
    };
    const resolver = (...args) => {
      if (typeof emitter.removeListener === 'function') {
        emitter.removeListener('error', errorListener);
      }
      if (signal != null) signal.removeEventListener('abort', abortListener);
      resolve(args);
    };
    function abortListener() {
      emitter.removeListener(name, resolver);
      emitter.removeListener('error', errorListener);
      reject(new AbortError(undefined, { cause: signal?.reason }));
    }
    emitter.once(name, resolver);
    if (name !== 'error') emitter.once('error', errorListener);
    if (signal != null) signal.addEventListener('abort', abortListener, { once: true });
  });
}

// once() on an EventTarget: resolves with [event].
function onceEventTarget(target, name, signal) {
  return new Promise((resolve, reject) => {
    const listener = (event) => {
      if (signal != null) signal.removeEventListener('abort', abortListener);
      resolve([event]);
    };
    function abortListener() {
      target.removeEventListener(name, listener);
      reject(new AbortError(undefined, { cause: signal?.reason }));
    }
    target.addEventListener(name, listener, { once: true });
    if (signal != null) signal.addEventListener('abort', abortListener, { once: true });
  });
}

/**
 * An async iterator over `event`'s argument arrays; an 'error' event ends it
 * by throwing. Events that arrive while nobody waits are buffered.
 */
function on(emitter, event, options = { __proto__: null }) {
  validateObject(options, 'options');
  const signal = options.signal;
  validateAbortSignal(signal, 'options.signal');
  if (signal?.aborted) throw new AbortError(undefined, { cause: signal.reason });
  const unconsumedEvents = [];
  const unconsumedPromises = [];
  let error = null;
  let finished = false;

  const iterator = ObjectSetPrototypeOf({
    next() {
      const value = ArrayPrototypeShift(unconsumedEvents);
      if (value) return PromiseResolve({ value, done: false });
      if (error) {
        const p = PromiseReject(error);
        error = null;
        return p;
      }
      if (finished) return PromiseResolve({ value: undefined, done: true });
      return new Promise((resolve, reject) => {
        ArrayPrototypePush(unconsumedPromises, { resolve, reject });
      });
    },
    return() {
      closeHandler();
      return PromiseResolve({ value: undefined, done: true });
    },
    throw(err) {
      if (!err || !(err instanceof Error)) {
        throw new ERR_INVALID_ARG_TYPE('EventEmitter.AsyncIterator', 'Error', err);
      }
      error = err;
      removeListeners();
    },
    [SymbolAsyncIterator]() {
      return this;
    },
  }, ObjectGetPrototypeOf(ObjectGetPrototypeOf(async function* () {}).prototype));

  const isTarget = typeof emitter.on !== 'function' && typeof emitter.addEventListener === 'function';
  if (isTarget) {
    emitter.addEventListener(event, eventHandler);
  } else {
    emitter.on(event, eventHandler);
    if (event !== 'error') emitter.on('error', errorHandler);
  }
  if (signal) signal.addEventListener('abort', abortListener, { once: true });

  function abortListener() {
    errorHandler(new AbortError(undefined, { cause: signal?.reason }));
  }

  function eventHandler(...args) {
    const pending = ArrayPrototypeShift(unconsumedPromises);
    if (pending) pending.resolve({ value: args, done: false });
    else ArrayPrototypePush(unconsumedEvents, args);
  }

  function errorHandler(err) {
    finished = true;
    const toError = ArrayPrototypeShift(unconsumedPromises);
    if (toError) toError.reject(err);
    else error = err;
    iterator.return();
  }

  function removeListeners() {
    if (isTarget) {
      emitter.removeEventListener(event, eventHandler);
    } else {
      emitter.removeListener(event, eventHandler);
      emitter.removeListener('error', errorHandler);
    }
  }

  function closeHandler() {
    removeListeners();
    if (signal) signal.removeEventListener('abort', abortListener);
    finished = true;
    for (const promise of unconsumedPromises) promise.resolve({ value: undefined, done: true });
    unconsumedPromises.length = 0;
  }

  return iterator;
}
