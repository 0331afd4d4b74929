'use strict';

// Value-kind checks. The native `types` binding answers from the engine's
// own type tests. Script-only test harnesses that load this module without
// the binding get the checks below instead: each probes the internal slot
// through a built-in accessor that throws (or answers undefined) for other
// objects, so a faked Symbol.toStringTag cannot fool it; where no such probe
// exists (errors, promises, arguments, proxies, iterators) the check falls
// back to the object's class tag.

const {
  ArrayBufferIsView,
  ArrayBufferPrototypeGetByteLength,
  BigIntPrototypeValueOf,
  BooleanPrototypeValueOf,
  DatePrototypeGetTime,
  MapPrototypeGetSize,
  NumberPrototypeValueOf,
  ObjectGetPrototypeOf,
  ObjectPrototypeToString,
  RegExpPrototypeGetGlobal,
  SetPrototypeGetSize,
  StringPrototypeValueOf,
  SymbolPrototypeValueOf,
  TypedArrayPrototypeGetSymbolToStringTag,
  WeakMapPrototypeHas,
  WeakSetPrototypeHas,
} = primordials;

let binding = null;
try {
  binding = internalBinding('types');
} catch {
  binding = null;
}

function probe(fn, value) {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function')) return false;
  try {
    fn(value);
    return true;
  } catch {
    return false;
  }
}

function tagOf(value) {
  return ObjectPrototypeToString(value);
}

const isObjectLike = (value) => value !== null && typeof value === 'object';

const fallback = {
  isArrayBuffer: (v) => probe(ArrayBufferPrototypeGetByteLength, v),
  isSharedArrayBuffer: (v) => isObjectLike(v) && typeof SharedArrayBuffer === 'function' &&
    probe(primordials.SharedArrayBufferPrototypeGetByteLength || (() => { throw 0; }), v),
  isMap: (v) => probe(MapPrototypeGetSize, v),
  isSet: (v) => probe(SetPrototypeGetSize, v),
  isWeakMap: (v) => probe((x) => WeakMapPrototypeHas(x, {}), v),
  isWeakSet: (v) => probe((x) => WeakSetPrototypeHas(x, {}), v),
  isDate: (v) => probe(DatePrototypeGetTime, v),
  isRegExp: (v) => {
    if (!isObjectLike(v)) return false;
    try {
      // RegExp.prototype itself answers undefined; real ones a boolean.
      return RegExpPrototypeGetGlobal(v) !== undefined;
    } catch {
      return false;
    }
  },
  isNumberObject: (v) => isObjectLike(v) && probe(NumberPrototypeValueOf, v),
  isStringObject: (v) => isObjectLike(v) && probe(StringPrototypeValueOf, v),
  isBooleanObject: (v) => isObjectLike(v) && probe(BooleanPrototypeValueOf, v),
  isBigIntObject: (v) => isObjectLike(v) && probe(BigIntPrototypeValueOf, v),
  isSymbolObject: (v) => isObjectLike(v) && probe(SymbolPrototypeValueOf, v),
  // Class-tag based: honest for unmodified objects only.
  isNativeError: (v) => isObjectLike(v) && tagOf(v) === '[object Error]',
  isPromise: (v) => isObjectLike(v) && tagOf(v) === '[object Promise]',
  isArgumentsObject: (v) => isObjectLike(v) && tagOf(v) === '[object Arguments]',
  isMapIterator: (v) => isObjectLike(v) && tagOf(v) === '[object Map Iterator]',
  isSetIterator: (v) => isObjectLike(v) && tagOf(v) === '[object Set Iterator]',
  isGeneratorObject: (v) => isObjectLike(v) && tagOf(v) === '[object Generator]',
  isGeneratorFunction: (v) => typeof v === 'function' &&
    (tagOf(v) === '[object GeneratorFunction]' || tagOf(v) === '[object AsyncGeneratorFunction]'),
  isAsyncFunction: (v) => typeof v === 'function' &&
    (tagOf(v) === '[object AsyncFunction]' || tagOf(v) === '[object AsyncGeneratorFunction]'),
  // A proxy cannot be told apart from script without the engine.
  isProxy: () => false,
  isExternal: () => false,
  isModuleNamespaceObject: (v) => isObjectLike(v) && ObjectGetPrototypeOf(v) === null &&
    tagOf(v) === '[object Module]',
};
fallback.isAnyArrayBuffer = (v) => fallback.isArrayBuffer(v) || fallback.isSharedArrayBuffer(v);
fallback.isBoxedPrimitive = (v) => fallback.isNumberObject(v) || fallback.isStringObject(v) ||
  fallback.isBooleanObject(v) || fallback.isBigIntObject(v) || fallback.isSymbolObject(v);

function typedArrayCheck(name) {
  return (v) => TypedArrayPrototypeGetSymbolToStringTag(v) === name;
}

const types = {};
if (binding !== null) {
  for (const key of primordials.ObjectKeys(binding)) types[key] = binding[key];
} else {
  for (const key of primordials.ObjectKeys(fallback)) types[key] = fallback[key];
}
types.isArrayBufferView = ArrayBufferIsView;
types.isTypedArray = (v) => TypedArrayPrototypeGetSymbolToStringTag(v) !== undefined;
types.isDataView = (v) => ArrayBufferIsView(v) &&
  TypedArrayPrototypeGetSymbolToStringTag(v) === undefined;
for (const name of ['Uint8Array', 'Uint8ClampedArray', 'Uint16Array', 'Uint32Array', 'Int8Array',
                    'Int16Array', 'Int32Array', 'Float32Array', 'Float64Array',
                    'BigInt64Array', 'BigUint64Array']) {
  types[`is${name}`] = typedArrayCheck(name);
}

module.exports = types;
