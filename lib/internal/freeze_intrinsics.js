'use strict';

// --frozen-intrinsics: the language's built-in objects, their prototypes
// and everything reachable from them become frozen before user code runs,
// so no script can change what every other script relies on. Properties
// whose assignment on an inheriting object is common (toString,
// constructor, name ...) are turned into accessors that define the value
// on the inheriting object, so `obj.toString = f` keeps working.

const {
  ArrayPrototypeForEach,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ObjectPrototypeHasOwnProperty,
  ReflectOwnKeys,
  StringPrototypeSplit,
  SafeSet,
  globalThis,
} = primordials;

// Globals that are language intrinsics (ECMAScript and Intl), by name.
const kIntrinsicNames = [
  'AggregateError', 'Array', 'ArrayBuffer', 'Atomics', 'BigInt', 'BigInt64Array',
  'BigUint64Array', 'Boolean', 'DataView', 'Date', 'Error', 'EvalError',
  'FinalizationRegistry', 'Float32Array', 'Float64Array', 'Function', 'Int16Array',
  'Int32Array', 'Int8Array', 'Intl', 'JSON', 'Map', 'Math', 'Number', 'Object',
  'Promise', 'Proxy', 'RangeError', 'ReferenceError', 'Reflect', 'RegExp', 'Set',
  'SharedArrayBuffer', 'String', 'Symbol', 'SyntaxError', 'TypeError', 'URIError',
  'Uint16Array', 'Uint32Array', 'Uint8Array', 'Uint8ClampedArray', 'WeakMap',
  'WeakRef', 'WeakSet', 'escape', 'unescape', 'decodeURI', 'decodeURIComponent',
  'encodeURI', 'encodeURIComponent', 'eval', 'isFinite', 'isNaN', 'parseFloat',
  'parseInt',
];

// Prototypes reachable only through instances.
function hiddenIntrinsics() {
  const list = [];
  const push = (value) => { if (value !== undefined && value !== null) list[list.length] = value; };
  push(ObjectGetPrototypeOf(Int8Array)); // %TypedArray%
  push(ObjectGetPrototypeOf([][Symbol.iterator]())); // %ArrayIteratorPrototype%
  push(ObjectGetPrototypeOf(new Map()[Symbol.iterator]()));
  push(ObjectGetPrototypeOf(new Set()[Symbol.iterator]()));
  push(ObjectGetPrototypeOf(''[Symbol.iterator]()));
  push(ObjectGetPrototypeOf(/x/[Symbol.matchAll]('')));
  push(ObjectGetPrototypeOf(ObjectGetPrototypeOf([][Symbol.iterator]()))); // %IteratorPrototype%
  push(ObjectGetPrototypeOf(function*() {})); // %GeneratorFunction.prototype%
  push(ObjectGetPrototypeOf(async function() {}));
  push(ObjectGetPrototypeOf(async function*() {}));
  push(ObjectGetPrototypeOf(function*() {}).prototype);
  push(ObjectGetPrototypeOf(async function*() {}).prototype);
  push(ObjectGetPrototypeOf(ObjectGetPrototypeOf(async function*() {}).prototype));
  push(ObjectGetPrototypeOf(function*() {}).constructor);
  push(ObjectGetPrototypeOf(async function() {}).constructor);
  push(ObjectGetPrototypeOf(async function*() {}).constructor);
  // %ThrowTypeError%
  push(ObjectGetOwnPropertyDescriptor(function() { 'use strict'; return arguments; }(), 'callee')?.get);
  return list;
}

// Data properties people assign on objects that inherit them.
const kOverridable = {
  __proto__: null,
  'Object.prototype': ['constructor', 'toString', 'valueOf', 'toLocaleString', 'hasOwnProperty',
                       'isPrototypeOf', 'propertyIsEnumerable'],
  'Function.prototype': ['constructor', 'toString', 'name'],
  'Error.prototype': ['constructor', 'name', 'message', 'toString'],
  'Promise.prototype': ['constructor', 'then'],
  'Array.prototype': ['constructor', 'toString'],
  'TypeError.prototype': ['constructor', 'name', 'message'],
  'RangeError.prototype': ['constructor', 'name', 'message'],
  'SyntaxError.prototype': ['constructor', 'name', 'message'],
};

// Replaces a data property with an accessor: reading gives the original
// value; writing through an inheriting object defines it there instead
// of failing on the frozen prototype.
// Returns the original value, which the accessor keeps out of reach of
// the freezing walk.
function enableDerivedOverride(object, key) {
  const desc = ObjectGetOwnPropertyDescriptor(object, key);
  if (desc === undefined || !('value' in desc) || !desc.configurable) return undefined;
  const value = desc.value;
  function getter() {
    return value;
  }
  function setter(newValue) {
    if (this === object) {
      const { TypeError } = primordials;
      throw new TypeError(`Cannot assign to read only property '${String(key)}' of object`);
    }
    if (ObjectPrototypeHasOwnProperty(this, key)) {
      this[key] = newValue;
    } else {
      ObjectDefineProperty(this, key, {
        __proto__: null, value: newValue, writable: true, enumerable: true, configurable: true,
      });
    }
  }
  ObjectDefineProperty(object, key, {
    __proto__: null, get: getter, set: setter, enumerable: desc.enumerable, configurable: false,
  });
  return value;
}

/** Freezes the intrinsics and everything reachable from them. */
function freezeIntrinsics() {
  const roots = [];
  for (const path in kOverridable) {
    const { 0: name } = StringPrototypeSplit(path, '.');
    const target = globalThis[name].prototype;
    ArrayPrototypeForEach(kOverridable[path], (key) => {
      roots[roots.length] = enableDerivedOverride(target, key);
    });
  }

  for (let i = 0; i < kIntrinsicNames.length; i++) {
    const value = globalThis[kIntrinsicNames[i]];
    if (value !== undefined) roots[roots.length] = value;
  }
  const hidden = hiddenIntrinsics();
  for (let i = 0; i < hidden.length; i++) roots[roots.length] = hidden[i];

  // Walk properties, accessors and prototypes, freezing as we go.
  const seen = new SafeSet();
  const stack = roots;
  while (stack.length > 0) {
    const value = stack.pop();
    if ((typeof value !== 'object' && typeof value !== 'function') || value === null) continue;
    if (seen.has(value)) continue;
    seen.add(value);
    ObjectFreeze(value);
    stack[stack.length] = ObjectGetPrototypeOf(value);
    const keys = ReflectOwnKeys(value);
    for (let i = 0; i < keys.length; i++) {
      const desc = ObjectGetOwnPropertyDescriptor(value, keys[i]);
      if (desc === undefined) continue;
      if ('value' in desc) {
        stack[stack.length] = desc.value;
      } else {
        stack[stack.length] = desc.get;
        stack[stack.length] = desc.set;
      }
    }
  }
}

module.exports = freezeIntrinsics;
