'use strict';

// The wrapper of fast foreign functions that need their arguments checked
// or converted first: integer ranges (the fast entry takes narrow integers
// as they come), strings copied into reused NUL-terminated buffers, and
// memory objects turned into addresses.

const {
  ArrayPrototypeIncludes,
  Error,
  NumberIsInteger,
  ObjectDefineProperty,
  ReflectApply,
  SafeWeakMap,
  StringPrototypeIncludes,
  TypeError,
} = primordials;

const {
  charIsSigned,
  getRawPointer,
  kFastArguments,
  kFastBufferInvoke,
} = internalBinding('ffi');
const { Buffer } = require('buffer');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');

function argumentError(message) {
  // eslint-disable-next-line no-restricted-syntax
  const error = new TypeError(message);
  error.code = 'ERR_INVALID_ARG_VALUE';
  return error;
}

function closedError() {
  // eslint-disable-next-line no-restricted-syntax
  const error = new Error('Library is closed');
  error.code = 'ERR_FFI_LIBRARY_CLOSED';
  return error;
}

const int8 = { kind: 'number', min: -128, max: 127, label: 'an int8' };
const uint8 = { kind: 'number', min: 0, max: 255, label: 'a uint8' };
const integerTypes = {
  __proto__: null,
  'i8': int8, 'int8': int8,
  'u8': uint8, 'uint8': uint8, 'bool': uint8,
  'char': charIsSigned ? int8 : uint8,
  'i16': { kind: 'number', min: -32768, max: 32767, label: 'an int16' },
  'int16': { kind: 'number', min: -32768, max: 32767, label: 'an int16' },
  'u16': { kind: 'number', min: 0, max: 65535, label: 'a uint16' },
  'uint16': { kind: 'number', min: 0, max: 65535, label: 'a uint16' },
  'i32': { kind: 'number', min: -2147483648, max: 2147483647, label: 'an int32' },
  'int32': { kind: 'number', min: -2147483648, max: 2147483647, label: 'an int32' },
  'u32': { kind: 'number', min: 0, max: 4294967295, label: 'a uint32' },
  'uint32': { kind: 'number', min: 0, max: 4294967295, label: 'a uint32' },
  'i64': { kind: 'bigint', min: -(2n ** 63n), max: 2n ** 63n - 1n, label: 'an int64' },
  'int64': { kind: 'bigint', min: -(2n ** 63n), max: 2n ** 63n - 1n, label: 'an int64' },
  'u64': { kind: 'bigint', min: 0n, max: 2n ** 64n - 1n, label: 'a uint64' },
  'uint64': { kind: 'bigint', min: 0n, max: 2n ** 64n - 1n, label: 'a uint64' },
};

const rawMemoryTypes = ['buffer', 'arraybuffer'];
const pointerLikeTypes = ['pointer', 'ptr', 'function', 'buffer', 'arraybuffer'];
const stringTypes = ['string', 'str'];

function isRawMemoryType(type) { return rawMemoryTypes.includes(type); }
function isPointerLikeType(type) { return pointerLikeTypes.includes(type); }
function isStringPointerType(type) {
  return stringTypes.includes(type) || isPointerLikeType(type);
}
function isNullPointerType(type) {
  return isPointerLikeType(type) || stringTypes.includes(type);
}
function needsPointerConversion(type) {
  return isRawMemoryType(type) || isStringPointerType(type) ||
    isNullPointerType(type);
}

const fastState = new SafeWeakMap();

function stateOf(owner) {
  let state = fastState.get(owner);
  if (state === undefined) {
    state = { closed: false };
    fastState.set(owner, state);
  }
  return state;
}

function markFastLibraryClosed(owner) {
  const state = fastState.get(owner);
  if (state !== undefined) state.closed = true;
}

function validateInteger(entry, value, index) {
  if (entry.kind === 'number') {
    if (typeof value === 'number' && NumberIsInteger(value) &&
        value >= entry.min && value <= entry.max) {
      return;
    }
  } else if (typeof value === 'bigint' && value >= entry.min &&
             value <= entry.max) {
    return;
  }
  throw argumentError(`Argument ${index} must be ${entry.label}`);
}

// Strings are copied into buffers kept per call depth and position, so a
// nested call of the same function cannot overwrite the outer call's text.
function makeStringState() {
  return { depths: [], depth: -1 };
}

function convertString(strings, value, index) {
  const list = strings.depths[strings.depth];
  const entry = list[index];
  if (entry !== undefined && entry.string === value) return entry.pointer;
  if (StringPrototypeIncludes(value, '\0')) {
    throw argumentError(`Argument ${index} must not contain null bytes`);
  }
  const size = 3 * value.length + 1;
  let target = entry;
  if (target === undefined || target.buffer.length < size) {
    const buffer = Buffer.allocUnsafe(size);
    target = { buffer, pointer: getRawPointer(buffer), string: undefined };
    list[index] = target;
  }
  const written = target.buffer.utf8Write(value, 0, size - 1);
  target.buffer[written] = 0;
  target.string = value;
  return target.pointer;
}

function enterDepth(strings) {
  strings.depth++;
  if (strings.depths[strings.depth] === undefined) {
    strings.depths[strings.depth] = [];
  }
}

function convertPointerArg(type, value, strings, index, bufferAsObject) {
  if ((value === null || value === undefined) && isNullPointerType(type)) {
    return 0n;
  }
  if (typeof value === 'string' && isStringPointerType(type)) {
    return convertString(strings, value, index);
  }
  if ((isArrayBufferView(value) || isAnyArrayBuffer(value)) &&
      (isRawMemoryType(type) || isStringPointerType(type))) {
    // The native entry takes memory objects itself: small typed arrays
    // whose bytes the collector can move travel there as a copy for the
    // call, which getRawPointer could not give.
    return bufferAsObject ? value : getRawPointer(value);
  }
  if (isRawMemoryType(type)) return getRawPointer(value);
  return value;
}

function hasPointerMemoryArg(argumentTypes) {
  for (let i = 0; i < argumentTypes.length; i++) {
    if (isRawMemoryType(argumentTypes[i])) return true;
  }
  return false;
}

function hasStringPointerArg(argumentTypes) {
  for (let i = 0; i < argumentTypes.length; i++) {
    if (stringTypes.includes(argumentTypes[i])) return true;
  }
  return false;
}

function wrapWithRawPointerConversions(rawFn, argumentTypes, owner) {
  if (rawFn === null || rawFn === undefined) return rawFn;
  if (argumentTypes === undefined) {
    argumentTypes = rawFn[kFastArguments];
    if (argumentTypes === undefined) return rawFn;
  }
  const state = stateOf(owner);
  const n = argumentTypes.length;
  const converted = [];
  const checks = [];
  for (let i = 0; i < n; i++) {
    const type = argumentTypes[i];
    const integer = integerTypes[type];
    if (integer !== undefined || needsPointerConversion(type)) {
      converted.push(i);
    }
    checks[i] = integer;
  }
  const strings = makeStringState();
  const check = (m) => {
    if (state.closed) throw closedError();
    if (m !== n) {
      throw argumentError(`Invalid argument count: expected ${n}, got ${m}`);
    }
  };
  const convertOne = (i, value) => {
    const integer = checks[i];
    if (integer !== undefined) {
      validateInteger(integer, value, i);
      return value;
    }
    if (needsPointerConversion(argumentTypes[i])) {
      return convertPointerArg(argumentTypes[i], value, strings, i, true);
    }
    return value;
  };
  const needsDepth = (args) => {
    for (let k = 0; k < converted.length; k++) {
      const i = converted[k];
      if (typeof args[i] === 'string' && isStringPointerType(argumentTypes[i])) {
        return true;
      }
    }
    return false;
  };

  let wrapper;
  if (n === 1 && converted.length === 1 && converted[0] === 0) {
    const type = argumentTypes[0];
    const integer = checks[0];
    const bufferInvoke = isPointerLikeType(type) ? rawFn[kFastBufferInvoke] :
      undefined;
    wrapper = function(value) {
      check(arguments.length);
      if (integer !== undefined) {
        validateInteger(integer, value, 0);
        return rawFn(value);
      }
      if ((value === null || value === undefined) && isNullPointerType(type)) {
        return rawFn(0n);
      }
      if (typeof value === 'string' && isStringPointerType(type)) {
        enterDepth(strings);
        try {
          return rawFn(convertString(strings, value, 0));
        } finally {
          strings.depth--;
        }
      }
      if ((isArrayBufferView(value) || isAnyArrayBuffer(value)) &&
          (isRawMemoryType(type) || isStringPointerType(type))) {
        if (bufferInvoke !== undefined) return bufferInvoke(value);
        return rawFn(value);
      }
      return rawFn(value);
    };
  } else if (n === 2 || n === 3) {
    // Named parameters: no argument list is built on the way to C. Integer
    // arguments are checked in place; pointer-like ones are converted in
    // order, inside a string depth when one is a string.
    const i0 = checks[0];
    const i1 = checks[1];
    const i2 = checks[2];
    const p0 = i0 === undefined && ArrayPrototypeIncludes(converted, 0);
    const p1 = i1 === undefined && ArrayPrototypeIncludes(converted, 1);
    const p2 = i2 === undefined && ArrayPrototypeIncludes(converted, 2);
    const s0 = p0 && isStringPointerType(argumentTypes[0]);
    const s1 = p1 && isStringPointerType(argumentTypes[1]);
    const s2 = p2 && isStringPointerType(argumentTypes[2]);
    const one = (i, value) => convertOne(i, value);
    if (n === 2) {
      const convert2 = (a, b) => rawFn(i0 !== undefined || p0 ? one(0, a) : a,
                                       i1 !== undefined || p1 ? one(1, b) : b);
      const pointers2 = (a, b) => {
        if ((s0 && typeof a === 'string') || (s1 && typeof b === 'string')) {
          enterDepth(strings);
          try {
            return convert2(a, b);
          } finally {
            strings.depth--;
          }
        }
        return convert2(a, b);
      };
      wrapper = function(a, b) {
        check(arguments.length);
        if (p0 || p1) return pointers2(a, b);
        if (i0 !== undefined) validateInteger(i0, a, 0);
        if (i1 !== undefined) validateInteger(i1, b, 1);
        return rawFn(a, b);
      };
    } else {
      const convert3 = (a, b, c) => rawFn(i0 !== undefined || p0 ? one(0, a) : a,
                                          i1 !== undefined || p1 ? one(1, b) : b,
                                          i2 !== undefined || p2 ? one(2, c) : c);
      const pointers3 = (a, b, c) => {
        if ((s0 && typeof a === 'string') || (s1 && typeof b === 'string') ||
            (s2 && typeof c === 'string')) {
          enterDepth(strings);
          try {
            return convert3(a, b, c);
          } finally {
            strings.depth--;
          }
        }
        return convert3(a, b, c);
      };
      wrapper = function(a, b, c) {
        check(arguments.length);
        if (p0 || p1 || p2) return pointers3(a, b, c);
        if (i0 !== undefined) validateInteger(i0, a, 0);
        if (i1 !== undefined) validateInteger(i1, b, 1);
        if (i2 !== undefined) validateInteger(i2, c, 2);
        return rawFn(a, b, c);
      };
    }
  } else {
    wrapper = function(...args) {
      check(args.length);
      const depth = needsDepth(args);
      if (depth) enterDepth(strings);
      try {
        const values = [];
        for (let i = 0; i < n; i++) values[i] = convertOne(i, args[i]);
        return ReflectApply(rawFn, undefined, values);
      } finally {
        if (depth) strings.depth--;
      }
    };
  }
  return dressWrapper(wrapper, rawFn, n);
}

// A script wrapper stands in for the raw function: it shows the raw
// function's name and pointer and the number of arguments it takes.
function dressWrapper(wrapper, rawFn, n) {
  ObjectDefineProperty(wrapper, 'name', {
    __proto__: null, value: rawFn.name, configurable: true,
  });
  ObjectDefineProperty(wrapper, 'length', {
    __proto__: null, value: n, configurable: true,
  });
  ObjectDefineProperty(wrapper, 'pointer', {
    __proto__: null, value: rawFn.pointer, writable: true, configurable: true,
    enumerable: true,
  });
  return wrapper;
}

module.exports = {
  argumentError,
  convertPointerArg,
  dressWrapper,
  hasPointerMemoryArg,
  hasStringPointerArg,
  markFastLibraryClosed,
  wrapWithRawPointerConversions,
};
