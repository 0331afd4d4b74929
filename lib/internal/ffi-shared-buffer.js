'use strict';

// The shared-buffer call path: the wrapper writes the arguments into the
// function's own ArrayBuffer (8-byte little-endian slots, slot 0 for the
// result) and calls the native entry without arguments, so a numeric call
// makes no script values for its arguments.

const {
  DataView,
  DataViewPrototypeGetBigInt64,
  DataViewPrototypeGetBigUint64,
  DataViewPrototypeGetFloat32,
  DataViewPrototypeGetFloat64,
  DataViewPrototypeGetInt16,
  DataViewPrototypeGetInt32,
  DataViewPrototypeGetInt8,
  DataViewPrototypeGetUint16,
  DataViewPrototypeGetUint32,
  DataViewPrototypeGetUint8,
  DataViewPrototypeSetBigInt64,
  DataViewPrototypeSetBigUint64,
  DataViewPrototypeSetFloat32,
  DataViewPrototypeSetFloat64,
  DataViewPrototypeSetInt16,
  DataViewPrototypeSetInt32,
  DataViewPrototypeSetInt8,
  DataViewPrototypeSetUint16,
  DataViewPrototypeSetUint32,
  DataViewPrototypeSetUint8,
  NumberIsInteger,
  ReflectApply,
} = primordials;

const {
  charIsSigned,
  kSbArguments,
  kSbInvokeSlow,
  kSbReturn,
  kSbSharedBuffer,
  uintptrMax,
} = internalBinding('ffi');
const { codes: { ERR_INTERNAL_ASSERTION } } = require('internal/errors');
const { argumentError, dressWrapper } = require('internal/ffi/fast-api');

function countError(expected, got) {
  return argumentError(`Invalid argument count: expected ${expected}, got ${got}`);
}

function intEntry(min, max, label, set, get) {
  return { kind: 'int', min, max, label, set, get };
}

const int8 = intEntry(-128, 127, 'an int8',
                      DataViewPrototypeSetInt8, DataViewPrototypeGetInt8);
const uint8 = intEntry(0, 255, 'a uint8',
                       DataViewPrototypeSetUint8, DataViewPrototypeGetUint8);
const int16 = intEntry(-32768, 32767, 'an int16',
                       DataViewPrototypeSetInt16, DataViewPrototypeGetInt16);
const uint16 = intEntry(0, 65535, 'a uint16',
                        DataViewPrototypeSetUint16, DataViewPrototypeGetUint16);
const int32 = intEntry(-2147483648, 2147483647, 'an int32',
                       DataViewPrototypeSetInt32, DataViewPrototypeGetInt32);
const uint32 = intEntry(0, 4294967295, 'a uint32',
                        DataViewPrototypeSetUint32, DataViewPrototypeGetUint32);
const int64 = { kind: 'i64', min: -(2n ** 63n), max: 2n ** 63n - 1n,
                label: 'an int64', set: DataViewPrototypeSetBigInt64,
                get: DataViewPrototypeGetBigInt64 };
const uint64 = { kind: 'u64', min: 0n, max: 2n ** 64n - 1n, label: 'a uint64',
                 set: DataViewPrototypeSetBigUint64,
                 get: DataViewPrototypeGetBigUint64 };
const float32 = { kind: 'float', label: 'a float',
                  set: DataViewPrototypeSetFloat32,
                  get: DataViewPrototypeGetFloat32 };
const float64 = { kind: 'float', label: 'a double',
                  set: DataViewPrototypeSetFloat64,
                  get: DataViewPrototypeGetFloat64 };
const pointer = { kind: 'pointer', set: DataViewPrototypeSetBigUint64,
                  get: DataViewPrototypeGetBigUint64 };

const types = {
  __proto__: null,
  'i8': int8, 'int8': int8, 'char': charIsSigned ? int8 : uint8,
  'u8': uint8, 'uint8': uint8, 'bool': uint8,
  'i16': int16, 'int16': int16, 'u16': uint16, 'uint16': uint16,
  'i32': int32, 'int32': int32, 'u32': uint32, 'uint32': uint32,
  'i64': int64, 'int64': int64, 'u64': uint64, 'uint64': uint64,
  'f32': float32, 'float': float32, 'float32': float32,
  'f64': float64, 'double': float64, 'float64': float64,
  'pointer': pointer, 'ptr': pointer, 'function': pointer,
  'buffer': pointer, 'arraybuffer': pointer, 'string': pointer, 'str': pointer,
};

// Writes one argument; false when a pointer argument is not an address, so
// that the call must take the slow invoker.
function writeArgument(view, entry, offset, value, index) {
  switch (entry.kind) {
    case 'int':
      if (typeof value !== 'number' || !NumberIsInteger(value) ||
          value < entry.min || value > entry.max) {
        throw argumentError(`Argument ${index} must be ${entry.label}`);
      }
      entry.set(view, offset, value, true);
      return true;
    case 'i64':
    case 'u64':
      if (typeof value !== 'bigint' || value < entry.min || value > entry.max) {
        throw argumentError(`Argument ${index} must be ${entry.label}`);
      }
      entry.set(view, offset, value, true);
      return true;
    case 'float':
      if (typeof value !== 'number') {
        throw argumentError(`Argument ${index} must be ${entry.label}`);
      }
      entry.set(view, offset, value, true);
      return true;
    default:
      if (value === null || value === undefined) {
        entry.set(view, offset, 0n, true);
        return true;
      }
      if (typeof value === 'bigint') {
        if (value < 0n || value > uintptrMax) {
          throw argumentError(
            `Argument ${index} must be a non-negative pointer bigint`);
        }
        entry.set(view, offset, value, true);
        return true;
      }
      return false;
  }
}

function lookup(name, what) {
  const entry = types[name];
  if (entry === undefined) {
    throw new ERR_INTERNAL_ASSERTION(
      `FFI: shared-buffer type table missing entry for ${what} type "${name}"`);
  }
  return entry;
}

function wrapWithSharedBuffer(rawFn, signature) {
  if (rawFn === null || rawFn === undefined) return rawFn;
  const buffer = rawFn[kSbSharedBuffer];
  if (buffer === undefined) return rawFn;
  let argumentNames;
  let returnName;
  if (signature !== undefined && signature !== null) {
    argumentNames = signature.arguments ?? [];
    returnName = signature.return ?? 'void';
  } else {
    argumentNames = rawFn[kSbArguments];
    returnName = rawFn[kSbReturn];
    if (argumentNames === undefined || returnName === undefined) {
      throw new ERR_INTERNAL_ASSERTION(
        'FFI: shared-buffer raw function is missing kSbArguments or kSbReturn');
    }
  }
  const slow = rawFn[kSbInvokeSlow];
  const view = new DataView(buffer);
  const isVoid = returnName === 'void';
  const ret = isVoid ? undefined : lookup(returnName, 'return');
  const n = argumentNames.length;
  const entries = [];
  const offsets = [];
  let hasPointer = false;
  for (let i = 0; i < n; i++) {
    const entry = lookup(argumentNames[i], 'argument');
    entries[i] = entry;
    offsets[i] = 8 * (i + 1);
    if (entry.kind === 'pointer') hasPointer = true;
  }
  const result = () => (isVoid ? undefined :
    ret.get(view, 0, true));

  let wrapper;
  if (hasPointer) {
    if (typeof slow !== 'function') {
      throw new ERR_INTERNAL_ASSERTION(
        'FFI: shared-buffer raw function with pointer arguments is missing ' +
        'kSbInvokeSlow');
    }
    wrapper = function(...args) {
      if (args.length !== n) throw countError(n, args.length);
      for (let i = 0; i < n; i++) {
        if (!writeArgument(view, entries[i], offsets[i], args[i], i)) {
          return ReflectApply(slow, undefined, args);
        }
      }
      rawFn();
      return result();
    };
  } else {
    wrapper = makeNumericWrapper(rawFn, view, entries, offsets, n, isVoid, ret);
  }
  return dressWrapper(wrapper, rawFn, n);
}

// Argument-count forms without an argument list for up to 6 arguments.
function makeNumericWrapper(rawFn, view, e, o, n, isVoid, ret) {
  const w = writeArgument;
  const get = ret?.get;
  const read = () => get(view, 0, true);
  switch (n) {
    case 0:
      return isVoid ?
        function() { if (arguments.length !== 0) throw countError(0, arguments.length); rawFn(); } :
        function() { if (arguments.length !== 0) throw countError(0, arguments.length); rawFn(); return read(); };
    case 1:
      return isVoid ?
        function(a) {
          if (arguments.length !== 1) throw countError(1, arguments.length);
          w(view, e[0], 8, a, 0); rawFn();
        } :
        function(a) {
          if (arguments.length !== 1) throw countError(1, arguments.length);
          w(view, e[0], 8, a, 0); rawFn(); return read();
        };
    case 2:
      return isVoid ?
        function(a, b) {
          if (arguments.length !== 2) throw countError(2, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1); rawFn();
        } :
        function(a, b) {
          if (arguments.length !== 2) throw countError(2, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1); rawFn();
          return read();
        };
    case 3:
      return isVoid ?
        function(a, b, c) {
          if (arguments.length !== 3) throw countError(3, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); rawFn();
        } :
        function(a, b, c) {
          if (arguments.length !== 3) throw countError(3, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); rawFn(); return read();
        };
    case 4:
      return isVoid ?
        function(a, b, c, d) {
          if (arguments.length !== 4) throw countError(4, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); w(view, e[3], 32, d, 3); rawFn();
        } :
        function(a, b, c, d) {
          if (arguments.length !== 4) throw countError(4, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); w(view, e[3], 32, d, 3); rawFn();
          return read();
        };
    case 5:
      return isVoid ?
        function(a, b, c, d, f) {
          if (arguments.length !== 5) throw countError(5, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); w(view, e[3], 32, d, 3);
          w(view, e[4], 40, f, 4); rawFn();
        } :
        function(a, b, c, d, f) {
          if (arguments.length !== 5) throw countError(5, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); w(view, e[3], 32, d, 3);
          w(view, e[4], 40, f, 4); rawFn(); return read();
        };
    case 6:
      return isVoid ?
        function(a, b, c, d, f, g) {
          if (arguments.length !== 6) throw countError(6, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); w(view, e[3], 32, d, 3);
          w(view, e[4], 40, f, 4); w(view, e[5], 48, g, 5); rawFn();
        } :
        function(a, b, c, d, f, g) {
          if (arguments.length !== 6) throw countError(6, arguments.length);
          w(view, e[0], 8, a, 0); w(view, e[1], 16, b, 1);
          w(view, e[2], 24, c, 2); w(view, e[3], 32, d, 3);
          w(view, e[4], 40, f, 4); w(view, e[5], 48, g, 5); rawFn();
          return read();
        };
    default:
      return function(...args) {
        if (args.length !== n) throw countError(n, args.length);
        for (let i = 0; i < n; i++) w(view, e[i], o[i], args[i], i);
        rawFn();
        return isVoid ? undefined : read();
      };
  }
}

module.exports = { wrapWithSharedBuffer };
