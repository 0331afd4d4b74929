'use strict';

// Script contexts of the vm module. The engine's global object of a
// context is an ordinary object, so the sandbox and the global are kept in
// step here: every own property of the sandbox appears on the global as an
// accessor that reads and writes the sandbox, and after each run (and
// whenever the context's code adds a global later) the globals the code
// created or replaced are copied to the sandbox (and get their accessor
// too), while deleted ones are deleted from the sandbox. A name the global
// lacks is asked of the sandbox when it is first looked up (a Proxy's traps
// answer), so properties the sandbox gains later or only inherits are
// found too.

const {
  ObjectDefineProperty,
  ObjectFreeze,
  PromisePrototypeThen,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ObjectIs,
  PromiseReject,
  PromiseResolve,
  ReflectDefineProperty,
  ReflectDeleteProperty,
  ReflectHas,
  ReflectSet,
  ReflectOwnKeys,
  SafeMap,
  SafeWeakMap,
  Symbol,
  SymbolToStringTag,
  TypeError,
} = primordials;

const {
  makeContext,
  makeShadowRealm,
  microtaskQueueCheckpoint,
  shadowRealmEvaluate,
  shadowRealmImportValue,
  shadowRealmWrap,
} = internalBinding('contextify');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const {
  kValidateObjectAllowArray,
  validateBoolean,
  validateObject,
  validateOneOf,
  validateString,
} = require('internal/validators');
const { isProxy } = require('internal/util/types');

// Marks a context without a sandbox: createContext returns its global.
const DONT_CONTEXTIFY = Symbol('vm_context_no_contextify');

// sandbox (or vanilla global) -> context state
const contexts = new SafeWeakMap();

class ContextState {
  constructor(sandbox, global, afterEvaluate) {
    this.sandbox = sandbox;
    this.global = global;
    this.afterEvaluate = afterEvaluate;
    // key -> value of the global as the context was made.
    this.baseline = new SafeMap();
    // key -> getter of the accessor installed for a sandbox property.
    this.forwarders = new SafeMap();
    // key -> descriptor of a global last handed to the sandbox and not
    // forwarded since (a var, or one whose copy failed).
    this.reflected = new SafeMap();
    // While this state itself reads or shapes the global, a missing name is
    // not asked of the sandbox (a deleted global must stay deleted).
    this.quiet = false;
    if (sandbox !== undefined) {
      const keys = ReflectOwnKeys(global);
      for (let i = 0; i < keys.length; i++) {
        const desc = ObjectGetOwnPropertyDescriptor(global, keys[i]);
        this.baseline.set(keys[i], desc.get ?? desc.value);
      }
    }
  }

  forward(key, enumerableByDefault = true) {
    const quiet = this.quiet;
    this.quiet = true;
    try {
      this.defineForwarder(key, enumerableByDefault);
    } finally {
      this.quiet = quiet;
    }
  }

  defineForwarder(key, enumerableByDefault) {
    const current = ObjectGetOwnPropertyDescriptor(this.global, key);
    if (current !== undefined && !current.configurable) return;
    const sandbox = this.sandbox;
    const get = function() { return sandbox[key]; };
    // A frozen sandbox ignores the write, as a sloppy assignment would.
    const set = function(value) { ReflectSet(sandbox, key, value); };
    const own = ObjectGetOwnPropertyDescriptor(sandbox, key);
    ObjectDefineProperty(this.global, key, {
      __proto__: null,
      get,
      set,
      enumerable: own?.enumerable ?? enumerableByDefault,
      configurable: true,
    });
    this.forwarders.set(key, get);
  }

  /**
   * Asked by the global for a name it lacks: true once the sandbox's
   * property of that name is forwarded. A Proxy sandbox is asked through its
   * traps: `has` first, else `get`, where a value other than undefined
   * counts as present.
   */
  resolve(key) {
    // A forwarded name the global lacks was deleted by the context's code.
    if (this.quiet || this.forwarders.has(key)) return false;
    // What the global inherits (toString, constructor) stays the context's.
    if (ReflectHas(ObjectGetPrototypeOf(this.global), key)) return false;
    const sandbox = this.sandbox;
    if (!(key in sandbox) &&
        (!isProxy(sandbox) || sandbox[key] === undefined)) {
      return false;
    }
    // Only the sandbox's own properties are listed among the globals.
    this.forward(key, false);
    return true;
  }

  /** The sandbox's properties, visible to the context's code. */
  enter() {
    const quiet = this.quiet;
    this.quiet = true;
    try {
      this.forwardOwn();
    } finally {
      this.quiet = quiet;
    }
  }

  forwardOwn() {
    const keys = ReflectOwnKeys(this.sandbox);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      // A forwarded global the context's code has since deleted or
      // replaced (a compiled function, a callback) keeps that change: the
      // run's end brings it to the sandbox.
      if (this.forwarders.has(key)) continue;
      this.forward(key);
    }
  }

  /** Globals the code made, replaced or deleted, reflected on the sandbox. */
  leave() {
    const quiet = this.quiet;
    this.quiet = true;
    try {
      this.reflect();
    } finally {
      this.quiet = quiet;
    }
  }

  reflect() {
    const global = this.global;
    const sandbox = this.sandbox;
    // Each change is handed to the sandbox once, whatever its traps do: a
    // trap that throws fails this call only (the first such exception is
    // this call's), and the next run or added global does not repeat it.
    let failed = false;
    let failure;
    const keys = ReflectOwnKeys(global);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      const desc = ObjectGetOwnPropertyDescriptor(global, key);
      const getter = this.forwarders.get(key);
      if (getter !== undefined && desc.get === getter) continue;
      if (getter === undefined && this.baseline.has(key) &&
          ObjectIs(this.baseline.get(key), desc.get ?? desc.value)) {
        continue;
      }
      if (sameDescriptor(this.reflected.get(key), desc)) continue;
      this.reflected.set(key, desc);
      try {
        copyToSandbox(sandbox, key, desc);
        if (desc.configurable) {
          this.forward(key);
          this.reflected.delete(key);
        }
      } catch (error) {
        if (!failed) failure = error;
        failed = true;
      }
    }
    for (const { 0: key } of this.reflected) {
      if (ObjectGetOwnPropertyDescriptor(global, key) === undefined) {
        this.reflected.delete(key);
      }
    }
    for (const { 0: key } of this.forwarders) {
      if (ObjectGetOwnPropertyDescriptor(global, key) === undefined) {
        this.forwarders.delete(key);
        try {
          ReflectDeleteProperty(sandbox, key);
        } catch (error) {
          if (!failed) failure = error;
          failed = true;
        }
      }
    }
    if (failed) throw failure;
  }
}

// A global made the ordinary way (var, a function declaration, an
// assignment: writable and enumerable) is written, so the sandbox's
// setters and traps see a write; any other keeps the attributes it was
// defined with.
function copyToSandbox(sandbox, key, desc) {
  if (desc.get === undefined && desc.set === undefined &&
      desc.writable && desc.enumerable) {
    ReflectSet(sandbox, key, desc.value);
  } else {
    ReflectDefineProperty(sandbox, key, { __proto__: null, ...desc });
  }
}

function sameDescriptor(a, b) {
  return a !== undefined && ObjectIs(a.value, b.value) && a.get === b.get &&
    a.set === b.set && a.writable === b.writable &&
    a.enumerable === b.enumerable && a.configurable === b.configurable;
}

function isContext(object) {
  validateObject(object, 'object', kValidateObjectAllowArray);
  return contexts.has(object);
}

function validateContext(contextifiedObject, name = 'contextifiedObject') {
  if (contextifiedObject === null || typeof contextifiedObject !== 'object' ||
      !contexts.has(contextifiedObject)) {
    throw new ERR_INVALID_ARG_TYPE(name, 'vm.Context', contextifiedObject);
  }
}

let contextCounter = 0;

function createContext(contextObject = {}, options = {}) {
  if (contextObject !== DONT_CONTEXTIFY && contexts.has(contextObject)) {
    return contextObject;
  }
  validateObject(options, 'options');
  const {
    name = `VM Context ${contextCounter++}`,
    origin,
    codeGeneration,
    microtaskMode,
    importModuleDynamically,
  } = options;
  validateString(name, 'options.name');
  if (origin !== undefined) validateString(origin, 'options.origin');
  let strings = true;
  let wasm = true;
  if (codeGeneration !== undefined) {
    validateObject(codeGeneration, 'options.codeGeneration');
    if (codeGeneration.strings !== undefined) {
      validateBoolean(codeGeneration.strings, 'options.codeGeneration.strings');
      strings = codeGeneration.strings;
    }
    if (codeGeneration.wasm !== undefined) {
      validateBoolean(codeGeneration.wasm, 'options.codeGeneration.wasm');
      wasm = codeGeneration.wasm;
    }
  }
  validateOneOf(microtaskMode, 'options.microtaskMode',
                ['afterEvaluate', undefined]);
  if (importModuleDynamically !== undefined &&
      typeof importModuleDynamically !== 'function' &&
      typeof importModuleDynamically !== 'symbol') {
    throw new ERR_INVALID_ARG_TYPE('options.importModuleDynamically',
                                   ['function', 'symbol'],
                                   importModuleDynamically);
  }
  if (contextObject !== DONT_CONTEXTIFY) {
    if (contextObject === null || typeof contextObject !== 'object') {
      throw new ERR_INVALID_ARG_TYPE('contextObject', 'Object', contextObject);
    }
  }
  const afterEvaluate = microtaskMode === 'afterEvaluate';
  const idSymbol = Symbol(name);
  const sandbox = contextObject === DONT_CONTEXTIFY ? undefined : contextObject;
  // Globals the context's code adds later (in a timer, a promise
  // callback) reach the sandbox as soon as they appear.
  let state;
  const global = sandbox === undefined ?
    makeContext(sandbox, name, strings, wasm, afterEvaluate, idSymbol) :
    makeContext(sandbox, name, strings, wasm, afterEvaluate, idSymbol,
                () => state.leave(), (key) => state.resolve(key));
  state = new ContextState(sandbox, global, afterEvaluate);
  if (typeof importModuleDynamically === 'function') {
    require('internal/modules/esm/utils').registerSymbol(idSymbol, {
      __proto__: null,
      importModuleDynamically: (specifier, referrer, attributes) =>
        importModuleDynamically(specifier, sandbox ?? global, attributes),
      referrer: sandbox ?? global,
    });
  }
  if (sandbox === undefined) {
    contexts.set(global, state);
    return global;
  }
  contexts.set(sandbox, state);
  state.enter();
  return sandbox;
}

/** Before code runs in a context: the state to hand to leaveContext. */
function enterContext(contextifiedObject) {
  const state = contexts.get(contextifiedObject);
  if (state.sandbox !== undefined) state.enter();
  return state;
}

function leaveContext(contextifiedObject, state, runMicrotasks = true) {
  // The context's own jobs run first: what they make is part of the run.
  if (runMicrotasks && state.afterEvaluate) microtaskQueueCheckpoint(contextifiedObject);
  if (state.sandbox !== undefined) state.leave();
}

// The engine reports no per-context sizes: the estimate is the heap in
// use, for the whole process.
function measureMemory(options = {}) {
  validateObject(options, 'options');
  const { mode = 'summary', execution = 'default' } = options;
  validateOneOf(mode, 'options.mode', ['summary', 'detailed']);
  validateOneOf(execution, 'options.execution', ['default', 'eager']);
  const used = process.memoryUsage().heapUsed;
  const total = { jsMemoryEstimate: used, jsMemoryRange: [used, used] };
  const result = { total };
  if (mode === 'detailed') {
    result.current = { jsMemoryEstimate: used, jsMemoryRange: [used, used] };
    result.other = [];
  }
  return PromiseResolve(result);
}

// ShadowRealm (with --experimental-shadow-realm). Each object keeps the
// global of its own realm; only primitives and wrapped functions cross
// between the two, and an error from the other side arrives as a TypeError
// of this side.
const shadowRealmGlobals = new SafeWeakMap();

function shadowRealmGlobalOf(realm, method) {
  const global = realm !== null && typeof realm === 'object' ?
    shadowRealmGlobals.get(realm) : undefined;
  if (global === undefined) {
    throw new TypeError(`ShadowRealm.prototype.${method} called on an ` +
                        'object that is not a ShadowRealm');
  }
  return global;
}

class ShadowRealm {
  constructor() {
    shadowRealmGlobals.set(this, makeShadowRealm());
  }

  evaluate(sourceText) {
    const global = shadowRealmGlobalOf(this, 'evaluate');
    if (typeof sourceText !== 'string') {
      throw new TypeError('ShadowRealm.prototype.evaluate: sourceText must ' +
                          'be a string');
    }
    return shadowRealmEvaluate(global, sourceText);
  }

  importValue(specifier, exportName) {
    const global = shadowRealmGlobalOf(this, 'importValue');
    const specifierString = `${specifier}`;
    if (typeof exportName !== 'string') {
      throw new TypeError('ShadowRealm.prototype.importValue: exportName ' +
                          'must be a string');
    }
    let imported;
    try {
      imported = shadowRealmImportValue(global, specifierString);
    } catch (error) {
      return PromiseReject(importFailed(specifierString, error));
    }
    return PromisePrototypeThen(
      PromiseResolve(imported),
      (namespace) => {
        if (!ReflectHas(namespace, exportName)) {
          throw new TypeError(`The module "${specifierString}" has no ` +
                              `export named "${exportName}"`);
        }
        return shadowRealmWrap(namespace[exportName]);
      },
      (error) => { throw importFailed(specifierString, error); });
  }
}

ObjectDefineProperty(ShadowRealm.prototype, SymbolToStringTag, {
  __proto__: null,
  value: 'ShadowRealm',
  writable: false,
  enumerable: false,
  configurable: true,
});

// The other realm's error itself must not cross: only its text does.
function importFailed(specifier, error) {
  let text = 'an exception';
  try {
    if (error !== null && typeof error === 'object') {
      const { name, message } = error;
      if (typeof message === 'string') {
        text = typeof name === 'string' ? `${name}: ${message}` : message;
      }
    } else if (typeof error !== 'symbol') {
      text = `${error}`;
    }
  } catch {
    // The text stays generic.
  }
  return new TypeError(`Cannot import "${specifier}" into the ShadowRealm: ${text}`);
}

module.exports = ObjectFreeze({
  __proto__: null,
  DONT_CONTEXTIFY,
  ShadowRealm,
  createContext,
  enterContext,
  isContext,
  leaveContext,
  measureMemory,
  validateContext,
  ERR_INVALID_ARG_VALUE,
});
