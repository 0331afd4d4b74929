'use strict';

// Mock functions, methods and accessors that record their calls and can be
// restored; each test's tracker is restored when the test ends.

const {
  ArrayPrototypePush,
  Error,
  FunctionPrototypeCall,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ReflectApply,
  ReflectConstruct,
  SafeMap,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE, ERR_INVALID_STATE },
} = require('internal/errors');
const { validateBoolean, validateObject, validateString } = require('internal/validators');

class MockFunctionContext {
  #calls = [];
  #implementation;
  #restore;
  #times;
  #onceImplementations = new SafeMap();

  constructor(implementation, restore, times) {
    this.#implementation = implementation;
    this.#restore = restore;
    this.#times = times;
  }

  get calls() { return [...this.#calls]; }
  callCount() { return this.#calls.length; }
  mockImplementation(implementation) {
    if (typeof implementation !== 'function') throw new ERR_INVALID_ARG_TYPE('implementation', 'function', implementation);
    this.#implementation = implementation;
  }
  mockImplementationOnce(implementation, onCall) {
    if (typeof implementation !== 'function') throw new ERR_INVALID_ARG_TYPE('implementation', 'function', implementation);
    this.#onceImplementations.set(onCall ?? this.#calls.length, implementation);
  }
  resetCalls() { this.#calls = []; }
  restore() { this.#restore?.(); }

  // The implementation for the next call: a one-off, the mock's own, or
  // the original once `times` calls have been used up.
  nextImplementation(original) {
    const index = this.#calls.length;
    const once = this.#onceImplementations.get(index);
    if (once !== undefined) {
      this.#onceImplementations.delete(index);
      return once;
    }
    if (this.#times !== undefined && index >= this.#times) return original;
    return this.#implementation;
  }

  record(call) { ArrayPrototypePush(this.#calls, call); }
}

function makeMock(original, implementation, restore, times) {
  const context = new MockFunctionContext(implementation, restore, times);
  function mock(...args) {
    const impl = context.nextImplementation(original);
    const call = { arguments: args, error: undefined, result: undefined, stack: new Error(), target: new.target, this: this };
    try {
      call.result = new.target !== undefined ? ReflectConstruct(impl, args, new.target) : ReflectApply(impl, this, args);
      return call.result;
    } catch (error) {
      call.error = error;
      throw error;
    } finally {
      context.record(call);
    }
  }
  ObjectDefineProperty(mock, 'mock', { __proto__: null, value: context, enumerable: false });
  ObjectDefineProperty(mock, 'name', { __proto__: null, value: original?.name ?? 'mock', configurable: true });
  ObjectDefineProperty(mock, 'length', { __proto__: null, value: implementation?.length ?? 0, configurable: true });
  return mock;
}

function noop() {}

class MockTracker {
  #mocks = [];
  #timers;

  get timers() {
    if (this.#timers === undefined) {
      const { MockTimers } = require('internal/test_runner/mock/mock_timers');
      this.#timers = new MockTimers();
    }
    return this.#timers;
  }

  fn(original = noop, implementation = original, options = { __proto__: null }) {
    if (original !== null && typeof original === 'object') { options = original; original = noop; implementation = noop; }
    if (implementation !== null && typeof implementation === 'object') { options = implementation; implementation = original; }
    if (typeof original !== 'function') throw new ERR_INVALID_ARG_TYPE('original', 'function', original);
    if (typeof implementation !== 'function') throw new ERR_INVALID_ARG_TYPE('implementation', 'function', implementation);
    const mock = makeMock(original, implementation, undefined, options.times);
    ArrayPrototypePush(this.#mocks, { restore: noop, context: mock.mock });
    return mock;
  }

  method(object, methodName, implementation, options = { __proto__: null }) {
    if (object === null || (typeof object !== 'object' && typeof object !== 'function')) {
      throw new ERR_INVALID_ARG_TYPE('object', 'Object', object);
    }
    if (implementation !== null && typeof implementation === 'object') { options = implementation; implementation = undefined; }
    const { getter = false, setter = false, times } = options;
    if (getter && setter) throw new ERR_INVALID_ARG_VALUE('options.setter', setter, 'cannot be used with options.getter');
    // The property may be inherited; the mock goes on the object itself.
    let descriptor;
    for (let o = object; o !== null && descriptor === undefined; o = ObjectGetPrototypeOf(o)) {
      descriptor = ObjectGetOwnPropertyDescriptor(o, methodName);
    }
    const own = ObjectGetOwnPropertyDescriptor(object, methodName);
    const kind = getter ? 'get' : setter ? 'set' : 'value';
    const original = descriptor?.[kind];
    if (typeof original !== 'function') {
      throw new ERR_INVALID_ARG_VALUE('methodName', original, `must name a ${getter ? 'getter' : setter ? 'setter' : 'method'}`);
    }
    implementation ??= original;
    const restore = () => {
      if (own !== undefined) ObjectDefineProperty(object, methodName, own);
      else delete object[methodName];
    };
    const mock = makeMock(original, implementation, restore, times);
    const replacement = { __proto__: null, configurable: true, enumerable: descriptor.enumerable };
    if (kind === 'value') {
      replacement.value = mock;
      replacement.writable = true;
    } else {
      replacement.get = kind === 'get' ? mock : descriptor.get;
      replacement.set = kind === 'set' ? mock : descriptor.set;
    }
    ObjectDefineProperty(object, methodName, replacement);
    ArrayPrototypePush(this.#mocks, { restore, context: mock.mock });
    return mock;
  }

  getter(object, methodName, implementation, options) {
    if (implementation !== null && typeof implementation === 'object') { options = implementation; implementation = undefined; }
    return this.method(object, methodName, implementation, { __proto__: null, ...options, getter: true });
  }

  setter(object, methodName, implementation, options) {
    if (implementation !== null && typeof implementation === 'object') { options = implementation; implementation = undefined; }
    return this.method(object, methodName, implementation, { __proto__: null, ...options, setter: true });
  }

  /**
   * Replaces a module for require() and import until restored.
   * @returns {{restore: Function}}
   */
  module(specifier, options = { __proto__: null }) {
    const { getOptionValue } = require('internal/options');
    if (!getOptionValue('--experimental-test-module-mocks')) {
      throw new ERR_INVALID_STATE('mock.module() needs --experimental-test-module-mocks');
    }
    validateString(specifier, 'specifier');
    validateObject(options, 'options');
    if (options.namedExports !== undefined) validateObject(options.namedExports, 'options.namedExports');
    if (options.cache !== undefined) validateBoolean(options.cache, 'options.cache');
    const { callerLocation } = require('internal/test_runner/test');
    const { mockModule } = require('internal/test_runner/mock/loader');
    const restore = mockModule(specifier, callerLocation()?.file, options);
    const context = { __proto__: null, restore };
    ArrayPrototypePush(this.#mocks, { restore, context });
    return context;
  }

  reset() {
    this.restoreAll();
    this.#timers?.reset();
    this.#mocks = [];
  }

  restoreAll() {
    for (let i = 0; i < this.#mocks.length; i++) FunctionPrototypeCall(this.#mocks[i].restore);
    this.#timers?.reset();
  }
}

module.exports = { MockTracker, MockFunctionContext };
