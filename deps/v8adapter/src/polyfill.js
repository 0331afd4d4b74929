// The language prelude: standard built-ins that newer engines have and this
// engine lacks. It runs first in every new context, before any other script
// could change the built-ins it captures below.
//
// Everything installed here is shaped like a real built-in: a non-enumerable,
// writable, configurable property (symbols: fixed, like well-known symbols)
// whose function has the standard `name` and `length` and is not a
// constructor. Methods are written in object literals for that reason, with
// optional parameters read from `arguments` so they stay out of `length`.
//
// The text is a function expression. The adapter calls it with its natives
// (the isolate-wide dispose symbols and array-buffer helpers) and keeps the
// object it returns: internal helpers for stack traces, never a global.
(function (natives) {
  'use strict';

  const {
    Array, ArrayBuffer, Error, Map, Math, Number, Object, Promise, RangeError,
    Reflect, Set, String, Symbol, TypeError,
  } = globalThis;
  const { apply, construct, defineProperty, getPrototypeOf } = Reflect;
  const { getOwnPropertyDescriptor, hasOwn } = Object;
  const { floor, min, max } = Math;
  const call = (fn, self, ...args) => apply(fn, self, args);

  const ArrayPrototypeSort = Array.prototype.sort;
  const MapPrototypeGet = Map.prototype.get;
  const MapPrototypeHas = Map.prototype.has;
  const MapPrototypeSet = Map.prototype.set;
  const SetPrototypeAdd = Set.prototype.add;
  const SetPrototypeDelete = Set.prototype.delete;
  const SetPrototypeHas = Set.prototype.has;
  const SetPrototypeValues = Set.prototype.values;
  const SetPrototypeGetSize = getOwnPropertyDescriptor(Set.prototype, 'size').get;
  const SetIteratorNext = getPrototypeOf(new Set().values()).next;
  const StringPrototypeCharCodeAt = String.prototype.charCodeAt;
  const StringFromCharCode = String.fromCharCode;
  const TypedArray = getPrototypeOf(Uint8Array);
  const TypedArrayPrototype = TypedArray.prototype;
  const TypedArrayPrototypeSort = TypedArrayPrototype.sort;
  const TypedArrayPrototypeGetLength =
    getOwnPropertyDescriptor(TypedArrayPrototype, 'length').get;
  const TypedArrayPrototypeGetBuffer =
    getOwnPropertyDescriptor(TypedArrayPrototype, 'buffer').get;
  const TypedArrayPrototypeGetToStringTag =
    getOwnPropertyDescriptor(TypedArrayPrototype, Symbol.toStringTag).get;
  const ArrayBufferPrototypeGetByteLength =
    getOwnPropertyDescriptor(ArrayBuffer.prototype, 'byteLength').get;
  const typedArrayConstructors = {
    __proto__: null,
    Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array,
    Int32Array, Uint32Array, Float32Array, Float64Array, BigInt64Array,
    BigUint64Array,
  };

  const kMaxArrayLength = 2 ** 32 - 1;
  const kMaxSafeInteger = Number.MAX_SAFE_INTEGER;

  // ---- Abstract operations (ECMA-262 names) ---------------------------------

  function ToIntegerOrInfinity(value) {
    const number = +value;
    if (number !== number || number === 0) return 0;
    if (number === Infinity || number === -Infinity) return number;
    return number < 0 ? -floor(-number) : floor(number);
  }

  function ToLength(value) {
    const length = ToIntegerOrInfinity(value);
    return length <= 0 ? 0 : min(length, kMaxSafeInteger);
  }

  function ToIndex(value) {
    if (value === undefined) return 0;
    const index = ToIntegerOrInfinity(value);
    if (index < 0 || index > kMaxSafeInteger) {
      throw new RangeError('invalid array buffer length');
    }
    return index;
  }

  function ToObject(value, method) {
    if (value === null || value === undefined) {
      throw new TypeError(`${method} called on null or undefined`);
    }
    return Object(value);
  }

  function ToPropertyKey(value) {
    if (typeof value === 'symbol' || typeof value === 'string') return value;
    const holder = { __proto__: null };
    holder[value] = true;  // the computed key runs ToPropertyKey exactly once
    return Reflect.ownKeys(holder)[0];
  }

  function IsCallable(value) {
    return typeof value === 'function';
  }

  function IsConstructor(value) {
    if (typeof value !== 'function') return false;
    try {
      construct(Object, [], value);
      return true;
    } catch {
      return false;
    }
  }

  function RequireCallable(value, what) {
    if (!IsCallable(value)) throw new TypeError(`${what} is not a function`);
    return value;
  }

  function RelativeIndex(index, length) {
    const relative = ToIntegerOrInfinity(index);
    return relative >= 0 ? relative : length + relative;
  }

  // ---- Installation helpers --------------------------------------------------

  // Members are defined natively (every context runs this): install() for
  // each member of an object its target lacks (not enumerable,
  // configurable, writable when data), and otherwise with descriptors of
  // plain data and no prototype, which the adapter's own define reads in
  // one pass.
  const install = natives.install;
  const defineOwn = natives.defineProperty;

  function addUnscopables(names) {
    const unscopables = Array.prototype[Symbol.unscopables];
    for (let i = 0; i < names.length; i++) {
      defineOwn(unscopables, names[i], {
        __proto__: null, value: true, writable: true, enumerable: true, configurable: true,
      });
    }
  }

  // ---- Array.prototype: find from the end, copying variants ----------------

  function findViaPredicate(object, length, predicate, thisArg, method) {
    RequireCallable(predicate, `${method}: predicate`);
    for (let index = length - 1; index >= 0; index--) {
      const value = object[index];
      if (call(predicate, thisArg, value, index, object)) return { index, value };
    }
    return { index: -1, value: undefined };
  }

  function arrayFromList(length) {
    if (length > kMaxArrayLength) throw new RangeError('invalid array length');
    return new Array(length);
  }

  install(Array.prototype, {
    findLast(predicate) {
      const object = ToObject(this, 'Array.prototype.findLast');
      const length = ToLength(object.length);
      return findViaPredicate(object, length, predicate, arguments[1],
                              'Array.prototype.findLast').value;
    },
    findLastIndex(predicate) {
      const object = ToObject(this, 'Array.prototype.findLastIndex');
      const length = ToLength(object.length);
      return findViaPredicate(object, length, predicate, arguments[1],
                              'Array.prototype.findLastIndex').index;
    },
    toReversed() {
      const object = ToObject(this, 'Array.prototype.toReversed');
      const length = ToLength(object.length);
      const result = arrayFromList(length);
      for (let index = 0; index < length; index++) {
        result[index] = object[length - index - 1];
      }
      return result;
    },
    toSorted(comparefn) {
      if (comparefn !== undefined) {
        RequireCallable(comparefn, 'Array.prototype.toSorted: comparator');
      }
      const object = ToObject(this, 'Array.prototype.toSorted');
      const length = ToLength(object.length);
      const result = arrayFromList(length);
      for (let index = 0; index < length; index++) result[index] = object[index];
      return call(ArrayPrototypeSort, result, comparefn);
    },
    toSpliced(start, skipCount) {
      const object = ToObject(this, 'Array.prototype.toSpliced');
      const length = ToLength(object.length);
      const relativeStart = ToIntegerOrInfinity(start);
      const actualStart = relativeStart < 0 ?
        max(length + relativeStart, 0) : min(relativeStart, length);
      const insertCount = arguments.length > 2 ? arguments.length - 2 : 0;
      let actualSkipCount;
      if (arguments.length === 0) {
        actualSkipCount = 0;
      } else if (arguments.length === 1) {
        actualSkipCount = length - actualStart;
      } else {
        actualSkipCount = min(max(ToIntegerOrInfinity(skipCount), 0),
                              length - actualStart);
      }
      const newLength = length + insertCount - actualSkipCount;
      if (newLength > kMaxSafeInteger) {
        throw new TypeError('Array.prototype.toSpliced: result is too long');
      }
      const result = arrayFromList(newLength);
      let to = 0;
      for (; to < actualStart; to++) result[to] = object[to];
      for (let item = 2; item < insertCount + 2; item++) result[to++] = arguments[item];
      for (let from = actualStart + actualSkipCount; from < length; from++) {
        result[to++] = object[from];
      }
      return result;
    },
    with(index, value) {
      const object = ToObject(this, 'Array.prototype.with');
      const length = ToLength(object.length);
      const actualIndex = RelativeIndex(index, length);
      if (actualIndex >= length || actualIndex < 0) {
        throw new RangeError('Array.prototype.with: index out of range');
      }
      const result = arrayFromList(length);
      for (let k = 0; k < length; k++) {
        result[k] = k === actualIndex ? value : object[k];
      }
      return result;
    },
  });
  addUnscopables(['findLast', 'findLastIndex', 'toReversed', 'toSorted',
                  'toSpliced']);

  // ---- %TypedArray%.prototype ------------------------------------------------

  // Validates the receiver (a typed array whose buffer is not detached) and
  // returns its length.
  function ValidateTypedArray(value, method) {
    if (call(TypedArrayPrototypeGetToStringTag, value) === undefined) {
      throw new TypeError(`${method}: this is not a typed array`);
    }
    const length = call(TypedArrayPrototypeGetLength, value);
    if (length === 0 && natives.isDetachedArrayBuffer(call(TypedArrayPrototypeGetBuffer, value))) {
      throw new TypeError(`${method}: the array buffer is detached`);
    }
    return length;
  }

  function TypedArrayCreateSameType(exemplar, length) {
    const kind = call(TypedArrayPrototypeGetToStringTag, exemplar);
    return new typedArrayConstructors[kind](length);
  }

  install(TypedArrayPrototype, {
    findLast(predicate) {
      const length = ValidateTypedArray(this, '%TypedArray%.prototype.findLast');
      return findViaPredicate(this, length, predicate, arguments[1],
                              '%TypedArray%.prototype.findLast').value;
    },
    findLastIndex(predicate) {
      const length = ValidateTypedArray(this, '%TypedArray%.prototype.findLastIndex');
      return findViaPredicate(this, length, predicate, arguments[1],
                              '%TypedArray%.prototype.findLastIndex').index;
    },
    toReversed() {
      const length = ValidateTypedArray(this, '%TypedArray%.prototype.toReversed');
      const result = TypedArrayCreateSameType(this, length);
      for (let index = 0; index < length; index++) {
        result[index] = this[length - index - 1];
      }
      return result;
    },
    toSorted(comparefn) {
      if (comparefn !== undefined) {
        RequireCallable(comparefn, '%TypedArray%.prototype.toSorted: comparator');
      }
      const length = ValidateTypedArray(this, '%TypedArray%.prototype.toSorted');
      const result = TypedArrayCreateSameType(this, length);
      for (let index = 0; index < length; index++) result[index] = this[index];
      return call(TypedArrayPrototypeSort, result, comparefn);
    },
    with(index, value) {
      const length = ValidateTypedArray(this, '%TypedArray%.prototype.with');
      const actualIndex = RelativeIndex(index, length);
      // Convert first (ToNumber or ToBigInt, as the element type needs).
      const converted = TypedArrayCreateSameType(this, 1);
      converted[0] = value;
      const numericValue = converted[0];
      if (actualIndex >= call(TypedArrayPrototypeGetLength, this) || actualIndex < 0) {
        throw new RangeError('%TypedArray%.prototype.with: index out of range');
      }
      const result = TypedArrayCreateSameType(this, length);
      for (let k = 0; k < length; k++) {
        result[k] = k === actualIndex ? numericValue : this[k];
      }
      return result;
    },
  });

  // ---- Grouping ----------------------------------------------------------------

  function GroupBy(items, callback, keyCoercion, method) {
    if (items === null || items === undefined) {
      throw new TypeError(`${method}: items is null or undefined`);
    }
    RequireCallable(callback, `${method}: callback`);
    const groups = new Map();
    let k = 0;
    for (const value of items) {
      let key = callback(value, k);
      if (keyCoercion === 'property') {
        key = ToPropertyKey(key);
      } else if (key === 0) {
        key = 0;  // -0 becomes +0
      }
      const group = call(MapPrototypeGet, groups, key);
      if (group === undefined) {
        call(MapPrototypeSet, groups, key, [value]);
      } else {
        group[group.length] = value;
      }
      k++;
    }
    return groups;
  }

  install(Object, {
    groupBy(items, callback) {
      const groups = GroupBy(items, callback, 'property', 'Object.groupBy');
      const result = { __proto__: null };
      for (const { 0: key, 1: elements } of groups) {
        defineProperty(result, key, {
          value: elements, writable: true, enumerable: true, configurable: true,
        });
      }
      return result;
    },
  });

  install(Map, {
    groupBy(items, callback) {
      return GroupBy(items, callback, 'zero', 'Map.groupBy');
    },
  });

  // ---- Promise.withResolvers -------------------------------------------------

  install(Promise, {
    withResolvers() {
      const C = this;
      if (!IsConstructor(C)) {
        throw new TypeError('Promise.withResolvers: this is not a constructor');
      }
      let resolve;
      let reject;
      const promise = new C((resolveFn, rejectFn) => {
        if (resolve !== undefined || reject !== undefined) {
          throw new TypeError('Promise executor has already been invoked');
        }
        resolve = resolveFn;
        reject = rejectFn;
      });
      RequireCallable(resolve, 'Promise resolve function');
      RequireCallable(reject, 'Promise reject function');
      return { promise, resolve, reject };
    },
  });

  // ---- Array.fromAsync ---------------------------------------------------------

  install(Array, {
    async fromAsync(asyncItems) {
      const C = this;
      const mapfn = arguments[1];
      const thisArg = arguments[2];
      const mapping = mapfn !== undefined;
      if (mapping) RequireCallable(mapfn, 'Array.fromAsync: mapper');
      if (asyncItems === null || asyncItems === undefined) {
        throw new TypeError('Array.fromAsync: items is null or undefined');
      }
      const usingAsyncIterator = asyncItems[Symbol.asyncIterator];
      const usingSyncIterator = usingAsyncIterator === undefined || usingAsyncIterator === null ?
        asyncItems[Symbol.iterator] : undefined;
      const iterable = usingAsyncIterator !== undefined && usingAsyncIterator !== null ||
        usingSyncIterator !== undefined && usingSyncIterator !== null;
      if (iterable) {
        const result = IsConstructor(C) ? new C() : [];
        let k = 0;
        for await (const value of asyncItems) {
          if (k >= kMaxSafeInteger) {
            throw new TypeError('Array.fromAsync: too many elements');
          }
          const mapped = mapping ? await call(mapfn, thisArg, value, k) : value;
          defineProperty(result, k, {
            value: mapped, writable: true, enumerable: true, configurable: true,
          });
          k++;
        }
        result.length = k;
        return result;
      }
      const arrayLike = Object(asyncItems);
      const length = ToLength(arrayLike.length);
      const result = IsConstructor(C) ? new C(length) : new Array(length);
      for (let k = 0; k < length; k++) {
        const value = await arrayLike[k];
        const mapped = mapping ? await call(mapfn, thisArg, value, k) : value;
        defineProperty(result, k, {
          value: mapped, writable: true, enumerable: true, configurable: true,
        });
      }
      result.length = length;
      return result;
    },
  });

  // ---- Well-formed strings -----------------------------------------------------

  function thisStringValue(value, method) {
    if (value === null || value === undefined) {
      throw new TypeError(`${method} called on null or undefined`);
    }
    return `${value}`;
  }

  // Index of the first lone surrogate at or after `from`, or -1.
  function findLoneSurrogate(string, from) {
    const length = string.length;
    for (let index = from; index < length; index++) {
      const unit = call(StringPrototypeCharCodeAt, string, index);
      if (unit < 0xD800 || unit > 0xDFFF) continue;
      if (unit <= 0xDBFF && index + 1 < length) {
        const next = call(StringPrototypeCharCodeAt, string, index + 1);
        if (next >= 0xDC00 && next <= 0xDFFF) {
          index++;
          continue;
        }
      }
      return index;
    }
    return -1;
  }

  install(String.prototype, {
    isWellFormed() {
      const string = thisStringValue(this, 'String.prototype.isWellFormed');
      return findLoneSurrogate(string, 0) === -1;
    },
    toWellFormed() {
      const string = thisStringValue(this, 'String.prototype.toWellFormed');
      let index = findLoneSurrogate(string, 0);
      if (index === -1) return string;
      let result = '';
      let start = 0;
      while (index !== -1) {
        result += string.slice(start, index) + StringFromCharCode(0xFFFD);
        start = index + 1;
        index = findLoneSurrogate(string, start);
      }
      return result + string.slice(start);
    },
  });

  // ---- Set methods -------------------------------------------------------------

  function thisSetSize(value, method) {
    try {
      return call(SetPrototypeGetSize, value);
    } catch {
      throw new TypeError(`${method}: this is not a Set`);
    }
  }

  function GetSetRecord(object, method) {
    if (typeof object !== 'object' && typeof object !== 'function' || object === null) {
      throw new TypeError(`${method}: the argument is not an object`);
    }
    const rawSize = object.size;
    const numSize = +rawSize;
    if (numSize !== numSize) {
      throw new TypeError(`${method}: the argument's size is not a number`);
    }
    const size = ToIntegerOrInfinity(numSize);
    if (size < 0) throw new RangeError(`${method}: the argument's size is negative`);
    const has = RequireCallable(object.has, `${method}: the argument's has`);
    const keys = RequireCallable(object.keys, `${method}: the argument's keys`);
    return { set: object, size, has, keys };
  }

  // Calls `visit(value)` for each value of the record's keys() iterator;
  // `visit` returning true stops the walk and closes the iterator.
  function forEachKey(record, visit) {
    const iterator = call(record.keys, record.set);
    if (typeof iterator !== 'object' && typeof iterator !== 'function' || iterator === null) {
      throw new TypeError('keys() did not return an object');
    }
    const next = iterator.next;
    for (;;) {
      const step = call(next, iterator);
      if (typeof step !== 'object' && typeof step !== 'function' || step === null) {
        throw new TypeError('iterator result is not an object');
      }
      if (step.done) return false;
      let value = step.value;
      if (value === 0) value = 0;  // -0 becomes +0
      if (visit(value)) {
        const close = iterator.return;
        if (close !== undefined && close !== null) {
          const closed = call(close, iterator);
          if (typeof closed !== 'object' && typeof closed !== 'function' || closed === null) {
            throw new TypeError('iterator return() did not return an object');
          }
        }
        return true;
      }
    }
  }

  function setElements(set) {
    const values = [];
    const iterator = call(SetPrototypeValues, set);
    for (let step = call(SetIteratorNext, iterator); !step.done;
         step = call(SetIteratorNext, iterator)) {
      values[values.length] = step.value;
    }
    return values;
  }

  function copySet(set) {
    const result = new Set();
    const values = setElements(set);
    for (let i = 0; i < values.length; i++) call(SetPrototypeAdd, result, values[i]);
    return result;
  }

  install(Set.prototype, {
    union(other) {
      thisSetSize(this, 'Set.prototype.union');
      const record = GetSetRecord(other, 'Set.prototype.union');
      const result = copySet(this);
      forEachKey(record, (value) => { call(SetPrototypeAdd, result, value); });
      return result;
    },
    intersection(other) {
      const size = thisSetSize(this, 'Set.prototype.intersection');
      const record = GetSetRecord(other, 'Set.prototype.intersection');
      const result = new Set();
      if (size <= record.size) {
        const values = setElements(this);
        for (let i = 0; i < values.length; i++) {
          if (call(record.has, record.set, values[i])) call(SetPrototypeAdd, result, values[i]);
        }
      } else {
        forEachKey(record, (value) => {
          if (call(SetPrototypeHas, this, value)) call(SetPrototypeAdd, result, value);
        });
      }
      return result;
    },
    difference(other) {
      const size = thisSetSize(this, 'Set.prototype.difference');
      const record = GetSetRecord(other, 'Set.prototype.difference');
      const result = copySet(this);
      if (size <= record.size) {
        const values = setElements(this);
        for (let i = 0; i < values.length; i++) {
          if (call(record.has, record.set, values[i])) call(SetPrototypeDelete, result, values[i]);
        }
      } else {
        forEachKey(record, (value) => { call(SetPrototypeDelete, result, value); });
      }
      return result;
    },
    symmetricDifference(other) {
      thisSetSize(this, 'Set.prototype.symmetricDifference');
      const record = GetSetRecord(other, 'Set.prototype.symmetricDifference');
      const result = copySet(this);
      forEachKey(record, (value) => {
        if (call(SetPrototypeHas, this, value)) {
          call(SetPrototypeDelete, result, value);
        } else {
          call(SetPrototypeAdd, result, value);
        }
      });
      return result;
    },
    isSubsetOf(other) {
      const size = thisSetSize(this, 'Set.prototype.isSubsetOf');
      const record = GetSetRecord(other, 'Set.prototype.isSubsetOf');
      if (size > record.size) return false;
      const values = setElements(this);
      for (let i = 0; i < values.length; i++) {
        if (!call(record.has, record.set, values[i])) return false;
      }
      return true;
    },
    isSupersetOf(other) {
      const size = thisSetSize(this, 'Set.prototype.isSupersetOf');
      const record = GetSetRecord(other, 'Set.prototype.isSupersetOf');
      if (size < record.size) return false;
      return !forEachKey(record, (value) => !call(SetPrototypeHas, this, value));
    },
    isDisjointFrom(other) {
      const size = thisSetSize(this, 'Set.prototype.isDisjointFrom');
      const record = GetSetRecord(other, 'Set.prototype.isDisjointFrom');
      if (size <= record.size) {
        const values = setElements(this);
        for (let i = 0; i < values.length; i++) {
          if (call(record.has, record.set, values[i])) return false;
        }
        return true;
      }
      return !forEachKey(record, (value) => call(SetPrototypeHas, this, value));
    },
  });

  // ---- ArrayBuffer: transfer and the fixed-length accessors -----------------

  function thisArrayBufferByteLength(value, method) {
    try {
      return call(ArrayBufferPrototypeGetByteLength, value);
    } catch {
      throw new TypeError(`${method}: this is not an ArrayBuffer`);
    }
  }

  function transfer(buffer, newLength, method) {
    const byteLength = thisArrayBufferByteLength(buffer, method);
    const length = newLength === undefined ? byteLength : ToIndex(newLength);
    if (natives.isDetachedArrayBuffer(buffer)) {
      throw new TypeError(`${method}: the array buffer is detached`);
    }
    return natives.transferArrayBuffer(buffer, length);
  }

  install(ArrayBuffer.prototype, {
    transfer(newLength = undefined) {
      return transfer(this, newLength, 'ArrayBuffer.prototype.transfer');
    },
    transferToFixedLength(newLength = undefined) {
      return transfer(this, newLength, 'ArrayBuffer.prototype.transferToFixedLength');
    },
    get detached() {
      thisArrayBufferByteLength(this, 'ArrayBuffer.prototype.detached');
      return natives.isDetachedArrayBuffer(this);
    },
    // Buffers of this engine never resize.
    get resizable() {
      thisArrayBufferByteLength(this, 'ArrayBuffer.prototype.resizable');
      return false;
    },
    get maxByteLength() {
      return thisArrayBufferByteLength(this, 'ArrayBuffer.prototype.maxByteLength');
    },
  });

  // ---- Well-known symbols for explicit resource management ----------------

  for (const [name, symbol] of [['dispose', natives.dispose],
                                ['asyncDispose', natives.asyncDispose]]) {
    if (!hasOwn(Symbol, name)) {
      defineOwn(Symbol, name, {
        __proto__: null, value: symbol, writable: false, enumerable: false, configurable: false,
      });
    }
  }

  // ---- Call sites for Error.prepareStackTrace ------------------------------

  // One call site per stack frame, shaped like the objects that
  // `Error.prepareStackTrace(error, callSites)` hooks expect. `frame` is a
  // record the adapter builds from the engine's saved frame.
  class CallSite {
    #frame;
    constructor(frame) { this.#frame = frame; }
    getThis() { return undefined; }
    getTypeName() { return null; }
    getFunction() { return undefined; }
    getFunctionName() { return this.#frame.functionName || null; }
    getMethodName() { return null; }
    getFileName() { return this.#frame.fileName || undefined; }
    getLineNumber() { return this.#frame.lineNumber; }
    getColumnNumber() { return this.#frame.columnNumber; }
    getEnclosingLineNumber() { return this.#frame.lineNumber; }
    getEnclosingColumnNumber() { return this.#frame.columnNumber; }
    getPosition() { return 0; }
    getScriptId() { return `${this.#frame.scriptId}`; }
    getScriptHash() { return ''; }
    getEvalOrigin() { return this.#frame.isEval ? this.#frame.fileName : undefined; }
    getScriptNameOrSourceURL() { return this.#frame.fileName; }
    getPromiseIndex() { return null; }
    isToplevel() { return !this.#frame.functionName; }
    isEval() { return this.#frame.isEval; }
    isNative() { return false; }
    isConstructor() { return false; }
    isAsync() { return this.#frame.isAsync; }
    isPromiseAll() { return false; }
    toString() {
      const frame = this.#frame;
      const location = frame.location;
      const name = frame.functionName;
      const prefix = frame.isAsync ? 'async ' : '';
      return name ? `${prefix}${name} (${location})` : `${prefix}${location}`;
    }
  }
  return {
    makeCallSites(frames) {
      const sites = [];
      for (let i = 0; i < frames.length; i++) sites[i] = new CallSite(frames[i]);
      return sites;
    },
  };
})
