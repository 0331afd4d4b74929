'use strict';

// Web Locks (`navigator.locks`): checks the request's options, then hands it
// to the process-wide lock manager of the binding "locks", which grants
// locks across the main thread and every worker.

const {
  ObjectDefineProperties,
  Promise,
  PromisePrototypeThen,
  StringPrototypeStartsWith,
  Symbol,
  SymbolToStringTag,
} = primordials;

const {
  LOCK_MODE_EXCLUSIVE,
  LOCK_MODE_SHARED,
  LOCK_STOLEN_ERROR,
  query: queryLocks,
  request: requestLock,
} = internalBinding('locks');
const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE },
} = require('internal/errors');
const { kEnumerableProperty } = require('internal/util');

const kConstruct = Symbol('kConstruct');
const kName = Symbol('kName');
const kMode = Symbol('kMode');

let DOMExceptionCtor;
function lazyDOMException(message, name) {
  DOMExceptionCtor ??= internalBinding('messaging').DOMException;
  return new DOMExceptionCtor(message, name);
}

let clientId;
function getClientId() {
  clientId ??= `vorn-${process.pid}-${internalBinding('worker').threadId}`;
  return clientId;
}

class Lock {
  constructor(key = undefined, name = undefined, mode = undefined) {
    if (key !== kConstruct) throw new ERR_ILLEGAL_CONSTRUCTOR();
    this[kName] = name;
    this[kMode] = mode;
  }

  get name() {
    return this[kName];
  }

  get mode() {
    return this[kMode];
  }
}

ObjectDefineProperties(Lock.prototype, {
  name: kEnumerableProperty,
  mode: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'Lock', configurable: true },
});

function convertInfo(info) {
  return { name: info.name, mode: info.mode, clientId: info.clientId };
}

class LockManager {
  constructor(key = undefined) {
    if (key !== kConstruct) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  /**
   * Runs `callback` once the lock `name` is granted; the lock is held until
   * what the callback returns settles, and the returned promise settles
   * with the same outcome.
   */
  async request(name, options, callback) {
    if (callback === undefined) {
      callback = options;
      options = undefined;
    }
    name = `${name}`;
    if (typeof callback !== 'function')
      throw new ERR_INVALID_ARG_TYPE('callback', 'Function', callback);
    if (options !== undefined && (typeof options !== 'object' || options === null))
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);

    const mode = options?.mode ?? LOCK_MODE_EXCLUSIVE;
    if (mode !== LOCK_MODE_EXCLUSIVE && mode !== LOCK_MODE_SHARED)
      throw new ERR_INVALID_ARG_VALUE('options.mode', mode);
    const ifAvailable = !!options?.ifAvailable;
    const steal = !!options?.steal;
    const signal = options?.signal;

    if (StringPrototypeStartsWith(name, '-'))
      throw lazyDOMException('Lock names starting with "-" are reserved.', 'NotSupportedError');
    if (steal && ifAvailable)
      throw lazyDOMException('steal and ifAvailable cannot be used together.', 'NotSupportedError');
    if (steal && mode !== LOCK_MODE_EXCLUSIVE)
      throw lazyDOMException('steal requires the exclusive mode.', 'NotSupportedError');
    if (signal !== undefined && (steal || ifAvailable))
      throw lazyDOMException('signal cannot be used with steal or ifAvailable.', 'NotSupportedError');
    if (signal !== undefined) {
      if (typeof signal?.aborted !== 'boolean')
        throw new ERR_INVALID_ARG_TYPE('options.signal', 'AbortSignal', signal);
      if (signal.aborted) throw signal.reason;
    }

    // An aborted request still waits in the manager's queue; when its turn
    // comes its callback does not run, and the lock goes at once.
    const granted = (info) => {
      if (signal?.aborted) throw signal.reason;
      return callback(info === null ? null : new Lock(kConstruct, info.name, info.mode));
    };

    const released = requestLock(name, getClientId(), mode, steal, ifAvailable, granted);
    const outcome = PromisePrototypeThen(released, undefined, (error) => {
      if (error?.message === LOCK_STOLEN_ERROR)
        throw lazyDOMException('The lock was released by a steal request.', 'AbortError');
      throw error;
    });
    if (signal === undefined) return outcome;
    return new Promise((resolve, reject) => {
      const onAbort = () => reject(signal.reason);
      signal.addEventListener('abort', onAbort, { once: true });
      PromisePrototypeThen(outcome, (value) => {
        signal.removeEventListener('abort', onAbort);
        resolve(value);
      }, (error) => {
        signal.removeEventListener('abort', onAbort);
        reject(error);
      });
    });
  }

  /** The locks this thread holds and waits for. */
  async query() {
    const { held, pending } = await queryLocks();
    return {
      held: held.map(convertInfo),
      pending: pending.map(convertInfo),
    };
  }
}

ObjectDefineProperties(LockManager.prototype, {
  request: kEnumerableProperty,
  query: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'LockManager', configurable: true },
});

module.exports = {
  Lock,
  LockManager,
  locks: new LockManager(kConstruct),
};
