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

const {
  defineProperty: ReflectDefineProperty,
  getOwnPropertyDescriptor: ReflectGetOwnPropertyDescriptor,
  ownKeys: ReflectOwnKeys,
  setPrototypeOf: ReflectSetPrototypeOf,
} = Reflect;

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
  ArrayPrototypeForEach,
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

function copyProps(src, dest) {
  ArrayPrototypeForEach(ReflectOwnKeys(src), (key) => {
    if (!ReflectGetOwnPropertyDescriptor(dest, key)) {
      ReflectDefineProperty(dest, key, {
        __proto__: null,
        ...ReflectGetOwnPropertyDescriptor(src, key),
      });
    }
  });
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
    ArrayPrototypeForEach(ReflectOwnKeys(unsafe.prototype), (key) => {
      if (ReflectGetOwnPropertyDescriptor(safe.prototype, key)) return;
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
    });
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
  const hidden = (value) => ({
    __proto__: null,
    configurable: true,
    value,
  });
  ObjectDefineProperties(pattern, {
    __proto__: null,
    [SymbolMatch]: hidden(regExpSymbolMatch),
    [SymbolMatchAll]: hidden(regExpSymbolMatchAll),
    [SymbolReplace]: hidden(regExpSymbolReplace),
    [SymbolSearch]: hidden(regExpSymbolSearch),
    [SymbolSplit]: hidden(regExpSymbolSplit),
    constructor: hidden({
      __proto__: null,
      [SymbolSpecies]: RegExpLikeForStringSplitting,
    }),
    dotAll: hidden(RegExpPrototypeGetDotAll(pattern)),
    exec: hidden(regExpExec),
    global: hidden(RegExpPrototypeGetGlobal(pattern)),
    hasIndices: hidden(RegExpPrototypeGetHasIndices(pattern)),
    ignoreCase: hidden(RegExpPrototypeGetIgnoreCase(pattern)),
    multiline: hidden(RegExpPrototypeGetMultiline(pattern)),
    source: hidden(RegExpPrototypeGetSource(pattern)),
    sticky: hidden(RegExpPrototypeGetSticky(pattern)),
    unicode: hidden(RegExpPrototypeGetUnicode(pattern)),
  });
  ObjectDefineProperty(pattern, 'flags', hidden(flags));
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
  if ((f = P.AggregateErrorPrototypeConstructor) !== undefined) { MU[0] = f; P.AggregateErrorPrototypeConstructor = { AggregateErrorPrototypeConstructor(t, a, b, z) { const f = MU[0]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.AggregateErrorPrototypeConstructor; n++; }
  if ((f = P.ArrayGetSymbolSpecies) !== undefined) { MU[1] = f; P.ArrayGetSymbolSpecies = { ArrayGetSymbolSpecies(t) { const f = MU[1]; if (f.call === C) return f.call(t); return G(f, t); } }.ArrayGetSymbolSpecies; n++; }
  if ((f = P.ArrayPrototypeToString) !== undefined) { MU[2] = f; P.ArrayPrototypeToString = { ArrayPrototypeToString(t, z) { const f = MU[2]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeToString; n++; }
  if ((f = P.ArrayPrototypeToLocaleString) !== undefined) { MU[3] = f; P.ArrayPrototypeToLocaleString = { ArrayPrototypeToLocaleString(t, a, b, z) { const f = MU[3]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ArrayPrototypeToLocaleString; n++; }
  if ((f = P.ArrayPrototypeJoin) !== undefined) { MU[4] = f; P.ArrayPrototypeJoin = { ArrayPrototypeJoin(t, a, z) { const f = MU[4]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeJoin; n++; }
  if ((f = P.ArrayPrototypeReverse) !== undefined) { MU[5] = f; P.ArrayPrototypeReverse = { ArrayPrototypeReverse(t, z) { const f = MU[5]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeReverse; n++; }
  if ((f = P.ArrayPrototypeSort) !== undefined) { MU[6] = f; P.ArrayPrototypeSort = { ArrayPrototypeSort(t, a, z) { const f = MU[6]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeSort; n++; }
  if ((f = P.ArrayPrototypePush) !== undefined) { MU[7] = f; P.ArrayPrototypePush = { ArrayPrototypePush(t, a, b) { const f = MU[7]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypePush; n++; }
  if ((f = P.ArrayPrototypePop) !== undefined) { MU[8] = f; P.ArrayPrototypePop = { ArrayPrototypePop(t, z) { const f = MU[8]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypePop; n++; }
  if ((f = P.ArrayPrototypeShift) !== undefined) { MU[9] = f; P.ArrayPrototypeShift = { ArrayPrototypeShift(t, z) { const f = MU[9]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeShift; n++; }
  if ((f = P.ArrayPrototypeUnshift) !== undefined) { MU[10] = f; P.ArrayPrototypeUnshift = { ArrayPrototypeUnshift(t, a, b) { const f = MU[10]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeUnshift; n++; }
  if ((f = P.ArrayPrototypeSplice) !== undefined) { MU[11] = f; P.ArrayPrototypeSplice = { ArrayPrototypeSplice(t, a, b, c) { const f = MU[11]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.ArrayPrototypeSplice; n++; }
  if ((f = P.ArrayPrototypeConcat) !== undefined) { MU[12] = f; P.ArrayPrototypeConcat = { ArrayPrototypeConcat(t, a, b) { const f = MU[12]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeConcat; n++; }
  if ((f = P.ArrayPrototypeSlice) !== undefined) { MU[13] = f; P.ArrayPrototypeSlice = { ArrayPrototypeSlice(t, a, b, z) { const f = MU[13]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ArrayPrototypeSlice; n++; }
  if ((f = P.ArrayPrototypeLastIndexOf) !== undefined) { MU[14] = f; P.ArrayPrototypeLastIndexOf = { ArrayPrototypeLastIndexOf(t, a, b) { const f = MU[14]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeLastIndexOf; n++; }
  if ((f = P.ArrayPrototypeIndexOf) !== undefined) { MU[15] = f; P.ArrayPrototypeIndexOf = { ArrayPrototypeIndexOf(t, a, z) { const f = MU[15]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeIndexOf; n++; }
  if ((f = P.ArrayPrototypeForEach) !== undefined) { MU[16] = f; P.ArrayPrototypeForEach = { ArrayPrototypeForEach(t, a, z) { const f = MU[16]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeForEach; n++; }
  if ((f = P.ArrayPrototypeMap) !== undefined) { MU[17] = f; P.ArrayPrototypeMap = { ArrayPrototypeMap(t, a, z) { const f = MU[17]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeMap; n++; }
  if ((f = P.ArrayPrototypeFilter) !== undefined) { MU[18] = f; P.ArrayPrototypeFilter = { ArrayPrototypeFilter(t, a, z) { const f = MU[18]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeFilter; n++; }
  if ((f = P.ArrayPrototypeReduce) !== undefined) { MU[19] = f; P.ArrayPrototypeReduce = { ArrayPrototypeReduce(t, a, b) { const f = MU[19]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeReduce; n++; }
  if ((f = P.ArrayPrototypeReduceRight) !== undefined) { MU[20] = f; P.ArrayPrototypeReduceRight = { ArrayPrototypeReduceRight(t, a, b) { const f = MU[20]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.ArrayPrototypeReduceRight; n++; }
  if ((f = P.ArrayPrototypeSome) !== undefined) { MU[21] = f; P.ArrayPrototypeSome = { ArrayPrototypeSome(t, a, z) { const f = MU[21]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeSome; n++; }
  if ((f = P.ArrayPrototypeEvery) !== undefined) { MU[22] = f; P.ArrayPrototypeEvery = { ArrayPrototypeEvery(t, a, z) { const f = MU[22]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeEvery; n++; }
  if ((f = P.ArrayPrototypeFind) !== undefined) { MU[23] = f; P.ArrayPrototypeFind = { ArrayPrototypeFind(t, a, z) { const f = MU[23]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeFind; n++; }
  if ((f = P.ArrayPrototypeFindIndex) !== undefined) { MU[24] = f; P.ArrayPrototypeFindIndex = { ArrayPrototypeFindIndex(t, a, z) { const f = MU[24]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeFindIndex; n++; }
  if ((f = P.ArrayPrototypeCopyWithin) !== undefined) { MU[25] = f; P.ArrayPrototypeCopyWithin = { ArrayPrototypeCopyWithin(t, a, b, z) { const f = MU[25]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ArrayPrototypeCopyWithin; n++; }
  if ((f = P.ArrayPrototypeFill) !== undefined) { MU[26] = f; P.ArrayPrototypeFill = { ArrayPrototypeFill(t, a, b, c, z) { const f = MU[26]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.ArrayPrototypeFill; n++; }
  if ((f = P.ArrayPrototypeEntries) !== undefined) { MU[27] = f; P.ArrayPrototypeEntries = { ArrayPrototypeEntries(t, z) { const f = MU[27]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeEntries; n++; }
  if ((f = P.ArrayPrototypeKeys) !== undefined) { MU[28] = f; P.ArrayPrototypeKeys = { ArrayPrototypeKeys(t, z) { const f = MU[28]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeKeys; n++; }
  if ((f = P.ArrayPrototypeValues) !== undefined) { MU[29] = f; P.ArrayPrototypeValues = { ArrayPrototypeValues(t, z) { const f = MU[29]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeValues; n++; }
  if ((f = P.ArrayPrototypeIncludes) !== undefined) { MU[30] = f; P.ArrayPrototypeIncludes = { ArrayPrototypeIncludes(t, a, z) { const f = MU[30]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeIncludes; n++; }
  if ((f = P.ArrayPrototypeFlatMap) !== undefined) { MU[31] = f; P.ArrayPrototypeFlatMap = { ArrayPrototypeFlatMap(t, a, z) { const f = MU[31]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeFlatMap; n++; }
  if ((f = P.ArrayPrototypeFlat) !== undefined) { MU[32] = f; P.ArrayPrototypeFlat = { ArrayPrototypeFlat(t, z) { const f = MU[32]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeFlat; n++; }
  if ((f = P.ArrayPrototypeAt) !== undefined) { MU[33] = f; P.ArrayPrototypeAt = { ArrayPrototypeAt(t, a, z) { const f = MU[33]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeAt; n++; }
  if ((f = P.ArrayPrototypeConstructor) !== undefined) { MU[34] = f; P.ArrayPrototypeConstructor = { ArrayPrototypeConstructor(t, a, z) { const f = MU[34]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeConstructor; n++; }
  if ((f = P.ArrayPrototypeFindLast) !== undefined) { MU[35] = f; P.ArrayPrototypeFindLast = { ArrayPrototypeFindLast(t, a, z) { const f = MU[35]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeFindLast; n++; }
  if ((f = P.ArrayPrototypeFindLastIndex) !== undefined) { MU[36] = f; P.ArrayPrototypeFindLastIndex = { ArrayPrototypeFindLastIndex(t, a, z) { const f = MU[36]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeFindLastIndex; n++; }
  if ((f = P.ArrayPrototypeToReversed) !== undefined) { MU[37] = f; P.ArrayPrototypeToReversed = { ArrayPrototypeToReversed(t, z) { const f = MU[37]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeToReversed; n++; }
  if ((f = P.ArrayPrototypeToSorted) !== undefined) { MU[38] = f; P.ArrayPrototypeToSorted = { ArrayPrototypeToSorted(t, a, z) { const f = MU[38]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayPrototypeToSorted; n++; }
  if ((f = P.ArrayPrototypeToSpliced) !== undefined) { MU[39] = f; P.ArrayPrototypeToSpliced = { ArrayPrototypeToSpliced(t, a, b, c) { const f = MU[39]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.ArrayPrototypeToSpliced; n++; }
  if ((f = P.ArrayPrototypeWith) !== undefined) { MU[40] = f; P.ArrayPrototypeWith = { ArrayPrototypeWith(t, a, b, z) { const f = MU[40]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ArrayPrototypeWith; n++; }
  if ((f = P.ArrayPrototypeSymbolIterator) !== undefined) { MU[41] = f; P.ArrayPrototypeSymbolIterator = { ArrayPrototypeSymbolIterator(t, z) { const f = MU[41]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayPrototypeSymbolIterator; n++; }
  if ((f = P.ArrayBufferGetSymbolSpecies) !== undefined) { MU[42] = f; P.ArrayBufferGetSymbolSpecies = { ArrayBufferGetSymbolSpecies(t) { const f = MU[42]; if (f.call === C) return f.call(t); return G(f, t); } }.ArrayBufferGetSymbolSpecies; n++; }
  if ((f = P.ArrayBufferPrototypeSlice) !== undefined) { MU[43] = f; P.ArrayBufferPrototypeSlice = { ArrayBufferPrototypeSlice(t, a, b, z) { const f = MU[43]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ArrayBufferPrototypeSlice; n++; }
  if ((f = P.ArrayBufferPrototypeGetByteLength) !== undefined) { MU[44] = f; P.ArrayBufferPrototypeGetByteLength = { ArrayBufferPrototypeGetByteLength(t) { const f = MU[44]; if (f.call === C) return f.call(t); return G(f, t); } }.ArrayBufferPrototypeGetByteLength; n++; }
  if ((f = P.ArrayBufferPrototypeConstructor) !== undefined) { MU[45] = f; P.ArrayBufferPrototypeConstructor = { ArrayBufferPrototypeConstructor(t, a, z) { const f = MU[45]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ArrayBufferPrototypeConstructor; n++; }
  if ((f = P.ArrayBufferPrototypeTransfer) !== undefined) { MU[46] = f; P.ArrayBufferPrototypeTransfer = { ArrayBufferPrototypeTransfer(t, z) { const f = MU[46]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayBufferPrototypeTransfer; n++; }
  if ((f = P.ArrayBufferPrototypeTransferToFixedLength) !== undefined) { MU[47] = f; P.ArrayBufferPrototypeTransferToFixedLength = { ArrayBufferPrototypeTransferToFixedLength(t, z) { const f = MU[47]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayBufferPrototypeTransferToFixedLength; n++; }
  if ((f = P.ArrayBufferPrototypeGetDetached) !== undefined) { MU[48] = f; P.ArrayBufferPrototypeGetDetached = { ArrayBufferPrototypeGetDetached(t) { const f = MU[48]; if (f.call === C) return f.call(t); return G(f, t); } }.ArrayBufferPrototypeGetDetached; n++; }
  if ((f = P.ArrayBufferPrototypeGetResizable) !== undefined) { MU[49] = f; P.ArrayBufferPrototypeGetResizable = { ArrayBufferPrototypeGetResizable(t) { const f = MU[49]; if (f.call === C) return f.call(t); return G(f, t); } }.ArrayBufferPrototypeGetResizable; n++; }
  if ((f = P.ArrayBufferPrototypeGetMaxByteLength) !== undefined) { MU[50] = f; P.ArrayBufferPrototypeGetMaxByteLength = { ArrayBufferPrototypeGetMaxByteLength(t) { const f = MU[50]; if (f.call === C) return f.call(t); return G(f, t); } }.ArrayBufferPrototypeGetMaxByteLength; n++; }
  if ((f = P.BigIntPrototypeValueOf) !== undefined) { MU[51] = f; P.BigIntPrototypeValueOf = { BigIntPrototypeValueOf(t, z) { const f = MU[51]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.BigIntPrototypeValueOf; n++; }
  if ((f = P.BigIntPrototypeToString) !== undefined) { MU[52] = f; P.BigIntPrototypeToString = { BigIntPrototypeToString(t, z) { const f = MU[52]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.BigIntPrototypeToString; n++; }
  if ((f = P.BigIntPrototypeToLocaleString) !== undefined) { MU[53] = f; P.BigIntPrototypeToLocaleString = { BigIntPrototypeToLocaleString(t, a, b, z) { const f = MU[53]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.BigIntPrototypeToLocaleString; n++; }
  if ((f = P.BigIntPrototypeConstructor) !== undefined) { MU[54] = f; P.BigIntPrototypeConstructor = { BigIntPrototypeConstructor(t, a, z) { const f = MU[54]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.BigIntPrototypeConstructor; n++; }
  if ((f = P.BigInt64ArrayPrototypeConstructor) !== undefined) { MU[55] = f; P.BigInt64ArrayPrototypeConstructor = { BigInt64ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[55]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.BigInt64ArrayPrototypeConstructor; n++; }
  if ((f = P.BigUint64ArrayPrototypeConstructor) !== undefined) { MU[56] = f; P.BigUint64ArrayPrototypeConstructor = { BigUint64ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[56]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.BigUint64ArrayPrototypeConstructor; n++; }
  if ((f = P.BooleanPrototypeToString) !== undefined) { MU[57] = f; P.BooleanPrototypeToString = { BooleanPrototypeToString(t, z) { const f = MU[57]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.BooleanPrototypeToString; n++; }
  if ((f = P.BooleanPrototypeValueOf) !== undefined) { MU[58] = f; P.BooleanPrototypeValueOf = { BooleanPrototypeValueOf(t, z) { const f = MU[58]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.BooleanPrototypeValueOf; n++; }
  if ((f = P.BooleanPrototypeConstructor) !== undefined) { MU[59] = f; P.BooleanPrototypeConstructor = { BooleanPrototypeConstructor(t, a, z) { const f = MU[59]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.BooleanPrototypeConstructor; n++; }
  if ((f = P.DataViewPrototypeGetInt8) !== undefined) { MU[60] = f; P.DataViewPrototypeGetInt8 = { DataViewPrototypeGetInt8(t, a, z) { const f = MU[60]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetInt8; n++; }
  if ((f = P.DataViewPrototypeGetUint8) !== undefined) { MU[61] = f; P.DataViewPrototypeGetUint8 = { DataViewPrototypeGetUint8(t, a, z) { const f = MU[61]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetUint8; n++; }
  if ((f = P.DataViewPrototypeGetInt16) !== undefined) { MU[62] = f; P.DataViewPrototypeGetInt16 = { DataViewPrototypeGetInt16(t, a, z) { const f = MU[62]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetInt16; n++; }
  if ((f = P.DataViewPrototypeGetUint16) !== undefined) { MU[63] = f; P.DataViewPrototypeGetUint16 = { DataViewPrototypeGetUint16(t, a, z) { const f = MU[63]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetUint16; n++; }
  if ((f = P.DataViewPrototypeGetInt32) !== undefined) { MU[64] = f; P.DataViewPrototypeGetInt32 = { DataViewPrototypeGetInt32(t, a, z) { const f = MU[64]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetInt32; n++; }
  if ((f = P.DataViewPrototypeGetUint32) !== undefined) { MU[65] = f; P.DataViewPrototypeGetUint32 = { DataViewPrototypeGetUint32(t, a, z) { const f = MU[65]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetUint32; n++; }
  if ((f = P.DataViewPrototypeGetFloat32) !== undefined) { MU[66] = f; P.DataViewPrototypeGetFloat32 = { DataViewPrototypeGetFloat32(t, a, z) { const f = MU[66]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetFloat32; n++; }
  if ((f = P.DataViewPrototypeGetFloat64) !== undefined) { MU[67] = f; P.DataViewPrototypeGetFloat64 = { DataViewPrototypeGetFloat64(t, a, z) { const f = MU[67]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetFloat64; n++; }
  if ((f = P.DataViewPrototypeGetBigInt64) !== undefined) { MU[68] = f; P.DataViewPrototypeGetBigInt64 = { DataViewPrototypeGetBigInt64(t, a, z) { const f = MU[68]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetBigInt64; n++; }
  if ((f = P.DataViewPrototypeGetBigUint64) !== undefined) { MU[69] = f; P.DataViewPrototypeGetBigUint64 = { DataViewPrototypeGetBigUint64(t, a, z) { const f = MU[69]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeGetBigUint64; n++; }
  if ((f = P.DataViewPrototypeSetInt8) !== undefined) { MU[70] = f; P.DataViewPrototypeSetInt8 = { DataViewPrototypeSetInt8(t, a, b, z) { const f = MU[70]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetInt8; n++; }
  if ((f = P.DataViewPrototypeSetUint8) !== undefined) { MU[71] = f; P.DataViewPrototypeSetUint8 = { DataViewPrototypeSetUint8(t, a, b, z) { const f = MU[71]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetUint8; n++; }
  if ((f = P.DataViewPrototypeSetInt16) !== undefined) { MU[72] = f; P.DataViewPrototypeSetInt16 = { DataViewPrototypeSetInt16(t, a, b, z) { const f = MU[72]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetInt16; n++; }
  if ((f = P.DataViewPrototypeSetUint16) !== undefined) { MU[73] = f; P.DataViewPrototypeSetUint16 = { DataViewPrototypeSetUint16(t, a, b, z) { const f = MU[73]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetUint16; n++; }
  if ((f = P.DataViewPrototypeSetInt32) !== undefined) { MU[74] = f; P.DataViewPrototypeSetInt32 = { DataViewPrototypeSetInt32(t, a, b, z) { const f = MU[74]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetInt32; n++; }
  if ((f = P.DataViewPrototypeSetUint32) !== undefined) { MU[75] = f; P.DataViewPrototypeSetUint32 = { DataViewPrototypeSetUint32(t, a, b, z) { const f = MU[75]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetUint32; n++; }
  if ((f = P.DataViewPrototypeSetFloat32) !== undefined) { MU[76] = f; P.DataViewPrototypeSetFloat32 = { DataViewPrototypeSetFloat32(t, a, b, z) { const f = MU[76]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetFloat32; n++; }
  if ((f = P.DataViewPrototypeSetFloat64) !== undefined) { MU[77] = f; P.DataViewPrototypeSetFloat64 = { DataViewPrototypeSetFloat64(t, a, b, z) { const f = MU[77]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetFloat64; n++; }
  if ((f = P.DataViewPrototypeSetBigInt64) !== undefined) { MU[78] = f; P.DataViewPrototypeSetBigInt64 = { DataViewPrototypeSetBigInt64(t, a, b, z) { const f = MU[78]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetBigInt64; n++; }
  if ((f = P.DataViewPrototypeSetBigUint64) !== undefined) { MU[79] = f; P.DataViewPrototypeSetBigUint64 = { DataViewPrototypeSetBigUint64(t, a, b, z) { const f = MU[79]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DataViewPrototypeSetBigUint64; n++; }
  if ((f = P.DataViewPrototypeGetBuffer) !== undefined) { MU[80] = f; P.DataViewPrototypeGetBuffer = { DataViewPrototypeGetBuffer(t) { const f = MU[80]; if (f.call === C) return f.call(t); return G(f, t); } }.DataViewPrototypeGetBuffer; n++; }
  if ((f = P.DataViewPrototypeGetByteLength) !== undefined) { MU[81] = f; P.DataViewPrototypeGetByteLength = { DataViewPrototypeGetByteLength(t) { const f = MU[81]; if (f.call === C) return f.call(t); return G(f, t); } }.DataViewPrototypeGetByteLength; n++; }
  if ((f = P.DataViewPrototypeGetByteOffset) !== undefined) { MU[82] = f; P.DataViewPrototypeGetByteOffset = { DataViewPrototypeGetByteOffset(t) { const f = MU[82]; if (f.call === C) return f.call(t); return G(f, t); } }.DataViewPrototypeGetByteOffset; n++; }
  if ((f = P.DataViewPrototypeConstructor) !== undefined) { MU[83] = f; P.DataViewPrototypeConstructor = { DataViewPrototypeConstructor(t, a, z) { const f = MU[83]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DataViewPrototypeConstructor; n++; }
  if ((f = P.DatePrototypeGetTime) !== undefined) { MU[84] = f; P.DatePrototypeGetTime = { DatePrototypeGetTime(t, z) { const f = MU[84]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetTime; n++; }
  if ((f = P.DatePrototypeGetTimezoneOffset) !== undefined) { MU[85] = f; P.DatePrototypeGetTimezoneOffset = { DatePrototypeGetTimezoneOffset(t, z) { const f = MU[85]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetTimezoneOffset; n++; }
  if ((f = P.DatePrototypeGetYear) !== undefined) { MU[86] = f; P.DatePrototypeGetYear = { DatePrototypeGetYear(t, z) { const f = MU[86]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetYear; n++; }
  if ((f = P.DatePrototypeGetFullYear) !== undefined) { MU[87] = f; P.DatePrototypeGetFullYear = { DatePrototypeGetFullYear(t, z) { const f = MU[87]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetFullYear; n++; }
  if ((f = P.DatePrototypeGetUTCFullYear) !== undefined) { MU[88] = f; P.DatePrototypeGetUTCFullYear = { DatePrototypeGetUTCFullYear(t, z) { const f = MU[88]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCFullYear; n++; }
  if ((f = P.DatePrototypeGetMonth) !== undefined) { MU[89] = f; P.DatePrototypeGetMonth = { DatePrototypeGetMonth(t, z) { const f = MU[89]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetMonth; n++; }
  if ((f = P.DatePrototypeGetUTCMonth) !== undefined) { MU[90] = f; P.DatePrototypeGetUTCMonth = { DatePrototypeGetUTCMonth(t, z) { const f = MU[90]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCMonth; n++; }
  if ((f = P.DatePrototypeGetDate) !== undefined) { MU[91] = f; P.DatePrototypeGetDate = { DatePrototypeGetDate(t, z) { const f = MU[91]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetDate; n++; }
  if ((f = P.DatePrototypeGetUTCDate) !== undefined) { MU[92] = f; P.DatePrototypeGetUTCDate = { DatePrototypeGetUTCDate(t, z) { const f = MU[92]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCDate; n++; }
  if ((f = P.DatePrototypeGetDay) !== undefined) { MU[93] = f; P.DatePrototypeGetDay = { DatePrototypeGetDay(t, z) { const f = MU[93]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetDay; n++; }
  if ((f = P.DatePrototypeGetUTCDay) !== undefined) { MU[94] = f; P.DatePrototypeGetUTCDay = { DatePrototypeGetUTCDay(t, z) { const f = MU[94]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCDay; n++; }
  if ((f = P.DatePrototypeGetHours) !== undefined) { MU[95] = f; P.DatePrototypeGetHours = { DatePrototypeGetHours(t, z) { const f = MU[95]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetHours; n++; }
  if ((f = P.DatePrototypeGetUTCHours) !== undefined) { MU[96] = f; P.DatePrototypeGetUTCHours = { DatePrototypeGetUTCHours(t, z) { const f = MU[96]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCHours; n++; }
  if ((f = P.DatePrototypeGetMinutes) !== undefined) { MU[97] = f; P.DatePrototypeGetMinutes = { DatePrototypeGetMinutes(t, z) { const f = MU[97]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetMinutes; n++; }
  if ((f = P.DatePrototypeGetUTCMinutes) !== undefined) { MU[98] = f; P.DatePrototypeGetUTCMinutes = { DatePrototypeGetUTCMinutes(t, z) { const f = MU[98]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCMinutes; n++; }
  if ((f = P.DatePrototypeGetSeconds) !== undefined) { MU[99] = f; P.DatePrototypeGetSeconds = { DatePrototypeGetSeconds(t, z) { const f = MU[99]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetSeconds; n++; }
  if ((f = P.DatePrototypeGetUTCSeconds) !== undefined) { MU[100] = f; P.DatePrototypeGetUTCSeconds = { DatePrototypeGetUTCSeconds(t, z) { const f = MU[100]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCSeconds; n++; }
  if ((f = P.DatePrototypeGetMilliseconds) !== undefined) { MU[101] = f; P.DatePrototypeGetMilliseconds = { DatePrototypeGetMilliseconds(t, z) { const f = MU[101]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetMilliseconds; n++; }
  if ((f = P.DatePrototypeGetUTCMilliseconds) !== undefined) { MU[102] = f; P.DatePrototypeGetUTCMilliseconds = { DatePrototypeGetUTCMilliseconds(t, z) { const f = MU[102]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeGetUTCMilliseconds; n++; }
  if ((f = P.DatePrototypeSetTime) !== undefined) { MU[103] = f; P.DatePrototypeSetTime = { DatePrototypeSetTime(t, a, z) { const f = MU[103]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSetTime; n++; }
  if ((f = P.DatePrototypeSetYear) !== undefined) { MU[104] = f; P.DatePrototypeSetYear = { DatePrototypeSetYear(t, a, z) { const f = MU[104]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSetYear; n++; }
  if ((f = P.DatePrototypeSetFullYear) !== undefined) { MU[105] = f; P.DatePrototypeSetFullYear = { DatePrototypeSetFullYear(t, a, b, c, d) { const f = MU[105]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetFullYear; n++; }
  if ((f = P.DatePrototypeSetUTCFullYear) !== undefined) { MU[106] = f; P.DatePrototypeSetUTCFullYear = { DatePrototypeSetUTCFullYear(t, a, b, c, d) { const f = MU[106]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetUTCFullYear; n++; }
  if ((f = P.DatePrototypeSetMonth) !== undefined) { MU[107] = f; P.DatePrototypeSetMonth = { DatePrototypeSetMonth(t, a, b, c) { const f = MU[107]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetMonth; n++; }
  if ((f = P.DatePrototypeSetUTCMonth) !== undefined) { MU[108] = f; P.DatePrototypeSetUTCMonth = { DatePrototypeSetUTCMonth(t, a, b, c) { const f = MU[108]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetUTCMonth; n++; }
  if ((f = P.DatePrototypeSetDate) !== undefined) { MU[109] = f; P.DatePrototypeSetDate = { DatePrototypeSetDate(t, a, z) { const f = MU[109]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSetDate; n++; }
  if ((f = P.DatePrototypeSetUTCDate) !== undefined) { MU[110] = f; P.DatePrototypeSetUTCDate = { DatePrototypeSetUTCDate(t, a, z) { const f = MU[110]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSetUTCDate; n++; }
  if ((f = P.DatePrototypeSetHours) !== undefined) { MU[111] = f; P.DatePrototypeSetHours = { DatePrototypeSetHours(t, a, b, c, d) { const f = MU[111]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetHours; n++; }
  if ((f = P.DatePrototypeSetUTCHours) !== undefined) { MU[112] = f; P.DatePrototypeSetUTCHours = { DatePrototypeSetUTCHours(t, a, b, c, d) { const f = MU[112]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetUTCHours; n++; }
  if ((f = P.DatePrototypeSetMinutes) !== undefined) { MU[113] = f; P.DatePrototypeSetMinutes = { DatePrototypeSetMinutes(t, a, b, c, d) { const f = MU[113]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetMinutes; n++; }
  if ((f = P.DatePrototypeSetUTCMinutes) !== undefined) { MU[114] = f; P.DatePrototypeSetUTCMinutes = { DatePrototypeSetUTCMinutes(t, a, b, c, d) { const f = MU[114]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); } }.DatePrototypeSetUTCMinutes; n++; }
  if ((f = P.DatePrototypeSetSeconds) !== undefined) { MU[115] = f; P.DatePrototypeSetSeconds = { DatePrototypeSetSeconds(t, a, b, c) { const f = MU[115]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetSeconds; n++; }
  if ((f = P.DatePrototypeSetUTCSeconds) !== undefined) { MU[116] = f; P.DatePrototypeSetUTCSeconds = { DatePrototypeSetUTCSeconds(t, a, b, c) { const f = MU[116]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); } }.DatePrototypeSetUTCSeconds; n++; }
  if ((f = P.DatePrototypeSetMilliseconds) !== undefined) { MU[117] = f; P.DatePrototypeSetMilliseconds = { DatePrototypeSetMilliseconds(t, a, z) { const f = MU[117]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSetMilliseconds; n++; }
  if ((f = P.DatePrototypeSetUTCMilliseconds) !== undefined) { MU[118] = f; P.DatePrototypeSetUTCMilliseconds = { DatePrototypeSetUTCMilliseconds(t, a, z) { const f = MU[118]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSetUTCMilliseconds; n++; }
  if ((f = P.DatePrototypeToUTCString) !== undefined) { MU[119] = f; P.DatePrototypeToUTCString = { DatePrototypeToUTCString(t, z) { const f = MU[119]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeToUTCString; n++; }
  if ((f = P.DatePrototypeToLocaleString) !== undefined) { MU[120] = f; P.DatePrototypeToLocaleString = { DatePrototypeToLocaleString(t, a, b, z) { const f = MU[120]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DatePrototypeToLocaleString; n++; }
  if ((f = P.DatePrototypeToLocaleDateString) !== undefined) { MU[121] = f; P.DatePrototypeToLocaleDateString = { DatePrototypeToLocaleDateString(t, a, b, z) { const f = MU[121]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DatePrototypeToLocaleDateString; n++; }
  if ((f = P.DatePrototypeToLocaleTimeString) !== undefined) { MU[122] = f; P.DatePrototypeToLocaleTimeString = { DatePrototypeToLocaleTimeString(t, a, b, z) { const f = MU[122]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.DatePrototypeToLocaleTimeString; n++; }
  if ((f = P.DatePrototypeToDateString) !== undefined) { MU[123] = f; P.DatePrototypeToDateString = { DatePrototypeToDateString(t, z) { const f = MU[123]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeToDateString; n++; }
  if ((f = P.DatePrototypeToTimeString) !== undefined) { MU[124] = f; P.DatePrototypeToTimeString = { DatePrototypeToTimeString(t, z) { const f = MU[124]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeToTimeString; n++; }
  if ((f = P.DatePrototypeToISOString) !== undefined) { MU[125] = f; P.DatePrototypeToISOString = { DatePrototypeToISOString(t, z) { const f = MU[125]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeToISOString; n++; }
  if ((f = P.DatePrototypeToJSON) !== undefined) { MU[126] = f; P.DatePrototypeToJSON = { DatePrototypeToJSON(t, a, z) { const f = MU[126]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeToJSON; n++; }
  if ((f = P.DatePrototypeToString) !== undefined) { MU[127] = f; P.DatePrototypeToString = { DatePrototypeToString(t, z) { const f = MU[127]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeToString; n++; }
  if ((f = P.DatePrototypeValueOf) !== undefined) { MU[128] = f; P.DatePrototypeValueOf = { DatePrototypeValueOf(t, z) { const f = MU[128]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeValueOf; n++; }
  if ((f = P.DatePrototypeConstructor) !== undefined) { MU[129] = f; P.DatePrototypeConstructor = { DatePrototypeConstructor(t, a, b, c, d, e, g, h, z) { const f = MU[129]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c, d, e, g, h); } return G(f, t, a, b, c, d, e, g, h, z); } }.DatePrototypeConstructor; n++; }
  if ((f = P.DatePrototypeToGMTString) !== undefined) { MU[130] = f; P.DatePrototypeToGMTString = { DatePrototypeToGMTString(t, z) { const f = MU[130]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.DatePrototypeToGMTString; n++; }
  if ((f = P.DatePrototypeSymbolToPrimitive) !== undefined) { MU[131] = f; P.DatePrototypeSymbolToPrimitive = { DatePrototypeSymbolToPrimitive(t, a, z) { const f = MU[131]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.DatePrototypeSymbolToPrimitive; n++; }
  if ((f = P.ErrorPrototypeToString) !== undefined) { MU[132] = f; P.ErrorPrototypeToString = { ErrorPrototypeToString(t, z) { const f = MU[132]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ErrorPrototypeToString; n++; }
  if ((f = P.ErrorPrototypeGetStack) !== undefined) { MU[133] = f; P.ErrorPrototypeGetStack = { ErrorPrototypeGetStack(t) { const f = MU[133]; if (f.call === C) return f.call(t); return G(f, t); } }.ErrorPrototypeGetStack; n++; }
  if ((f = P.ErrorPrototypeSetStack) !== undefined) { MU[134] = f; P.ErrorPrototypeSetStack = { ErrorPrototypeSetStack(t, v) { const f = MU[134]; if (f.call === C) return f.call(t, v); return G(f, t, v); } }.ErrorPrototypeSetStack; n++; }
  if ((f = P.ErrorPrototypeConstructor) !== undefined) { MU[135] = f; P.ErrorPrototypeConstructor = { ErrorPrototypeConstructor(t, a, z) { const f = MU[135]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ErrorPrototypeConstructor; n++; }
  if ((f = P.EvalErrorPrototypeConstructor) !== undefined) { MU[136] = f; P.EvalErrorPrototypeConstructor = { EvalErrorPrototypeConstructor(t, a, z) { const f = MU[136]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.EvalErrorPrototypeConstructor; n++; }
  if ((f = P.FinalizationRegistryPrototypeRegister) !== undefined) { MU[137] = f; P.FinalizationRegistryPrototypeRegister = { FinalizationRegistryPrototypeRegister(t, a, b, z) { const f = MU[137]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.FinalizationRegistryPrototypeRegister; n++; }
  if ((f = P.FinalizationRegistryPrototypeUnregister) !== undefined) { MU[138] = f; P.FinalizationRegistryPrototypeUnregister = { FinalizationRegistryPrototypeUnregister(t, a, z) { const f = MU[138]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.FinalizationRegistryPrototypeUnregister; n++; }
  if ((f = P.FinalizationRegistryPrototypeConstructor) !== undefined) { MU[139] = f; P.FinalizationRegistryPrototypeConstructor = { FinalizationRegistryPrototypeConstructor(t, a, z) { const f = MU[139]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.FinalizationRegistryPrototypeConstructor; n++; }
  if ((f = P.Float32ArrayPrototypeConstructor) !== undefined) { MU[140] = f; P.Float32ArrayPrototypeConstructor = { Float32ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[140]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Float32ArrayPrototypeConstructor; n++; }
  if ((f = P.Float64ArrayPrototypeConstructor) !== undefined) { MU[141] = f; P.Float64ArrayPrototypeConstructor = { Float64ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[141]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Float64ArrayPrototypeConstructor; n++; }
  if ((f = P.FunctionPrototypeToString) !== undefined) { MU[142] = f; P.FunctionPrototypeToString = { FunctionPrototypeToString(t, z) { const f = MU[142]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.FunctionPrototypeToString; n++; }
  if ((f = P.FunctionPrototypeApply) !== undefined) { MU[143] = f; P.FunctionPrototypeApply = { FunctionPrototypeApply(t, a, b, z) { const f = MU[143]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.FunctionPrototypeApply; n++; }
  if ((f = P.FunctionPrototypeCall) !== undefined) { MU[144] = f; P.FunctionPrototypeCall = { FunctionPrototypeCall(t, a, b) { const f = MU[144]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.FunctionPrototypeCall; n++; }
  if ((f = P.FunctionPrototypeBind) !== undefined) { MU[145] = f; P.FunctionPrototypeBind = { FunctionPrototypeBind(t, a, b) { const f = MU[145]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.FunctionPrototypeBind; n++; }
  if ((f = P.FunctionPrototypeGetArguments) !== undefined) { MU[146] = f; P.FunctionPrototypeGetArguments = { FunctionPrototypeGetArguments(t) { const f = MU[146]; if (f.call === C) return f.call(t); return G(f, t); } }.FunctionPrototypeGetArguments; n++; }
  if ((f = P.FunctionPrototypeSetArguments) !== undefined) { MU[147] = f; P.FunctionPrototypeSetArguments = { FunctionPrototypeSetArguments(t, v) { const f = MU[147]; if (f.call === C) return f.call(t, v); return G(f, t, v); } }.FunctionPrototypeSetArguments; n++; }
  if ((f = P.FunctionPrototypeGetCaller) !== undefined) { MU[148] = f; P.FunctionPrototypeGetCaller = { FunctionPrototypeGetCaller(t) { const f = MU[148]; if (f.call === C) return f.call(t); return G(f, t); } }.FunctionPrototypeGetCaller; n++; }
  if ((f = P.FunctionPrototypeSetCaller) !== undefined) { MU[149] = f; P.FunctionPrototypeSetCaller = { FunctionPrototypeSetCaller(t, v) { const f = MU[149]; if (f.call === C) return f.call(t, v); return G(f, t, v); } }.FunctionPrototypeSetCaller; n++; }
  if ((f = P.FunctionPrototypeConstructor) !== undefined) { MU[150] = f; P.FunctionPrototypeConstructor = { FunctionPrototypeConstructor(t, a, z) { const f = MU[150]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.FunctionPrototypeConstructor; n++; }
  if ((f = P.FunctionPrototypeSymbolHasInstance) !== undefined) { MU[151] = f; P.FunctionPrototypeSymbolHasInstance = { FunctionPrototypeSymbolHasInstance(t, a, z) { const f = MU[151]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.FunctionPrototypeSymbolHasInstance; n++; }
  if ((f = P.Int16ArrayPrototypeConstructor) !== undefined) { MU[152] = f; P.Int16ArrayPrototypeConstructor = { Int16ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[152]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Int16ArrayPrototypeConstructor; n++; }
  if ((f = P.Int32ArrayPrototypeConstructor) !== undefined) { MU[153] = f; P.Int32ArrayPrototypeConstructor = { Int32ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[153]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Int32ArrayPrototypeConstructor; n++; }
  if ((f = P.Int8ArrayPrototypeConstructor) !== undefined) { MU[154] = f; P.Int8ArrayPrototypeConstructor = { Int8ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[154]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Int8ArrayPrototypeConstructor; n++; }
  if ((f = P.MapGetSymbolSpecies) !== undefined) { MU[155] = f; P.MapGetSymbolSpecies = { MapGetSymbolSpecies(t) { const f = MU[155]; if (f.call === C) return f.call(t); return G(f, t); } }.MapGetSymbolSpecies; n++; }
  if ((f = P.MapPrototypeGet) !== undefined) { MU[156] = f; P.MapPrototypeGet = { MapPrototypeGet(t, a, z) { const f = MU[156]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.MapPrototypeGet; n++; }
  if ((f = P.MapPrototypeHas) !== undefined) { MU[157] = f; P.MapPrototypeHas = { MapPrototypeHas(t, a, z) { const f = MU[157]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.MapPrototypeHas; n++; }
  if ((f = P.MapPrototypeSet) !== undefined) { MU[158] = f; P.MapPrototypeSet = { MapPrototypeSet(t, a, b, z) { const f = MU[158]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.MapPrototypeSet; n++; }
  if ((f = P.MapPrototypeDelete) !== undefined) { MU[159] = f; P.MapPrototypeDelete = { MapPrototypeDelete(t, a, z) { const f = MU[159]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.MapPrototypeDelete; n++; }
  if ((f = P.MapPrototypeKeys) !== undefined) { MU[160] = f; P.MapPrototypeKeys = { MapPrototypeKeys(t, z) { const f = MU[160]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapPrototypeKeys; n++; }
  if ((f = P.MapPrototypeValues) !== undefined) { MU[161] = f; P.MapPrototypeValues = { MapPrototypeValues(t, z) { const f = MU[161]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapPrototypeValues; n++; }
  if ((f = P.MapPrototypeClear) !== undefined) { MU[162] = f; P.MapPrototypeClear = { MapPrototypeClear(t, z) { const f = MU[162]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapPrototypeClear; n++; }
  if ((f = P.MapPrototypeForEach) !== undefined) { MU[163] = f; P.MapPrototypeForEach = { MapPrototypeForEach(t, a, z) { const f = MU[163]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.MapPrototypeForEach; n++; }
  if ((f = P.MapPrototypeEntries) !== undefined) { MU[164] = f; P.MapPrototypeEntries = { MapPrototypeEntries(t, z) { const f = MU[164]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapPrototypeEntries; n++; }
  if ((f = P.MapPrototypeGetSize) !== undefined) { MU[165] = f; P.MapPrototypeGetSize = { MapPrototypeGetSize(t) { const f = MU[165]; if (f.call === C) return f.call(t); return G(f, t); } }.MapPrototypeGetSize; n++; }
  if ((f = P.MapPrototypeConstructor) !== undefined) { MU[166] = f; P.MapPrototypeConstructor = { MapPrototypeConstructor(t, z) { const f = MU[166]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapPrototypeConstructor; n++; }
  if ((f = P.MapPrototypeSymbolIterator) !== undefined) { MU[167] = f; P.MapPrototypeSymbolIterator = { MapPrototypeSymbolIterator(t, z) { const f = MU[167]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapPrototypeSymbolIterator; n++; }
  if ((f = P.NumberPrototypeToString) !== undefined) { MU[168] = f; P.NumberPrototypeToString = { NumberPrototypeToString(t, a, z) { const f = MU[168]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.NumberPrototypeToString; n++; }
  if ((f = P.NumberPrototypeToLocaleString) !== undefined) { MU[169] = f; P.NumberPrototypeToLocaleString = { NumberPrototypeToLocaleString(t, a, b, z) { const f = MU[169]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.NumberPrototypeToLocaleString; n++; }
  if ((f = P.NumberPrototypeValueOf) !== undefined) { MU[170] = f; P.NumberPrototypeValueOf = { NumberPrototypeValueOf(t, z) { const f = MU[170]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.NumberPrototypeValueOf; n++; }
  if ((f = P.NumberPrototypeToFixed) !== undefined) { MU[171] = f; P.NumberPrototypeToFixed = { NumberPrototypeToFixed(t, a, z) { const f = MU[171]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.NumberPrototypeToFixed; n++; }
  if ((f = P.NumberPrototypeToExponential) !== undefined) { MU[172] = f; P.NumberPrototypeToExponential = { NumberPrototypeToExponential(t, a, z) { const f = MU[172]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.NumberPrototypeToExponential; n++; }
  if ((f = P.NumberPrototypeToPrecision) !== undefined) { MU[173] = f; P.NumberPrototypeToPrecision = { NumberPrototypeToPrecision(t, a, z) { const f = MU[173]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.NumberPrototypeToPrecision; n++; }
  if ((f = P.NumberPrototypeConstructor) !== undefined) { MU[174] = f; P.NumberPrototypeConstructor = { NumberPrototypeConstructor(t, a, z) { const f = MU[174]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.NumberPrototypeConstructor; n++; }
  if ((f = P.ObjectPrototypeToString) !== undefined) { MU[175] = f; P.ObjectPrototypeToString = { ObjectPrototypeToString(t, z) { const f = MU[175]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ObjectPrototypeToString; n++; }
  if ((f = P.ObjectPrototypeToLocaleString) !== undefined) { MU[176] = f; P.ObjectPrototypeToLocaleString = { ObjectPrototypeToLocaleString(t, a, b, z) { const f = MU[176]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ObjectPrototypeToLocaleString; n++; }
  if ((f = P.ObjectPrototypeValueOf) !== undefined) { MU[177] = f; P.ObjectPrototypeValueOf = { ObjectPrototypeValueOf(t, z) { const f = MU[177]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ObjectPrototypeValueOf; n++; }
  if ((f = P.ObjectPrototypeHasOwnProperty) !== undefined) { MU[178] = f; P.ObjectPrototypeHasOwnProperty = { ObjectPrototypeHasOwnProperty(t, a, z) { const f = MU[178]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ObjectPrototypeHasOwnProperty; n++; }
  if ((f = P.ObjectPrototypeIsPrototypeOf) !== undefined) { MU[179] = f; P.ObjectPrototypeIsPrototypeOf = { ObjectPrototypeIsPrototypeOf(t, a, z) { const f = MU[179]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ObjectPrototypeIsPrototypeOf; n++; }
  if ((f = P.ObjectPrototypePropertyIsEnumerable) !== undefined) { MU[180] = f; P.ObjectPrototypePropertyIsEnumerable = { ObjectPrototypePropertyIsEnumerable(t, a, z) { const f = MU[180]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ObjectPrototypePropertyIsEnumerable; n++; }
  if ((f = P.ObjectPrototype__defineGetter__) !== undefined) { MU[181] = f; P.ObjectPrototype__defineGetter__ = { ObjectPrototype__defineGetter__(t, a, b, z) { const f = MU[181]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ObjectPrototype__defineGetter__; n++; }
  if ((f = P.ObjectPrototype__defineSetter__) !== undefined) { MU[182] = f; P.ObjectPrototype__defineSetter__ = { ObjectPrototype__defineSetter__(t, a, b, z) { const f = MU[182]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.ObjectPrototype__defineSetter__; n++; }
  if ((f = P.ObjectPrototype__lookupGetter__) !== undefined) { MU[183] = f; P.ObjectPrototype__lookupGetter__ = { ObjectPrototype__lookupGetter__(t, a, z) { const f = MU[183]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ObjectPrototype__lookupGetter__; n++; }
  if ((f = P.ObjectPrototype__lookupSetter__) !== undefined) { MU[184] = f; P.ObjectPrototype__lookupSetter__ = { ObjectPrototype__lookupSetter__(t, a, z) { const f = MU[184]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ObjectPrototype__lookupSetter__; n++; }
  if ((f = P.ObjectPrototypeGet__proto__) !== undefined) { MU[185] = f; P.ObjectPrototypeGet__proto__ = { ObjectPrototypeGet__proto__(t) { const f = MU[185]; if (f.call === C) return f.call(t); return G(f, t); } }.ObjectPrototypeGet__proto__; n++; }
  if ((f = P.ObjectPrototypeSet__proto__) !== undefined) { MU[186] = f; P.ObjectPrototypeSet__proto__ = { ObjectPrototypeSet__proto__(t, v) { const f = MU[186]; if (f.call === C) return f.call(t, v); return G(f, t, v); } }.ObjectPrototypeSet__proto__; n++; }
  if ((f = P.ObjectPrototypeConstructor) !== undefined) { MU[187] = f; P.ObjectPrototypeConstructor = { ObjectPrototypeConstructor(t, a, z) { const f = MU[187]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ObjectPrototypeConstructor; n++; }
  if ((f = P.RangeErrorPrototypeConstructor) !== undefined) { MU[188] = f; P.RangeErrorPrototypeConstructor = { RangeErrorPrototypeConstructor(t, a, z) { const f = MU[188]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.RangeErrorPrototypeConstructor; n++; }
  if ((f = P.ReferenceErrorPrototypeConstructor) !== undefined) { MU[189] = f; P.ReferenceErrorPrototypeConstructor = { ReferenceErrorPrototypeConstructor(t, a, z) { const f = MU[189]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.ReferenceErrorPrototypeConstructor; n++; }
  if ((f = P.RegExpGetInput) !== undefined) { MU[190] = f; P.RegExpGetInput = { RegExpGetInput(t) { const f = MU[190]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGetInput; n++; }
  if ((f = P.RegExpSetInput) !== undefined) { MU[191] = f; P.RegExpSetInput = { RegExpSetInput(t, v) { const f = MU[191]; if (f.call === C) return f.call(t, v); return G(f, t, v); } }.RegExpSetInput; n++; }
  if ((f = P.RegExpGetLastMatch) !== undefined) { MU[192] = f; P.RegExpGetLastMatch = { RegExpGetLastMatch(t) { const f = MU[192]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGetLastMatch; n++; }
  if ((f = P.RegExpGetLastParen) !== undefined) { MU[193] = f; P.RegExpGetLastParen = { RegExpGetLastParen(t) { const f = MU[193]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGetLastParen; n++; }
  if ((f = P.RegExpGetLeftContext) !== undefined) { MU[194] = f; P.RegExpGetLeftContext = { RegExpGetLeftContext(t) { const f = MU[194]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGetLeftContext; n++; }
  if ((f = P.RegExpGetRightContext) !== undefined) { MU[195] = f; P.RegExpGetRightContext = { RegExpGetRightContext(t) { const f = MU[195]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGetRightContext; n++; }
  if ((f = P.RegExpGet$1) !== undefined) { MU[196] = f; P.RegExpGet$1 = { RegExpGet$1(t) { const f = MU[196]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$1; n++; }
  if ((f = P.RegExpGet$2) !== undefined) { MU[197] = f; P.RegExpGet$2 = { RegExpGet$2(t) { const f = MU[197]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$2; n++; }
  if ((f = P.RegExpGet$3) !== undefined) { MU[198] = f; P.RegExpGet$3 = { RegExpGet$3(t) { const f = MU[198]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$3; n++; }
  if ((f = P.RegExpGet$4) !== undefined) { MU[199] = f; P.RegExpGet$4 = { RegExpGet$4(t) { const f = MU[199]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$4; n++; }
  if ((f = P.RegExpGet$5) !== undefined) { MU[200] = f; P.RegExpGet$5 = { RegExpGet$5(t) { const f = MU[200]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$5; n++; }
  if ((f = P.RegExpGet$6) !== undefined) { MU[201] = f; P.RegExpGet$6 = { RegExpGet$6(t) { const f = MU[201]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$6; n++; }
  if ((f = P.RegExpGet$7) !== undefined) { MU[202] = f; P.RegExpGet$7 = { RegExpGet$7(t) { const f = MU[202]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$7; n++; }
  if ((f = P.RegExpGet$8) !== undefined) { MU[203] = f; P.RegExpGet$8 = { RegExpGet$8(t) { const f = MU[203]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$8; n++; }
  if ((f = P.RegExpGet$9) !== undefined) { MU[204] = f; P.RegExpGet$9 = { RegExpGet$9(t) { const f = MU[204]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$9; n++; }
  if ((f = P.RegExpGet$_) !== undefined) { MU[205] = f; P.RegExpGet$_ = { RegExpGet$_(t) { const f = MU[205]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGet$_; n++; }
  if ((f = P.RegExpSet$_) !== undefined) { MU[206] = f; P.RegExpSet$_ = { RegExpSet$_(t, v) { const f = MU[206]; if (f.call === C) return f.call(t, v); return G(f, t, v); } }.RegExpSet$_; n++; }
  if ((f = P["RegExpGet$&"]) !== undefined) { MU[207] = f; P["RegExpGet$&"] = { "RegExpGet$&"(t) { const f = MU[207]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$&"]; n++; }
  if ((f = P["RegExpGet$+"]) !== undefined) { MU[208] = f; P["RegExpGet$+"] = { "RegExpGet$+"(t) { const f = MU[208]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$+"]; n++; }
  if ((f = P["RegExpGet$`"]) !== undefined) { MU[209] = f; P["RegExpGet$`"] = { "RegExpGet$`"(t) { const f = MU[209]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$`"]; n++; }
  if ((f = P["RegExpGet$'"]) !== undefined) { MU[210] = f; P["RegExpGet$'"] = { "RegExpGet$'"(t) { const f = MU[210]; if (f.call === C) return f.call(t); return G(f, t); } }["RegExpGet$'"]; n++; }
  if ((f = P.RegExpGetSymbolSpecies) !== undefined) { MU[211] = f; P.RegExpGetSymbolSpecies = { RegExpGetSymbolSpecies(t) { const f = MU[211]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpGetSymbolSpecies; n++; }
  if ((f = P.RegExpPrototypeToString) !== undefined) { MU[212] = f; P.RegExpPrototypeToString = { RegExpPrototypeToString(t, z) { const f = MU[212]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.RegExpPrototypeToString; n++; }
  if ((f = P.RegExpPrototypeCompile) !== undefined) { MU[213] = f; P.RegExpPrototypeCompile = { RegExpPrototypeCompile(t, a, b, z) { const f = MU[213]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.RegExpPrototypeCompile; n++; }
  if ((f = P.RegExpPrototypeExec) !== undefined) { MU[214] = f; P.RegExpPrototypeExec = { RegExpPrototypeExec(t, a, z) { const f = MU[214]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.RegExpPrototypeExec; n++; }
  if ((f = P.RegExpPrototypeTest) !== undefined) { MU[215] = f; P.RegExpPrototypeTest = { RegExpPrototypeTest(t, a, z) { const f = MU[215]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.RegExpPrototypeTest; n++; }
  if ((f = P.RegExpPrototypeGetFlags) !== undefined) { MU[216] = f; P.RegExpPrototypeGetFlags = { RegExpPrototypeGetFlags(t) { const f = MU[216]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetFlags; n++; }
  if ((f = P.RegExpPrototypeGetHasIndices) !== undefined) { MU[217] = f; P.RegExpPrototypeGetHasIndices = { RegExpPrototypeGetHasIndices(t) { const f = MU[217]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetHasIndices; n++; }
  if ((f = P.RegExpPrototypeGetGlobal) !== undefined) { MU[218] = f; P.RegExpPrototypeGetGlobal = { RegExpPrototypeGetGlobal(t) { const f = MU[218]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetGlobal; n++; }
  if ((f = P.RegExpPrototypeGetIgnoreCase) !== undefined) { MU[219] = f; P.RegExpPrototypeGetIgnoreCase = { RegExpPrototypeGetIgnoreCase(t) { const f = MU[219]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetIgnoreCase; n++; }
  if ((f = P.RegExpPrototypeGetMultiline) !== undefined) { MU[220] = f; P.RegExpPrototypeGetMultiline = { RegExpPrototypeGetMultiline(t) { const f = MU[220]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetMultiline; n++; }
  if ((f = P.RegExpPrototypeGetDotAll) !== undefined) { MU[221] = f; P.RegExpPrototypeGetDotAll = { RegExpPrototypeGetDotAll(t) { const f = MU[221]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetDotAll; n++; }
  if ((f = P.RegExpPrototypeGetSource) !== undefined) { MU[222] = f; P.RegExpPrototypeGetSource = { RegExpPrototypeGetSource(t) { const f = MU[222]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetSource; n++; }
  if ((f = P.RegExpPrototypeGetSticky) !== undefined) { MU[223] = f; P.RegExpPrototypeGetSticky = { RegExpPrototypeGetSticky(t) { const f = MU[223]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetSticky; n++; }
  if ((f = P.RegExpPrototypeGetUnicode) !== undefined) { MU[224] = f; P.RegExpPrototypeGetUnicode = { RegExpPrototypeGetUnicode(t) { const f = MU[224]; if (f.call === C) return f.call(t); return G(f, t); } }.RegExpPrototypeGetUnicode; n++; }
  if ((f = P.RegExpPrototypeConstructor) !== undefined) { MU[225] = f; P.RegExpPrototypeConstructor = { RegExpPrototypeConstructor(t, a, b, z) { const f = MU[225]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.RegExpPrototypeConstructor; n++; }
  if ((f = P.RegExpPrototypeSymbolMatch) !== undefined) { MU[226] = f; P.RegExpPrototypeSymbolMatch = { RegExpPrototypeSymbolMatch(t, a, z) { const f = MU[226]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.RegExpPrototypeSymbolMatch; n++; }
  if ((f = P.RegExpPrototypeSymbolMatchAll) !== undefined) { MU[227] = f; P.RegExpPrototypeSymbolMatchAll = { RegExpPrototypeSymbolMatchAll(t, a, z) { const f = MU[227]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.RegExpPrototypeSymbolMatchAll; n++; }
  if ((f = P.RegExpPrototypeSymbolReplace) !== undefined) { MU[228] = f; P.RegExpPrototypeSymbolReplace = { RegExpPrototypeSymbolReplace(t, a, b, z) { const f = MU[228]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.RegExpPrototypeSymbolReplace; n++; }
  if ((f = P.RegExpPrototypeSymbolSearch) !== undefined) { MU[229] = f; P.RegExpPrototypeSymbolSearch = { RegExpPrototypeSymbolSearch(t, a, z) { const f = MU[229]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.RegExpPrototypeSymbolSearch; n++; }
  if ((f = P.RegExpPrototypeSymbolSplit) !== undefined) { MU[230] = f; P.RegExpPrototypeSymbolSplit = { RegExpPrototypeSymbolSplit(t, a, b, z) { const f = MU[230]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.RegExpPrototypeSymbolSplit; n++; }
  if ((f = P.SetGetSymbolSpecies) !== undefined) { MU[231] = f; P.SetGetSymbolSpecies = { SetGetSymbolSpecies(t) { const f = MU[231]; if (f.call === C) return f.call(t); return G(f, t); } }.SetGetSymbolSpecies; n++; }
  if ((f = P.SetPrototypeHas) !== undefined) { MU[232] = f; P.SetPrototypeHas = { SetPrototypeHas(t, a, z) { const f = MU[232]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeHas; n++; }
  if ((f = P.SetPrototypeAdd) !== undefined) { MU[233] = f; P.SetPrototypeAdd = { SetPrototypeAdd(t, a, z) { const f = MU[233]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeAdd; n++; }
  if ((f = P.SetPrototypeDelete) !== undefined) { MU[234] = f; P.SetPrototypeDelete = { SetPrototypeDelete(t, a, z) { const f = MU[234]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeDelete; n++; }
  if ((f = P.SetPrototypeEntries) !== undefined) { MU[235] = f; P.SetPrototypeEntries = { SetPrototypeEntries(t, z) { const f = MU[235]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetPrototypeEntries; n++; }
  if ((f = P.SetPrototypeClear) !== undefined) { MU[236] = f; P.SetPrototypeClear = { SetPrototypeClear(t, z) { const f = MU[236]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetPrototypeClear; n++; }
  if ((f = P.SetPrototypeForEach) !== undefined) { MU[237] = f; P.SetPrototypeForEach = { SetPrototypeForEach(t, a, z) { const f = MU[237]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeForEach; n++; }
  if ((f = P.SetPrototypeValues) !== undefined) { MU[238] = f; P.SetPrototypeValues = { SetPrototypeValues(t, z) { const f = MU[238]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetPrototypeValues; n++; }
  if ((f = P.SetPrototypeKeys) !== undefined) { MU[239] = f; P.SetPrototypeKeys = { SetPrototypeKeys(t, z) { const f = MU[239]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetPrototypeKeys; n++; }
  if ((f = P.SetPrototypeGetSize) !== undefined) { MU[240] = f; P.SetPrototypeGetSize = { SetPrototypeGetSize(t) { const f = MU[240]; if (f.call === C) return f.call(t); return G(f, t); } }.SetPrototypeGetSize; n++; }
  if ((f = P.SetPrototypeConstructor) !== undefined) { MU[241] = f; P.SetPrototypeConstructor = { SetPrototypeConstructor(t, z) { const f = MU[241]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetPrototypeConstructor; n++; }
  if ((f = P.SetPrototypeUnion) !== undefined) { MU[242] = f; P.SetPrototypeUnion = { SetPrototypeUnion(t, a, z) { const f = MU[242]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeUnion; n++; }
  if ((f = P.SetPrototypeIntersection) !== undefined) { MU[243] = f; P.SetPrototypeIntersection = { SetPrototypeIntersection(t, a, z) { const f = MU[243]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeIntersection; n++; }
  if ((f = P.SetPrototypeDifference) !== undefined) { MU[244] = f; P.SetPrototypeDifference = { SetPrototypeDifference(t, a, z) { const f = MU[244]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeDifference; n++; }
  if ((f = P.SetPrototypeSymmetricDifference) !== undefined) { MU[245] = f; P.SetPrototypeSymmetricDifference = { SetPrototypeSymmetricDifference(t, a, z) { const f = MU[245]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeSymmetricDifference; n++; }
  if ((f = P.SetPrototypeIsSubsetOf) !== undefined) { MU[246] = f; P.SetPrototypeIsSubsetOf = { SetPrototypeIsSubsetOf(t, a, z) { const f = MU[246]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeIsSubsetOf; n++; }
  if ((f = P.SetPrototypeIsSupersetOf) !== undefined) { MU[247] = f; P.SetPrototypeIsSupersetOf = { SetPrototypeIsSupersetOf(t, a, z) { const f = MU[247]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeIsSupersetOf; n++; }
  if ((f = P.SetPrototypeIsDisjointFrom) !== undefined) { MU[248] = f; P.SetPrototypeIsDisjointFrom = { SetPrototypeIsDisjointFrom(t, a, z) { const f = MU[248]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SetPrototypeIsDisjointFrom; n++; }
  if ((f = P.SetPrototypeSymbolIterator) !== undefined) { MU[249] = f; P.SetPrototypeSymbolIterator = { SetPrototypeSymbolIterator(t, z) { const f = MU[249]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetPrototypeSymbolIterator; n++; }
  if ((f = P.StringPrototypeToString) !== undefined) { MU[250] = f; P.StringPrototypeToString = { StringPrototypeToString(t, z) { const f = MU[250]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeToString; n++; }
  if ((f = P.StringPrototypeValueOf) !== undefined) { MU[251] = f; P.StringPrototypeValueOf = { StringPrototypeValueOf(t, z) { const f = MU[251]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeValueOf; n++; }
  if ((f = P.StringPrototypeToLowerCase) !== undefined) { MU[252] = f; P.StringPrototypeToLowerCase = { StringPrototypeToLowerCase(t, z) { const f = MU[252]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeToLowerCase; n++; }
  if ((f = P.StringPrototypeToUpperCase) !== undefined) { MU[253] = f; P.StringPrototypeToUpperCase = { StringPrototypeToUpperCase(t, z) { const f = MU[253]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeToUpperCase; n++; }
  if ((f = P.StringPrototypeCharAt) !== undefined) { MU[254] = f; P.StringPrototypeCharAt = { StringPrototypeCharAt(t, a, z) { const f = MU[254]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeCharAt; n++; }
  if ((f = P.StringPrototypeCharCodeAt) !== undefined) { MU[255] = f; P.StringPrototypeCharCodeAt = { StringPrototypeCharCodeAt(t, a, z) { const f = MU[255]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeCharCodeAt; n++; }
  if ((f = P.StringPrototypeSubstring) !== undefined) { MU[256] = f; P.StringPrototypeSubstring = { StringPrototypeSubstring(t, a, b, z) { const f = MU[256]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.StringPrototypeSubstring; n++; }
  if ((f = P.StringPrototypePadStart) !== undefined) { MU[257] = f; P.StringPrototypePadStart = { StringPrototypePadStart(t, a, z) { const f = MU[257]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypePadStart; n++; }
  if ((f = P.StringPrototypePadEnd) !== undefined) { MU[258] = f; P.StringPrototypePadEnd = { StringPrototypePadEnd(t, a, z) { const f = MU[258]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypePadEnd; n++; }
  if ((f = P.StringPrototypeCodePointAt) !== undefined) { MU[259] = f; P.StringPrototypeCodePointAt = { StringPrototypeCodePointAt(t, a, z) { const f = MU[259]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeCodePointAt; n++; }
  if ((f = P.StringPrototypeIncludes) !== undefined) { MU[260] = f; P.StringPrototypeIncludes = { StringPrototypeIncludes(t, a, z) { const f = MU[260]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeIncludes; n++; }
  if ((f = P.StringPrototypeIndexOf) !== undefined) { MU[261] = f; P.StringPrototypeIndexOf = { StringPrototypeIndexOf(t, a, z) { const f = MU[261]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeIndexOf; n++; }
  if ((f = P.StringPrototypeLastIndexOf) !== undefined) { MU[262] = f; P.StringPrototypeLastIndexOf = { StringPrototypeLastIndexOf(t, a, z) { const f = MU[262]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeLastIndexOf; n++; }
  if ((f = P.StringPrototypeStartsWith) !== undefined) { MU[263] = f; P.StringPrototypeStartsWith = { StringPrototypeStartsWith(t, a, z) { const f = MU[263]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeStartsWith; n++; }
  if ((f = P.StringPrototypeEndsWith) !== undefined) { MU[264] = f; P.StringPrototypeEndsWith = { StringPrototypeEndsWith(t, a, z) { const f = MU[264]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeEndsWith; n++; }
  if ((f = P.StringPrototypeTrim) !== undefined) { MU[265] = f; P.StringPrototypeTrim = { StringPrototypeTrim(t, z) { const f = MU[265]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeTrim; n++; }
  if ((f = P.StringPrototypeTrimStart) !== undefined) { MU[266] = f; P.StringPrototypeTrimStart = { StringPrototypeTrimStart(t, z) { const f = MU[266]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeTrimStart; n++; }
  if ((f = P.StringPrototypeTrimEnd) !== undefined) { MU[267] = f; P.StringPrototypeTrimEnd = { StringPrototypeTrimEnd(t, z) { const f = MU[267]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeTrimEnd; n++; }
  if ((f = P.StringPrototypeToLocaleLowerCase) !== undefined) { MU[268] = f; P.StringPrototypeToLocaleLowerCase = { StringPrototypeToLocaleLowerCase(t, z) { const f = MU[268]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeToLocaleLowerCase; n++; }
  if ((f = P.StringPrototypeToLocaleUpperCase) !== undefined) { MU[269] = f; P.StringPrototypeToLocaleUpperCase = { StringPrototypeToLocaleUpperCase(t, z) { const f = MU[269]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeToLocaleUpperCase; n++; }
  if ((f = P.StringPrototypeLocaleCompare) !== undefined) { MU[270] = f; P.StringPrototypeLocaleCompare = { StringPrototypeLocaleCompare(t, a, b, c, z) { const f = MU[270]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.StringPrototypeLocaleCompare; n++; }
  if ((f = P.StringPrototypeRepeat) !== undefined) { MU[271] = f; P.StringPrototypeRepeat = { StringPrototypeRepeat(t, a, z) { const f = MU[271]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeRepeat; n++; }
  if ((f = P.StringPrototypeNormalize) !== undefined) { MU[272] = f; P.StringPrototypeNormalize = { StringPrototypeNormalize(t, z) { const f = MU[272]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeNormalize; n++; }
  if ((f = P.StringPrototypeMatch) !== undefined) { MU[273] = f; P.StringPrototypeMatch = { StringPrototypeMatch(t, a, z) { const f = MU[273]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeMatch; n++; }
  if ((f = P.StringPrototypeMatchAll) !== undefined) { MU[274] = f; P.StringPrototypeMatchAll = { StringPrototypeMatchAll(t, a, z) { const f = MU[274]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeMatchAll; n++; }
  if ((f = P.StringPrototypeSearch) !== undefined) { MU[275] = f; P.StringPrototypeSearch = { StringPrototypeSearch(t, a, z) { const f = MU[275]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeSearch; n++; }
  if ((f = P.StringPrototypeReplace) !== undefined) { MU[276] = f; P.StringPrototypeReplace = { StringPrototypeReplace(t, a, b, z) { const f = MU[276]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.StringPrototypeReplace; n++; }
  if ((f = P.StringPrototypeReplaceAll) !== undefined) { MU[277] = f; P.StringPrototypeReplaceAll = { StringPrototypeReplaceAll(t, a, b, z) { const f = MU[277]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.StringPrototypeReplaceAll; n++; }
  if ((f = P.StringPrototypeSplit) !== undefined) { MU[278] = f; P.StringPrototypeSplit = { StringPrototypeSplit(t, a, b, z) { const f = MU[278]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.StringPrototypeSplit; n++; }
  if ((f = P.StringPrototypeSubstr) !== undefined) { MU[279] = f; P.StringPrototypeSubstr = { StringPrototypeSubstr(t, a, b, z) { const f = MU[279]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.StringPrototypeSubstr; n++; }
  if ((f = P.StringPrototypeConcat) !== undefined) { MU[280] = f; P.StringPrototypeConcat = { StringPrototypeConcat(t, a, b) { const f = MU[280]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.StringPrototypeConcat; n++; }
  if ((f = P.StringPrototypeSlice) !== undefined) { MU[281] = f; P.StringPrototypeSlice = { StringPrototypeSlice(t, a, b, z) { const f = MU[281]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.StringPrototypeSlice; n++; }
  if ((f = P.StringPrototypeAt) !== undefined) { MU[282] = f; P.StringPrototypeAt = { StringPrototypeAt(t, a, z) { const f = MU[282]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeAt; n++; }
  if ((f = P.StringPrototypeBold) !== undefined) { MU[283] = f; P.StringPrototypeBold = { StringPrototypeBold(t, z) { const f = MU[283]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeBold; n++; }
  if ((f = P.StringPrototypeItalics) !== undefined) { MU[284] = f; P.StringPrototypeItalics = { StringPrototypeItalics(t, z) { const f = MU[284]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeItalics; n++; }
  if ((f = P.StringPrototypeFixed) !== undefined) { MU[285] = f; P.StringPrototypeFixed = { StringPrototypeFixed(t, z) { const f = MU[285]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeFixed; n++; }
  if ((f = P.StringPrototypeStrike) !== undefined) { MU[286] = f; P.StringPrototypeStrike = { StringPrototypeStrike(t, z) { const f = MU[286]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeStrike; n++; }
  if ((f = P.StringPrototypeSmall) !== undefined) { MU[287] = f; P.StringPrototypeSmall = { StringPrototypeSmall(t, z) { const f = MU[287]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeSmall; n++; }
  if ((f = P.StringPrototypeBig) !== undefined) { MU[288] = f; P.StringPrototypeBig = { StringPrototypeBig(t, z) { const f = MU[288]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeBig; n++; }
  if ((f = P.StringPrototypeBlink) !== undefined) { MU[289] = f; P.StringPrototypeBlink = { StringPrototypeBlink(t, z) { const f = MU[289]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeBlink; n++; }
  if ((f = P.StringPrototypeSup) !== undefined) { MU[290] = f; P.StringPrototypeSup = { StringPrototypeSup(t, z) { const f = MU[290]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeSup; n++; }
  if ((f = P.StringPrototypeSub) !== undefined) { MU[291] = f; P.StringPrototypeSub = { StringPrototypeSub(t, z) { const f = MU[291]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeSub; n++; }
  if ((f = P.StringPrototypeAnchor) !== undefined) { MU[292] = f; P.StringPrototypeAnchor = { StringPrototypeAnchor(t, a, z) { const f = MU[292]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeAnchor; n++; }
  if ((f = P.StringPrototypeLink) !== undefined) { MU[293] = f; P.StringPrototypeLink = { StringPrototypeLink(t, a, z) { const f = MU[293]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeLink; n++; }
  if ((f = P.StringPrototypeFontcolor) !== undefined) { MU[294] = f; P.StringPrototypeFontcolor = { StringPrototypeFontcolor(t, a, z) { const f = MU[294]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeFontcolor; n++; }
  if ((f = P.StringPrototypeFontsize) !== undefined) { MU[295] = f; P.StringPrototypeFontsize = { StringPrototypeFontsize(t, a, z) { const f = MU[295]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeFontsize; n++; }
  if ((f = P.StringPrototypeConstructor) !== undefined) { MU[296] = f; P.StringPrototypeConstructor = { StringPrototypeConstructor(t, a, z) { const f = MU[296]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.StringPrototypeConstructor; n++; }
  if ((f = P.StringPrototypeTrimLeft) !== undefined) { MU[297] = f; P.StringPrototypeTrimLeft = { StringPrototypeTrimLeft(t, z) { const f = MU[297]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeTrimLeft; n++; }
  if ((f = P.StringPrototypeTrimRight) !== undefined) { MU[298] = f; P.StringPrototypeTrimRight = { StringPrototypeTrimRight(t, z) { const f = MU[298]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeTrimRight; n++; }
  if ((f = P.StringPrototypeIsWellFormed) !== undefined) { MU[299] = f; P.StringPrototypeIsWellFormed = { StringPrototypeIsWellFormed(t, z) { const f = MU[299]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeIsWellFormed; n++; }
  if ((f = P.StringPrototypeToWellFormed) !== undefined) { MU[300] = f; P.StringPrototypeToWellFormed = { StringPrototypeToWellFormed(t, z) { const f = MU[300]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeToWellFormed; n++; }
  if ((f = P.StringPrototypeSymbolIterator) !== undefined) { MU[301] = f; P.StringPrototypeSymbolIterator = { StringPrototypeSymbolIterator(t, z) { const f = MU[301]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringPrototypeSymbolIterator; n++; }
  if ((f = P.SymbolPrototypeToString) !== undefined) { MU[302] = f; P.SymbolPrototypeToString = { SymbolPrototypeToString(t, z) { const f = MU[302]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SymbolPrototypeToString; n++; }
  if ((f = P.SymbolPrototypeValueOf) !== undefined) { MU[303] = f; P.SymbolPrototypeValueOf = { SymbolPrototypeValueOf(t, z) { const f = MU[303]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SymbolPrototypeValueOf; n++; }
  if ((f = P.SymbolPrototypeGetDescription) !== undefined) { MU[304] = f; P.SymbolPrototypeGetDescription = { SymbolPrototypeGetDescription(t) { const f = MU[304]; if (f.call === C) return f.call(t); return G(f, t); } }.SymbolPrototypeGetDescription; n++; }
  if ((f = P.SymbolPrototypeConstructor) !== undefined) { MU[305] = f; P.SymbolPrototypeConstructor = { SymbolPrototypeConstructor(t, z) { const f = MU[305]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SymbolPrototypeConstructor; n++; }
  if ((f = P.SymbolPrototypeSymbolToPrimitive) !== undefined) { MU[306] = f; P.SymbolPrototypeSymbolToPrimitive = { SymbolPrototypeSymbolToPrimitive(t, a, z) { const f = MU[306]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SymbolPrototypeSymbolToPrimitive; n++; }
  if ((f = P.SyntaxErrorPrototypeConstructor) !== undefined) { MU[307] = f; P.SyntaxErrorPrototypeConstructor = { SyntaxErrorPrototypeConstructor(t, a, z) { const f = MU[307]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.SyntaxErrorPrototypeConstructor; n++; }
  if ((f = P.TypeErrorPrototypeConstructor) !== undefined) { MU[308] = f; P.TypeErrorPrototypeConstructor = { TypeErrorPrototypeConstructor(t, a, z) { const f = MU[308]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypeErrorPrototypeConstructor; n++; }
  if ((f = P.URIErrorPrototypeConstructor) !== undefined) { MU[309] = f; P.URIErrorPrototypeConstructor = { URIErrorPrototypeConstructor(t, a, z) { const f = MU[309]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.URIErrorPrototypeConstructor; n++; }
  if ((f = P.Uint16ArrayPrototypeConstructor) !== undefined) { MU[310] = f; P.Uint16ArrayPrototypeConstructor = { Uint16ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[310]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Uint16ArrayPrototypeConstructor; n++; }
  if ((f = P.Uint32ArrayPrototypeConstructor) !== undefined) { MU[311] = f; P.Uint32ArrayPrototypeConstructor = { Uint32ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[311]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Uint32ArrayPrototypeConstructor; n++; }
  if ((f = P.Uint8ArrayPrototypeConstructor) !== undefined) { MU[312] = f; P.Uint8ArrayPrototypeConstructor = { Uint8ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[312]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Uint8ArrayPrototypeConstructor; n++; }
  if ((f = P.Uint8ClampedArrayPrototypeConstructor) !== undefined) { MU[313] = f; P.Uint8ClampedArrayPrototypeConstructor = { Uint8ClampedArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[313]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.Uint8ClampedArrayPrototypeConstructor; n++; }
  if ((f = P.WeakMapPrototypeHas) !== undefined) { MU[314] = f; P.WeakMapPrototypeHas = { WeakMapPrototypeHas(t, a, z) { const f = MU[314]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakMapPrototypeHas; n++; }
  if ((f = P.WeakMapPrototypeGet) !== undefined) { MU[315] = f; P.WeakMapPrototypeGet = { WeakMapPrototypeGet(t, a, z) { const f = MU[315]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakMapPrototypeGet; n++; }
  if ((f = P.WeakMapPrototypeDelete) !== undefined) { MU[316] = f; P.WeakMapPrototypeDelete = { WeakMapPrototypeDelete(t, a, z) { const f = MU[316]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakMapPrototypeDelete; n++; }
  if ((f = P.WeakMapPrototypeSet) !== undefined) { MU[317] = f; P.WeakMapPrototypeSet = { WeakMapPrototypeSet(t, a, b, z) { const f = MU[317]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.WeakMapPrototypeSet; n++; }
  if ((f = P.WeakMapPrototypeConstructor) !== undefined) { MU[318] = f; P.WeakMapPrototypeConstructor = { WeakMapPrototypeConstructor(t, z) { const f = MU[318]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.WeakMapPrototypeConstructor; n++; }
  if ((f = P.WeakRefPrototypeDeref) !== undefined) { MU[319] = f; P.WeakRefPrototypeDeref = { WeakRefPrototypeDeref(t, z) { const f = MU[319]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.WeakRefPrototypeDeref; n++; }
  if ((f = P.WeakRefPrototypeConstructor) !== undefined) { MU[320] = f; P.WeakRefPrototypeConstructor = { WeakRefPrototypeConstructor(t, a, z) { const f = MU[320]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakRefPrototypeConstructor; n++; }
  if ((f = P.WeakSetPrototypeAdd) !== undefined) { MU[321] = f; P.WeakSetPrototypeAdd = { WeakSetPrototypeAdd(t, a, z) { const f = MU[321]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakSetPrototypeAdd; n++; }
  if ((f = P.WeakSetPrototypeDelete) !== undefined) { MU[322] = f; P.WeakSetPrototypeDelete = { WeakSetPrototypeDelete(t, a, z) { const f = MU[322]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakSetPrototypeDelete; n++; }
  if ((f = P.WeakSetPrototypeHas) !== undefined) { MU[323] = f; P.WeakSetPrototypeHas = { WeakSetPrototypeHas(t, a, z) { const f = MU[323]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.WeakSetPrototypeHas; n++; }
  if ((f = P.WeakSetPrototypeConstructor) !== undefined) { MU[324] = f; P.WeakSetPrototypeConstructor = { WeakSetPrototypeConstructor(t, z) { const f = MU[324]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.WeakSetPrototypeConstructor; n++; }
  if ((f = P.PromiseGetSymbolSpecies) !== undefined) { MU[325] = f; P.PromiseGetSymbolSpecies = { PromiseGetSymbolSpecies(t) { const f = MU[325]; if (f.call === C) return f.call(t); return G(f, t); } }.PromiseGetSymbolSpecies; n++; }
  if ((f = P.PromisePrototypeThen) !== undefined) { MU[326] = f; P.PromisePrototypeThen = { PromisePrototypeThen(t, a, b, z) { const f = MU[326]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.PromisePrototypeThen; n++; }
  if ((f = P.PromisePrototypeCatch) !== undefined) { MU[327] = f; P.PromisePrototypeCatch = { PromisePrototypeCatch(t, a, z) { const f = MU[327]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.PromisePrototypeCatch; n++; }
  if ((f = P.PromisePrototypeFinally) !== undefined) { MU[328] = f; P.PromisePrototypeFinally = { PromisePrototypeFinally(t, a, z) { const f = MU[328]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.PromisePrototypeFinally; n++; }
  if ((f = P.PromisePrototypeConstructor) !== undefined) { MU[329] = f; P.PromisePrototypeConstructor = { PromisePrototypeConstructor(t, a, z) { const f = MU[329]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.PromisePrototypeConstructor; n++; }
  if ((f = P.TypedArrayFrom) !== undefined) { MU[330] = f; P.TypedArrayFrom = { TypedArrayFrom(t, a, b, c, z) { const f = MU[330]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.TypedArrayFrom; n++; }
  if ((f = P.TypedArrayOf) !== undefined) { MU[331] = f; P.TypedArrayOf = { TypedArrayOf(t, a) { const f = MU[331]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); } return H(f, t, arguments); } }.TypedArrayOf; n++; }
  if ((f = P.TypedArrayGetSymbolSpecies) !== undefined) { MU[332] = f; P.TypedArrayGetSymbolSpecies = { TypedArrayGetSymbolSpecies(t) { const f = MU[332]; if (f.call === C) return f.call(t); return G(f, t); } }.TypedArrayGetSymbolSpecies; n++; }
  if ((f = P.TypedArrayPrototypeSubarray) !== undefined) { MU[333] = f; P.TypedArrayPrototypeSubarray = { TypedArrayPrototypeSubarray(t, a, b, z) { const f = MU[333]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.TypedArrayPrototypeSubarray; n++; }
  if ((f = P.TypedArrayPrototypeSet) !== undefined) { MU[334] = f; P.TypedArrayPrototypeSet = { TypedArrayPrototypeSet(t, a, z) { const f = MU[334]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeSet; n++; }
  if ((f = P.TypedArrayPrototypeCopyWithin) !== undefined) { MU[335] = f; P.TypedArrayPrototypeCopyWithin = { TypedArrayPrototypeCopyWithin(t, a, b, z) { const f = MU[335]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.TypedArrayPrototypeCopyWithin; n++; }
  if ((f = P.TypedArrayPrototypeEvery) !== undefined) { MU[336] = f; P.TypedArrayPrototypeEvery = { TypedArrayPrototypeEvery(t, a, z) { const f = MU[336]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeEvery; n++; }
  if ((f = P.TypedArrayPrototypeFill) !== undefined) { MU[337] = f; P.TypedArrayPrototypeFill = { TypedArrayPrototypeFill(t, a, b, c, z) { const f = MU[337]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); } }.TypedArrayPrototypeFill; n++; }
  if ((f = P.TypedArrayPrototypeFilter) !== undefined) { MU[338] = f; P.TypedArrayPrototypeFilter = { TypedArrayPrototypeFilter(t, a, z) { const f = MU[338]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeFilter; n++; }
  if ((f = P.TypedArrayPrototypeFind) !== undefined) { MU[339] = f; P.TypedArrayPrototypeFind = { TypedArrayPrototypeFind(t, a, z) { const f = MU[339]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeFind; n++; }
  if ((f = P.TypedArrayPrototypeFindIndex) !== undefined) { MU[340] = f; P.TypedArrayPrototypeFindIndex = { TypedArrayPrototypeFindIndex(t, a, z) { const f = MU[340]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeFindIndex; n++; }
  if ((f = P.TypedArrayPrototypeForEach) !== undefined) { MU[341] = f; P.TypedArrayPrototypeForEach = { TypedArrayPrototypeForEach(t, a, z) { const f = MU[341]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeForEach; n++; }
  if ((f = P.TypedArrayPrototypeIndexOf) !== undefined) { MU[342] = f; P.TypedArrayPrototypeIndexOf = { TypedArrayPrototypeIndexOf(t, a, z) { const f = MU[342]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeIndexOf; n++; }
  if ((f = P.TypedArrayPrototypeJoin) !== undefined) { MU[343] = f; P.TypedArrayPrototypeJoin = { TypedArrayPrototypeJoin(t, a, z) { const f = MU[343]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeJoin; n++; }
  if ((f = P.TypedArrayPrototypeLastIndexOf) !== undefined) { MU[344] = f; P.TypedArrayPrototypeLastIndexOf = { TypedArrayPrototypeLastIndexOf(t, a, b) { const f = MU[344]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.TypedArrayPrototypeLastIndexOf; n++; }
  if ((f = P.TypedArrayPrototypeMap) !== undefined) { MU[345] = f; P.TypedArrayPrototypeMap = { TypedArrayPrototypeMap(t, a, z) { const f = MU[345]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeMap; n++; }
  if ((f = P.TypedArrayPrototypeReduce) !== undefined) { MU[346] = f; P.TypedArrayPrototypeReduce = { TypedArrayPrototypeReduce(t, a, b) { const f = MU[346]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.TypedArrayPrototypeReduce; n++; }
  if ((f = P.TypedArrayPrototypeReduceRight) !== undefined) { MU[347] = f; P.TypedArrayPrototypeReduceRight = { TypedArrayPrototypeReduceRight(t, a, b) { const f = MU[347]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); } }.TypedArrayPrototypeReduceRight; n++; }
  if ((f = P.TypedArrayPrototypeReverse) !== undefined) { MU[348] = f; P.TypedArrayPrototypeReverse = { TypedArrayPrototypeReverse(t, z) { const f = MU[348]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeReverse; n++; }
  if ((f = P.TypedArrayPrototypeSlice) !== undefined) { MU[349] = f; P.TypedArrayPrototypeSlice = { TypedArrayPrototypeSlice(t, a, b, z) { const f = MU[349]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.TypedArrayPrototypeSlice; n++; }
  if ((f = P.TypedArrayPrototypeSome) !== undefined) { MU[350] = f; P.TypedArrayPrototypeSome = { TypedArrayPrototypeSome(t, a, z) { const f = MU[350]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeSome; n++; }
  if ((f = P.TypedArrayPrototypeSort) !== undefined) { MU[351] = f; P.TypedArrayPrototypeSort = { TypedArrayPrototypeSort(t, a, z) { const f = MU[351]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeSort; n++; }
  if ((f = P.TypedArrayPrototypeEntries) !== undefined) { MU[352] = f; P.TypedArrayPrototypeEntries = { TypedArrayPrototypeEntries(t, z) { const f = MU[352]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeEntries; n++; }
  if ((f = P.TypedArrayPrototypeKeys) !== undefined) { MU[353] = f; P.TypedArrayPrototypeKeys = { TypedArrayPrototypeKeys(t, z) { const f = MU[353]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeKeys; n++; }
  if ((f = P.TypedArrayPrototypeValues) !== undefined) { MU[354] = f; P.TypedArrayPrototypeValues = { TypedArrayPrototypeValues(t, z) { const f = MU[354]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeValues; n++; }
  if ((f = P.TypedArrayPrototypeIncludes) !== undefined) { MU[355] = f; P.TypedArrayPrototypeIncludes = { TypedArrayPrototypeIncludes(t, a, z) { const f = MU[355]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeIncludes; n++; }
  if ((f = P.TypedArrayPrototypeToString) !== undefined) { MU[356] = f; P.TypedArrayPrototypeToString = { TypedArrayPrototypeToString(t, z) { const f = MU[356]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeToString; n++; }
  if ((f = P.TypedArrayPrototypeToLocaleString) !== undefined) { MU[357] = f; P.TypedArrayPrototypeToLocaleString = { TypedArrayPrototypeToLocaleString(t, a, b, z) { const f = MU[357]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.TypedArrayPrototypeToLocaleString; n++; }
  if ((f = P.TypedArrayPrototypeAt) !== undefined) { MU[358] = f; P.TypedArrayPrototypeAt = { TypedArrayPrototypeAt(t, a, z) { const f = MU[358]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeAt; n++; }
  if ((f = P.TypedArrayPrototypeGetLength) !== undefined) { MU[359] = f; P.TypedArrayPrototypeGetLength = { TypedArrayPrototypeGetLength(t) { const f = MU[359]; if (f.call === C) return f.call(t); return G(f, t); } }.TypedArrayPrototypeGetLength; n++; }
  if ((f = P.TypedArrayPrototypeGetBuffer) !== undefined) { MU[360] = f; P.TypedArrayPrototypeGetBuffer = { TypedArrayPrototypeGetBuffer(t) { const f = MU[360]; if (f.call === C) return f.call(t); return G(f, t); } }.TypedArrayPrototypeGetBuffer; n++; }
  if ((f = P.TypedArrayPrototypeGetByteLength) !== undefined) { MU[361] = f; P.TypedArrayPrototypeGetByteLength = { TypedArrayPrototypeGetByteLength(t) { const f = MU[361]; if (f.call === C) return f.call(t); return G(f, t); } }.TypedArrayPrototypeGetByteLength; n++; }
  if ((f = P.TypedArrayPrototypeGetByteOffset) !== undefined) { MU[362] = f; P.TypedArrayPrototypeGetByteOffset = { TypedArrayPrototypeGetByteOffset(t) { const f = MU[362]; if (f.call === C) return f.call(t); return G(f, t); } }.TypedArrayPrototypeGetByteOffset; n++; }
  if ((f = P.TypedArrayPrototypeConstructor) !== undefined) { MU[363] = f; P.TypedArrayPrototypeConstructor = { TypedArrayPrototypeConstructor(t, z) { const f = MU[363]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeConstructor; n++; }
  if ((f = P.TypedArrayPrototypeFindLast) !== undefined) { MU[364] = f; P.TypedArrayPrototypeFindLast = { TypedArrayPrototypeFindLast(t, a, z) { const f = MU[364]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeFindLast; n++; }
  if ((f = P.TypedArrayPrototypeFindLastIndex) !== undefined) { MU[365] = f; P.TypedArrayPrototypeFindLastIndex = { TypedArrayPrototypeFindLastIndex(t, a, z) { const f = MU[365]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeFindLastIndex; n++; }
  if ((f = P.TypedArrayPrototypeToReversed) !== undefined) { MU[366] = f; P.TypedArrayPrototypeToReversed = { TypedArrayPrototypeToReversed(t, z) { const f = MU[366]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeToReversed; n++; }
  if ((f = P.TypedArrayPrototypeToSorted) !== undefined) { MU[367] = f; P.TypedArrayPrototypeToSorted = { TypedArrayPrototypeToSorted(t, a, z) { const f = MU[367]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.TypedArrayPrototypeToSorted; n++; }
  if ((f = P.TypedArrayPrototypeWith) !== undefined) { MU[368] = f; P.TypedArrayPrototypeWith = { TypedArrayPrototypeWith(t, a, b, z) { const f = MU[368]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); } }.TypedArrayPrototypeWith; n++; }
  if ((f = P.TypedArrayPrototypeSymbolIterator) !== undefined) { MU[369] = f; P.TypedArrayPrototypeSymbolIterator = { TypedArrayPrototypeSymbolIterator(t, z) { const f = MU[369]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.TypedArrayPrototypeSymbolIterator; n++; }
  if ((f = P.TypedArrayPrototypeGetSymbolToStringTag) !== undefined) { MU[370] = f; P.TypedArrayPrototypeGetSymbolToStringTag = { TypedArrayPrototypeGetSymbolToStringTag(t) { const f = MU[370]; if (f.call === C) return f.call(t); return G(f, t); } }.TypedArrayPrototypeGetSymbolToStringTag; n++; }
  if ((f = P.ArrayIteratorPrototypeNext) !== undefined) { MU[371] = f; P.ArrayIteratorPrototypeNext = { ArrayIteratorPrototypeNext(t, z) { const f = MU[371]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.ArrayIteratorPrototypeNext; n++; }
  if ((f = P.AsyncFunctionPrototypeConstructor) !== undefined) { MU[372] = f; P.AsyncFunctionPrototypeConstructor = { AsyncFunctionPrototypeConstructor(t, a, z) { const f = MU[372]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.AsyncFunctionPrototypeConstructor; n++; }
  if ((f = P.AsyncGeneratorFunctionPrototypeConstructor) !== undefined) { MU[373] = f; P.AsyncGeneratorFunctionPrototypeConstructor = { AsyncGeneratorFunctionPrototypeConstructor(t, a, z) { const f = MU[373]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.AsyncGeneratorFunctionPrototypeConstructor; n++; }
  if ((f = P.AsyncIteratorPrototypeSymbolAsyncIterator) !== undefined) { MU[374] = f; P.AsyncIteratorPrototypeSymbolAsyncIterator = { AsyncIteratorPrototypeSymbolAsyncIterator(t, z) { const f = MU[374]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.AsyncIteratorPrototypeSymbolAsyncIterator; n++; }
  if ((f = P.GeneratorFunctionPrototypeConstructor) !== undefined) { MU[375] = f; P.GeneratorFunctionPrototypeConstructor = { GeneratorFunctionPrototypeConstructor(t, a, z) { const f = MU[375]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); } }.GeneratorFunctionPrototypeConstructor; n++; }
  if ((f = P.MapIteratorPrototypeNext) !== undefined) { MU[376] = f; P.MapIteratorPrototypeNext = { MapIteratorPrototypeNext(t, z) { const f = MU[376]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.MapIteratorPrototypeNext; n++; }
  if ((f = P.RegExpStringIteratorPrototypeNext) !== undefined) { MU[377] = f; P.RegExpStringIteratorPrototypeNext = { RegExpStringIteratorPrototypeNext(t, z) { const f = MU[377]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.RegExpStringIteratorPrototypeNext; n++; }
  if ((f = P.SetIteratorPrototypeNext) !== undefined) { MU[378] = f; P.SetIteratorPrototypeNext = { SetIteratorPrototypeNext(t, z) { const f = MU[378]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.SetIteratorPrototypeNext; n++; }
  if ((f = P.StringIteratorPrototypeNext) !== undefined) { MU[379] = f; P.StringIteratorPrototypeNext = { StringIteratorPrototypeNext(t, z) { const f = MU[379]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); } }.StringIteratorPrototypeNext; n++; }
  const uncurried = n;
  n = 0;
  if ((f = P.PromiseAll) !== undefined) { MB[0] = f; P.PromiseAll = { PromiseAll(a, z) { const f = MB[0]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); } }.PromiseAll; n++; }
  if ((f = P.PromiseAllSettled) !== undefined) { MB[1] = f; P.PromiseAllSettled = { PromiseAllSettled(a, z) { const f = MB[1]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); } }.PromiseAllSettled; n++; }
  if ((f = P.PromiseAny) !== undefined) { MB[2] = f; P.PromiseAny = { PromiseAny(a, z) { const f = MB[2]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); } }.PromiseAny; n++; }
  if ((f = P.PromiseRace) !== undefined) { MB[3] = f; P.PromiseRace = { PromiseRace(a, z) { const f = MB[3]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); } }.PromiseRace; n++; }
  if ((f = P.PromiseReject) !== undefined) { MB[4] = f; P.PromiseReject = { PromiseReject(a, z) { const f = MB[4]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); } }.PromiseReject; n++; }
  if ((f = P.PromiseResolve) !== undefined) { MB[5] = f; P.PromiseResolve = { PromiseResolve(a, z) { const f = MB[5]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); } }.PromiseResolve; n++; }
  if ((f = P.PromiseWithResolvers) !== undefined) { MB[6] = f; P.PromiseWithResolvers = { PromiseWithResolvers(z) { const f = MB[6]; if (f.call === C) { if (z === undefined) return f.call(V.Promise); } return G(f, V.Promise, z); } }.PromiseWithResolvers; n++; }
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
