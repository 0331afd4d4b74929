'use strict';

// Deep equality for assert.deepStrictEqual / deepEqual and
// util.isDeepStrictEqual. Strict mode compares prototypes, own enumerable
// keys (symbols too), value kinds and uses Object.is for primitives; loose
// mode uses == for primitives and ignores prototypes. Partial equality
// (assert.partialDeepStrictEqual) asks only that the actual value hold what
// the expected one has.

const {
  ArrayBufferPrototypeGetByteLength,
  ArrayIsArray,
  ArrayPrototypePush,
  DatePrototypeGetTime,
  Error,
  ErrorPrototypeToString,
  NumberIsNaN,
  ObjectGetOwnPropertySymbols,
  ObjectGetPrototypeOf,
  ObjectIs,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ObjectPrototypePropertyIsEnumerable,
  ObjectPrototypeToString,
  RegExpPrototypeGetFlags,
  RegExpPrototypeGetSource,
  SafeMap,
  SafeSet,
  TypedArrayPrototypeGetLength,
  TypedArrayPrototypeGetSymbolToStringTag,
  Uint8Array,
} = primordials;

const types = require('internal/util/types');

let bufferBinding;
let utilBinding;

// Whether two views (typed arrays or DataViews) hold the same bytes, in a
// native compare: a script loop over a large buffer costs a call per byte.
function sameBytes(a, b) {
  bufferBinding ??= internalBinding('buffer');
  return bufferBinding.compare(a, b) === 0;
}

function bytesOf(buffer) {
  // No view can be made on a detached ArrayBuffer: it has no bytes.
  if (types.isArrayBuffer(buffer) && ArrayBufferPrototypeGetByteLength(buffer) === 0) {
    return new Uint8Array(0);
  }
  return new Uint8Array(buffer);
}

// Element by element: equal bytes mean equal elements for every kind, but
// float elements can be equal with other bytes (NaN with another payload in
// both modes, -0 and +0 in loose mode). The kind comes from the internal
// slot, not from a Symbol.toStringTag a script may have set.
function sameElements(a, b, strict) {
  const length = TypedArrayPrototypeGetLength(a);
  if (length !== TypedArrayPrototypeGetLength(b)) return false;
  const kind = TypedArrayPrototypeGetSymbolToStringTag(a);
  if (kind === TypedArrayPrototypeGetSymbolToStringTag(b)) {
    if (sameBytes(a, b)) return true;
    if (kind !== 'Float32Array' && kind !== 'Float64Array') return false;
  }
  for (let i = 0; i < length; i++) {
    if (!ObjectIs(a[i], b[i]) && (strict || a[i] !== b[i])) return false;
  }
  return true;
}

// A typed array's own keys other than its indices, asked of the engine
// alone: the elements are compared whole, and listing every index would
// cost a string per element.
function nonIndexKeys(value, strict) {
  utilBinding ??= internalBinding('util');
  const all = utilBinding.getOwnNonIndexProperties(value, utilBinding.constants.ONLY_ENUMERABLE);
  const keys = [];
  const symbols = [];
  for (let i = 0; i < all.length; i++) {
    const key = all[i];
    if (typeof key === 'symbol') {
      if (strict) ArrayPrototypePush(symbols, key);
    } else if (`${key >>> 0}` !== key) {
      // Indices past the engine's small-integer range come back as strings.
      ArrayPrototypePush(keys, key);
    }
  }
  for (let i = 0; i < symbols.length; i++) ArrayPrototypePush(keys, symbols[i]);
  return keys;
}

function ownKeys(value, strict) {
  const keys = ObjectKeys(value);
  if (strict) {
    const symbols = ObjectGetOwnPropertySymbols(value);
    for (let i = 0; i < symbols.length; i++) {
      if (ObjectPrototypePropertyIsEnumerable(value, symbols[i])) keys.push(symbols[i]);
    }
  }
  return keys;
}

function innerDeepEqual(a, b, strict, memos) {
  if (a === b) return a !== 0 || !strict || ObjectIs(a, b);
  if (strict) {
    if (typeof a !== 'object') return typeof a === 'number' && NumberIsNaN(a) && NumberIsNaN(b);
    if (typeof b !== 'object' || a === null || b === null) return false;
    if (ObjectGetPrototypeOf(a) !== ObjectGetPrototypeOf(b)) return false;
  } else {
    if (a === null || typeof a !== 'object') {
      if (b === null || typeof b !== 'object') {
        // eslint-disable-next-line eqeqeq
        return a == b || (NumberIsNaN(a) && NumberIsNaN(b));
      }
      return false;
    }
    if (b === null || typeof b !== 'object') return false;
  }
  if (ObjectPrototypeToString(a) !== ObjectPrototypeToString(b)) return false;
  if (ArrayIsArray(a) !== ArrayIsArray(b)) return false;
  if (ArrayIsArray(a) && a.length !== b.length) return false;
  if (types.isDate(a)) {
    if (!types.isDate(b) || DatePrototypeGetTime(a) !== DatePrototypeGetTime(b)) return false;
  } else if (types.isRegExp(a)) {
    if (!types.isRegExp(b) || RegExpPrototypeGetSource(a) !== RegExpPrototypeGetSource(b) ||
        RegExpPrototypeGetFlags(a) !== RegExpPrototypeGetFlags(b) || a.lastIndex !== b.lastIndex) {
      return false;
    }
  } else if (types.isNativeError(a) || a instanceof Error) {
    if (a.message !== b.message || a.name !== b.name ||
        ErrorPrototypeToString(a) !== ErrorPrototypeToString(b)) {
      return false;
    }
  } else if (types.isBoxedPrimitive(a)) {
    if (!types.isBoxedPrimitive(b) || !ObjectIs(a.valueOf(), b.valueOf())) return false;
  } else if (types.isTypedArray(a)) {
    if (!types.isTypedArray(b) || !sameElements(a, b, strict)) return false;
  } else if (types.isDataView(a)) {
    if (!types.isDataView(b) || !sameBytes(a, b)) return false;
  } else if (types.isAnyArrayBuffer(a)) {
    if (!types.isAnyArrayBuffer(b) || !sameBytes(bytesOf(a), bytesOf(b))) return false;
  }

  const typedArray = types.isTypedArray(a);
  const aKeys = typedArray ? nonIndexKeys(a, strict) : ownKeys(a, strict);
  const bKeys = typedArray ? nonIndexKeys(b, strict) : ownKeys(b, strict);
  if (aKeys.length !== bKeys.length) return false;
  for (let i = 0; i < aKeys.length; i++) {
    if (!ObjectPrototypePropertyIsEnumerable(b, aKeys[i])) return false;
  }

  // Cycles: a pair already under comparison counts as equal.
  if (memos === undefined) memos = { a: new SafeMap(), b: new SafeMap(), position: 0 };
  const memoA = memos.a.get(a);
  if (memoA !== undefined) {
    const memoB = memos.b.get(b);
    if (memoB !== undefined) return memoA === memoB;
  }
  memos.position++;
  memos.a.set(a, memos.position);
  memos.b.set(b, memos.position);
  const result = compareContents(a, b, aKeys, strict, memos);
  memos.a.delete(a);
  memos.b.delete(b);
  return result;
}

function compareContents(a, b, keys, strict, memos) {
  if (types.isSet(a)) {
    if (!types.isSet(b) || a.size !== b.size) return false;
    outer: for (const value of new SafeSet(a)) {
      if (b.has(value)) continue;
      if (value === null || typeof value !== 'object') {
        if (strict) return false;
      }
      for (const other of new SafeSet(b)) {
        if (innerDeepEqual(value, other, strict, memos)) continue outer;
      }
      return false;
    }
  } else if (types.isMap(a)) {
    if (!types.isMap(b) || a.size !== b.size) return false;
    outer: for (const { 0: key, 1: value } of new SafeMap(a)) {
      if (b.has(key)) {
        if (!innerDeepEqual(value, b.get(key), strict, memos)) return false;
        continue;
      }
      for (const { 0: otherKey, 1: otherValue } of new SafeMap(b)) {
        if (innerDeepEqual(key, otherKey, strict, memos) &&
            innerDeepEqual(value, otherValue, strict, memos)) continue outer;
      }
      return false;
    }
  }
  if (ArrayIsArray(a)) {
    for (let i = 0; i < a.length; i++) {
      const hasA = ObjectPrototypeHasOwnProperty(a, i);
      if (hasA !== ObjectPrototypeHasOwnProperty(b, i) && strict) return false;
      if (!innerDeepEqual(a[i], b[i], strict, memos)) return false;
    }
  }
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (ArrayIsArray(a) && typeof key === 'string' && `${key >>> 0}` === key) continue;
    if (!innerDeepEqual(a[key], b[key], strict, memos)) return false;
  }
  return true;
}

// Values that are one thing (a time, a pattern, bytes) compare whole.
function isWholeValue(value) {
  return types.isDate(value) || types.isRegExp(value) || types.isBoxedPrimitive(value) ||
    types.isTypedArray(value) || types.isAnyArrayBuffer(value) || types.isDataView(value);
}

/**
 * Whether `actual` holds what `expected` has, compared strictly: the
 * expected object's own enumerable properties, recursively; the members of
 * an expected Set and the entries of an expected Map; the elements of an
 * expected array, in their order, with any others between them.
 */
function innerPartialEqual(actual, expected, memos) {
  if (expected === null || typeof expected !== 'object') return ObjectIs(actual, expected);
  if (actual === expected) return true;
  if (actual === null || typeof actual !== 'object') return false;
  if (ObjectGetPrototypeOf(actual) !== ObjectGetPrototypeOf(expected) ||
      ObjectPrototypeToString(actual) !== ObjectPrototypeToString(expected) ||
      ArrayIsArray(actual) !== ArrayIsArray(expected)) {
    return false;
  }
  if (isWholeValue(expected)) return innerDeepEqual(actual, expected, true);
  if ((types.isNativeError(expected) || expected instanceof Error) &&
      (actual.name !== expected.name || actual.message !== expected.message)) {
    return false;
  }
  // Cycles: a pair already under comparison counts as equal.
  if (memos.get(expected) === actual) return true;
  memos.set(expected, actual);
  const result = partialContents(actual, expected, memos);
  memos.delete(expected);
  return result;
}

function partialContents(actual, expected, memos) {
  if (types.isSet(expected)) {
    outer: for (const value of new SafeSet(expected)) {
      if (actual.has(value)) continue;
      if (value === null || typeof value !== 'object') return false;
      for (const other of new SafeSet(actual)) {
        if (innerPartialEqual(other, value, memos)) continue outer;
      }
      return false;
    }
  } else if (types.isMap(expected)) {
    outer: for (const { 0: key, 1: value } of new SafeMap(expected)) {
      if (actual.has(key)) {
        if (!innerPartialEqual(actual.get(key), value, memos)) return false;
        continue;
      }
      if (key === null || typeof key !== 'object') return false;
      for (const { 0: otherKey, 1: otherValue } of new SafeMap(actual)) {
        if (innerDeepEqual(otherKey, key, true) && innerPartialEqual(otherValue, value, memos)) continue outer;
      }
      return false;
    }
  }
  const isArray = ArrayIsArray(expected);
  if (isArray) {
    let next = 0;
    for (let i = 0; i < expected.length; i++) {
      while (next < actual.length && !innerPartialEqual(actual[next], expected[i], memos)) next++;
      if (next === actual.length) return false;
      next++;
    }
  }
  const keys = ownKeys(expected, true);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    if (isArray && typeof key === 'string' && `${key >>> 0}` === key) continue;
    if (!ObjectPrototypePropertyIsEnumerable(actual, key)) return false;
    if (!innerPartialEqual(actual[key], expected[key], memos)) return false;
  }
  return true;
}

function isPartialStrictEqual(actual, expected) {
  return innerPartialEqual(actual, expected, new SafeMap());
}

function isDeepEqual(a, b) {
  return innerDeepEqual(a, b, false);
}

function isDeepStrictEqual(a, b) {
  return innerDeepEqual(a, b, true);
}

module.exports = { isDeepEqual, isDeepStrictEqual, isPartialStrictEqual };
