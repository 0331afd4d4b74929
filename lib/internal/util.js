'use strict';

// Small helpers shared by the built-in modules.

const {
  ArrayPrototypePush,
  MathFloor,
  Number,
  NumberPrototypeToFixed,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectGetOwnPropertyDescriptors,
  ObjectDefineProperties,
  Promise,
  ReflectApply,
  ReflectConstruct,
  SafeSet,
  Symbol,
  StringPrototypePadStart,
  StringPrototypeSplit,
  SymbolFor,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_NOT_SUPPORTED_YET },
} = require('internal/errors');
const { validateFunction, validateString } = require('internal/validators');

const customInspectSymbol = SymbolFor('vorn.util.inspect.custom');
const kEmptyObject = ObjectFreeze({ __proto__: null });
const kEnumerableProperty = ObjectFreeze({ __proto__: null, enumerable: true });
const customPromisifyArgs = Symbol('customPromisifyArgs');
const kCustomPromisifiedSymbol = SymbolFor('vorn.util.promisify.custom');

/**
 * The variables an environment object gives a child process, worker or
 * cluster worker: every enumerable string-keyed property, own or
 * inherited (an object made with Object.create(process.env) adds to the
 * environment), as [name, value] pairs, own names first.
 */
function environmentEntries(env) {
  const entries = [];
  for (const key in env) ArrayPrototypePush(entries, [key, env[key]]);
  return entries;
}

/**
 * Defines a global operation (a function property that is writable and
 * configurable but not enumerable, as web APIs are).
 */
function defineOperation(target, name, method) {
  ObjectDefineProperty(target, name, {
    __proto__: null,
    writable: true,
    enumerable: true,
    configurable: true,
    value: method,
  });
}

/**
 * Global attributes loaded from `id` on first read; `check` runs on every
 * read with the receiver as `this`.
 */
function defineReplaceableLazyAttribute(target, id, keys, writable = true, check) {
  // Until its module is written the attribute is absent, so a probe with
  // `typeof` or `in` sees the truth.
  if (!isBuiltinWritten(id)) return;
  let mod;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    let value;
    let loaded = false;
    function get() {
      if (check !== undefined) ReflectApply(check, this, []);
      if (!loaded) {
        mod ??= require(id);
        value = mod[key];
        loaded = true;
      }
      return value;
    }
    ObjectDefineProperty(get, 'name', { __proto__: null, value: `get ${key}` });
    let set;
    if (writable) {
      // Assigning replaces what the getter would load, as for a web
      // [Replaceable] attribute.
      set = function(newValue) {
        value = newValue;
        loaded = true;
      };
      ObjectDefineProperty(set, 'name', { __proto__: null, value: `set ${key}` });
    }
    ObjectDefineProperty(target, key, {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get,
      set,
    });
  }
}

/** Sets an own property without enumerable, as built-in methods are. */
function exposeInterface(target, name, interfaceObject) {
  ObjectDefineProperty(target, name, {
    __proto__: null,
    writable: true,
    enumerable: false,
    configurable: true,
    value: interfaceObject,
  });
}

/** A function that runs `fn` once and afterwards returns its first result. */
function once(fn) {
  let called = false;
  let result;
  return function(...args) {
    if (!called) {
      called = true;
      result = ReflectApply(fn, this, args);
    }
    return result;
  };
}

/** Sets a namespace object (console, ...) as a non-enumerable global. */
function exposeNamespace(target, name, namespaceObject) {
  ObjectDefineProperty(target, name, {
    __proto__: null,
    writable: true,
    enumerable: false,
    configurable: true,
    value: namespaceObject,
  });
}

/**
 * Defines getters for `keys` that load `id` on first read and then become
 * plain data properties.
 */
function defineLazyProperties(target, id, keys, enumerable = true) {
  if (!isBuiltinWritten(id)) return;
  let mod;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    let value;
    let loaded = false;
    ObjectDefineProperty(target, key, {
      __proto__: null,
      enumerable,
      configurable: true,
      get() {
        if (!loaded) {
          mod ??= require(id);
          value = mod[key];
          loaded = true;
        }
        return value;
      },
      set(newValue) {
        value = newValue;
        loaded = true;
      },
    });
  }
}

/** Interfaces from `id`, loaded on first read, as non-enumerable globals. */
function exposeLazyInterfaces(target, id, keys) {
  defineLazyProperties(target, id, keys, false);
}

/**
 * Interfaces of the built-in `id`, loaded on first use: the first read
 * (or a write) leaves the property exposeInterface would have made.
 */
function exposeInterfacesOnFirstUse(target, id, keys) {
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const settle = (value) => exposeInterface(target, key, value);
    ObjectDefineProperty(target, key, {
      __proto__: null,
      enumerable: false,
      configurable: true,
      get() {
        const value = require(id)[key];
        settle(value);
        return value;
      },
      set: settle,
    });
  }
}

// Names for the descriptor kinds the util binding reports (codes 0 to 5).
const handleTypes = ['TCP', 'TTY', 'UDP', 'FILE', 'PIPE', 'UNKNOWN'];
let utilBinding;

/** The kind of a file descriptor: 'TCP', 'TTY', 'UDP', 'FILE', 'PIPE' or 'UNKNOWN'. */
function guessHandleType(fd) {
  utilBinding ??= internalBinding('util');
  return handleTypes[utilBinding.guessHandleType(fd)];
}

/** Wraps `fn` so a call warns once through process.emitWarning. */
const codesWarned = new SafeSet();
function deprecate(fn, msg, code) {
  validateFunction(fn, 'fn');
  if (code !== undefined) validateString(code, 'code');
  // --no-deprecation: the function is returned as it is.
  if (process.noDeprecation === true) return fn;
  let warned = false;
  function deprecated(...args) {
    if (!warned && !(code !== undefined && codesWarned.has(code))) {
      warned = true;
      if (code !== undefined) codesWarned.add(code);
      if (typeof process?.emitWarning === 'function') {
        process.emitWarning(msg, 'DeprecationWarning', code, deprecated);
      }
    }
    if (new.target) return ReflectConstruct(fn, args, new.target);
    return ReflectApply(fn, this, args);
  }
  return deprecated;
}

/** A promise-returning form of a callback-last function. */
function promisify(original) {
  if (typeof original !== 'function') throw new ERR_INVALID_ARG_TYPE('original', 'Function', original);
  if (original[kCustomPromisifiedSymbol]) {
    const fn = original[kCustomPromisifiedSymbol];
    if (typeof fn !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('util.promisify.custom', 'Function', fn);
    }
    return fn;
  }
  const argumentNames = original[customPromisifyArgs];
  function fn(...args) {
    return new Promise((resolve, reject) => {
      ArrayPrototypePush(args, (err, ...values) => {
        if (err) return reject(err);
        if (argumentNames !== undefined && values.length > 1) {
          const obj = {};
          for (let i = 0; i < argumentNames.length; i++) obj[argumentNames[i]] = values[i];
          resolve(obj);
        } else {
          resolve(values[0]);
        }
      });
      ReflectApply(original, this, args);
    });
  }
  ObjectDefineProperty(fn, kCustomPromisifiedSymbol, {
    __proto__: null, value: fn, enumerable: false, writable: false, configurable: true,
  });
  return ObjectDefineProperties(fn, ObjectGetOwnPropertyDescriptors(original));
}
promisify.custom = kCustomPromisifiedSymbol;

/** Whether the value is a thenable object or function. */
function isPromiseLike(value) {
  return value !== null && (typeof value === 'object' || typeof value === 'function') &&
    typeof value.then === 'function';
}

/** Removes list[index] in place, faster than splice for short lists. */
function spliceOne(list, index) {
  for (; index + 1 < list.length; index++) list[index] = list[index + 1];
  list.pop();
}

/**
 * Whether built-in `id` is written yet, without loading it: a placeholder
 * file carries its marker until the real module replaces it.
 */
function isBuiltinWritten(id) {
  return !internalBinding('builtins').isPlaceholder(id);
}

function notSupportedFunction(id, name) {
  // A plain function, so `new` reaches the coded error as a call does.
  const fn = function() {
    throw new ERR_NOT_SUPPORTED_YET(`The "${id}" module`);
  };
  ObjectDefineProperty(fn, 'name', { __proto__: null, value: name });
  return fn;
}

/**
 * The exports of placeholder module `id`, a built-in not written yet:
 * loading it works, so code that only probes it keeps running, and each of
 * `names` is a function that throws ERR_NOT_SUPPORTED_YET when called or
 * constructed. With `exportsName`, the exports object is itself such a
 * function (a module whose exports is a class or a function). Values that
 * are not functions are left out: a probe reads undefined rather than
 * something that looks like it works. A real module replaces the file.
 */
function placeholderModule(id, names = [], exportsName = undefined) {
  const exports = exportsName === undefined ? {} : notSupportedFunction(id, exportsName);
  for (let i = 0; i < names.length; i++) {
    ObjectDefineProperty(exports, names[i], {
      __proto__: null,
      configurable: true,
      enumerable: true,
      writable: true,
      value: notSupportedFunction(id, names[i]),
    });
  }
  return exports;
}

/**
 * A duration in milliseconds as people read it: "12.345ms", "1.500s",
 * "1:30.000 (m:ss.mmm)", "1:02:03.000 (h:mm:ss.mmm)".
 */
function formatTime(ms) {
  let hours = 0;
  let minutes = 0;
  let seconds = 0;
  if (ms >= 1000) {
    if (ms >= 60000) {
      if (ms >= 3600000) {
        hours = MathFloor(ms / 3600000);
        ms %= 3600000;
      }
      minutes = MathFloor(ms / 60000);
      ms %= 60000;
    }
    seconds = ms / 1000;
  }
  if (hours !== 0 || minutes !== 0) {
    const pad = (n, size) => StringPrototypePadStart(`${n}`, size, '0');
    const [s, frac] = StringPrototypeSplit(NumberPrototypeToFixed(seconds, 3), '.');
    return `${hours !== 0 ? `${hours}:${pad(minutes, 2)}` : minutes}:${pad(s, 2)}.${frac} (${hours !== 0 ? 'h:mm' : 'm'}:ss.mmm)`;
  }
  if (seconds !== 0) return `${NumberPrototypeToFixed(seconds, 3)}s`;
  return `${Number(NumberPrototypeToFixed(ms, 3))}ms`;
}

module.exports = {
  environmentEntries,
  customInspectSymbol,
  customPromisifyArgs,
  defineLazyProperties,
  isBuiltinWritten,
  defineOperation,
  defineReplaceableLazyAttribute,
  deprecate,
  exposeInterface,
  exposeInterfacesOnFirstUse,
  exposeLazyInterfaces,
  exposeNamespace,
  formatTime,
  guessHandleType,
  isPromiseLike,
  kEmptyObject,
  kEnumerableProperty,
  once,
  placeholderModule,
  promisify,
  spliceOne,
};
