'use strict';

// Domains: a group of callbacks and event emitters whose unhandled errors
// go to one 'error' handler. Loading this module makes event emitters
// domain-aware: an emitter made while a domain is active belongs to it,
// its listeners run inside it, and an 'error' nobody listens for goes to
// the domain. Errors thrown while a domain is entered reach the domain
// through the uncaught-exception capture. Asynchronous work started inside
// a domain (timers, immediates, ticks, native callbacks) runs inside it
// again: an async hook marks each resource made while a domain is active
// and enters that domain around its callbacks.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypeLastIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ReflectApply,
} = primordials;

const EventEmitter = require('events');
const {
  createHook,
  executionAsyncResource,
} = require('async_hooks');
const {
  codes: { ERR_DOMAIN_CALLBACK_NOT_AVAILABLE },
} = require('internal/errors');
const { queueMicrotask } = require('internal/process/task_queues');

// The entered domains, innermost last.
const stack = [];
let captureInstalled = false;
// The domain an async callback ran in, kept from its after hook until the
// microtasks that follow: the after hook runs before an exception the
// callback threw reaches the capture, which must still find the domain.
let pendingDomain = null;

function setActive(domain) {
  exports.active = domain;
  process.domain = domain;
}

// The capture is installed while a domain is entered, so an exception
// escaping a callback run inside one goes to that domain.
function updateExceptionCapture() {
  const want = stack.length > 0 || pendingDomain !== null;
  if (want === captureInstalled) return;
  if (want) {
    try {
      process.setUncaughtExceptionCaptureCallback(topLevelErrorHandler);
    } catch (err) {
      if (err?.code === 'ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET') {
        throw new ERR_DOMAIN_CALLBACK_NOT_AVAILABLE();
      }
      throw err;
    }
  } else {
    process.setUncaughtExceptionCaptureCallback(null);
  }
  captureInstalled = want;
}

function topLevelErrorHandler(er) {
  const domain = process.domain ?? pendingDomain;
  pendingDomain = null;
  if (domain === undefined || domain === null) {
    if (process.emit('uncaughtException', er, 'uncaughtException')) return;
    throw er;
  }
  domain._errorHandler(er);
}

function clearPendingDomain() {
  pendingDomain = null;
  updateExceptionCapture();
}

class Domain extends EventEmitter {
  constructor() {
    super();
    this.members = [];
  }

  /** Makes this the active domain until exit(). */
  enter() {
    ArrayPrototypePush(stack, this);
    setActive(this);
    updateExceptionCapture();
  }

  /** Leaves this domain and every domain entered after it. */
  exit() {
    const index = ArrayPrototypeLastIndexOf(stack, this);
    if (index === -1) return;
    ArrayPrototypeSplice(stack, index);
    setActive(stack.length > 0 ? stack[stack.length - 1] : null);
    updateExceptionCapture();
  }

  /** Runs `fn` inside the domain and returns its result. */
  run(fn, ...args) {
    this.enter();
    const result = ReflectApply(fn, this, args);
    this.exit();
    return result;
  }

  /** Makes an emitter (or timer) a member: its errors come here. */
  add(emitter) {
    if (emitter.domain === this) return;
    if (emitter.domain) emitter.domain.remove(emitter);
    emitter.domain = this;
    ArrayPrototypePush(this.members, emitter);
  }

  remove(emitter) {
    emitter.domain = null;
    const index = ArrayPrototypeIndexOf(this.members, emitter);
    if (index !== -1) ArrayPrototypeSplice(this.members, index, 1);
  }

  /** `callback` wrapped to run inside this domain. */
  bind(callback) {
    const domain = this;
    function bound(...args) {
      domain.enter();
      const result = ReflectApply(callback, this, args);
      domain.exit();
      return result;
    }
    ObjectDefineProperty(bound, 'domain', {
      __proto__: null, configurable: true, enumerable: false, value: this, writable: true,
    });
    return bound;
  }

  /**
   * Like bind, for error-first callbacks: an error argument goes to the
   * domain's 'error' event instead of the callback.
   */
  intercept(callback) {
    const domain = this;
    function intercepted(error, ...args) {
      if (error) {
        if (typeof error === 'object' || typeof error === 'function') {
          error.domainBound = callback;
          error.domainThrown = false;
          error.domain = domain;
        }
        domain.emit('error', error);
        return;
      }
      domain.enter();
      const result = ReflectApply(callback, this, args);
      domain.exit();
      return result;
    }
    return intercepted;
  }

  // An error thrown inside the domain: to 'error', then the domain is left.
  // Returns whether a listener took it.
  _errorHandler(er) {
    if (er !== null && (typeof er === 'object' || typeof er === 'function')) {
      ObjectDefineProperty(er, 'domain', {
        __proto__: null, configurable: true, enumerable: false, value: this, writable: true,
      });
      er.domainThrown = true;
    }
    // Leave every domain before the handler runs, so an error it throws
    // is not routed back here.
    ArrayPrototypeSplice(stack, 0);
    setActive(null);
    updateExceptionCapture();
    if (this.listenerCount('error') === 0) throw er;
    this.emit('error', er);
    return true;
  }
}

// Resources made inside a domain carry it; their callbacks run inside it.
function resourceDomain() {
  const resource = executionAsyncResource();
  if (resource === null || typeof resource !== 'object') return null;
  const domain = resource.domain;
  return domain instanceof Domain ? domain : null;
}

const enteredByHook = [];
createHook({
  init(asyncId, type, triggerAsyncId, resource) {
    const active = exports.active;
    if (active === null || active === undefined) return;
    if (resource === null || typeof resource !== 'object' || resource.domain !== undefined) return;
    ObjectDefineProperty(resource, 'domain', {
      __proto__: null, configurable: true, enumerable: false, value: active, writable: true,
    });
  },
  before() {
    pendingDomain = null;
    const domain = resourceDomain();
    ArrayPrototypePush(enteredByHook, domain);
    if (domain !== null) domain.enter();
  },
  after() {
    const domain = enteredByHook.pop();
    if (domain === null || domain === undefined) return;
    pendingDomain = domain;
    domain.exit();
    queueMicrotask(clearPendingDomain);
  },
}).enable();

// Emitters made while a domain is active belong to it.
const originalInit = EventEmitter.init;
EventEmitter.init = function(opts) {
  FunctionPrototypeCall(originalInit, this, opts);
  this.domain = null;
  if (exports.active && !(this instanceof Domain)) this.domain = exports.active;
};

// Listeners run inside the emitter's domain; an unheard 'error' goes to it.
const originalEmit = EventEmitter.prototype.emit;
EventEmitter.prototype.emit = function emit(type, ...args) {
  const domain = this.domain;
  if (domain === null || domain === undefined || this === process) {
    return ReflectApply(originalEmit, this, [type, ...args]);
  }
  if (type === 'error' && this.listenerCount('error') === 0) {
    const er = args[0];
    if (er !== null && typeof er === 'object') {
      er.domainEmitter = this;
      ObjectDefineProperty(er, 'domain', {
        __proto__: null, configurable: true, enumerable: false, value: domain, writable: true,
      });
      er.domainThrown = false;
    }
    domain.emit('error', er);
    return false;
  }
  domain.enter();
  const result = ReflectApply(originalEmit, this, [type, ...args]);
  domain.exit();
  return result;
};
EventEmitter.usingDomains = true;

exports.Domain = Domain;
exports.active = null;
exports._stack = stack;
exports.create = exports.createDomain = function createDomain() {
  return new Domain();
};
