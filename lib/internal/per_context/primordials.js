'use strict';

// Frozen copies of the language built-ins, taken before any user code runs.
// Built-in scripts use these instead of globals, so user code that changes
// built-in prototypes cannot change how the runtime behaves.
//
// Naming: a string key has its first character upper-cased ("push" gives
// "Push"); a well-known symbol "Symbol.iterator" gives "SymbolIterator".
// Prototype methods are uncurried (the receiver becomes the first argument);
// accessors become "Get"/"Set" functions.

/* global primordials */

// Copied by the runtime (below); ReflectDefineProperty is its quicker one.
const {
  ReflectDefineProperty,
  ReflectGetOwnPropertyDescriptor,
  ReflectOwnKeys,
  ReflectSetPrototypeOf,
} = primordials;

// The runtime has already copied the statics and prototype members of the
// language's namespaces and constructors, Promise's and the typed-array
// prototype's onto `primordials`, with `uncurryThis` (bind.bind(call)) and
// `applyBind` (bind.bind(apply)), before this script runs. The members that
// take their receiver first and Promise's statics it left as the original
// functions, under their new names, listed in `pendingUncurry` and
// `pendingBind`. What is left here: prototypes that only an object of their
// kind leads to, making the pending members, and the safe classes built from
// all of them.
const {
  uncurryThis,
  pendingUncurry,
  pendingBind,
} = primordials;
delete primordials.pendingUncurry;
delete primordials.pendingBind;

function getNewKey(key) {
  if (typeof key === 'symbol') {
    const description = key.description;
    return `Symbol${description[7].toUpperCase()}${description.slice(8)}`;
  }
  return `${key[0].toUpperCase()}${key.slice(1)}`;
}

// An original function for the forms below to replace.
function addPending(dest, name, value) {
  ReflectDefineProperty(dest, name, {
    __proto__: null, value, writable: true, enumerable: false, configurable: true,
  });
  pendingUncurry[pendingUncurry.length] = name;
}

// Prototype members: functions and accessors join the pending ones, to be
// made with their receiver first.
function copyPrototype(src, dest, prefix) {
  const keys = ReflectOwnKeys(src);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const newKey = getNewKey(key);
    const desc = ReflectGetOwnPropertyDescriptor(src, key);
    if ('get' in desc) {
      addPending(dest, `${prefix}Get${newKey}`, desc.get);
      if (desc.set !== undefined) addPending(dest, `${prefix}Set${newKey}`, desc.set);
    } else if (typeof desc.value === 'function') {
      addPending(dest, `${prefix}${newKey}`, desc.value);
    } else {
      ReflectSetPrototypeOf(desc, null);
      ReflectDefineProperty(dest, `${prefix}${newKey}`, desc);
    }
  }
}

// Prototypes without a global constructor, found from one object of each
// kind.
{
  const { getPrototypeOf } = Reflect;
  const prototypes = [
    ['ArrayIteratorPrototype', () => getPrototypeOf([][Symbol.iterator]())],
    ['AsyncFunctionPrototype', () => getPrototypeOf(async function() {})],
    ['AsyncGeneratorFunctionPrototype',
     () => getPrototypeOf(async function* () {})],
    ['AsyncIteratorPrototype',
     () => getPrototypeOf(getPrototypeOf(async function* () {}).prototype)],
    ['GeneratorFunctionPrototype', () => getPrototypeOf(function* () {})],
    ['IteratorHelperPrototype',
     () => getPrototypeOf(Iterator.prototype.map.call([].values(), (x) => x))],
    ['MapIteratorPrototype', () => getPrototypeOf(new Map()[Symbol.iterator]())],
    ['RegExpStringIteratorPrototype',
     () => getPrototypeOf(RegExp.prototype[Symbol.matchAll].call(/a/g, ''))],
    ['SetIteratorPrototype', () => getPrototypeOf(new Set()[Symbol.iterator]())],
    ['StringIteratorPrototype', () => getPrototypeOf(''[Symbol.iterator]())],
    ['WrapForValidIteratorPrototype',
     () => getPrototypeOf(Iterator.from({ next() { return { done: true }; } }))],
  ];
  for (const { 0: name, 1: find } of prototypes) {
    let prototype;
    // Iterator helpers are optional in this engine: their prototypes are
    // left out when it lacks them.
    try {
      prototype = find();
    } catch {
      continue;
    }
    if (prototype === null || typeof prototype !== 'object') continue;
    primordials[name] = prototype;
    copyPrototype(prototype, primordials, name);
  }
}

// The pending members. Each gets a function of its own from the generated
// block at the end of this file: the engine makes every bound function from
// one shared script, so a call through `call.bind(method)` is optimised
// only while a program binds few methods (built-ins bind hundreds), while a
// small function of its own is inlined where it is called, with its call of
// the method specialised to that call site. A form calls
// `method.call(receiver, ...)` after checking that `call` is still the
// original one; when it is not, and for argument counts the form does not
// take directly, the call goes through Reflect.apply taken now. A member
// the block lacks falls back to bind.
{
  const call = Function.prototype.call;
  const apply = Function.prototype.apply;
  const reflectApply = Reflect.apply;
  const slice = Array.prototype.slice;
  const general = (f, receiver, ...args) => reflectApply(f, receiver, args);
  // From a form's `arguments`, whose first is the receiver.
  const generalArguments = (f, receiver, args) =>
    reflectApply(f, receiver, reflectApply(slice, args, [1]));
  const receivers = { __proto__: null, Array, Math, Promise, String };
  const define = (object, name, value) => ReflectDefineProperty(object, name, {
    __proto__: null, value, writable: true, enumerable: false, configurable: true,
  });
  const found = installPrimordialForms(primordials, [], [], [], receivers, call, apply,
                                       general, generalArguments, define);
  // Members the block lacks still hold their original function.
  const leftOver = (pending, count, make) => {
    if (count === pending.length) return;
    for (let i = 0; i < pending.length; i++) {
      const f = primordials[pending[i]];
      if (f.name !== pending[i]) primordials[pending[i]] = make(f);
    }
  };
  leftOver(pendingUncurry, found[0], uncurryThis);
  const bindPromise = uncurryThis(Function.prototype.bind);
  leftOver(pendingBind, found[1], (f) => bindPromise(f, Promise));
}

/* eslint-enable */

const {
  Array: ArrayConstructor,
  ArrayPrototypeSlice,
  ArrayPrototypePushApply,
  FunctionPrototypeCall,
  MapIteratorPrototypeNext,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectSetPrototypeOf,
  Promise: PromiseConstructor,
  PromisePrototypeThen,
  PromiseResolve,
  ReflectApply,
  ReflectConstruct,
  ReflectGet,
  ReflectSet,
  RegExp: RegExpConstructor,
  RegExpPrototypeGetDotAll,
  RegExpPrototypeGetFlags,
  RegExpPrototypeGetGlobal,
  RegExpPrototypeGetHasIndices,
  RegExpPrototypeGetIgnoreCase,
  RegExpPrototypeGetMultiline,
  RegExpPrototypeGetSource,
  RegExpPrototypeGetSticky,
  RegExpPrototypeGetUnicode,
  SetIteratorPrototypeNext,
  SymbolIterator,
  SymbolMatch,
  SymbolMatchAll,
  SymbolReplace,
  SymbolSearch,
  SymbolSpecies,
  SymbolSplit,
  WeakMap: WeakMapConstructor,
  WeakRef: WeakRefConstructor,
  WeakSet: WeakSetConstructor,
  FinalizationRegistry: FinalizationRegistryConstructor,
  Map: MapConstructor,
  Set: SetConstructor,
} = primordials;

// The built-in regular-expression methods, as they are now.
const RegExpPrototype = RegExpConstructor.prototype;
const regExpExec = RegExpPrototype.exec;
const regExpSymbolMatch = RegExpPrototype[SymbolMatch];
const regExpSymbolMatchAll = RegExpPrototype[SymbolMatchAll];
const regExpSymbolReplace = RegExpPrototype[SymbolReplace];
const regExpSymbolSearch = RegExpPrototype[SymbolSearch];
const regExpSymbolSplit = RegExpPrototype[SymbolSplit];

/**
 * Makes a frozen iterator class over `factory(iterable)`, whose `next`
 * calls the given uncurried `next` and never the iterator's own.
 */
function createSafeIterator(factory, next) {
  class SafeIterator {
    constructor(iterable) {
      this._iterator = factory(iterable);
    }
    next() {
      return next(this._iterator);
    }
    [SymbolIterator]() {
      return this;
    }
  }
  ObjectSetPrototypeOf(SafeIterator.prototype, null);
  ObjectFreeze(SafeIterator.prototype);
  ObjectFreeze(SafeIterator);
  return SafeIterator;
}

primordials.SafeArrayIterator = createSafeIterator(
  primordials.ArrayPrototypeSymbolIterator,
  primordials.ArrayIteratorPrototypeNext,
);
primordials.SafeStringIterator = createSafeIterator(
  primordials.StringPrototypeSymbolIterator,
  primordials.StringIteratorPrototypeNext,
);

// Loops here and in makeSafe are plain: a callback is one more call into
// the interpreter for each member, in every start.
function copyProps(src, dest) {
  const keys = ReflectOwnKeys(src);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (!ReflectGetOwnPropertyDescriptor(dest, key)) {
      ReflectDefineProperty(dest, key, {
        __proto__: null,
        ...ReflectGetOwnPropertyDescriptor(src, key),
      });
    }
  }
}

function isIteratorResultSource(value) {
  return value !== null && typeof value === 'object' &&
         typeof value.next === 'function' && SymbolIterator in value;
}

/**
 * Gives `safe` (an empty subclass of `unsafe`) own copies of everything on
 * `unsafe` and its prototype, so later changes to `unsafe` do not reach it.
 * With `next`, iterator-making methods return safe iterators that step with
 * that function.
 */
function makeSafe(unsafe, safe, next) {
  if (next !== undefined) {
    const dummy = new unsafe();
    const keys = ReflectOwnKeys(unsafe.prototype);
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (ReflectGetOwnPropertyDescriptor(safe.prototype, key)) continue;
      const desc = ReflectGetOwnPropertyDescriptor(unsafe.prototype, key);
      if (typeof desc.value === 'function' && desc.value.length === 0) {
        let made;
        try {
          made = FunctionPrototypeCall(desc.value, dummy);
        } catch {
          made = undefined;
        }
        if (isIteratorResultSource(made)) {
          const SafeIterator = createSafeIterator(uncurryThis(desc.value), next);
          desc.value = function() {
            return new SafeIterator(this);
          };
          ObjectDefineProperty(desc.value, 'name', {
            __proto__: null,
            value: typeof key === 'symbol' ? `[${key.description}]` : key,
          });
        }
      }
      ReflectDefineProperty(safe.prototype, key, { __proto__: null, ...desc });
    }
  } else {
    copyProps(unsafe.prototype, safe.prototype);
  }
  copyProps(unsafe, safe);
  ObjectSetPrototypeOf(safe.prototype, null);
  ObjectFreeze(safe.prototype);
  ObjectFreeze(safe);
  return safe;
}
primordials.makeSafe = makeSafe;

primordials.SafeMap = makeSafe(
  MapConstructor,
  class SafeMap extends MapConstructor {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
  MapIteratorPrototypeNext,
);
primordials.SafeWeakMap = makeSafe(
  WeakMapConstructor,
  class SafeWeakMap extends WeakMapConstructor {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
);
primordials.SafeSet = makeSafe(
  SetConstructor,
  class SafeSet extends SetConstructor {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
  SetIteratorPrototypeNext,
);
primordials.SafeWeakSet = makeSafe(
  WeakSetConstructor,
  class SafeWeakSet extends WeakSetConstructor {
    constructor(i) { super(i); } // eslint-disable-line no-useless-constructor
  },
);
if (FinalizationRegistryConstructor !== undefined) {
  primordials.SafeFinalizationRegistry = makeSafe(
    FinalizationRegistryConstructor,
    class SafeFinalizationRegistry extends FinalizationRegistryConstructor {
      constructor(cleanupCallback) { super(cleanupCallback); } // eslint-disable-line no-useless-constructor
    },
  );
}
if (WeakRefConstructor !== undefined) {
  primordials.SafeWeakRef = makeSafe(
    WeakRefConstructor,
    class SafeWeakRef extends WeakRefConstructor {
      constructor(target) { super(target); } // eslint-disable-line no-useless-constructor
    },
  );
}

// Never handed out: every helper below returns a promise of the context's
// own Promise class.
const SafePromise = makeSafe(
  PromiseConstructor,
  class SafePromise extends PromiseConstructor {
    constructor(executor) { super(executor); } // eslint-disable-line no-useless-constructor
  },
);

/**
 * Like `promise.finally(onFinally)`, without looking up `then` on the
 * promise or its prototype.
 */
primordials.SafePromisePrototypeFinally = (thisPromise, onFinally) =>
  new PromiseConstructor((resolve, reject) =>
    new SafePromise((a, b) => PromisePrototypeThen(thisPromise, a, b))
      .finally(onFinally)
      .then(resolve, reject),
  );

// The input read by index, each element (mapped when asked) turned into a
// SafePromise, behind a safe iterator.
function arrayToSafePromiseIterable(promises, mapFn) {
  const { length } = promises;
  const safePromises = new ArrayConstructor(length);
  for (let i = 0; i < length; i++) {
    const value = mapFn != null ? mapFn(promises[i], i) : promises[i];
    safePromises[i] = new SafePromise((a, b) =>
      PromisePrototypeThen(PromiseResolve(value), a, b));
  }
  return new primordials.SafeArrayIterator(safePromises);
}

primordials.SafePromiseAll = (promises, mapFn) =>
  new PromiseConstructor((resolve, reject) => {
    SafePromise.all(arrayToSafePromiseIterable(promises, mapFn))
      .then(resolve, reject);
  });

primordials.SafePromiseAllReturnArrayLike = (promises, mapFn) =>
  new PromiseConstructor((resolve, reject) => {
    const { length } = promises;
    const returnValue = new ArrayConstructor(length);
    ObjectSetPrototypeOf(returnValue, null);
    if (length === 0) resolve(returnValue);
    let pending = length;
    for (let i = 0; i < length; i++) {
      const value = mapFn != null ? mapFn(promises[i], i) : promises[i];
      PromisePrototypeThen(PromiseResolve(value), (result) => {
        returnValue[i] = result;
        if (--pending === 0) resolve(returnValue);
      }, reject);
    }
  });

primordials.SafePromiseAllReturnVoid = (promises, mapFn) =>
  new PromiseConstructor((resolve, reject) => {
    const { length } = promises;
    if (length === 0) resolve();
    let pending = length;
    for (let i = 0; i < length; i++) {
      const value = mapFn != null ? mapFn(promises[i], i) : promises[i];
      PromisePrototypeThen(PromiseResolve(value), () => {
        if (--pending === 0) resolve();
      }, reject);
    }
  });

primordials.SafePromiseAllSettled = (promises, mapFn) =>
  new PromiseConstructor((resolve, reject) => {
    SafePromise.allSettled(arrayToSafePromiseIterable(promises, mapFn))
      .then(resolve, reject);
  });

primordials.SafePromiseAllSettledReturnVoid = (promises, mapFn) =>
  new PromiseConstructor((resolve) => {
    const { length } = promises;
    if (length === 0) resolve();
    let pending = length;
    const onSettle = () => {
      if (--pending === 0) resolve();
    };
    for (let i = 0; i < length; i++) {
      const value = mapFn != null ? mapFn(promises[i], i) : promises[i];
      PromisePrototypeThen(PromiseResolve(value), onSettle, onSettle);
    }
  });

primordials.SafePromiseAny = (promises, mapFn) =>
  new PromiseConstructor((resolve, reject) => {
    SafePromise.any(arrayToSafePromiseIterable(promises, mapFn))
      .then(resolve, reject);
  });

primordials.SafePromiseRace = (promises, mapFn) =>
  new PromiseConstructor((resolve, reject) => {
    SafePromise.race(arrayToSafePromiseIterable(promises, mapFn))
      .then(resolve, reject);
  });

// The species that String.prototype.split uses for a hardened pattern: a
// stand-in that forwards to a real regular expression without going
// through RegExp.prototype.
class RegExpLikeForStringSplitting {
  #regex;
  constructor() {
    this.#regex = ReflectConstruct(RegExpConstructor, arguments);
  }

  get lastIndex() {
    return ReflectGet(this.#regex, 'lastIndex');
  }

  set lastIndex(value) {
    ReflectSet(this.#regex, 'lastIndex', value);
  }

  exec() {
    return ReflectApply(regExpExec, this.#regex, arguments);
  }
}
ObjectSetPrototypeOf(RegExpLikeForStringSplitting.prototype, null);

/**
 * Pins every behaviour of `pattern` to the built-in methods as they were
 * when this script ran, so changes to RegExp.prototype cannot reach it.
 */
primordials.hardenRegExp = function hardenRegExp(pattern) {
  const flags = RegExpPrototypeGetFlags(pattern);
  // Each descriptor is written out: a helper making them is a call into
  // the interpreter for each, and built-ins harden several patterns as
  // they load.
  ObjectDefineProperties(pattern, {
    __proto__: null,
    [SymbolMatch]: { __proto__: null, configurable: true, value: regExpSymbolMatch },
    [SymbolMatchAll]: { __proto__: null, configurable: true, value: regExpSymbolMatchAll },
    [SymbolReplace]: { __proto__: null, configurable: true, value: regExpSymbolReplace },
    [SymbolSearch]: { __proto__: null, configurable: true, value: regExpSymbolSearch },
    [SymbolSplit]: { __proto__: null, configurable: true, value: regExpSymbolSplit },
    constructor: {
      __proto__: null,
      configurable: true,
      value: { __proto__: null, [SymbolSpecies]: RegExpLikeForStringSplitting },
    },
    dotAll: { __proto__: null, configurable: true, value: RegExpPrototypeGetDotAll(pattern) },
    exec: { __proto__: null, configurable: true, value: regExpExec },
    global: { __proto__: null, configurable: true, value: RegExpPrototypeGetGlobal(pattern) },
    hasIndices: { __proto__: null, configurable: true, value: RegExpPrototypeGetHasIndices(pattern) },
    ignoreCase: { __proto__: null, configurable: true, value: RegExpPrototypeGetIgnoreCase(pattern) },
    multiline: { __proto__: null, configurable: true, value: RegExpPrototypeGetMultiline(pattern) },
    source: { __proto__: null, configurable: true, value: RegExpPrototypeGetSource(pattern) },
    sticky: { __proto__: null, configurable: true, value: RegExpPrototypeGetSticky(pattern) },
    unicode: { __proto__: null, configurable: true, value: RegExpPrototypeGetUnicode(pattern) },
  });
  ObjectDefineProperty(pattern, 'flags', { __proto__: null, configurable: true, value: flags });
  return pattern;
};

/**
 * The index of the first match of `regexp` in `string`, or -1, without
 * going through RegExp.prototype[Symbol.search].
 */
primordials.SafeStringPrototypeSearch = (string, regexp) => {
  regexp.lastIndex = 0;
  const match = ReflectApply(regExpExec, regexp, [string]);
  return match ? match.index : -1;
};

// Engines limit the number of arguments of one call; push in slices.
const kMaxPushArguments = 0x10000;

/**
 * Pushes every element of `items` onto `array`; returns the new length.
 */
primordials.SafeArrayPrototypePushApply = (array, items) => {
  const { length } = items;
  if (length <= kMaxPushArguments) return ArrayPrototypePushApply(array, items);
  let newLength = array.length;
  for (let i = 0; i < length; i += kMaxPushArguments) {
    newLength = ArrayPrototypePushApply(
      array, ArrayPrototypeSlice(items, i, i + kMaxPushArguments));
  }
  return newLength;
};

// This engine's split, replace and replaceAll look a pattern's
// Symbol.split or Symbol.replace up even when the pattern is a string, and
// so find whatever a program put on String.prototype or Object.prototype.
// Once a program has put one there, these forms do the work themselves for
// a string pattern (what built-ins pass but for hardened regular
// expressions); until then, and for any other pattern, the method does it.
{
  const {
    StringPrototypeIndexOf,
    StringPrototypeSlice,
    StringPrototypeSplit: split,
    StringPrototypeReplace: replace,
    StringPrototypeReplaceAll: replaceAll,
  } = primordials;

  // The replacement text for `matched` at `position` of `str`: $$, $&, $`
  // and $' are expanded; a string pattern has no groups, so $1 or $< stay.
  const substitute = (matched, str, position, replacement) => {
    if (StringPrototypeIndexOf(replacement, '$') === -1) return replacement;
    let result = '';
    let i = 0;
    const { length } = replacement;
    while (i < length) {
      const dollar = StringPrototypeIndexOf(replacement, '$', i);
      if (dollar === -1 || dollar === length - 1) break;
      result += StringPrototypeSlice(replacement, i, dollar);
      const next = replacement[dollar + 1];
      if (next === '$') {
        result += '$';
      } else if (next === '&') {
        result += matched;
      } else if (next === '`') {
        result += StringPrototypeSlice(str, 0, position);
      } else if (next === "'") {
        result += StringPrototypeSlice(str, position + matched.length);
      } else {
        result += `$${next}`;
      }
      i = dollar + 2;
    }
    return result + StringPrototypeSlice(replacement, i);
  };

  const forms = {
    StringPrototypeSplit(receiver, separator, limit) {
      if (typeof separator !== 'string' || receiver == null || ''[SymbolSplit] === undefined) {
        return split(receiver, separator, limit);
      }
      const str = `${receiver}`;
      const lim = limit === undefined ? 0xffffffff : limit >>> 0;
      const parts = [];
      if (lim === 0) return parts;
      if (separator === '') {
        for (let i = 0; i < str.length && parts.length < lim; i++) parts[parts.length] = str[i];
        return parts;
      }
      let start = 0;
      let at;
      while ((at = StringPrototypeIndexOf(str, separator, start)) !== -1) {
        parts[parts.length] = StringPrototypeSlice(str, start, at);
        if (parts.length === lim) return parts;
        start = at + separator.length;
      }
      parts[parts.length] = StringPrototypeSlice(str, start);
      return parts;
    },
    StringPrototypeReplace(receiver, pattern, replacement) {
      if (typeof pattern !== 'string' || receiver == null || ''[SymbolReplace] === undefined) {
        return replace(receiver, pattern, replacement);
      }
      const str = `${receiver}`;
      const functional = typeof replacement === 'function';
      if (!functional) replacement = `${replacement}`;
      const at = StringPrototypeIndexOf(str, pattern);
      if (at === -1) return str;
      const text = functional ? `${replacement(pattern, at, str)}` :
        substitute(pattern, str, at, replacement);
      return StringPrototypeSlice(str, 0, at) + text +
        StringPrototypeSlice(str, at + pattern.length);
    },
    StringPrototypeReplaceAll(receiver, pattern, replacement) {
      if (typeof pattern !== 'string' || receiver == null || ''[SymbolReplace] === undefined) {
        return replaceAll(receiver, pattern, replacement);
      }
      const str = `${receiver}`;
      const functional = typeof replacement === 'function';
      if (!functional) replacement = `${replacement}`;
      const step = pattern.length || 1;
      // An empty pattern matches before every code unit and at the end.
      const positions = [];
      let found = StringPrototypeIndexOf(str, pattern, 0);
      while (found !== -1) {
        positions[positions.length] = found;
        if (found + step > str.length) break;
        found = StringPrototypeIndexOf(str, pattern, found + step);
      }
      let result = '';
      let end = 0;
      for (let i = 0; i < positions.length; i++) {
        const at = positions[i];
        result += StringPrototypeSlice(str, end, at);
        result += functional ? `${replacement(pattern, at, str)}` :
          substitute(pattern, str, at, replacement);
        end = at + pattern.length;
      }
      return end < str.length ? result + StringPrototypeSlice(str, end) : result;
    },
  };
  ObjectDefineProperties(primordials, {
    __proto__: null,
    StringPrototypeSplit: { __proto__: null, value: forms.StringPrototypeSplit },
    StringPrototypeReplace: { __proto__: null, value: forms.StringPrototypeReplace },
    StringPrototypeReplaceAll: { __proto__: null, value: forms.StringPrototypeReplaceAll },
  });
}

ObjectSetPrototypeOf(primordials, null);
ObjectFreeze(primordials);

// BEGIN GENERATED FORMS (tools/builtins/primordial_forms.js)
// Installs the forms on P; returns how many members taken with their
// receiver first and how many bound statics were found.
function installPrimordialForms(P, MU, MB, MA, V, C, A, G, H, D) {
  /* eslint-disable max-len */
  let f;
  let n = 0;
  if ((f = P.AggregateErrorPrototypeConstructor) !== undefined) { MU[0] = f; const AggregateErrorPrototypeConstructor = (t, a, b, z) => { const f = MU[0]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.AggregateErrorPrototypeConstructor = AggregateErrorPrototypeConstructor; n++; }
  if ((f = P.ArrayGetSymbolSpecies) !== undefined) { MU[1] = f; const ArrayGetSymbolSpecies = (t) => { const f = MU[1]; if (f.call === C) return f.call(t); return G(f, t); }; P.ArrayGetSymbolSpecies = ArrayGetSymbolSpecies; n++; }
  if ((f = P.ArrayPrototypeToString) !== undefined) { MU[2] = f; const ArrayPrototypeToString = (t, z) => { const f = MU[2]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeToString = ArrayPrototypeToString; n++; }
  if ((f = P.ArrayPrototypeToLocaleString) !== undefined) { MU[3] = f; const ArrayPrototypeToLocaleString = (t, a, b, z) => { const f = MU[3]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ArrayPrototypeToLocaleString = ArrayPrototypeToLocaleString; n++; }
  if ((f = P.ArrayPrototypeJoin) !== undefined) { MU[4] = f; const ArrayPrototypeJoin = (t, a, z) => { const f = MU[4]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeJoin = ArrayPrototypeJoin; n++; }
  if ((f = P.ArrayPrototypeReverse) !== undefined) { MU[5] = f; const ArrayPrototypeReverse = (t, z) => { const f = MU[5]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeReverse = ArrayPrototypeReverse; n++; }
  if ((f = P.ArrayPrototypeSort) !== undefined) { MU[6] = f; const ArrayPrototypeSort = (t, a, z) => { const f = MU[6]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeSort = ArrayPrototypeSort; n++; }
  if ((f = P.ArrayPrototypePush) !== undefined) { MU[7] = f; P.ArrayPrototypePush = { ArrayPrototypePush(t, a, b) { const f = MU[7]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypePush; n++; }
  if ((f = P.ArrayPrototypePop) !== undefined) { MU[8] = f; const ArrayPrototypePop = (t, z) => { const f = MU[8]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypePop = ArrayPrototypePop; n++; }
  if ((f = P.ArrayPrototypeShift) !== undefined) { MU[9] = f; const ArrayPrototypeShift = (t, z) => { const f = MU[9]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeShift = ArrayPrototypeShift; n++; }
  if ((f = P.ArrayPrototypeUnshift) !== undefined) { MU[10] = f; P.ArrayPrototypeUnshift = { ArrayPrototypeUnshift(t, a, b) { const f = MU[10]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeUnshift; n++; }
  if ((f = P.ArrayPrototypeSplice) !== undefined) { MU[11] = f; P.ArrayPrototypeSplice = { ArrayPrototypeSplice(t, a, b, c) { const f = MU[11]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.ArrayPrototypeSplice; n++; }
  if ((f = P.ArrayPrototypeConcat) !== undefined) { MU[12] = f; P.ArrayPrototypeConcat = { ArrayPrototypeConcat(t, a, b) { const f = MU[12]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeConcat; n++; }
  if ((f = P.ArrayPrototypeSlice) !== undefined) { MU[13] = f; const ArrayPrototypeSlice = (t, a, b, z) => { const f = MU[13]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ArrayPrototypeSlice = ArrayPrototypeSlice; n++; }
  if ((f = P.ArrayPrototypeLastIndexOf) !== undefined) { MU[14] = f; P.ArrayPrototypeLastIndexOf = { ArrayPrototypeLastIndexOf(t, a, b) { const f = MU[14]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeLastIndexOf; n++; }
  if ((f = P.ArrayPrototypeIndexOf) !== undefined) { MU[15] = f; const ArrayPrototypeIndexOf = (t, a, z) => { const f = MU[15]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeIndexOf = ArrayPrototypeIndexOf; n++; }
  if ((f = P.ArrayPrototypeForEach) !== undefined) { MU[16] = f; const ArrayPrototypeForEach = (t, a, z) => { const f = MU[16]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeForEach = ArrayPrototypeForEach; n++; }
  if ((f = P.ArrayPrototypeMap) !== undefined) { MU[17] = f; const ArrayPrototypeMap = (t, a, z) => { const f = MU[17]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeMap = ArrayPrototypeMap; n++; }
  if ((f = P.ArrayPrototypeFilter) !== undefined) { MU[18] = f; const ArrayPrototypeFilter = (t, a, z) => { const f = MU[18]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeFilter = ArrayPrototypeFilter; n++; }
  if ((f = P.ArrayPrototypeReduce) !== undefined) { MU[19] = f; P.ArrayPrototypeReduce = { ArrayPrototypeReduce(t, a, b) { const f = MU[19]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeReduce; n++; }
  if ((f = P.ArrayPrototypeReduceRight) !== undefined) { MU[20] = f; P.ArrayPrototypeReduceRight = { ArrayPrototypeReduceRight(t, a, b) { const f = MU[20]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeReduceRight; n++; }
  if ((f = P.ArrayPrototypeSome) !== undefined) { MU[21] = f; const ArrayPrototypeSome = (t, a, z) => { const f = MU[21]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeSome = ArrayPrototypeSome; n++; }
  if ((f = P.ArrayPrototypeEvery) !== undefined) { MU[22] = f; const ArrayPrototypeEvery = (t, a, z) => { const f = MU[22]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeEvery = ArrayPrototypeEvery; n++; }
  if ((f = P.ArrayPrototypeFind) !== undefined) { MU[23] = f; const ArrayPrototypeFind = (t, a, z) => { const f = MU[23]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeFind = ArrayPrototypeFind; n++; }
  if ((f = P.ArrayPrototypeFindIndex) !== undefined) { MU[24] = f; const ArrayPrototypeFindIndex = (t, a, z) => { const f = MU[24]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeFindIndex = ArrayPrototypeFindIndex; n++; }
  if ((f = P.ArrayPrototypeCopyWithin) !== undefined) { MU[25] = f; const ArrayPrototypeCopyWithin = (t, a, b, z) => { const f = MU[25]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ArrayPrototypeCopyWithin = ArrayPrototypeCopyWithin; n++; }
  if ((f = P.ArrayPrototypeFill) !== undefined) { MU[26] = f; const ArrayPrototypeFill = (t, a, b, c, z) => { const f = MU[26]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.ArrayPrototypeFill = ArrayPrototypeFill; n++; }
  if ((f = P.ArrayPrototypeEntries) !== undefined) { MU[27] = f; const ArrayPrototypeEntries = (t, z) => { const f = MU[27]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeEntries = ArrayPrototypeEntries; n++; }
  if ((f = P.ArrayPrototypeKeys) !== undefined) { MU[28] = f; const ArrayPrototypeKeys = (t, z) => { const f = MU[28]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeKeys = ArrayPrototypeKeys; n++; }
  if ((f = P.ArrayPrototypeValues) !== undefined) { MU[29] = f; const ArrayPrototypeValues = (t, z) => { const f = MU[29]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeValues = ArrayPrototypeValues; n++; }
  if ((f = P.ArrayPrototypeIncludes) !== undefined) { MU[30] = f; const ArrayPrototypeIncludes = (t, a, z) => { const f = MU[30]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeIncludes = ArrayPrototypeIncludes; n++; }
  if ((f = P.ArrayPrototypeFlatMap) !== undefined) { MU[31] = f; const ArrayPrototypeFlatMap = (t, a, z) => { const f = MU[31]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeFlatMap = ArrayPrototypeFlatMap; n++; }
  if ((f = P.ArrayPrototypeFlat) !== undefined) { MU[32] = f; const ArrayPrototypeFlat = (t, z) => { const f = MU[32]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeFlat = ArrayPrototypeFlat; n++; }
  if ((f = P.ArrayPrototypeAt) !== undefined) { MU[33] = f; const ArrayPrototypeAt = (t, a, z) => { const f = MU[33]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeAt = ArrayPrototypeAt; n++; }
  if ((f = P.ArrayPrototypeConstructor) !== undefined) { MU[34] = f; const ArrayPrototypeConstructor = (t, a, z) => { const f = MU[34]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeConstructor = ArrayPrototypeConstructor; n++; }
  if ((f = P.ArrayPrototypeFindLast) !== undefined) { MU[35] = f; const ArrayPrototypeFindLast = (t, a, z) => { const f = MU[35]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeFindLast = ArrayPrototypeFindLast; n++; }
  if ((f = P.ArrayPrototypeFindLastIndex) !== undefined) { MU[36] = f; const ArrayPrototypeFindLastIndex = (t, a, z) => { const f = MU[36]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeFindLastIndex = ArrayPrototypeFindLastIndex; n++; }
  if ((f = P.ArrayPrototypeToReversed) !== undefined) { MU[37] = f; const ArrayPrototypeToReversed = (t, z) => { const f = MU[37]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeToReversed = ArrayPrototypeToReversed; n++; }
  if ((f = P.ArrayPrototypeToSorted) !== undefined) { MU[38] = f; const ArrayPrototypeToSorted = (t, a, z) => { const f = MU[38]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayPrototypeToSorted = ArrayPrototypeToSorted; n++; }
  if ((f = P.ArrayPrototypeToSpliced) !== undefined) { MU[39] = f; P.ArrayPrototypeToSpliced = { ArrayPrototypeToSpliced(t, a, b, c) { const f = MU[39]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.ArrayPrototypeToSpliced; n++; }
  if ((f = P.ArrayPrototypeWith) !== undefined) { MU[40] = f; const ArrayPrototypeWith = (t, a, b, z) => { const f = MU[40]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ArrayPrototypeWith = ArrayPrototypeWith; n++; }
  if ((f = P.ArrayPrototypeSymbolIterator) !== undefined) { MU[41] = f; const ArrayPrototypeSymbolIterator = (t, z) => { const f = MU[41]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayPrototypeSymbolIterator = ArrayPrototypeSymbolIterator; n++; }
  if ((f = P.ArrayBufferGetSymbolSpecies) !== undefined) { MU[42] = f; const ArrayBufferGetSymbolSpecies = (t) => { const f = MU[42]; if (f.call === C) return f.call(t); return G(f, t); }; P.ArrayBufferGetSymbolSpecies = ArrayBufferGetSymbolSpecies; n++; }
  if ((f = P.ArrayBufferPrototypeSlice) !== undefined) { MU[43] = f; const ArrayBufferPrototypeSlice = (t, a, b, z) => { const f = MU[43]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ArrayBufferPrototypeSlice = ArrayBufferPrototypeSlice; n++; }
  if ((f = P.ArrayBufferPrototypeGetByteLength) !== undefined) { MU[44] = f; const ArrayBufferPrototypeGetByteLength = (t) => { const f = MU[44]; if (f.call === C) return f.call(t); return G(f, t); }; P.ArrayBufferPrototypeGetByteLength = ArrayBufferPrototypeGetByteLength; n++; }
  if ((f = P.ArrayBufferPrototypeConstructor) !== undefined) { MU[45] = f; const ArrayBufferPrototypeConstructor = (t, a, z) => { const f = MU[45]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ArrayBufferPrototypeConstructor = ArrayBufferPrototypeConstructor; n++; }
  if ((f = P.ArrayBufferPrototypeTransfer) !== undefined) { MU[46] = f; const ArrayBufferPrototypeTransfer = (t, z) => { const f = MU[46]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayBufferPrototypeTransfer = ArrayBufferPrototypeTransfer; n++; }
  if ((f = P.ArrayBufferPrototypeTransferToFixedLength) !== undefined) { MU[47] = f; const ArrayBufferPrototypeTransferToFixedLength = (t, z) => { const f = MU[47]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayBufferPrototypeTransferToFixedLength = ArrayBufferPrototypeTransferToFixedLength; n++; }
  if ((f = P.ArrayBufferPrototypeGetDetached) !== undefined) { MU[48] = f; const ArrayBufferPrototypeGetDetached = (t) => { const f = MU[48]; if (f.call === C) return f.call(t); return G(f, t); }; P.ArrayBufferPrototypeGetDetached = ArrayBufferPrototypeGetDetached; n++; }
  if ((f = P.ArrayBufferPrototypeGetResizable) !== undefined) { MU[49] = f; const ArrayBufferPrototypeGetResizable = (t) => { const f = MU[49]; if (f.call === C) return f.call(t); return G(f, t); }; P.ArrayBufferPrototypeGetResizable = ArrayBufferPrototypeGetResizable; n++; }
  if ((f = P.ArrayBufferPrototypeGetMaxByteLength) !== undefined) { MU[50] = f; const ArrayBufferPrototypeGetMaxByteLength = (t) => { const f = MU[50]; if (f.call === C) return f.call(t); return G(f, t); }; P.ArrayBufferPrototypeGetMaxByteLength = ArrayBufferPrototypeGetMaxByteLength; n++; }
  if ((f = P.BigIntPrototypeValueOf) !== undefined) { MU[51] = f; const BigIntPrototypeValueOf = (t, z) => { const f = MU[51]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.BigIntPrototypeValueOf = BigIntPrototypeValueOf; n++; }
  if ((f = P.BigIntPrototypeToString) !== undefined) { MU[52] = f; const BigIntPrototypeToString = (t, z) => { const f = MU[52]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.BigIntPrototypeToString = BigIntPrototypeToString; n++; }
  if ((f = P.BigIntPrototypeToLocaleString) !== undefined) { MU[53] = f; const BigIntPrototypeToLocaleString = (t, a, b, z) => { const f = MU[53]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.BigIntPrototypeToLocaleString = BigIntPrototypeToLocaleString; n++; }
  if ((f = P.BigIntPrototypeConstructor) !== undefined) { MU[54] = f; const BigIntPrototypeConstructor = (t, a, z) => { const f = MU[54]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.BigIntPrototypeConstructor = BigIntPrototypeConstructor; n++; }
  if ((f = P.BigInt64ArrayPrototypeConstructor) !== undefined) { MU[55] = f; const BigInt64ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[55]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.BigInt64ArrayPrototypeConstructor = BigInt64ArrayPrototypeConstructor; n++; }
  if ((f = P.BigUint64ArrayPrototypeConstructor) !== undefined) { MU[56] = f; const BigUint64ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[56]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.BigUint64ArrayPrototypeConstructor = BigUint64ArrayPrototypeConstructor; n++; }
  if ((f = P.BooleanPrototypeToString) !== undefined) { MU[57] = f; const BooleanPrototypeToString = (t, z) => { const f = MU[57]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.BooleanPrototypeToString = BooleanPrototypeToString; n++; }
  if ((f = P.BooleanPrototypeValueOf) !== undefined) { MU[58] = f; const BooleanPrototypeValueOf = (t, z) => { const f = MU[58]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.BooleanPrototypeValueOf = BooleanPrototypeValueOf; n++; }
  if ((f = P.BooleanPrototypeConstructor) !== undefined) { MU[59] = f; const BooleanPrototypeConstructor = (t, a, z) => { const f = MU[59]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.BooleanPrototypeConstructor = BooleanPrototypeConstructor; n++; }
  if ((f = P.DataViewPrototypeGetInt8) !== undefined) { MU[60] = f; const DataViewPrototypeGetInt8 = (t, a, z) => { const f = MU[60]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetInt8 = DataViewPrototypeGetInt8; n++; }
  if ((f = P.DataViewPrototypeGetUint8) !== undefined) { MU[61] = f; const DataViewPrototypeGetUint8 = (t, a, z) => { const f = MU[61]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetUint8 = DataViewPrototypeGetUint8; n++; }
  if ((f = P.DataViewPrototypeGetInt16) !== undefined) { MU[62] = f; const DataViewPrototypeGetInt16 = (t, a, z) => { const f = MU[62]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetInt16 = DataViewPrototypeGetInt16; n++; }
  if ((f = P.DataViewPrototypeGetUint16) !== undefined) { MU[63] = f; const DataViewPrototypeGetUint16 = (t, a, z) => { const f = MU[63]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetUint16 = DataViewPrototypeGetUint16; n++; }
  if ((f = P.DataViewPrototypeGetInt32) !== undefined) { MU[64] = f; const DataViewPrototypeGetInt32 = (t, a, z) => { const f = MU[64]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetInt32 = DataViewPrototypeGetInt32; n++; }
  if ((f = P.DataViewPrototypeGetUint32) !== undefined) { MU[65] = f; const DataViewPrototypeGetUint32 = (t, a, z) => { const f = MU[65]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetUint32 = DataViewPrototypeGetUint32; n++; }
  if ((f = P.DataViewPrototypeGetFloat32) !== undefined) { MU[66] = f; const DataViewPrototypeGetFloat32 = (t, a, z) => { const f = MU[66]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetFloat32 = DataViewPrototypeGetFloat32; n++; }
  if ((f = P.DataViewPrototypeGetFloat64) !== undefined) { MU[67] = f; const DataViewPrototypeGetFloat64 = (t, a, z) => { const f = MU[67]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetFloat64 = DataViewPrototypeGetFloat64; n++; }
  if ((f = P.DataViewPrototypeGetBigInt64) !== undefined) { MU[68] = f; const DataViewPrototypeGetBigInt64 = (t, a, z) => { const f = MU[68]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetBigInt64 = DataViewPrototypeGetBigInt64; n++; }
  if ((f = P.DataViewPrototypeGetBigUint64) !== undefined) { MU[69] = f; const DataViewPrototypeGetBigUint64 = (t, a, z) => { const f = MU[69]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeGetBigUint64 = DataViewPrototypeGetBigUint64; n++; }
  if ((f = P.DataViewPrototypeSetInt8) !== undefined) { MU[70] = f; const DataViewPrototypeSetInt8 = (t, a, b, z) => { const f = MU[70]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetInt8 = DataViewPrototypeSetInt8; n++; }
  if ((f = P.DataViewPrototypeSetUint8) !== undefined) { MU[71] = f; const DataViewPrototypeSetUint8 = (t, a, b, z) => { const f = MU[71]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetUint8 = DataViewPrototypeSetUint8; n++; }
  if ((f = P.DataViewPrototypeSetInt16) !== undefined) { MU[72] = f; const DataViewPrototypeSetInt16 = (t, a, b, z) => { const f = MU[72]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetInt16 = DataViewPrototypeSetInt16; n++; }
  if ((f = P.DataViewPrototypeSetUint16) !== undefined) { MU[73] = f; const DataViewPrototypeSetUint16 = (t, a, b, z) => { const f = MU[73]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetUint16 = DataViewPrototypeSetUint16; n++; }
  if ((f = P.DataViewPrototypeSetInt32) !== undefined) { MU[74] = f; const DataViewPrototypeSetInt32 = (t, a, b, z) => { const f = MU[74]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetInt32 = DataViewPrototypeSetInt32; n++; }
  if ((f = P.DataViewPrototypeSetUint32) !== undefined) { MU[75] = f; const DataViewPrototypeSetUint32 = (t, a, b, z) => { const f = MU[75]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetUint32 = DataViewPrototypeSetUint32; n++; }
  if ((f = P.DataViewPrototypeSetFloat32) !== undefined) { MU[76] = f; const DataViewPrototypeSetFloat32 = (t, a, b, z) => { const f = MU[76]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetFloat32 = DataViewPrototypeSetFloat32; n++; }
  if ((f = P.DataViewPrototypeSetFloat64) !== undefined) { MU[77] = f; const DataViewPrototypeSetFloat64 = (t, a, b, z) => { const f = MU[77]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetFloat64 = DataViewPrototypeSetFloat64; n++; }
  if ((f = P.DataViewPrototypeSetBigInt64) !== undefined) { MU[78] = f; const DataViewPrototypeSetBigInt64 = (t, a, b, z) => { const f = MU[78]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetBigInt64 = DataViewPrototypeSetBigInt64; n++; }
  if ((f = P.DataViewPrototypeSetBigUint64) !== undefined) { MU[79] = f; const DataViewPrototypeSetBigUint64 = (t, a, b, z) => { const f = MU[79]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DataViewPrototypeSetBigUint64 = DataViewPrototypeSetBigUint64; n++; }
  if ((f = P.DataViewPrototypeGetBuffer) !== undefined) { MU[80] = f; const DataViewPrototypeGetBuffer = (t) => { const f = MU[80]; if (f.call === C) return f.call(t); return G(f, t); }; P.DataViewPrototypeGetBuffer = DataViewPrototypeGetBuffer; n++; }
  if ((f = P.DataViewPrototypeGetByteLength) !== undefined) { MU[81] = f; const DataViewPrototypeGetByteLength = (t) => { const f = MU[81]; if (f.call === C) return f.call(t); return G(f, t); }; P.DataViewPrototypeGetByteLength = DataViewPrototypeGetByteLength; n++; }
  if ((f = P.DataViewPrototypeGetByteOffset) !== undefined) { MU[82] = f; const DataViewPrototypeGetByteOffset = (t) => { const f = MU[82]; if (f.call === C) return f.call(t); return G(f, t); }; P.DataViewPrototypeGetByteOffset = DataViewPrototypeGetByteOffset; n++; }
  if ((f = P.DataViewPrototypeConstructor) !== undefined) { MU[83] = f; const DataViewPrototypeConstructor = (t, a, z) => { const f = MU[83]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DataViewPrototypeConstructor = DataViewPrototypeConstructor; n++; }
  if ((f = P.DatePrototypeGetTime) !== undefined) { MU[84] = f; const DatePrototypeGetTime = (t, z) => { const f = MU[84]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetTime = DatePrototypeGetTime; n++; }
  if ((f = P.DatePrototypeGetTimezoneOffset) !== undefined) { MU[85] = f; const DatePrototypeGetTimezoneOffset = (t, z) => { const f = MU[85]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetTimezoneOffset = DatePrototypeGetTimezoneOffset; n++; }
  if ((f = P.DatePrototypeGetYear) !== undefined) { MU[86] = f; const DatePrototypeGetYear = (t, z) => { const f = MU[86]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetYear = DatePrototypeGetYear; n++; }
  if ((f = P.DatePrototypeGetFullYear) !== undefined) { MU[87] = f; const DatePrototypeGetFullYear = (t, z) => { const f = MU[87]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetFullYear = DatePrototypeGetFullYear; n++; }
  if ((f = P.DatePrototypeGetUTCFullYear) !== undefined) { MU[88] = f; const DatePrototypeGetUTCFullYear = (t, z) => { const f = MU[88]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCFullYear = DatePrototypeGetUTCFullYear; n++; }
  if ((f = P.DatePrototypeGetMonth) !== undefined) { MU[89] = f; const DatePrototypeGetMonth = (t, z) => { const f = MU[89]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetMonth = DatePrototypeGetMonth; n++; }
  if ((f = P.DatePrototypeGetUTCMonth) !== undefined) { MU[90] = f; const DatePrototypeGetUTCMonth = (t, z) => { const f = MU[90]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCMonth = DatePrototypeGetUTCMonth; n++; }
  if ((f = P.DatePrototypeGetDate) !== undefined) { MU[91] = f; const DatePrototypeGetDate = (t, z) => { const f = MU[91]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetDate = DatePrototypeGetDate; n++; }
  if ((f = P.DatePrototypeGetUTCDate) !== undefined) { MU[92] = f; const DatePrototypeGetUTCDate = (t, z) => { const f = MU[92]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCDate = DatePrototypeGetUTCDate; n++; }
  if ((f = P.DatePrototypeGetDay) !== undefined) { MU[93] = f; const DatePrototypeGetDay = (t, z) => { const f = MU[93]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetDay = DatePrototypeGetDay; n++; }
  if ((f = P.DatePrototypeGetUTCDay) !== undefined) { MU[94] = f; const DatePrototypeGetUTCDay = (t, z) => { const f = MU[94]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCDay = DatePrototypeGetUTCDay; n++; }
  if ((f = P.DatePrototypeGetHours) !== undefined) { MU[95] = f; const DatePrototypeGetHours = (t, z) => { const f = MU[95]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetHours = DatePrototypeGetHours; n++; }
  if ((f = P.DatePrototypeGetUTCHours) !== undefined) { MU[96] = f; const DatePrototypeGetUTCHours = (t, z) => { const f = MU[96]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCHours = DatePrototypeGetUTCHours; n++; }
  if ((f = P.DatePrototypeGetMinutes) !== undefined) { MU[97] = f; const DatePrototypeGetMinutes = (t, z) => { const f = MU[97]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetMinutes = DatePrototypeGetMinutes; n++; }
  if ((f = P.DatePrototypeGetUTCMinutes) !== undefined) { MU[98] = f; const DatePrototypeGetUTCMinutes = (t, z) => { const f = MU[98]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCMinutes = DatePrototypeGetUTCMinutes; n++; }
  if ((f = P.DatePrototypeGetSeconds) !== undefined) { MU[99] = f; const DatePrototypeGetSeconds = (t, z) => { const f = MU[99]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetSeconds = DatePrototypeGetSeconds; n++; }
  if ((f = P.DatePrototypeGetUTCSeconds) !== undefined) { MU[100] = f; const DatePrototypeGetUTCSeconds = (t, z) => { const f = MU[100]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCSeconds = DatePrototypeGetUTCSeconds; n++; }
  if ((f = P.DatePrototypeGetMilliseconds) !== undefined) { MU[101] = f; const DatePrototypeGetMilliseconds = (t, z) => { const f = MU[101]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetMilliseconds = DatePrototypeGetMilliseconds; n++; }
  if ((f = P.DatePrototypeGetUTCMilliseconds) !== undefined) { MU[102] = f; const DatePrototypeGetUTCMilliseconds = (t, z) => { const f = MU[102]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeGetUTCMilliseconds = DatePrototypeGetUTCMilliseconds; n++; }
  if ((f = P.DatePrototypeSetTime) !== undefined) { MU[103] = f; const DatePrototypeSetTime = (t, a, z) => { const f = MU[103]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSetTime = DatePrototypeSetTime; n++; }
  if ((f = P.DatePrototypeSetYear) !== undefined) { MU[104] = f; const DatePrototypeSetYear = (t, a, z) => { const f = MU[104]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSetYear = DatePrototypeSetYear; n++; }
  if ((f = P.DatePrototypeSetFullYear) !== undefined) { MU[105] = f; P.DatePrototypeSetFullYear = { DatePrototypeSetFullYear(t, a, b, c, d) { const f = MU[105]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetFullYear; n++; }
  if ((f = P.DatePrototypeSetUTCFullYear) !== undefined) { MU[106] = f; P.DatePrototypeSetUTCFullYear = { DatePrototypeSetUTCFullYear(t, a, b, c, d) { const f = MU[106]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetUTCFullYear; n++; }
  if ((f = P.DatePrototypeSetMonth) !== undefined) { MU[107] = f; P.DatePrototypeSetMonth = { DatePrototypeSetMonth(t, a, b, c) { const f = MU[107]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetMonth; n++; }
  if ((f = P.DatePrototypeSetUTCMonth) !== undefined) { MU[108] = f; P.DatePrototypeSetUTCMonth = { DatePrototypeSetUTCMonth(t, a, b, c) { const f = MU[108]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetUTCMonth; n++; }
  if ((f = P.DatePrototypeSetDate) !== undefined) { MU[109] = f; const DatePrototypeSetDate = (t, a, z) => { const f = MU[109]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSetDate = DatePrototypeSetDate; n++; }
  if ((f = P.DatePrototypeSetUTCDate) !== undefined) { MU[110] = f; const DatePrototypeSetUTCDate = (t, a, z) => { const f = MU[110]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSetUTCDate = DatePrototypeSetUTCDate; n++; }
  if ((f = P.DatePrototypeSetHours) !== undefined) { MU[111] = f; P.DatePrototypeSetHours = { DatePrototypeSetHours(t, a, b, c, d) { const f = MU[111]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetHours; n++; }
  if ((f = P.DatePrototypeSetUTCHours) !== undefined) { MU[112] = f; P.DatePrototypeSetUTCHours = { DatePrototypeSetUTCHours(t, a, b, c, d) { const f = MU[112]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetUTCHours; n++; }
  if ((f = P.DatePrototypeSetMinutes) !== undefined) { MU[113] = f; P.DatePrototypeSetMinutes = { DatePrototypeSetMinutes(t, a, b, c, d) { const f = MU[113]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetMinutes; n++; }
  if ((f = P.DatePrototypeSetUTCMinutes) !== undefined) { MU[114] = f; P.DatePrototypeSetUTCMinutes = { DatePrototypeSetUTCMinutes(t, a, b, c, d) { const f = MU[114]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetUTCMinutes; n++; }
  if ((f = P.DatePrototypeSetSeconds) !== undefined) { MU[115] = f; P.DatePrototypeSetSeconds = { DatePrototypeSetSeconds(t, a, b, c) { const f = MU[115]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetSeconds; n++; }
  if ((f = P.DatePrototypeSetUTCSeconds) !== undefined) { MU[116] = f; P.DatePrototypeSetUTCSeconds = { DatePrototypeSetUTCSeconds(t, a, b, c) { const f = MU[116]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetUTCSeconds; n++; }
  if ((f = P.DatePrototypeSetMilliseconds) !== undefined) { MU[117] = f; const DatePrototypeSetMilliseconds = (t, a, z) => { const f = MU[117]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSetMilliseconds = DatePrototypeSetMilliseconds; n++; }
  if ((f = P.DatePrototypeSetUTCMilliseconds) !== undefined) { MU[118] = f; const DatePrototypeSetUTCMilliseconds = (t, a, z) => { const f = MU[118]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSetUTCMilliseconds = DatePrototypeSetUTCMilliseconds; n++; }
  if ((f = P.DatePrototypeToUTCString) !== undefined) { MU[119] = f; const DatePrototypeToUTCString = (t, z) => { const f = MU[119]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeToUTCString = DatePrototypeToUTCString; n++; }
  if ((f = P.DatePrototypeToLocaleString) !== undefined) { MU[120] = f; const DatePrototypeToLocaleString = (t, a, b, z) => { const f = MU[120]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DatePrototypeToLocaleString = DatePrototypeToLocaleString; n++; }
  if ((f = P.DatePrototypeToLocaleDateString) !== undefined) { MU[121] = f; const DatePrototypeToLocaleDateString = (t, a, b, z) => { const f = MU[121]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DatePrototypeToLocaleDateString = DatePrototypeToLocaleDateString; n++; }
  if ((f = P.DatePrototypeToLocaleTimeString) !== undefined) { MU[122] = f; const DatePrototypeToLocaleTimeString = (t, a, b, z) => { const f = MU[122]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.DatePrototypeToLocaleTimeString = DatePrototypeToLocaleTimeString; n++; }
  if ((f = P.DatePrototypeToDateString) !== undefined) { MU[123] = f; const DatePrototypeToDateString = (t, z) => { const f = MU[123]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeToDateString = DatePrototypeToDateString; n++; }
  if ((f = P.DatePrototypeToTimeString) !== undefined) { MU[124] = f; const DatePrototypeToTimeString = (t, z) => { const f = MU[124]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeToTimeString = DatePrototypeToTimeString; n++; }
  if ((f = P.DatePrototypeToISOString) !== undefined) { MU[125] = f; const DatePrototypeToISOString = (t, z) => { const f = MU[125]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeToISOString = DatePrototypeToISOString; n++; }
  if ((f = P.DatePrototypeToJSON) !== undefined) { MU[126] = f; const DatePrototypeToJSON = (t, a, z) => { const f = MU[126]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeToJSON = DatePrototypeToJSON; n++; }
  if ((f = P.DatePrototypeToString) !== undefined) { MU[127] = f; const DatePrototypeToString = (t, z) => { const f = MU[127]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeToString = DatePrototypeToString; n++; }
  if ((f = P.DatePrototypeValueOf) !== undefined) { MU[128] = f; const DatePrototypeValueOf = (t, z) => { const f = MU[128]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeValueOf = DatePrototypeValueOf; n++; }
  if ((f = P.DatePrototypeConstructor) !== undefined) { MU[129] = f; const DatePrototypeConstructor = (t, a, b, c, d, e, g, h, z) => { const f = MU[129]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c, d, e, g, h); } return G(f, t, a, b, c, d, e, g, h, z); }; P.DatePrototypeConstructor = DatePrototypeConstructor; n++; }
  if ((f = P.DatePrototypeToGMTString) !== undefined) { MU[130] = f; const DatePrototypeToGMTString = (t, z) => { const f = MU[130]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.DatePrototypeToGMTString = DatePrototypeToGMTString; n++; }
  if ((f = P.DatePrototypeSymbolToPrimitive) !== undefined) { MU[131] = f; const DatePrototypeSymbolToPrimitive = (t, a, z) => { const f = MU[131]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.DatePrototypeSymbolToPrimitive = DatePrototypeSymbolToPrimitive; n++; }
  if ((f = P.ErrorPrototypeToString) !== undefined) { MU[132] = f; const ErrorPrototypeToString = (t, z) => { const f = MU[132]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ErrorPrototypeToString = ErrorPrototypeToString; n++; }
  if ((f = P.ErrorPrototypeGetStack) !== undefined) { MU[133] = f; const ErrorPrototypeGetStack = (t) => { const f = MU[133]; if (f.call === C) return f.call(t); return G(f, t); }; P.ErrorPrototypeGetStack = ErrorPrototypeGetStack; n++; }
  if ((f = P.ErrorPrototypeSetStack) !== undefined) { MU[134] = f; const ErrorPrototypeSetStack = (t, v) => { const f = MU[134]; if (f.call === C) return f.call(t, v); return G(f, t, v); }; P.ErrorPrototypeSetStack = ErrorPrototypeSetStack; n++; }
  if ((f = P.ErrorPrototypeConstructor) !== undefined) { MU[135] = f; const ErrorPrototypeConstructor = (t, a, z) => { const f = MU[135]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ErrorPrototypeConstructor = ErrorPrototypeConstructor; n++; }
  if ((f = P.EvalErrorPrototypeConstructor) !== undefined) { MU[136] = f; const EvalErrorPrototypeConstructor = (t, a, z) => { const f = MU[136]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.EvalErrorPrototypeConstructor = EvalErrorPrototypeConstructor; n++; }
  if ((f = P.FinalizationRegistryPrototypeRegister) !== undefined) { MU[137] = f; const FinalizationRegistryPrototypeRegister = (t, a, b, z) => { const f = MU[137]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.FinalizationRegistryPrototypeRegister = FinalizationRegistryPrototypeRegister; n++; }
  if ((f = P.FinalizationRegistryPrototypeUnregister) !== undefined) { MU[138] = f; const FinalizationRegistryPrototypeUnregister = (t, a, z) => { const f = MU[138]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.FinalizationRegistryPrototypeUnregister = FinalizationRegistryPrototypeUnregister; n++; }
  if ((f = P.FinalizationRegistryPrototypeConstructor) !== undefined) { MU[139] = f; const FinalizationRegistryPrototypeConstructor = (t, a, z) => { const f = MU[139]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.FinalizationRegistryPrototypeConstructor = FinalizationRegistryPrototypeConstructor; n++; }
  if ((f = P.Float32ArrayPrototypeConstructor) !== undefined) { MU[140] = f; const Float32ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[140]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Float32ArrayPrototypeConstructor = Float32ArrayPrototypeConstructor; n++; }
  if ((f = P.Float64ArrayPrototypeConstructor) !== undefined) { MU[141] = f; const Float64ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[141]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Float64ArrayPrototypeConstructor = Float64ArrayPrototypeConstructor; n++; }
  if ((f = P.FunctionPrototypeToString) !== undefined) { MU[142] = f; const FunctionPrototypeToString = (t, z) => { const f = MU[142]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.FunctionPrototypeToString = FunctionPrototypeToString; n++; }
  if ((f = P.FunctionPrototypeApply) !== undefined) { MU[143] = f; const FunctionPrototypeApply = (t, a, b, z) => { const f = MU[143]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.FunctionPrototypeApply = FunctionPrototypeApply; n++; }
  if ((f = P.FunctionPrototypeCall) !== undefined) { MU[144] = f; P.FunctionPrototypeCall = { FunctionPrototypeCall(t, a, b) { const f = MU[144]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.FunctionPrototypeCall; n++; }
  if ((f = P.FunctionPrototypeBind) !== undefined) { MU[145] = f; P.FunctionPrototypeBind = { FunctionPrototypeBind(t, a, b) { const f = MU[145]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.FunctionPrototypeBind; n++; }
  if ((f = P.FunctionPrototypeGetArguments) !== undefined) { MU[146] = f; const FunctionPrototypeGetArguments = (t) => { const f = MU[146]; if (f.call === C) return f.call(t); return G(f, t); }; P.FunctionPrototypeGetArguments = FunctionPrototypeGetArguments; n++; }
  if ((f = P.FunctionPrototypeSetArguments) !== undefined) { MU[147] = f; const FunctionPrototypeSetArguments = (t, v) => { const f = MU[147]; if (f.call === C) return f.call(t, v); return G(f, t, v); }; P.FunctionPrototypeSetArguments = FunctionPrototypeSetArguments; n++; }
  if ((f = P.FunctionPrototypeGetCaller) !== undefined) { MU[148] = f; const FunctionPrototypeGetCaller = (t) => { const f = MU[148]; if (f.call === C) return f.call(t); return G(f, t); }; P.FunctionPrototypeGetCaller = FunctionPrototypeGetCaller; n++; }
  if ((f = P.FunctionPrototypeSetCaller) !== undefined) { MU[149] = f; const FunctionPrototypeSetCaller = (t, v) => { const f = MU[149]; if (f.call === C) return f.call(t, v); return G(f, t, v); }; P.FunctionPrototypeSetCaller = FunctionPrototypeSetCaller; n++; }
  if ((f = P.FunctionPrototypeConstructor) !== undefined) { MU[150] = f; const FunctionPrototypeConstructor = (t, a, z) => { const f = MU[150]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.FunctionPrototypeConstructor = FunctionPrototypeConstructor; n++; }
  if ((f = P.FunctionPrototypeSymbolHasInstance) !== undefined) { MU[151] = f; const FunctionPrototypeSymbolHasInstance = (t, a, z) => { const f = MU[151]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.FunctionPrototypeSymbolHasInstance = FunctionPrototypeSymbolHasInstance; n++; }
  if ((f = P.Int16ArrayPrototypeConstructor) !== undefined) { MU[152] = f; const Int16ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[152]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Int16ArrayPrototypeConstructor = Int16ArrayPrototypeConstructor; n++; }
  if ((f = P.Int32ArrayPrototypeConstructor) !== undefined) { MU[153] = f; const Int32ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[153]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Int32ArrayPrototypeConstructor = Int32ArrayPrototypeConstructor; n++; }
  if ((f = P.Int8ArrayPrototypeConstructor) !== undefined) { MU[154] = f; const Int8ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[154]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Int8ArrayPrototypeConstructor = Int8ArrayPrototypeConstructor; n++; }
  if ((f = P.MapGetSymbolSpecies) !== undefined) { MU[155] = f; const MapGetSymbolSpecies = (t) => { const f = MU[155]; if (f.call === C) return f.call(t); return G(f, t); }; P.MapGetSymbolSpecies = MapGetSymbolSpecies; n++; }
  if ((f = P.MapPrototypeGet) !== undefined) { MU[156] = f; const MapPrototypeGet = (t, a, z) => { const f = MU[156]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.MapPrototypeGet = MapPrototypeGet; n++; }
  if ((f = P.MapPrototypeHas) !== undefined) { MU[157] = f; const MapPrototypeHas = (t, a, z) => { const f = MU[157]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.MapPrototypeHas = MapPrototypeHas; n++; }
  if ((f = P.MapPrototypeSet) !== undefined) { MU[158] = f; const MapPrototypeSet = (t, a, b, z) => { const f = MU[158]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.MapPrototypeSet = MapPrototypeSet; n++; }
  if ((f = P.MapPrototypeDelete) !== undefined) { MU[159] = f; const MapPrototypeDelete = (t, a, z) => { const f = MU[159]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.MapPrototypeDelete = MapPrototypeDelete; n++; }
  if ((f = P.MapPrototypeKeys) !== undefined) { MU[160] = f; const MapPrototypeKeys = (t, z) => { const f = MU[160]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapPrototypeKeys = MapPrototypeKeys; n++; }
  if ((f = P.MapPrototypeValues) !== undefined) { MU[161] = f; const MapPrototypeValues = (t, z) => { const f = MU[161]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapPrototypeValues = MapPrototypeValues; n++; }
  if ((f = P.MapPrototypeClear) !== undefined) { MU[162] = f; const MapPrototypeClear = (t, z) => { const f = MU[162]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapPrototypeClear = MapPrototypeClear; n++; }
  if ((f = P.MapPrototypeForEach) !== undefined) { MU[163] = f; const MapPrototypeForEach = (t, a, z) => { const f = MU[163]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.MapPrototypeForEach = MapPrototypeForEach; n++; }
  if ((f = P.MapPrototypeEntries) !== undefined) { MU[164] = f; const MapPrototypeEntries = (t, z) => { const f = MU[164]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapPrototypeEntries = MapPrototypeEntries; n++; }
  if ((f = P.MapPrototypeGetSize) !== undefined) { MU[165] = f; const MapPrototypeGetSize = (t) => { const f = MU[165]; if (f.call === C) return f.call(t); return G(f, t); }; P.MapPrototypeGetSize = MapPrototypeGetSize; n++; }
  if ((f = P.MapPrototypeConstructor) !== undefined) { MU[166] = f; const MapPrototypeConstructor = (t, z) => { const f = MU[166]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapPrototypeConstructor = MapPrototypeConstructor; n++; }
  if ((f = P.MapPrototypeSymbolIterator) !== undefined) { MU[167] = f; const MapPrototypeSymbolIterator = (t, z) => { const f = MU[167]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapPrototypeSymbolIterator = MapPrototypeSymbolIterator; n++; }
  if ((f = P.NumberPrototypeToString) !== undefined) { MU[168] = f; const NumberPrototypeToString = (t, a, z) => { const f = MU[168]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.NumberPrototypeToString = NumberPrototypeToString; n++; }
  if ((f = P.NumberPrototypeToLocaleString) !== undefined) { MU[169] = f; const NumberPrototypeToLocaleString = (t, a, b, z) => { const f = MU[169]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.NumberPrototypeToLocaleString = NumberPrototypeToLocaleString; n++; }
  if ((f = P.NumberPrototypeValueOf) !== undefined) { MU[170] = f; const NumberPrototypeValueOf = (t, z) => { const f = MU[170]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.NumberPrototypeValueOf = NumberPrototypeValueOf; n++; }
  if ((f = P.NumberPrototypeToFixed) !== undefined) { MU[171] = f; const NumberPrototypeToFixed = (t, a, z) => { const f = MU[171]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.NumberPrototypeToFixed = NumberPrototypeToFixed; n++; }
  if ((f = P.NumberPrototypeToExponential) !== undefined) { MU[172] = f; const NumberPrototypeToExponential = (t, a, z) => { const f = MU[172]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.NumberPrototypeToExponential = NumberPrototypeToExponential; n++; }
  if ((f = P.NumberPrototypeToPrecision) !== undefined) { MU[173] = f; const NumberPrototypeToPrecision = (t, a, z) => { const f = MU[173]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.NumberPrototypeToPrecision = NumberPrototypeToPrecision; n++; }
  if ((f = P.NumberPrototypeConstructor) !== undefined) { MU[174] = f; const NumberPrototypeConstructor = (t, a, z) => { const f = MU[174]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.NumberPrototypeConstructor = NumberPrototypeConstructor; n++; }
  if ((f = P.ObjectPrototypeToString) !== undefined) { MU[175] = f; const ObjectPrototypeToString = (t, z) => { const f = MU[175]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ObjectPrototypeToString = ObjectPrototypeToString; n++; }
  if ((f = P.ObjectPrototypeToLocaleString) !== undefined) { MU[176] = f; const ObjectPrototypeToLocaleString = (t, a, b, z) => { const f = MU[176]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ObjectPrototypeToLocaleString = ObjectPrototypeToLocaleString; n++; }
  if ((f = P.ObjectPrototypeValueOf) !== undefined) { MU[177] = f; const ObjectPrototypeValueOf = (t, z) => { const f = MU[177]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ObjectPrototypeValueOf = ObjectPrototypeValueOf; n++; }
  if ((f = P.ObjectPrototypeHasOwnProperty) !== undefined) { MU[178] = f; const ObjectPrototypeHasOwnProperty = (t, a, z) => { const f = MU[178]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ObjectPrototypeHasOwnProperty = ObjectPrototypeHasOwnProperty; n++; }
  if ((f = P.ObjectPrototypeIsPrototypeOf) !== undefined) { MU[179] = f; const ObjectPrototypeIsPrototypeOf = (t, a, z) => { const f = MU[179]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ObjectPrototypeIsPrototypeOf = ObjectPrototypeIsPrototypeOf; n++; }
  if ((f = P.ObjectPrototypePropertyIsEnumerable) !== undefined) { MU[180] = f; const ObjectPrototypePropertyIsEnumerable = (t, a, z) => { const f = MU[180]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ObjectPrototypePropertyIsEnumerable = ObjectPrototypePropertyIsEnumerable; n++; }
  if ((f = P.ObjectPrototype__defineGetter__) !== undefined) { MU[181] = f; const ObjectPrototype__defineGetter__ = (t, a, b, z) => { const f = MU[181]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ObjectPrototype__defineGetter__ = ObjectPrototype__defineGetter__; n++; }
  if ((f = P.ObjectPrototype__defineSetter__) !== undefined) { MU[182] = f; const ObjectPrototype__defineSetter__ = (t, a, b, z) => { const f = MU[182]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.ObjectPrototype__defineSetter__ = ObjectPrototype__defineSetter__; n++; }
  if ((f = P.ObjectPrototype__lookupGetter__) !== undefined) { MU[183] = f; const ObjectPrototype__lookupGetter__ = (t, a, z) => { const f = MU[183]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ObjectPrototype__lookupGetter__ = ObjectPrototype__lookupGetter__; n++; }
  if ((f = P.ObjectPrototype__lookupSetter__) !== undefined) { MU[184] = f; const ObjectPrototype__lookupSetter__ = (t, a, z) => { const f = MU[184]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ObjectPrototype__lookupSetter__ = ObjectPrototype__lookupSetter__; n++; }
  if ((f = P.ObjectPrototypeGet__proto__) !== undefined) { MU[185] = f; const ObjectPrototypeGet__proto__ = (t) => { const f = MU[185]; if (f.call === C) return f.call(t); return G(f, t); }; P.ObjectPrototypeGet__proto__ = ObjectPrototypeGet__proto__; n++; }
  if ((f = P.ObjectPrototypeSet__proto__) !== undefined) { MU[186] = f; const ObjectPrototypeSet__proto__ = (t, v) => { const f = MU[186]; if (f.call === C) return f.call(t, v); return G(f, t, v); }; P.ObjectPrototypeSet__proto__ = ObjectPrototypeSet__proto__; n++; }
  if ((f = P.ObjectPrototypeConstructor) !== undefined) { MU[187] = f; const ObjectPrototypeConstructor = (t, a, z) => { const f = MU[187]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ObjectPrototypeConstructor = ObjectPrototypeConstructor; n++; }
  if ((f = P.RangeErrorPrototypeConstructor) !== undefined) { MU[188] = f; const RangeErrorPrototypeConstructor = (t, a, z) => { const f = MU[188]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.RangeErrorPrototypeConstructor = RangeErrorPrototypeConstructor; n++; }
  if ((f = P.ReferenceErrorPrototypeConstructor) !== undefined) { MU[189] = f; const ReferenceErrorPrototypeConstructor = (t, a, z) => { const f = MU[189]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.ReferenceErrorPrototypeConstructor = ReferenceErrorPrototypeConstructor; n++; }
  if ((f = P.RegExpGetInput) !== undefined) { MU[190] = f; const RegExpGetInput = (t) => { const f = MU[190]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGetInput = RegExpGetInput; n++; }
  if ((f = P.RegExpSetInput) !== undefined) { MU[191] = f; const RegExpSetInput = (t, v) => { const f = MU[191]; if (f.call === C) return f.call(t, v); return G(f, t, v); }; P.RegExpSetInput = RegExpSetInput; n++; }
  if ((f = P.RegExpGetLastMatch) !== undefined) { MU[192] = f; const RegExpGetLastMatch = (t) => { const f = MU[192]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGetLastMatch = RegExpGetLastMatch; n++; }
  if ((f = P.RegExpGetLastParen) !== undefined) { MU[193] = f; const RegExpGetLastParen = (t) => { const f = MU[193]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGetLastParen = RegExpGetLastParen; n++; }
  if ((f = P.RegExpGetLeftContext) !== undefined) { MU[194] = f; const RegExpGetLeftContext = (t) => { const f = MU[194]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGetLeftContext = RegExpGetLeftContext; n++; }
  if ((f = P.RegExpGetRightContext) !== undefined) { MU[195] = f; const RegExpGetRightContext = (t) => { const f = MU[195]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGetRightContext = RegExpGetRightContext; n++; }
  if ((f = P.RegExpGet$1) !== undefined) { MU[196] = f; const RegExpGet$1 = (t) => { const f = MU[196]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$1 = RegExpGet$1; n++; }
  if ((f = P.RegExpGet$2) !== undefined) { MU[197] = f; const RegExpGet$2 = (t) => { const f = MU[197]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$2 = RegExpGet$2; n++; }
  if ((f = P.RegExpGet$3) !== undefined) { MU[198] = f; const RegExpGet$3 = (t) => { const f = MU[198]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$3 = RegExpGet$3; n++; }
  if ((f = P.RegExpGet$4) !== undefined) { MU[199] = f; const RegExpGet$4 = (t) => { const f = MU[199]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$4 = RegExpGet$4; n++; }
  if ((f = P.RegExpGet$5) !== undefined) { MU[200] = f; const RegExpGet$5 = (t) => { const f = MU[200]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$5 = RegExpGet$5; n++; }
  if ((f = P.RegExpGet$6) !== undefined) { MU[201] = f; const RegExpGet$6 = (t) => { const f = MU[201]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$6 = RegExpGet$6; n++; }
  if ((f = P.RegExpGet$7) !== undefined) { MU[202] = f; const RegExpGet$7 = (t) => { const f = MU[202]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$7 = RegExpGet$7; n++; }
  if ((f = P.RegExpGet$8) !== undefined) { MU[203] = f; const RegExpGet$8 = (t) => { const f = MU[203]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$8 = RegExpGet$8; n++; }
  if ((f = P.RegExpGet$9) !== undefined) { MU[204] = f; const RegExpGet$9 = (t) => { const f = MU[204]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$9 = RegExpGet$9; n++; }
  if ((f = P.RegExpGet$_) !== undefined) { MU[205] = f; const RegExpGet$_ = (t) => { const f = MU[205]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGet$_ = RegExpGet$_; n++; }
  if ((f = P.RegExpSet$_) !== undefined) { MU[206] = f; const RegExpSet$_ = (t, v) => { const f = MU[206]; if (f.call === C) return f.call(t, v); return G(f, t, v); }; P.RegExpSet$_ = RegExpSet$_; n++; }
  if ((f = P["RegExpGet$&"]) !== undefined) { MU[207] = f; P["RegExpGet$&"] = { "RegExpGet$&"(t) { const f = MU[207]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$&"]; n++; }
  if ((f = P["RegExpGet$+"]) !== undefined) { MU[208] = f; P["RegExpGet$+"] = { "RegExpGet$+"(t) { const f = MU[208]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$+"]; n++; }
  if ((f = P["RegExpGet$`"]) !== undefined) { MU[209] = f; P["RegExpGet$`"] = { "RegExpGet$`"(t) { const f = MU[209]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$`"]; n++; }
  if ((f = P["RegExpGet$'"]) !== undefined) { MU[210] = f; P["RegExpGet$'"] = { "RegExpGet$'"(t) { const f = MU[210]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$'"]; n++; }
  if ((f = P.RegExpGetSymbolSpecies) !== undefined) { MU[211] = f; const RegExpGetSymbolSpecies = (t) => { const f = MU[211]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpGetSymbolSpecies = RegExpGetSymbolSpecies; n++; }
  if ((f = P.RegExpPrototypeToString) !== undefined) { MU[212] = f; const RegExpPrototypeToString = (t, z) => { const f = MU[212]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.RegExpPrototypeToString = RegExpPrototypeToString; n++; }
  if ((f = P.RegExpPrototypeCompile) !== undefined) { MU[213] = f; const RegExpPrototypeCompile = (t, a, b, z) => { const f = MU[213]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.RegExpPrototypeCompile = RegExpPrototypeCompile; n++; }
  if ((f = P.RegExpPrototypeExec) !== undefined) { MU[214] = f; const RegExpPrototypeExec = (t, a, z) => { const f = MU[214]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.RegExpPrototypeExec = RegExpPrototypeExec; n++; }
  if ((f = P.RegExpPrototypeTest) !== undefined) { MU[215] = f; const RegExpPrototypeTest = (t, a, z) => { const f = MU[215]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.RegExpPrototypeTest = RegExpPrototypeTest; n++; }
  if ((f = P.RegExpPrototypeGetFlags) !== undefined) { MU[216] = f; const RegExpPrototypeGetFlags = (t) => { const f = MU[216]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetFlags = RegExpPrototypeGetFlags; n++; }
  if ((f = P.RegExpPrototypeGetHasIndices) !== undefined) { MU[217] = f; const RegExpPrototypeGetHasIndices = (t) => { const f = MU[217]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetHasIndices = RegExpPrototypeGetHasIndices; n++; }
  if ((f = P.RegExpPrototypeGetGlobal) !== undefined) { MU[218] = f; const RegExpPrototypeGetGlobal = (t) => { const f = MU[218]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetGlobal = RegExpPrototypeGetGlobal; n++; }
  if ((f = P.RegExpPrototypeGetIgnoreCase) !== undefined) { MU[219] = f; const RegExpPrototypeGetIgnoreCase = (t) => { const f = MU[219]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetIgnoreCase = RegExpPrototypeGetIgnoreCase; n++; }
  if ((f = P.RegExpPrototypeGetMultiline) !== undefined) { MU[220] = f; const RegExpPrototypeGetMultiline = (t) => { const f = MU[220]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetMultiline = RegExpPrototypeGetMultiline; n++; }
  if ((f = P.RegExpPrototypeGetDotAll) !== undefined) { MU[221] = f; const RegExpPrototypeGetDotAll = (t) => { const f = MU[221]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetDotAll = RegExpPrototypeGetDotAll; n++; }
  if ((f = P.RegExpPrototypeGetSource) !== undefined) { MU[222] = f; const RegExpPrototypeGetSource = (t) => { const f = MU[222]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetSource = RegExpPrototypeGetSource; n++; }
  if ((f = P.RegExpPrototypeGetSticky) !== undefined) { MU[223] = f; const RegExpPrototypeGetSticky = (t) => { const f = MU[223]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetSticky = RegExpPrototypeGetSticky; n++; }
  if ((f = P.RegExpPrototypeGetUnicode) !== undefined) { MU[224] = f; const RegExpPrototypeGetUnicode = (t) => { const f = MU[224]; if (f.call === C) return f.call(t); return G(f, t); }; P.RegExpPrototypeGetUnicode = RegExpPrototypeGetUnicode; n++; }
  if ((f = P.RegExpPrototypeConstructor) !== undefined) { MU[225] = f; const RegExpPrototypeConstructor = (t, a, b, z) => { const f = MU[225]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.RegExpPrototypeConstructor = RegExpPrototypeConstructor; n++; }
  if ((f = P.RegExpPrototypeSymbolMatch) !== undefined) { MU[226] = f; const RegExpPrototypeSymbolMatch = (t, a, z) => { const f = MU[226]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.RegExpPrototypeSymbolMatch = RegExpPrototypeSymbolMatch; n++; }
  if ((f = P.RegExpPrototypeSymbolMatchAll) !== undefined) { MU[227] = f; const RegExpPrototypeSymbolMatchAll = (t, a, z) => { const f = MU[227]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.RegExpPrototypeSymbolMatchAll = RegExpPrototypeSymbolMatchAll; n++; }
  if ((f = P.RegExpPrototypeSymbolReplace) !== undefined) { MU[228] = f; const RegExpPrototypeSymbolReplace = (t, a, b, z) => { const f = MU[228]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.RegExpPrototypeSymbolReplace = RegExpPrototypeSymbolReplace; n++; }
  if ((f = P.RegExpPrototypeSymbolSearch) !== undefined) { MU[229] = f; const RegExpPrototypeSymbolSearch = (t, a, z) => { const f = MU[229]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.RegExpPrototypeSymbolSearch = RegExpPrototypeSymbolSearch; n++; }
  if ((f = P.RegExpPrototypeSymbolSplit) !== undefined) { MU[230] = f; const RegExpPrototypeSymbolSplit = (t, a, b, z) => { const f = MU[230]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.RegExpPrototypeSymbolSplit = RegExpPrototypeSymbolSplit; n++; }
  if ((f = P.SetGetSymbolSpecies) !== undefined) { MU[231] = f; const SetGetSymbolSpecies = (t) => { const f = MU[231]; if (f.call === C) return f.call(t); return G(f, t); }; P.SetGetSymbolSpecies = SetGetSymbolSpecies; n++; }
  if ((f = P.SetPrototypeHas) !== undefined) { MU[232] = f; const SetPrototypeHas = (t, a, z) => { const f = MU[232]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeHas = SetPrototypeHas; n++; }
  if ((f = P.SetPrototypeAdd) !== undefined) { MU[233] = f; const SetPrototypeAdd = (t, a, z) => { const f = MU[233]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeAdd = SetPrototypeAdd; n++; }
  if ((f = P.SetPrototypeDelete) !== undefined) { MU[234] = f; const SetPrototypeDelete = (t, a, z) => { const f = MU[234]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeDelete = SetPrototypeDelete; n++; }
  if ((f = P.SetPrototypeEntries) !== undefined) { MU[235] = f; const SetPrototypeEntries = (t, z) => { const f = MU[235]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetPrototypeEntries = SetPrototypeEntries; n++; }
  if ((f = P.SetPrototypeClear) !== undefined) { MU[236] = f; const SetPrototypeClear = (t, z) => { const f = MU[236]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetPrototypeClear = SetPrototypeClear; n++; }
  if ((f = P.SetPrototypeForEach) !== undefined) { MU[237] = f; const SetPrototypeForEach = (t, a, z) => { const f = MU[237]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeForEach = SetPrototypeForEach; n++; }
  if ((f = P.SetPrototypeValues) !== undefined) { MU[238] = f; const SetPrototypeValues = (t, z) => { const f = MU[238]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetPrototypeValues = SetPrototypeValues; n++; }
  if ((f = P.SetPrototypeKeys) !== undefined) { MU[239] = f; const SetPrototypeKeys = (t, z) => { const f = MU[239]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetPrototypeKeys = SetPrototypeKeys; n++; }
  if ((f = P.SetPrototypeGetSize) !== undefined) { MU[240] = f; const SetPrototypeGetSize = (t) => { const f = MU[240]; if (f.call === C) return f.call(t); return G(f, t); }; P.SetPrototypeGetSize = SetPrototypeGetSize; n++; }
  if ((f = P.SetPrototypeConstructor) !== undefined) { MU[241] = f; const SetPrototypeConstructor = (t, z) => { const f = MU[241]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetPrototypeConstructor = SetPrototypeConstructor; n++; }
  if ((f = P.SetPrototypeUnion) !== undefined) { MU[242] = f; const SetPrototypeUnion = (t, a, z) => { const f = MU[242]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeUnion = SetPrototypeUnion; n++; }
  if ((f = P.SetPrototypeIntersection) !== undefined) { MU[243] = f; const SetPrototypeIntersection = (t, a, z) => { const f = MU[243]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeIntersection = SetPrototypeIntersection; n++; }
  if ((f = P.SetPrototypeDifference) !== undefined) { MU[244] = f; const SetPrototypeDifference = (t, a, z) => { const f = MU[244]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeDifference = SetPrototypeDifference; n++; }
  if ((f = P.SetPrototypeSymmetricDifference) !== undefined) { MU[245] = f; const SetPrototypeSymmetricDifference = (t, a, z) => { const f = MU[245]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeSymmetricDifference = SetPrototypeSymmetricDifference; n++; }
  if ((f = P.SetPrototypeIsSubsetOf) !== undefined) { MU[246] = f; const SetPrototypeIsSubsetOf = (t, a, z) => { const f = MU[246]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeIsSubsetOf = SetPrototypeIsSubsetOf; n++; }
  if ((f = P.SetPrototypeIsSupersetOf) !== undefined) { MU[247] = f; const SetPrototypeIsSupersetOf = (t, a, z) => { const f = MU[247]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeIsSupersetOf = SetPrototypeIsSupersetOf; n++; }
  if ((f = P.SetPrototypeIsDisjointFrom) !== undefined) { MU[248] = f; const SetPrototypeIsDisjointFrom = (t, a, z) => { const f = MU[248]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SetPrototypeIsDisjointFrom = SetPrototypeIsDisjointFrom; n++; }
  if ((f = P.SetPrototypeSymbolIterator) !== undefined) { MU[249] = f; const SetPrototypeSymbolIterator = (t, z) => { const f = MU[249]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetPrototypeSymbolIterator = SetPrototypeSymbolIterator; n++; }
  if ((f = P.StringPrototypeToString) !== undefined) { MU[250] = f; const StringPrototypeToString = (t, z) => { const f = MU[250]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeToString = StringPrototypeToString; n++; }
  if ((f = P.StringPrototypeValueOf) !== undefined) { MU[251] = f; const StringPrototypeValueOf = (t, z) => { const f = MU[251]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeValueOf = StringPrototypeValueOf; n++; }
  if ((f = P.StringPrototypeToLowerCase) !== undefined) { MU[252] = f; const StringPrototypeToLowerCase = (t, z) => { const f = MU[252]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeToLowerCase = StringPrototypeToLowerCase; n++; }
  if ((f = P.StringPrototypeToUpperCase) !== undefined) { MU[253] = f; const StringPrototypeToUpperCase = (t, z) => { const f = MU[253]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeToUpperCase = StringPrototypeToUpperCase; n++; }
  if ((f = P.StringPrototypeCharAt) !== undefined) { MU[254] = f; const StringPrototypeCharAt = (t, a, z) => { const f = MU[254]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeCharAt = StringPrototypeCharAt; n++; }
  if ((f = P.StringPrototypeCharCodeAt) !== undefined) { MU[255] = f; const StringPrototypeCharCodeAt = (t, a, z) => { const f = MU[255]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeCharCodeAt = StringPrototypeCharCodeAt; n++; }
  if ((f = P.StringPrototypeSubstring) !== undefined) { MU[256] = f; const StringPrototypeSubstring = (t, a, b, z) => { const f = MU[256]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.StringPrototypeSubstring = StringPrototypeSubstring; n++; }
  if ((f = P.StringPrototypePadStart) !== undefined) { MU[257] = f; const StringPrototypePadStart = (t, a, z) => { const f = MU[257]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypePadStart = StringPrototypePadStart; n++; }
  if ((f = P.StringPrototypePadEnd) !== undefined) { MU[258] = f; const StringPrototypePadEnd = (t, a, z) => { const f = MU[258]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypePadEnd = StringPrototypePadEnd; n++; }
  if ((f = P.StringPrototypeCodePointAt) !== undefined) { MU[259] = f; const StringPrototypeCodePointAt = (t, a, z) => { const f = MU[259]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeCodePointAt = StringPrototypeCodePointAt; n++; }
  if ((f = P.StringPrototypeIncludes) !== undefined) { MU[260] = f; const StringPrototypeIncludes = (t, a, z) => { const f = MU[260]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeIncludes = StringPrototypeIncludes; n++; }
  if ((f = P.StringPrototypeIndexOf) !== undefined) { MU[261] = f; const StringPrototypeIndexOf = (t, a, z) => { const f = MU[261]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeIndexOf = StringPrototypeIndexOf; n++; }
  if ((f = P.StringPrototypeLastIndexOf) !== undefined) { MU[262] = f; const StringPrototypeLastIndexOf = (t, a, z) => { const f = MU[262]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeLastIndexOf = StringPrototypeLastIndexOf; n++; }
  if ((f = P.StringPrototypeStartsWith) !== undefined) { MU[263] = f; const StringPrototypeStartsWith = (t, a, z) => { const f = MU[263]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeStartsWith = StringPrototypeStartsWith; n++; }
  if ((f = P.StringPrototypeEndsWith) !== undefined) { MU[264] = f; const StringPrototypeEndsWith = (t, a, z) => { const f = MU[264]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeEndsWith = StringPrototypeEndsWith; n++; }
  if ((f = P.StringPrototypeTrim) !== undefined) { MU[265] = f; const StringPrototypeTrim = (t, z) => { const f = MU[265]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeTrim = StringPrototypeTrim; n++; }
  if ((f = P.StringPrototypeTrimStart) !== undefined) { MU[266] = f; const StringPrototypeTrimStart = (t, z) => { const f = MU[266]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeTrimStart = StringPrototypeTrimStart; n++; }
  if ((f = P.StringPrototypeTrimEnd) !== undefined) { MU[267] = f; const StringPrototypeTrimEnd = (t, z) => { const f = MU[267]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeTrimEnd = StringPrototypeTrimEnd; n++; }
  if ((f = P.StringPrototypeToLocaleLowerCase) !== undefined) { MU[268] = f; const StringPrototypeToLocaleLowerCase = (t, z) => { const f = MU[268]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeToLocaleLowerCase = StringPrototypeToLocaleLowerCase; n++; }
  if ((f = P.StringPrototypeToLocaleUpperCase) !== undefined) { MU[269] = f; const StringPrototypeToLocaleUpperCase = (t, z) => { const f = MU[269]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeToLocaleUpperCase = StringPrototypeToLocaleUpperCase; n++; }
  if ((f = P.StringPrototypeLocaleCompare) !== undefined) { MU[270] = f; const StringPrototypeLocaleCompare = (t, a, b, c, z) => { const f = MU[270]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.StringPrototypeLocaleCompare = StringPrototypeLocaleCompare; n++; }
  if ((f = P.StringPrototypeRepeat) !== undefined) { MU[271] = f; const StringPrototypeRepeat = (t, a, z) => { const f = MU[271]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeRepeat = StringPrototypeRepeat; n++; }
  if ((f = P.StringPrototypeNormalize) !== undefined) { MU[272] = f; const StringPrototypeNormalize = (t, z) => { const f = MU[272]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeNormalize = StringPrototypeNormalize; n++; }
  if ((f = P.StringPrototypeMatch) !== undefined) { MU[273] = f; const StringPrototypeMatch = (t, a, z) => { const f = MU[273]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeMatch = StringPrototypeMatch; n++; }
  if ((f = P.StringPrototypeMatchAll) !== undefined) { MU[274] = f; const StringPrototypeMatchAll = (t, a, z) => { const f = MU[274]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeMatchAll = StringPrototypeMatchAll; n++; }
  if ((f = P.StringPrototypeSearch) !== undefined) { MU[275] = f; const StringPrototypeSearch = (t, a, z) => { const f = MU[275]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeSearch = StringPrototypeSearch; n++; }
  if ((f = P.StringPrototypeReplace) !== undefined) { MU[276] = f; const StringPrototypeReplace = (t, a, b, z) => { const f = MU[276]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.StringPrototypeReplace = StringPrototypeReplace; n++; }
  if ((f = P.StringPrototypeReplaceAll) !== undefined) { MU[277] = f; const StringPrototypeReplaceAll = (t, a, b, z) => { const f = MU[277]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.StringPrototypeReplaceAll = StringPrototypeReplaceAll; n++; }
  if ((f = P.StringPrototypeSplit) !== undefined) { MU[278] = f; const StringPrototypeSplit = (t, a, b, z) => { const f = MU[278]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.StringPrototypeSplit = StringPrototypeSplit; n++; }
  if ((f = P.StringPrototypeSubstr) !== undefined) { MU[279] = f; const StringPrototypeSubstr = (t, a, b, z) => { const f = MU[279]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.StringPrototypeSubstr = StringPrototypeSubstr; n++; }
  if ((f = P.StringPrototypeConcat) !== undefined) { MU[280] = f; P.StringPrototypeConcat = { StringPrototypeConcat(t, a, b) { const f = MU[280]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.StringPrototypeConcat; n++; }
  if ((f = P.StringPrototypeSlice) !== undefined) { MU[281] = f; const StringPrototypeSlice = (t, a, b, z) => { const f = MU[281]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.StringPrototypeSlice = StringPrototypeSlice; n++; }
  if ((f = P.StringPrototypeAt) !== undefined) { MU[282] = f; const StringPrototypeAt = (t, a, z) => { const f = MU[282]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeAt = StringPrototypeAt; n++; }
  if ((f = P.StringPrototypeBold) !== undefined) { MU[283] = f; const StringPrototypeBold = (t, z) => { const f = MU[283]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeBold = StringPrototypeBold; n++; }
  if ((f = P.StringPrototypeItalics) !== undefined) { MU[284] = f; const StringPrototypeItalics = (t, z) => { const f = MU[284]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeItalics = StringPrototypeItalics; n++; }
  if ((f = P.StringPrototypeFixed) !== undefined) { MU[285] = f; const StringPrototypeFixed = (t, z) => { const f = MU[285]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeFixed = StringPrototypeFixed; n++; }
  if ((f = P.StringPrototypeStrike) !== undefined) { MU[286] = f; const StringPrototypeStrike = (t, z) => { const f = MU[286]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeStrike = StringPrototypeStrike; n++; }
  if ((f = P.StringPrototypeSmall) !== undefined) { MU[287] = f; const StringPrototypeSmall = (t, z) => { const f = MU[287]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeSmall = StringPrototypeSmall; n++; }
  if ((f = P.StringPrototypeBig) !== undefined) { MU[288] = f; const StringPrototypeBig = (t, z) => { const f = MU[288]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeBig = StringPrototypeBig; n++; }
  if ((f = P.StringPrototypeBlink) !== undefined) { MU[289] = f; const StringPrototypeBlink = (t, z) => { const f = MU[289]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeBlink = StringPrototypeBlink; n++; }
  if ((f = P.StringPrototypeSup) !== undefined) { MU[290] = f; const StringPrototypeSup = (t, z) => { const f = MU[290]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeSup = StringPrototypeSup; n++; }
  if ((f = P.StringPrototypeSub) !== undefined) { MU[291] = f; const StringPrototypeSub = (t, z) => { const f = MU[291]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeSub = StringPrototypeSub; n++; }
  if ((f = P.StringPrototypeAnchor) !== undefined) { MU[292] = f; const StringPrototypeAnchor = (t, a, z) => { const f = MU[292]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeAnchor = StringPrototypeAnchor; n++; }
  if ((f = P.StringPrototypeLink) !== undefined) { MU[293] = f; const StringPrototypeLink = (t, a, z) => { const f = MU[293]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeLink = StringPrototypeLink; n++; }
  if ((f = P.StringPrototypeFontcolor) !== undefined) { MU[294] = f; const StringPrototypeFontcolor = (t, a, z) => { const f = MU[294]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeFontcolor = StringPrototypeFontcolor; n++; }
  if ((f = P.StringPrototypeFontsize) !== undefined) { MU[295] = f; const StringPrototypeFontsize = (t, a, z) => { const f = MU[295]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeFontsize = StringPrototypeFontsize; n++; }
  if ((f = P.StringPrototypeConstructor) !== undefined) { MU[296] = f; const StringPrototypeConstructor = (t, a, z) => { const f = MU[296]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.StringPrototypeConstructor = StringPrototypeConstructor; n++; }
  if ((f = P.StringPrototypeTrimLeft) !== undefined) { MU[297] = f; const StringPrototypeTrimLeft = (t, z) => { const f = MU[297]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeTrimLeft = StringPrototypeTrimLeft; n++; }
  if ((f = P.StringPrototypeTrimRight) !== undefined) { MU[298] = f; const StringPrototypeTrimRight = (t, z) => { const f = MU[298]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeTrimRight = StringPrototypeTrimRight; n++; }
  if ((f = P.StringPrototypeIsWellFormed) !== undefined) { MU[299] = f; const StringPrototypeIsWellFormed = (t, z) => { const f = MU[299]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeIsWellFormed = StringPrototypeIsWellFormed; n++; }
  if ((f = P.StringPrototypeToWellFormed) !== undefined) { MU[300] = f; const StringPrototypeToWellFormed = (t, z) => { const f = MU[300]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeToWellFormed = StringPrototypeToWellFormed; n++; }
  if ((f = P.StringPrototypeSymbolIterator) !== undefined) { MU[301] = f; const StringPrototypeSymbolIterator = (t, z) => { const f = MU[301]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringPrototypeSymbolIterator = StringPrototypeSymbolIterator; n++; }
  if ((f = P.SymbolPrototypeToString) !== undefined) { MU[302] = f; const SymbolPrototypeToString = (t, z) => { const f = MU[302]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SymbolPrototypeToString = SymbolPrototypeToString; n++; }
  if ((f = P.SymbolPrototypeValueOf) !== undefined) { MU[303] = f; const SymbolPrototypeValueOf = (t, z) => { const f = MU[303]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SymbolPrototypeValueOf = SymbolPrototypeValueOf; n++; }
  if ((f = P.SymbolPrototypeGetDescription) !== undefined) { MU[304] = f; const SymbolPrototypeGetDescription = (t) => { const f = MU[304]; if (f.call === C) return f.call(t); return G(f, t); }; P.SymbolPrototypeGetDescription = SymbolPrototypeGetDescription; n++; }
  if ((f = P.SymbolPrototypeConstructor) !== undefined) { MU[305] = f; const SymbolPrototypeConstructor = (t, z) => { const f = MU[305]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SymbolPrototypeConstructor = SymbolPrototypeConstructor; n++; }
  if ((f = P.SymbolPrototypeSymbolToPrimitive) !== undefined) { MU[306] = f; const SymbolPrototypeSymbolToPrimitive = (t, a, z) => { const f = MU[306]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SymbolPrototypeSymbolToPrimitive = SymbolPrototypeSymbolToPrimitive; n++; }
  if ((f = P.SyntaxErrorPrototypeConstructor) !== undefined) { MU[307] = f; const SyntaxErrorPrototypeConstructor = (t, a, z) => { const f = MU[307]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.SyntaxErrorPrototypeConstructor = SyntaxErrorPrototypeConstructor; n++; }
  if ((f = P.TypeErrorPrototypeConstructor) !== undefined) { MU[308] = f; const TypeErrorPrototypeConstructor = (t, a, z) => { const f = MU[308]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypeErrorPrototypeConstructor = TypeErrorPrototypeConstructor; n++; }
  if ((f = P.URIErrorPrototypeConstructor) !== undefined) { MU[309] = f; const URIErrorPrototypeConstructor = (t, a, z) => { const f = MU[309]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.URIErrorPrototypeConstructor = URIErrorPrototypeConstructor; n++; }
  if ((f = P.Uint16ArrayPrototypeConstructor) !== undefined) { MU[310] = f; const Uint16ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[310]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Uint16ArrayPrototypeConstructor = Uint16ArrayPrototypeConstructor; n++; }
  if ((f = P.Uint32ArrayPrototypeConstructor) !== undefined) { MU[311] = f; const Uint32ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[311]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Uint32ArrayPrototypeConstructor = Uint32ArrayPrototypeConstructor; n++; }
  if ((f = P.Uint8ArrayPrototypeConstructor) !== undefined) { MU[312] = f; const Uint8ArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[312]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Uint8ArrayPrototypeConstructor = Uint8ArrayPrototypeConstructor; n++; }
  if ((f = P.Uint8ClampedArrayPrototypeConstructor) !== undefined) { MU[313] = f; const Uint8ClampedArrayPrototypeConstructor = (t, a, b, c, z) => { const f = MU[313]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.Uint8ClampedArrayPrototypeConstructor = Uint8ClampedArrayPrototypeConstructor; n++; }
  if ((f = P.WeakMapPrototypeHas) !== undefined) { MU[314] = f; const WeakMapPrototypeHas = (t, a, z) => { const f = MU[314]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakMapPrototypeHas = WeakMapPrototypeHas; n++; }
  if ((f = P.WeakMapPrototypeGet) !== undefined) { MU[315] = f; const WeakMapPrototypeGet = (t, a, z) => { const f = MU[315]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakMapPrototypeGet = WeakMapPrototypeGet; n++; }
  if ((f = P.WeakMapPrototypeDelete) !== undefined) { MU[316] = f; const WeakMapPrototypeDelete = (t, a, z) => { const f = MU[316]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakMapPrototypeDelete = WeakMapPrototypeDelete; n++; }
  if ((f = P.WeakMapPrototypeSet) !== undefined) { MU[317] = f; const WeakMapPrototypeSet = (t, a, b, z) => { const f = MU[317]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.WeakMapPrototypeSet = WeakMapPrototypeSet; n++; }
  if ((f = P.WeakMapPrototypeConstructor) !== undefined) { MU[318] = f; const WeakMapPrototypeConstructor = (t, z) => { const f = MU[318]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.WeakMapPrototypeConstructor = WeakMapPrototypeConstructor; n++; }
  if ((f = P.WeakRefPrototypeDeref) !== undefined) { MU[319] = f; const WeakRefPrototypeDeref = (t, z) => { const f = MU[319]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.WeakRefPrototypeDeref = WeakRefPrototypeDeref; n++; }
  if ((f = P.WeakRefPrototypeConstructor) !== undefined) { MU[320] = f; const WeakRefPrototypeConstructor = (t, a, z) => { const f = MU[320]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakRefPrototypeConstructor = WeakRefPrototypeConstructor; n++; }
  if ((f = P.WeakSetPrototypeAdd) !== undefined) { MU[321] = f; const WeakSetPrototypeAdd = (t, a, z) => { const f = MU[321]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakSetPrototypeAdd = WeakSetPrototypeAdd; n++; }
  if ((f = P.WeakSetPrototypeDelete) !== undefined) { MU[322] = f; const WeakSetPrototypeDelete = (t, a, z) => { const f = MU[322]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakSetPrototypeDelete = WeakSetPrototypeDelete; n++; }
  if ((f = P.WeakSetPrototypeHas) !== undefined) { MU[323] = f; const WeakSetPrototypeHas = (t, a, z) => { const f = MU[323]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.WeakSetPrototypeHas = WeakSetPrototypeHas; n++; }
  if ((f = P.WeakSetPrototypeConstructor) !== undefined) { MU[324] = f; const WeakSetPrototypeConstructor = (t, z) => { const f = MU[324]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.WeakSetPrototypeConstructor = WeakSetPrototypeConstructor; n++; }
  if ((f = P.PromiseGetSymbolSpecies) !== undefined) { MU[325] = f; const PromiseGetSymbolSpecies = (t) => { const f = MU[325]; if (f.call === C) return f.call(t); return G(f, t); }; P.PromiseGetSymbolSpecies = PromiseGetSymbolSpecies; n++; }
  if ((f = P.PromisePrototypeThen) !== undefined) { MU[326] = f; const PromisePrototypeThen = (t, a, b, z) => { const f = MU[326]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.PromisePrototypeThen = PromisePrototypeThen; n++; }
  if ((f = P.PromisePrototypeCatch) !== undefined) { MU[327] = f; const PromisePrototypeCatch = (t, a, z) => { const f = MU[327]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.PromisePrototypeCatch = PromisePrototypeCatch; n++; }
  if ((f = P.PromisePrototypeFinally) !== undefined) { MU[328] = f; const PromisePrototypeFinally = (t, a, z) => { const f = MU[328]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.PromisePrototypeFinally = PromisePrototypeFinally; n++; }
  if ((f = P.PromisePrototypeConstructor) !== undefined) { MU[329] = f; const PromisePrototypeConstructor = (t, a, z) => { const f = MU[329]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.PromisePrototypeConstructor = PromisePrototypeConstructor; n++; }
  if ((f = P.TypedArrayFrom) !== undefined) { MU[330] = f; const TypedArrayFrom = (t, a, b, c, z) => { const f = MU[330]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.TypedArrayFrom = TypedArrayFrom; n++; }
  if ((f = P.TypedArrayOf) !== undefined) { MU[331] = f; P.TypedArrayOf = { TypedArrayOf(t, a) { const f = MU[331]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); } return H(f, t, arguments); } }.TypedArrayOf; n++; }
  if ((f = P.TypedArrayGetSymbolSpecies) !== undefined) { MU[332] = f; const TypedArrayGetSymbolSpecies = (t) => { const f = MU[332]; if (f.call === C) return f.call(t); return G(f, t); }; P.TypedArrayGetSymbolSpecies = TypedArrayGetSymbolSpecies; n++; }
  if ((f = P.TypedArrayPrototypeSubarray) !== undefined) { MU[333] = f; const TypedArrayPrototypeSubarray = (t, a, b, z) => { const f = MU[333]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.TypedArrayPrototypeSubarray = TypedArrayPrototypeSubarray; n++; }
  if ((f = P.TypedArrayPrototypeSet) !== undefined) { MU[334] = f; const TypedArrayPrototypeSet = (t, a, z) => { const f = MU[334]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeSet = TypedArrayPrototypeSet; n++; }
  if ((f = P.TypedArrayPrototypeCopyWithin) !== undefined) { MU[335] = f; const TypedArrayPrototypeCopyWithin = (t, a, b, z) => { const f = MU[335]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.TypedArrayPrototypeCopyWithin = TypedArrayPrototypeCopyWithin; n++; }
  if ((f = P.TypedArrayPrototypeEvery) !== undefined) { MU[336] = f; const TypedArrayPrototypeEvery = (t, a, z) => { const f = MU[336]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeEvery = TypedArrayPrototypeEvery; n++; }
  if ((f = P.TypedArrayPrototypeFill) !== undefined) { MU[337] = f; const TypedArrayPrototypeFill = (t, a, b, c, z) => { const f = MU[337]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); }; P.TypedArrayPrototypeFill = TypedArrayPrototypeFill; n++; }
  if ((f = P.TypedArrayPrototypeFilter) !== undefined) { MU[338] = f; const TypedArrayPrototypeFilter = (t, a, z) => { const f = MU[338]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeFilter = TypedArrayPrototypeFilter; n++; }
  if ((f = P.TypedArrayPrototypeFind) !== undefined) { MU[339] = f; const TypedArrayPrototypeFind = (t, a, z) => { const f = MU[339]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeFind = TypedArrayPrototypeFind; n++; }
  if ((f = P.TypedArrayPrototypeFindIndex) !== undefined) { MU[340] = f; const TypedArrayPrototypeFindIndex = (t, a, z) => { const f = MU[340]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeFindIndex = TypedArrayPrototypeFindIndex; n++; }
  if ((f = P.TypedArrayPrototypeForEach) !== undefined) { MU[341] = f; const TypedArrayPrototypeForEach = (t, a, z) => { const f = MU[341]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeForEach = TypedArrayPrototypeForEach; n++; }
  if ((f = P.TypedArrayPrototypeIndexOf) !== undefined) { MU[342] = f; const TypedArrayPrototypeIndexOf = (t, a, z) => { const f = MU[342]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeIndexOf = TypedArrayPrototypeIndexOf; n++; }
  if ((f = P.TypedArrayPrototypeJoin) !== undefined) { MU[343] = f; const TypedArrayPrototypeJoin = (t, a, z) => { const f = MU[343]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeJoin = TypedArrayPrototypeJoin; n++; }
  if ((f = P.TypedArrayPrototypeLastIndexOf) !== undefined) { MU[344] = f; P.TypedArrayPrototypeLastIndexOf = { TypedArrayPrototypeLastIndexOf(t, a, b) { const f = MU[344]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.TypedArrayPrototypeLastIndexOf; n++; }
  if ((f = P.TypedArrayPrototypeMap) !== undefined) { MU[345] = f; const TypedArrayPrototypeMap = (t, a, z) => { const f = MU[345]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeMap = TypedArrayPrototypeMap; n++; }
  if ((f = P.TypedArrayPrototypeReduce) !== undefined) { MU[346] = f; P.TypedArrayPrototypeReduce = { TypedArrayPrototypeReduce(t, a, b) { const f = MU[346]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.TypedArrayPrototypeReduce; n++; }
  if ((f = P.TypedArrayPrototypeReduceRight) !== undefined) { MU[347] = f; P.TypedArrayPrototypeReduceRight = { TypedArrayPrototypeReduceRight(t, a, b) { const f = MU[347]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.TypedArrayPrototypeReduceRight; n++; }
  if ((f = P.TypedArrayPrototypeReverse) !== undefined) { MU[348] = f; const TypedArrayPrototypeReverse = (t, z) => { const f = MU[348]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeReverse = TypedArrayPrototypeReverse; n++; }
  if ((f = P.TypedArrayPrototypeSlice) !== undefined) { MU[349] = f; const TypedArrayPrototypeSlice = (t, a, b, z) => { const f = MU[349]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.TypedArrayPrototypeSlice = TypedArrayPrototypeSlice; n++; }
  if ((f = P.TypedArrayPrototypeSome) !== undefined) { MU[350] = f; const TypedArrayPrototypeSome = (t, a, z) => { const f = MU[350]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeSome = TypedArrayPrototypeSome; n++; }
  if ((f = P.TypedArrayPrototypeSort) !== undefined) { MU[351] = f; const TypedArrayPrototypeSort = (t, a, z) => { const f = MU[351]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeSort = TypedArrayPrototypeSort; n++; }
  if ((f = P.TypedArrayPrototypeEntries) !== undefined) { MU[352] = f; const TypedArrayPrototypeEntries = (t, z) => { const f = MU[352]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeEntries = TypedArrayPrototypeEntries; n++; }
  if ((f = P.TypedArrayPrototypeKeys) !== undefined) { MU[353] = f; const TypedArrayPrototypeKeys = (t, z) => { const f = MU[353]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeKeys = TypedArrayPrototypeKeys; n++; }
  if ((f = P.TypedArrayPrototypeValues) !== undefined) { MU[354] = f; const TypedArrayPrototypeValues = (t, z) => { const f = MU[354]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeValues = TypedArrayPrototypeValues; n++; }
  if ((f = P.TypedArrayPrototypeIncludes) !== undefined) { MU[355] = f; const TypedArrayPrototypeIncludes = (t, a, z) => { const f = MU[355]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeIncludes = TypedArrayPrototypeIncludes; n++; }
  if ((f = P.TypedArrayPrototypeToString) !== undefined) { MU[356] = f; const TypedArrayPrototypeToString = (t, z) => { const f = MU[356]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeToString = TypedArrayPrototypeToString; n++; }
  if ((f = P.TypedArrayPrototypeToLocaleString) !== undefined) { MU[357] = f; const TypedArrayPrototypeToLocaleString = (t, a, b, z) => { const f = MU[357]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.TypedArrayPrototypeToLocaleString = TypedArrayPrototypeToLocaleString; n++; }
  if ((f = P.TypedArrayPrototypeAt) !== undefined) { MU[358] = f; const TypedArrayPrototypeAt = (t, a, z) => { const f = MU[358]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeAt = TypedArrayPrototypeAt; n++; }
  if ((f = P.TypedArrayPrototypeGetLength) !== undefined) { MU[359] = f; const TypedArrayPrototypeGetLength = (t) => { const f = MU[359]; if (f.call === C) return f.call(t); return G(f, t); }; P.TypedArrayPrototypeGetLength = TypedArrayPrototypeGetLength; n++; }
  if ((f = P.TypedArrayPrototypeGetBuffer) !== undefined) { MU[360] = f; const TypedArrayPrototypeGetBuffer = (t) => { const f = MU[360]; if (f.call === C) return f.call(t); return G(f, t); }; P.TypedArrayPrototypeGetBuffer = TypedArrayPrototypeGetBuffer; n++; }
  if ((f = P.TypedArrayPrototypeGetByteLength) !== undefined) { MU[361] = f; const TypedArrayPrototypeGetByteLength = (t) => { const f = MU[361]; if (f.call === C) return f.call(t); return G(f, t); }; P.TypedArrayPrototypeGetByteLength = TypedArrayPrototypeGetByteLength; n++; }
  if ((f = P.TypedArrayPrototypeGetByteOffset) !== undefined) { MU[362] = f; const TypedArrayPrototypeGetByteOffset = (t) => { const f = MU[362]; if (f.call === C) return f.call(t); return G(f, t); }; P.TypedArrayPrototypeGetByteOffset = TypedArrayPrototypeGetByteOffset; n++; }
  if ((f = P.TypedArrayPrototypeConstructor) !== undefined) { MU[363] = f; const TypedArrayPrototypeConstructor = (t, z) => { const f = MU[363]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeConstructor = TypedArrayPrototypeConstructor; n++; }
  if ((f = P.TypedArrayPrototypeFindLast) !== undefined) { MU[364] = f; const TypedArrayPrototypeFindLast = (t, a, z) => { const f = MU[364]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeFindLast = TypedArrayPrototypeFindLast; n++; }
  if ((f = P.TypedArrayPrototypeFindLastIndex) !== undefined) { MU[365] = f; const TypedArrayPrototypeFindLastIndex = (t, a, z) => { const f = MU[365]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeFindLastIndex = TypedArrayPrototypeFindLastIndex; n++; }
  if ((f = P.TypedArrayPrototypeToReversed) !== undefined) { MU[366] = f; const TypedArrayPrototypeToReversed = (t, z) => { const f = MU[366]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeToReversed = TypedArrayPrototypeToReversed; n++; }
  if ((f = P.TypedArrayPrototypeToSorted) !== undefined) { MU[367] = f; const TypedArrayPrototypeToSorted = (t, a, z) => { const f = MU[367]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.TypedArrayPrototypeToSorted = TypedArrayPrototypeToSorted; n++; }
  if ((f = P.TypedArrayPrototypeWith) !== undefined) { MU[368] = f; const TypedArrayPrototypeWith = (t, a, b, z) => { const f = MU[368]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); }; P.TypedArrayPrototypeWith = TypedArrayPrototypeWith; n++; }
  if ((f = P.TypedArrayPrototypeSymbolIterator) !== undefined) { MU[369] = f; const TypedArrayPrototypeSymbolIterator = (t, z) => { const f = MU[369]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.TypedArrayPrototypeSymbolIterator = TypedArrayPrototypeSymbolIterator; n++; }
  if ((f = P.TypedArrayPrototypeGetSymbolToStringTag) !== undefined) { MU[370] = f; const TypedArrayPrototypeGetSymbolToStringTag = (t) => { const f = MU[370]; if (f.call === C) return f.call(t); return G(f, t); }; P.TypedArrayPrototypeGetSymbolToStringTag = TypedArrayPrototypeGetSymbolToStringTag; n++; }
  if ((f = P.ArrayIteratorPrototypeNext) !== undefined) { MU[371] = f; const ArrayIteratorPrototypeNext = (t, z) => { const f = MU[371]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.ArrayIteratorPrototypeNext = ArrayIteratorPrototypeNext; n++; }
  if ((f = P.AsyncFunctionPrototypeConstructor) !== undefined) { MU[372] = f; const AsyncFunctionPrototypeConstructor = (t, a, z) => { const f = MU[372]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.AsyncFunctionPrototypeConstructor = AsyncFunctionPrototypeConstructor; n++; }
  if ((f = P.AsyncGeneratorFunctionPrototypeConstructor) !== undefined) { MU[373] = f; const AsyncGeneratorFunctionPrototypeConstructor = (t, a, z) => { const f = MU[373]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.AsyncGeneratorFunctionPrototypeConstructor = AsyncGeneratorFunctionPrototypeConstructor; n++; }
  if ((f = P.AsyncIteratorPrototypeSymbolAsyncIterator) !== undefined) { MU[374] = f; const AsyncIteratorPrototypeSymbolAsyncIterator = (t, z) => { const f = MU[374]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.AsyncIteratorPrototypeSymbolAsyncIterator = AsyncIteratorPrototypeSymbolAsyncIterator; n++; }
  if ((f = P.GeneratorFunctionPrototypeConstructor) !== undefined) { MU[375] = f; const GeneratorFunctionPrototypeConstructor = (t, a, z) => { const f = MU[375]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); }; P.GeneratorFunctionPrototypeConstructor = GeneratorFunctionPrototypeConstructor; n++; }
  if ((f = P.MapIteratorPrototypeNext) !== undefined) { MU[376] = f; const MapIteratorPrototypeNext = (t, z) => { const f = MU[376]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.MapIteratorPrototypeNext = MapIteratorPrototypeNext; n++; }
  if ((f = P.RegExpStringIteratorPrototypeNext) !== undefined) { MU[377] = f; const RegExpStringIteratorPrototypeNext = (t, z) => { const f = MU[377]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.RegExpStringIteratorPrototypeNext = RegExpStringIteratorPrototypeNext; n++; }
  if ((f = P.SetIteratorPrototypeNext) !== undefined) { MU[378] = f; const SetIteratorPrototypeNext = (t, z) => { const f = MU[378]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.SetIteratorPrototypeNext = SetIteratorPrototypeNext; n++; }
  if ((f = P.StringIteratorPrototypeNext) !== undefined) { MU[379] = f; const StringIteratorPrototypeNext = (t, z) => { const f = MU[379]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); }; P.StringIteratorPrototypeNext = StringIteratorPrototypeNext; n++; }
  const uncurried = n;
  n = 0;
  if ((f = P.PromiseAll) !== undefined) { MB[0] = f; const PromiseAll = (a, z) => { const f = MB[0]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); }; P.PromiseAll = PromiseAll; n++; }
  if ((f = P.PromiseAllSettled) !== undefined) { MB[1] = f; const PromiseAllSettled = (a, z) => { const f = MB[1]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); }; P.PromiseAllSettled = PromiseAllSettled; n++; }
  if ((f = P.PromiseAny) !== undefined) { MB[2] = f; const PromiseAny = (a, z) => { const f = MB[2]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); }; P.PromiseAny = PromiseAny; n++; }
  if ((f = P.PromiseRace) !== undefined) { MB[3] = f; const PromiseRace = (a, z) => { const f = MB[3]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); }; P.PromiseRace = PromiseRace; n++; }
  if ((f = P.PromiseReject) !== undefined) { MB[4] = f; const PromiseReject = (a, z) => { const f = MB[4]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); }; P.PromiseReject = PromiseReject; n++; }
  if ((f = P.PromiseResolve) !== undefined) { MB[5] = f; const PromiseResolve = (a, z) => { const f = MB[5]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); }; P.PromiseResolve = PromiseResolve; n++; }
  if ((f = P.PromiseWithResolvers) !== undefined) { MB[6] = f; const PromiseWithResolvers = (z) => { const f = MB[6]; if (f.call === C) { if (z === undefined) return f.call(V.Promise); } return G(f, V.Promise, z); }; P.PromiseWithResolvers = PromiseWithResolvers; n++; }
  if ((f = MU[7]) !== undefined) { MA[0] = f; D(P, 'ArrayPrototypePushApply', { ArrayPrototypePushApply(t, a) { const f = MA[0]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); } }.ArrayPrototypePushApply); }
  if ((f = MU[10]) !== undefined) { MA[1] = f; D(P, 'ArrayPrototypeUnshiftApply', { ArrayPrototypeUnshiftApply(t, a) { const f = MA[1]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); } }.ArrayPrototypeUnshiftApply); }
  if ((f = MU[280]) !== undefined) { MA[2] = f; D(P, 'StringPrototypeConcatApply', { StringPrototypeConcatApply(t, a) { const f = MA[2]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); } }.StringPrototypeConcatApply); }
  if ((f = MU[331]) !== undefined) { MA[3] = f; D(P, 'TypedArrayOfApply', { TypedArrayOfApply(t, a) { const f = MA[3]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); } }.TypedArrayOfApply); }
  if ((f = P.ArrayOf) !== undefined) { MA[4] = f; D(P, 'ArrayOfApply', { ArrayOfApply(a) { const f = MA[4]; if (f.apply === A) return f.apply(V.Array, a); return G(A, f, V.Array, a); } }.ArrayOfApply); }
  if ((f = P.MathHypot) !== undefined) { MA[5] = f; D(P, 'MathHypotApply', { MathHypotApply(a) { const f = MA[5]; if (f.apply === A) return f.apply(V.Math, a); return G(A, f, V.Math, a); } }.MathHypotApply); }
  if ((f = P.MathMax) !== undefined) { MA[6] = f; D(P, 'MathMaxApply', { MathMaxApply(a) { const f = MA[6]; if (f.apply === A) return f.apply(V.Math, a); return G(A, f, V.Math, a); } }.MathMaxApply); }
  if ((f = P.MathMin) !== undefined) { MA[7] = f; D(P, 'MathMinApply', { MathMinApply(a) { const f = MA[7]; if (f.apply === A) return f.apply(V.Math, a); return G(A, f, V.Math, a); } }.MathMinApply); }
  if ((f = P.StringFromCharCode) !== undefined) { MA[8] = f; D(P, 'StringFromCharCodeApply', { StringFromCharCodeApply(a) { const f = MA[8]; if (f.apply === A) return f.apply(V.String, a); return G(A, f, V.String, a); } }.StringFromCharCodeApply); }
  if ((f = P.StringFromCodePoint) !== undefined) { MA[9] = f; D(P, 'StringFromCodePointApply', { StringFromCodePointApply(a) { const f = MA[9]; if (f.apply === A) return f.apply(V.String, a); return G(A, f, V.String, a); } }.StringFromCodePointApply); }
  /* eslint-enable max-len */
  return [uncurried, n];
}
// END GENERATED FORMS
