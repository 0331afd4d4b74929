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
// `applyBind` (bind.bind(apply)), before this script runs. What is left
// here: prototypes that only an object of their kind leads to, and the
// safe classes built from all of them.
const { uncurryThis } = primordials;

function getNewKey(key) {
  if (typeof key === 'symbol') {
    const description = key.description;
    return `Symbol${description[7].toUpperCase()}${description.slice(8)}`;
  }
  return `${key[0].toUpperCase()}${key.slice(1)}`;
}

function copyAccessor(dest, prefix, key, { enumerable, get, set }) {
  ReflectDefineProperty(dest, `${prefix}Get${key}`, {
    __proto__: null,
    value: uncurryThis(get),
    enumerable,
  });
  if (set !== undefined) {
    ReflectDefineProperty(dest, `${prefix}Set${key}`, {
      __proto__: null,
      value: uncurryThis(set),
      enumerable,
    });
  }
}

// Prototype members: functions uncurried.
function copyPrototype(src, dest, prefix) {
  const keys = ReflectOwnKeys(src);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const newKey = getNewKey(key);
    const desc = ReflectGetOwnPropertyDescriptor(src, key);
    if ('get' in desc) {
      copyAccessor(dest, prefix, newKey, desc);
    } else {
      const { value } = desc;
      if (typeof value === 'function') {
        desc.value = uncurryThis(value);
      }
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

ObjectSetPrototypeOf(primordials, null);
ObjectFreeze(primordials);
