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
// take their receiver first and Promise's statics it left as original
// functions in `pendingUncurry` and `pendingBind`. What is left here:
// prototypes that only an object of their kind leads to, making the
// pending members, and the safe classes built from all of them.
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

// Prototype members: functions and accessors join the pending ones, to be
// made with their receiver first.
function copyPrototype(src, dest, prefix) {
  const keys = ReflectOwnKeys(src);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const newKey = getNewKey(key);
    const desc = ReflectGetOwnPropertyDescriptor(src, key);
    if ('get' in desc) {
      pendingUncurry[`${prefix}Get${newKey}`] = desc.get;
      if (desc.set !== undefined) pendingUncurry[`${prefix}Set${newKey}`] = desc.set;
    } else if (typeof desc.value === 'function') {
      pendingUncurry[`${prefix}${newKey}`] = desc.value;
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
  const uncurriedTargets = [];
  const boundTargets = [];
  const appliedTargets = [];
  const forms = primordialForms(uncurriedTargets, boundTargets, appliedTargets, receivers,
                                call, apply, general, generalArguments);
  const define = (name, value) => ReflectDefineProperty(primordials, name, {
    __proto__: null, value, writable: true, enumerable: false, configurable: true,
  });
  const install = (made, targets, pending, fallback) => {
    const names = ReflectOwnKeys(made);
    for (let i = 0; i < names.length; i++) {
      const f = pending[names[i]];
      if (f === undefined) continue;
      targets[i] = f;
      define(names[i], made[names[i]]);
    }
    const left = ReflectOwnKeys(pending);
    for (let i = 0; i < left.length; i++) {
      if (made[left[i]] === undefined) define(left[i], fallback(pending[left[i]]));
    }
  };
  install(forms.uncurried, uncurriedTargets, pendingUncurry, uncurryThis);
  const bindPromise = uncurryThis(Function.prototype.bind);
  install(forms.bound, boundTargets, pendingBind, (f) => bindPromise(f, Promise));
  // The forms taking their arguments as one array: of a member taken with
  // its receiver first, or of a static with the object it belongs to.
  const applied = ReflectOwnKeys(forms.applied);
  for (let i = 0; i < applied.length; i++) {
    const base = applied[i].slice(0, -5);
    const f = pendingUncurry[base] ?? primordials[base];
    if (typeof f !== 'function') continue;
    appliedTargets[i] = f;
    define(applied[i], forms.applied[applied[i]]);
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

// BEGIN GENERATED FORMS (tools/builtins/primordial_forms.js)
function primordialForms(MU, MB, MA, V, C, A, G, H) {
  /* eslint-disable max-len */
  const uncurried = {
    __proto__: null,
    AggregateErrorPrototypeConstructor(t, a, b, z) { const f = MU[0]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ArrayGetSymbolSpecies(t) { const f = MU[1]; if (f.call === C) return f.call(t); return G(f, t); },
    ArrayPrototypeToString(t, z) { const f = MU[2]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeToLocaleString(t, a, b, z) { const f = MU[3]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ArrayPrototypeJoin(t, a, z) { const f = MU[4]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeReverse(t, z) { const f = MU[5]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeSort(t, a, z) { const f = MU[6]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypePush(t, a, b) { const f = MU[7]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    ArrayPrototypePop(t, z) { const f = MU[8]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeShift(t, z) { const f = MU[9]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeUnshift(t, a, b) { const f = MU[10]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    ArrayPrototypeSplice(t, a, b, c) { const f = MU[11]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); },
    ArrayPrototypeConcat(t, a, b) { const f = MU[12]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    ArrayPrototypeSlice(t, a, b, z) { const f = MU[13]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ArrayPrototypeLastIndexOf(t, a, b) { const f = MU[14]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    ArrayPrototypeIndexOf(t, a, z) { const f = MU[15]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeForEach(t, a, z) { const f = MU[16]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeMap(t, a, z) { const f = MU[17]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFilter(t, a, z) { const f = MU[18]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeReduce(t, a, b) { const f = MU[19]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    ArrayPrototypeReduceRight(t, a, b) { const f = MU[20]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    ArrayPrototypeSome(t, a, z) { const f = MU[21]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeEvery(t, a, z) { const f = MU[22]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFind(t, a, z) { const f = MU[23]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFindIndex(t, a, z) { const f = MU[24]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeCopyWithin(t, a, b, z) { const f = MU[25]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ArrayPrototypeFill(t, a, b, c, z) { const f = MU[26]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    ArrayPrototypeEntries(t, z) { const f = MU[27]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeKeys(t, z) { const f = MU[28]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeValues(t, z) { const f = MU[29]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeIncludes(t, a, z) { const f = MU[30]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFlatMap(t, a, z) { const f = MU[31]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFlat(t, z) { const f = MU[32]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeAt(t, a, z) { const f = MU[33]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeConstructor(t, a, z) { const f = MU[34]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFindLast(t, a, z) { const f = MU[35]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeFindLastIndex(t, a, z) { const f = MU[36]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeToReversed(t, z) { const f = MU[37]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayPrototypeToSorted(t, a, z) { const f = MU[38]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayPrototypeToSpliced(t, a, b, c) { const f = MU[39]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); },
    ArrayPrototypeWith(t, a, b, z) { const f = MU[40]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ArrayPrototypeSymbolIterator(t, z) { const f = MU[41]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayBufferGetSymbolSpecies(t) { const f = MU[42]; if (f.call === C) return f.call(t); return G(f, t); },
    ArrayBufferPrototypeSlice(t, a, b, z) { const f = MU[43]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ArrayBufferPrototypeGetByteLength(t) { const f = MU[44]; if (f.call === C) return f.call(t); return G(f, t); },
    ArrayBufferPrototypeConstructor(t, a, z) { const f = MU[45]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ArrayBufferPrototypeTransfer(t, z) { const f = MU[46]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayBufferPrototypeTransferToFixedLength(t, z) { const f = MU[47]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ArrayBufferPrototypeGetDetached(t) { const f = MU[48]; if (f.call === C) return f.call(t); return G(f, t); },
    ArrayBufferPrototypeGetResizable(t) { const f = MU[49]; if (f.call === C) return f.call(t); return G(f, t); },
    ArrayBufferPrototypeGetMaxByteLength(t) { const f = MU[50]; if (f.call === C) return f.call(t); return G(f, t); },
    BigIntPrototypeValueOf(t, z) { const f = MU[51]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    BigIntPrototypeToString(t, z) { const f = MU[52]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    BigIntPrototypeToLocaleString(t, a, b, z) { const f = MU[53]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    BigIntPrototypeConstructor(t, a, z) { const f = MU[54]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    BigInt64ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[55]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    BigUint64ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[56]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    BooleanPrototypeToString(t, z) { const f = MU[57]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    BooleanPrototypeValueOf(t, z) { const f = MU[58]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    BooleanPrototypeConstructor(t, a, z) { const f = MU[59]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetInt8(t, a, z) { const f = MU[60]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetUint8(t, a, z) { const f = MU[61]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetInt16(t, a, z) { const f = MU[62]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetUint16(t, a, z) { const f = MU[63]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetInt32(t, a, z) { const f = MU[64]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetUint32(t, a, z) { const f = MU[65]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetFloat32(t, a, z) { const f = MU[66]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetFloat64(t, a, z) { const f = MU[67]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetBigInt64(t, a, z) { const f = MU[68]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeGetBigUint64(t, a, z) { const f = MU[69]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DataViewPrototypeSetInt8(t, a, b, z) { const f = MU[70]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetUint8(t, a, b, z) { const f = MU[71]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetInt16(t, a, b, z) { const f = MU[72]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetUint16(t, a, b, z) { const f = MU[73]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetInt32(t, a, b, z) { const f = MU[74]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetUint32(t, a, b, z) { const f = MU[75]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetFloat32(t, a, b, z) { const f = MU[76]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetFloat64(t, a, b, z) { const f = MU[77]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetBigInt64(t, a, b, z) { const f = MU[78]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeSetBigUint64(t, a, b, z) { const f = MU[79]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DataViewPrototypeGetBuffer(t) { const f = MU[80]; if (f.call === C) return f.call(t); return G(f, t); },
    DataViewPrototypeGetByteLength(t) { const f = MU[81]; if (f.call === C) return f.call(t); return G(f, t); },
    DataViewPrototypeGetByteOffset(t) { const f = MU[82]; if (f.call === C) return f.call(t); return G(f, t); },
    DataViewPrototypeConstructor(t, a, z) { const f = MU[83]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeGetTime(t, z) { const f = MU[84]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetTimezoneOffset(t, z) { const f = MU[85]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetYear(t, z) { const f = MU[86]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetFullYear(t, z) { const f = MU[87]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCFullYear(t, z) { const f = MU[88]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetMonth(t, z) { const f = MU[89]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCMonth(t, z) { const f = MU[90]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetDate(t, z) { const f = MU[91]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCDate(t, z) { const f = MU[92]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetDay(t, z) { const f = MU[93]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCDay(t, z) { const f = MU[94]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetHours(t, z) { const f = MU[95]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCHours(t, z) { const f = MU[96]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetMinutes(t, z) { const f = MU[97]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCMinutes(t, z) { const f = MU[98]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetSeconds(t, z) { const f = MU[99]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCSeconds(t, z) { const f = MU[100]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetMilliseconds(t, z) { const f = MU[101]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeGetUTCMilliseconds(t, z) { const f = MU[102]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeSetTime(t, a, z) { const f = MU[103]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeSetYear(t, a, z) { const f = MU[104]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeSetFullYear(t, a, b, c, d) { const f = MU[105]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); },
    DatePrototypeSetUTCFullYear(t, a, b, c, d) { const f = MU[106]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); },
    DatePrototypeSetMonth(t, a, b, c) { const f = MU[107]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); },
    DatePrototypeSetUTCMonth(t, a, b, c) { const f = MU[108]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); },
    DatePrototypeSetDate(t, a, z) { const f = MU[109]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeSetUTCDate(t, a, z) { const f = MU[110]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeSetHours(t, a, b, c, d) { const f = MU[111]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); },
    DatePrototypeSetUTCHours(t, a, b, c, d) { const f = MU[112]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); },
    DatePrototypeSetMinutes(t, a, b, c, d) { const f = MU[113]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); },
    DatePrototypeSetUTCMinutes(t, a, b, c, d) { const f = MU[114]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); case 5: return f.call(t, a, b, c, d); } return H(f, t, arguments); },
    DatePrototypeSetSeconds(t, a, b, c) { const f = MU[115]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); },
    DatePrototypeSetUTCSeconds(t, a, b, c) { const f = MU[116]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); case 4: return f.call(t, a, b, c); } return H(f, t, arguments); },
    DatePrototypeSetMilliseconds(t, a, z) { const f = MU[117]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeSetUTCMilliseconds(t, a, z) { const f = MU[118]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeToUTCString(t, z) { const f = MU[119]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeToLocaleString(t, a, b, z) { const f = MU[120]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DatePrototypeToLocaleDateString(t, a, b, z) { const f = MU[121]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DatePrototypeToLocaleTimeString(t, a, b, z) { const f = MU[122]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    DatePrototypeToDateString(t, z) { const f = MU[123]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeToTimeString(t, z) { const f = MU[124]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeToISOString(t, z) { const f = MU[125]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeToJSON(t, a, z) { const f = MU[126]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    DatePrototypeToString(t, z) { const f = MU[127]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeValueOf(t, z) { const f = MU[128]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeConstructor(t, a, b, c, d, e, g, h, z) { const f = MU[129]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c, d, e, g, h); } return G(f, t, a, b, c, d, e, g, h, z); },
    DatePrototypeToGMTString(t, z) { const f = MU[130]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    DatePrototypeSymbolToPrimitive(t, a, z) { const f = MU[131]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ErrorPrototypeToString(t, z) { const f = MU[132]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ErrorPrototypeGetStack(t) { const f = MU[133]; if (f.call === C) return f.call(t); return G(f, t); },
    ErrorPrototypeSetStack(t, v) { const f = MU[134]; if (f.call === C) return f.call(t, v); return G(f, t, v); },
    ErrorPrototypeConstructor(t, a, z) { const f = MU[135]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    EvalErrorPrototypeConstructor(t, a, z) { const f = MU[136]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    FinalizationRegistryPrototypeRegister(t, a, b, z) { const f = MU[137]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    FinalizationRegistryPrototypeUnregister(t, a, z) { const f = MU[138]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    FinalizationRegistryPrototypeConstructor(t, a, z) { const f = MU[139]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    Float32ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[140]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    Float64ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[141]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    FunctionPrototypeToString(t, z) { const f = MU[142]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    FunctionPrototypeApply(t, a, b, z) { const f = MU[143]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    FunctionPrototypeCall(t, a, b) { const f = MU[144]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    FunctionPrototypeBind(t, a, b) { const f = MU[145]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    FunctionPrototypeGetArguments(t) { const f = MU[146]; if (f.call === C) return f.call(t); return G(f, t); },
    FunctionPrototypeSetArguments(t, v) { const f = MU[147]; if (f.call === C) return f.call(t, v); return G(f, t, v); },
    FunctionPrototypeGetCaller(t) { const f = MU[148]; if (f.call === C) return f.call(t); return G(f, t); },
    FunctionPrototypeSetCaller(t, v) { const f = MU[149]; if (f.call === C) return f.call(t, v); return G(f, t, v); },
    FunctionPrototypeConstructor(t, a, z) { const f = MU[150]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    FunctionPrototypeSymbolHasInstance(t, a, z) { const f = MU[151]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    Int16ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[152]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    Int32ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[153]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    Int8ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[154]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    MapGetSymbolSpecies(t) { const f = MU[155]; if (f.call === C) return f.call(t); return G(f, t); },
    MapPrototypeGet(t, a, z) { const f = MU[156]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    MapPrototypeHas(t, a, z) { const f = MU[157]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    MapPrototypeSet(t, a, b, z) { const f = MU[158]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    MapPrototypeDelete(t, a, z) { const f = MU[159]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    MapPrototypeKeys(t, z) { const f = MU[160]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    MapPrototypeValues(t, z) { const f = MU[161]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    MapPrototypeClear(t, z) { const f = MU[162]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    MapPrototypeForEach(t, a, z) { const f = MU[163]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    MapPrototypeEntries(t, z) { const f = MU[164]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    MapPrototypeGetSize(t) { const f = MU[165]; if (f.call === C) return f.call(t); return G(f, t); },
    MapPrototypeConstructor(t, z) { const f = MU[166]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    MapPrototypeSymbolIterator(t, z) { const f = MU[167]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    NumberPrototypeToString(t, a, z) { const f = MU[168]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    NumberPrototypeToLocaleString(t, a, b, z) { const f = MU[169]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    NumberPrototypeValueOf(t, z) { const f = MU[170]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    NumberPrototypeToFixed(t, a, z) { const f = MU[171]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    NumberPrototypeToExponential(t, a, z) { const f = MU[172]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    NumberPrototypeToPrecision(t, a, z) { const f = MU[173]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    NumberPrototypeConstructor(t, a, z) { const f = MU[174]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ObjectPrototypeToString(t, z) { const f = MU[175]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ObjectPrototypeToLocaleString(t, a, b, z) { const f = MU[176]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ObjectPrototypeValueOf(t, z) { const f = MU[177]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    ObjectPrototypeHasOwnProperty(t, a, z) { const f = MU[178]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ObjectPrototypeIsPrototypeOf(t, a, z) { const f = MU[179]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ObjectPrototypePropertyIsEnumerable(t, a, z) { const f = MU[180]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ObjectPrototype__defineGetter__(t, a, b, z) { const f = MU[181]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ObjectPrototype__defineSetter__(t, a, b, z) { const f = MU[182]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    ObjectPrototype__lookupGetter__(t, a, z) { const f = MU[183]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ObjectPrototype__lookupSetter__(t, a, z) { const f = MU[184]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ObjectPrototypeGet__proto__(t) { const f = MU[185]; if (f.call === C) return f.call(t); return G(f, t); },
    ObjectPrototypeSet__proto__(t, v) { const f = MU[186]; if (f.call === C) return f.call(t, v); return G(f, t, v); },
    ObjectPrototypeConstructor(t, a, z) { const f = MU[187]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RangeErrorPrototypeConstructor(t, a, z) { const f = MU[188]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    ReferenceErrorPrototypeConstructor(t, a, z) { const f = MU[189]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RegExpGetInput(t) { const f = MU[190]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpSetInput(t, v) { const f = MU[191]; if (f.call === C) return f.call(t, v); return G(f, t, v); },
    RegExpGetLastMatch(t) { const f = MU[192]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGetLastParen(t) { const f = MU[193]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGetLeftContext(t) { const f = MU[194]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGetRightContext(t) { const f = MU[195]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$1(t) { const f = MU[196]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$2(t) { const f = MU[197]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$3(t) { const f = MU[198]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$4(t) { const f = MU[199]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$5(t) { const f = MU[200]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$6(t) { const f = MU[201]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$7(t) { const f = MU[202]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$8(t) { const f = MU[203]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$9(t) { const f = MU[204]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGet$_(t) { const f = MU[205]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpSet$_(t, v) { const f = MU[206]; if (f.call === C) return f.call(t, v); return G(f, t, v); },
    "RegExpGet$&"(t) { const f = MU[207]; if (f.call === C) return f.call(t); return G(f, t); },
    "RegExpGet$+"(t) { const f = MU[208]; if (f.call === C) return f.call(t); return G(f, t); },
    "RegExpGet$`"(t) { const f = MU[209]; if (f.call === C) return f.call(t); return G(f, t); },
    "RegExpGet$'"(t) { const f = MU[210]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpGetSymbolSpecies(t) { const f = MU[211]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeToString(t, z) { const f = MU[212]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    RegExpPrototypeCompile(t, a, b, z) { const f = MU[213]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    RegExpPrototypeExec(t, a, z) { const f = MU[214]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RegExpPrototypeTest(t, a, z) { const f = MU[215]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RegExpPrototypeGetFlags(t) { const f = MU[216]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetHasIndices(t) { const f = MU[217]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetGlobal(t) { const f = MU[218]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetIgnoreCase(t) { const f = MU[219]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetMultiline(t) { const f = MU[220]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetDotAll(t) { const f = MU[221]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetSource(t) { const f = MU[222]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetSticky(t) { const f = MU[223]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeGetUnicode(t) { const f = MU[224]; if (f.call === C) return f.call(t); return G(f, t); },
    RegExpPrototypeConstructor(t, a, b, z) { const f = MU[225]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    RegExpPrototypeSymbolMatch(t, a, z) { const f = MU[226]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RegExpPrototypeSymbolMatchAll(t, a, z) { const f = MU[227]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RegExpPrototypeSymbolReplace(t, a, b, z) { const f = MU[228]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    RegExpPrototypeSymbolSearch(t, a, z) { const f = MU[229]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    RegExpPrototypeSymbolSplit(t, a, b, z) { const f = MU[230]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    SetGetSymbolSpecies(t) { const f = MU[231]; if (f.call === C) return f.call(t); return G(f, t); },
    SetPrototypeHas(t, a, z) { const f = MU[232]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeAdd(t, a, z) { const f = MU[233]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeDelete(t, a, z) { const f = MU[234]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeEntries(t, z) { const f = MU[235]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SetPrototypeClear(t, z) { const f = MU[236]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SetPrototypeForEach(t, a, z) { const f = MU[237]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeValues(t, z) { const f = MU[238]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SetPrototypeKeys(t, z) { const f = MU[239]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SetPrototypeGetSize(t) { const f = MU[240]; if (f.call === C) return f.call(t); return G(f, t); },
    SetPrototypeConstructor(t, z) { const f = MU[241]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SetPrototypeUnion(t, a, z) { const f = MU[242]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeIntersection(t, a, z) { const f = MU[243]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeDifference(t, a, z) { const f = MU[244]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeSymmetricDifference(t, a, z) { const f = MU[245]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeIsSubsetOf(t, a, z) { const f = MU[246]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeIsSupersetOf(t, a, z) { const f = MU[247]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeIsDisjointFrom(t, a, z) { const f = MU[248]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SetPrototypeSymbolIterator(t, z) { const f = MU[249]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeToString(t, z) { const f = MU[250]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeValueOf(t, z) { const f = MU[251]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeToLowerCase(t, z) { const f = MU[252]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeToUpperCase(t, z) { const f = MU[253]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeCharAt(t, a, z) { const f = MU[254]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeCharCodeAt(t, a, z) { const f = MU[255]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeSubstring(t, a, b, z) { const f = MU[256]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    StringPrototypePadStart(t, a, z) { const f = MU[257]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypePadEnd(t, a, z) { const f = MU[258]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeCodePointAt(t, a, z) { const f = MU[259]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeIncludes(t, a, z) { const f = MU[260]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeIndexOf(t, a, z) { const f = MU[261]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeLastIndexOf(t, a, z) { const f = MU[262]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeStartsWith(t, a, z) { const f = MU[263]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeEndsWith(t, a, z) { const f = MU[264]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeTrim(t, z) { const f = MU[265]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeTrimStart(t, z) { const f = MU[266]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeTrimEnd(t, z) { const f = MU[267]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeToLocaleLowerCase(t, z) { const f = MU[268]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeToLocaleUpperCase(t, z) { const f = MU[269]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeLocaleCompare(t, a, b, c, z) { const f = MU[270]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    StringPrototypeRepeat(t, a, z) { const f = MU[271]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeNormalize(t, z) { const f = MU[272]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeMatch(t, a, z) { const f = MU[273]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeMatchAll(t, a, z) { const f = MU[274]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeSearch(t, a, z) { const f = MU[275]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeReplace(t, a, b, z) { const f = MU[276]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    StringPrototypeReplaceAll(t, a, b, z) { const f = MU[277]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    StringPrototypeSplit(t, a, b, z) { const f = MU[278]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    StringPrototypeSubstr(t, a, b, z) { const f = MU[279]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    StringPrototypeConcat(t, a, b) { const f = MU[280]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    StringPrototypeSlice(t, a, b, z) { const f = MU[281]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    StringPrototypeAt(t, a, z) { const f = MU[282]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeBold(t, z) { const f = MU[283]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeItalics(t, z) { const f = MU[284]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeFixed(t, z) { const f = MU[285]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeStrike(t, z) { const f = MU[286]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeSmall(t, z) { const f = MU[287]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeBig(t, z) { const f = MU[288]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeBlink(t, z) { const f = MU[289]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeSup(t, z) { const f = MU[290]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeSub(t, z) { const f = MU[291]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeAnchor(t, a, z) { const f = MU[292]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeLink(t, a, z) { const f = MU[293]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeFontcolor(t, a, z) { const f = MU[294]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeFontsize(t, a, z) { const f = MU[295]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeConstructor(t, a, z) { const f = MU[296]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    StringPrototypeTrimLeft(t, z) { const f = MU[297]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeTrimRight(t, z) { const f = MU[298]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeIsWellFormed(t, z) { const f = MU[299]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeToWellFormed(t, z) { const f = MU[300]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringPrototypeSymbolIterator(t, z) { const f = MU[301]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SymbolPrototypeToString(t, z) { const f = MU[302]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SymbolPrototypeValueOf(t, z) { const f = MU[303]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SymbolPrototypeGetDescription(t) { const f = MU[304]; if (f.call === C) return f.call(t); return G(f, t); },
    SymbolPrototypeConstructor(t, z) { const f = MU[305]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SymbolPrototypeSymbolToPrimitive(t, a, z) { const f = MU[306]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    SyntaxErrorPrototypeConstructor(t, a, z) { const f = MU[307]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypeErrorPrototypeConstructor(t, a, z) { const f = MU[308]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    URIErrorPrototypeConstructor(t, a, z) { const f = MU[309]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    Uint16ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[310]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    Uint32ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[311]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    Uint8ArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[312]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    Uint8ClampedArrayPrototypeConstructor(t, a, b, c, z) { const f = MU[313]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    WeakMapPrototypeHas(t, a, z) { const f = MU[314]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakMapPrototypeGet(t, a, z) { const f = MU[315]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakMapPrototypeDelete(t, a, z) { const f = MU[316]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakMapPrototypeSet(t, a, b, z) { const f = MU[317]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    WeakMapPrototypeConstructor(t, z) { const f = MU[318]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    WeakRefPrototypeDeref(t, z) { const f = MU[319]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    WeakRefPrototypeConstructor(t, a, z) { const f = MU[320]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakSetPrototypeAdd(t, a, z) { const f = MU[321]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakSetPrototypeDelete(t, a, z) { const f = MU[322]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakSetPrototypeHas(t, a, z) { const f = MU[323]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    WeakSetPrototypeConstructor(t, z) { const f = MU[324]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    PromiseGetSymbolSpecies(t) { const f = MU[325]; if (f.call === C) return f.call(t); return G(f, t); },
    PromisePrototypeThen(t, a, b, z) { const f = MU[326]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    PromisePrototypeCatch(t, a, z) { const f = MU[327]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    PromisePrototypeFinally(t, a, z) { const f = MU[328]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    PromisePrototypeConstructor(t, a, z) { const f = MU[329]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayFrom(t, a, b, c, z) { const f = MU[330]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    TypedArrayOf(t, a) { const f = MU[331]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); } return H(f, t, arguments); },
    TypedArrayGetSymbolSpecies(t) { const f = MU[332]; if (f.call === C) return f.call(t); return G(f, t); },
    TypedArrayPrototypeSubarray(t, a, b, z) { const f = MU[333]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    TypedArrayPrototypeSet(t, a, z) { const f = MU[334]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeCopyWithin(t, a, b, z) { const f = MU[335]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    TypedArrayPrototypeEvery(t, a, z) { const f = MU[336]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeFill(t, a, b, c, z) { const f = MU[337]; if (f.call === C) { if (z === undefined) return f.call(t, a, b, c); } return G(f, t, a, b, c, z); },
    TypedArrayPrototypeFilter(t, a, z) { const f = MU[338]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeFind(t, a, z) { const f = MU[339]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeFindIndex(t, a, z) { const f = MU[340]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeForEach(t, a, z) { const f = MU[341]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeIndexOf(t, a, z) { const f = MU[342]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeJoin(t, a, z) { const f = MU[343]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeLastIndexOf(t, a, b) { const f = MU[344]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    TypedArrayPrototypeMap(t, a, z) { const f = MU[345]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeReduce(t, a, b) { const f = MU[346]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    TypedArrayPrototypeReduceRight(t, a, b) { const f = MU[347]; if (f.call === C) switch (arguments.length) { case 1: return f.call(t); case 2: return f.call(t, a); case 3: return f.call(t, a, b); } return H(f, t, arguments); },
    TypedArrayPrototypeReverse(t, z) { const f = MU[348]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeSlice(t, a, b, z) { const f = MU[349]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    TypedArrayPrototypeSome(t, a, z) { const f = MU[350]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeSort(t, a, z) { const f = MU[351]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeEntries(t, z) { const f = MU[352]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeKeys(t, z) { const f = MU[353]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeValues(t, z) { const f = MU[354]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeIncludes(t, a, z) { const f = MU[355]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeToString(t, z) { const f = MU[356]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeToLocaleString(t, a, b, z) { const f = MU[357]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    TypedArrayPrototypeAt(t, a, z) { const f = MU[358]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeGetLength(t) { const f = MU[359]; if (f.call === C) return f.call(t); return G(f, t); },
    TypedArrayPrototypeGetBuffer(t) { const f = MU[360]; if (f.call === C) return f.call(t); return G(f, t); },
    TypedArrayPrototypeGetByteLength(t) { const f = MU[361]; if (f.call === C) return f.call(t); return G(f, t); },
    TypedArrayPrototypeGetByteOffset(t) { const f = MU[362]; if (f.call === C) return f.call(t); return G(f, t); },
    TypedArrayPrototypeConstructor(t, z) { const f = MU[363]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeFindLast(t, a, z) { const f = MU[364]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeFindLastIndex(t, a, z) { const f = MU[365]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeToReversed(t, z) { const f = MU[366]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeToSorted(t, a, z) { const f = MU[367]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    TypedArrayPrototypeWith(t, a, b, z) { const f = MU[368]; if (f.call === C) { if (z === undefined) return f.call(t, a, b); } return G(f, t, a, b, z); },
    TypedArrayPrototypeSymbolIterator(t, z) { const f = MU[369]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    TypedArrayPrototypeGetSymbolToStringTag(t) { const f = MU[370]; if (f.call === C) return f.call(t); return G(f, t); },
    ArrayIteratorPrototypeNext(t, z) { const f = MU[371]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    AsyncFunctionPrototypeConstructor(t, a, z) { const f = MU[372]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    AsyncGeneratorFunctionPrototypeConstructor(t, a, z) { const f = MU[373]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    AsyncIteratorPrototypeSymbolAsyncIterator(t, z) { const f = MU[374]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    GeneratorFunctionPrototypeConstructor(t, a, z) { const f = MU[375]; if (f.call === C) { if (z === undefined) return f.call(t, a); } return G(f, t, a, z); },
    MapIteratorPrototypeNext(t, z) { const f = MU[376]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    RegExpStringIteratorPrototypeNext(t, z) { const f = MU[377]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    SetIteratorPrototypeNext(t, z) { const f = MU[378]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
    StringIteratorPrototypeNext(t, z) { const f = MU[379]; if (f.call === C) { if (z === undefined) return f.call(t); } return G(f, t, z); },
  };
  const bound = {
    __proto__: null,
    PromiseAll(a, z) { const f = MB[0]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); },
    PromiseAllSettled(a, z) { const f = MB[1]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); },
    PromiseAny(a, z) { const f = MB[2]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); },
    PromiseRace(a, z) { const f = MB[3]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); },
    PromiseReject(a, z) { const f = MB[4]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); },
    PromiseResolve(a, z) { const f = MB[5]; if (f.call === C) { if (z === undefined) return f.call(V.Promise, a); } return G(f, V.Promise, a, z); },
    PromiseWithResolvers(z) { const f = MB[6]; if (f.call === C) { if (z === undefined) return f.call(V.Promise); } return G(f, V.Promise, z); },
  };
  const applied = {
    __proto__: null,
    ArrayPrototypePushApply(t, a) { const f = MA[0]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); },
    ArrayPrototypeUnshiftApply(t, a) { const f = MA[1]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); },
    StringPrototypeConcatApply(t, a) { const f = MA[2]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); },
    TypedArrayOfApply(t, a) { const f = MA[3]; if (f.apply === A) return f.apply(t, a); return G(A, f, t, a); },
    ArrayOfApply(a) { const f = MA[4]; if (f.apply === A) return f.apply(V.Array, a); return G(A, f, V.Array, a); },
    MathHypotApply(a) { const f = MA[5]; if (f.apply === A) return f.apply(V.Math, a); return G(A, f, V.Math, a); },
    MathMaxApply(a) { const f = MA[6]; if (f.apply === A) return f.apply(V.Math, a); return G(A, f, V.Math, a); },
    MathMinApply(a) { const f = MA[7]; if (f.apply === A) return f.apply(V.Math, a); return G(A, f, V.Math, a); },
    StringFromCharCodeApply(a) { const f = MA[8]; if (f.apply === A) return f.apply(V.String, a); return G(A, f, V.String, a); },
    StringFromCodePointApply(a) { const f = MA[9]; if (f.apply === A) return f.apply(V.String, a); return G(A, f, V.String, a); },
  };
  /* eslint-enable max-len */
  return { uncurried, bound, applied };
}
// END GENERATED FORMS
