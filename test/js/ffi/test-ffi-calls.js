// args: --experimental-ffi --expose-internals --expose-gc --no-warnings
'use strict';

// Calls into the project's test library through every call path: each
// integer width and sign, floats, eight arguments, buffers, strings and
// null pointers, and the argument errors raised before C is entered.

const assert = require('assert');
const path = require('path');
const { internalBinding } = require('internal/test/binding');
// The binding's own method, taken before the module wraps it.
const binding = internalBinding('ffi');
const rawGetFunction = binding.DynamicLibrary.prototype.getFunction;
const ffi = require('vorn:ffi');

const libPath = path.join(path.dirname(process.execPath), 'libvornffitest.so');
const lib = new ffi.DynamicLibrary(libPath);

function throwsCoded(fn, code, message) {
  assert.throws(fn, (error) => {
    assert.strictEqual(error.code, code);
    if (message !== undefined) assert.strictEqual(error.message, message);
    return true;
  });
}

// The raw binding function and the module's wrapped one agree; so do the
// fast, shared-buffer and general paths (named by how they are made).
const { wrapWithSharedBuffer } = require('internal/ffi-shared-buffer');
function both(name, ret, args) {
  const raw = rawGetFunction.call(lib, name, { return: ret, arguments: args });
  // A shared-buffer function takes its arguments through its buffer.
  return [lib.getFunction(name, { return: ret, arguments: args }),
          raw[binding.kSbSharedBuffer] ? wrapWithSharedBuffer(raw) : raw];
}

// Each width and sign through sums that wrap at their width.
{
  const rows = [
    ['add_i8', 'i8', [100, 27], 127, [100, 28], -128],
    ['add_u8', 'u8', [200, 55], 255, [200, 56], 0],
    ['add_i16', 'int16', [-32768, 1], -32767, [32767, 1], -32768],
    ['add_u16', 'uint16', [65535, 0], 65535, [65535, 1], 0],
    ['add_i32', 'i32', [-5, 3], -2, [2147483647, 1], -2147483648],
    ['add_u32', 'u32', [4294967295, 0], 4294967295, [4294967295, 1], 0],
    ['add_i64', 'i64', [-(2n ** 63n), 1n], -(2n ** 63n) + 1n, [2n ** 63n - 1n, 1n], -(2n ** 63n)],
    ['add_u64', 'u64', [2n ** 64n - 2n, 1n], 2n ** 64n - 1n, [2n ** 64n - 1n, 1n], 0n],
    ['add_f32', 'f32', [1.5, 2.25], 3.75, [0.1, 0], Math.fround(0.1)],
    ['add_f64', 'double', [1.5, 2.25], 3.75, [0.1, 0.2], 0.1 + 0.2],
  ];
  for (const [name, type, args1, want1, args2, want2] of rows) {
    for (const fn of both(name, type, [type, type])) {
      assert.strictEqual(fn(...args1), want1, `${name}(${args1})`);
      assert.strictEqual(fn(...args2), want2, `${name}(${args2})`);
    }
  }
  for (const fn of both('u32_max', 'u32', [])) assert.strictEqual(fn(), 4294967295);
  // A narrow result with garbage in the upper bits reads sign-extended.
  for (const fn of both('garbage_i8', 'i8', [])) assert.strictEqual(fn(), -128);
  for (const fn of both('answer', 'int32', [])) assert.strictEqual(fn(), 42);
}

// Eight arguments of every width, six integers (one on the stack for the
// fast path), and floats mixed with integers.
{
  for (const fn of both('eight_mixed', 'i64',
                        ['i8', 'u8', 'i16', 'u16', 'i32', 'u32', 'i64', 'u64'])) {
    assert.strictEqual(fn(1, 2, 3, 4, 5, 6, 7n, 8n), 87654321n);
    assert.strictEqual(fn(-1, 0, 0, 0, 0, 0, 0n, 0n), -1n);
  }
  for (const fn of both('six_ints', 'i64', ['i32', 'i32', 'i32', 'i32', 'i32', 'i32']))
    assert.strictEqual(fn(1, 2, 3, 4, 5, 6), 654321n);
  for (const fn of both('six_ints_i8', 'i8', ['i32', 'i32', 'i32', 'i32', 'i32', 'i32']))
    assert.strictEqual(fn(100, 20, 3, 4, 0, 1), -128);
  for (const fn of both('mixed_floats', 'f64', ['f32', 'f64', 'i32', 'f32', 'f64']))
    assert.strictEqual(fn(1, 2, 3, 4, 5), 1 + 20 + 300 + 4000 + 50000);
  for (const fn of both('eight_doubles', 'f64', new Array(8).fill('f64')))
    assert.strictEqual(fn(1, 1, 1, 1, 1, 1, 1, 1), 36);
}

// Buffers, strings and null pointers.
{
  const bytes = Buffer.alloc(300, 2);
  const small = Buffer.from([5, 6, 7]);
  for (const fn of both('buf_sum', 'u64', ['buffer', 'u64'])) {
    assert.strictEqual(fn(bytes, 300n), 600n);
    assert.strictEqual(fn(small, 3n), 18n);
    assert.strictEqual(fn(new Uint8Array(bytes.buffer, bytes.byteOffset + 1, 2), 2n), 4n);
  }
  for (const fn of both('buf_fill', 'void', ['buffer', 'u64', 'u8'])) {
    const target = Buffer.alloc(4);
    assert.strictEqual(fn(target, 4n, 9), undefined);
    assert.deepStrictEqual([...target], [9, 9, 9, 9]);
    const arrayBuffer = new ArrayBuffer(200);
    fn(arrayBuffer, 2n, 3);
    assert.deepStrictEqual([...new Uint8Array(arrayBuffer, 0, 3)], [3, 3, 0]);
  }
  for (const fn of both('first_byte', 'i32', ['buffer'])) {
    assert.strictEqual(fn(Buffer.from([77])), 77);
    assert.strictEqual(fn(Buffer.alloc(1, 78)), 78);
    assert.strictEqual(fn(null), -1);
  }
  for (const fn of both('first_byte', 'i32', ['pointer'])) {
    assert.strictEqual(fn(Buffer.alloc(200, 79)), 79);
    assert.strictEqual(fn(0n), -1);
  }
  for (const fn of both('buffer_and_ints', 'i32', ['buffer', 'i32', 'i32', 'i32']))
    assert.strictEqual(fn(Buffer.alloc(200, 1), 2, 3, 4), 4321);
  for (const fn of both('int_then_buffer', 'i32', ['i32', 'buffer']))
    assert.strictEqual(fn(5, Buffer.from([0, 6])), 5006);
  for (const fn of both('str_len', 'u64', ['string'])) {
    assert.strictEqual(fn('h\u00e9llo'), 6n);
    assert.strictEqual(fn(''), 0n);
    assert.strictEqual(fn(null), 0n);
    throwsCoded(() => fn('a\0b'), 'ERR_INVALID_ARG_VALUE', 'Argument 0 must not contain null bytes');
  }
  for (const fn of both('str_eq', 'i32', ['str', 'str'])) {
    assert.strictEqual(fn('same', 'same'), 1);
    assert.strictEqual(fn('same', 'other'), 0);
    // The same string again at the same position reuses its copy.
    assert.strictEqual(fn('same', 'same'), 1);
  }
  for (const fn of both('is_null', 'i32', ['pointer'])) {
    assert.strictEqual(fn(null), 1);
    assert.strictEqual(fn(undefined), 1);
    assert.strictEqual(fn(0n), 1);
    assert.strictEqual(fn(16n), 0);
  }
  for (const fn of both('greeting', 'string', []))
    assert.strictEqual(ffi.toString(fn()), 'hello, w\u00f6rld');
  for (const fn of both('identity_ptr', 'pointer', ['pointer'])) {
    assert.strictEqual(fn(2n ** 64n - 1n), 2n ** 64n - 1n);
    assert.strictEqual(fn(null), 0n);
  }
}

// Values that do not fit their type are refused before C is entered, with
// the argument's index; the wrapped and the raw function say the same.
{
  const V = 'ERR_INVALID_ARG_VALUE';
  const rows = [
    ['add_i8', 'i8', [127.5, 0], 'Argument 0 must be an int8'],
    ['add_i8', 'i8', [0, 128], 'Argument 1 must be an int8'],
    ['add_i8', 'i8', [true, 0], 'Argument 0 must be an int8'],
    ['add_u8', 'u8', [-1, 0], 'Argument 0 must be a uint8'],
    ['add_i16', 'i16', [0, 40000], 'Argument 1 must be an int16'],
    ['add_u16', 'u16', ['1', 0], 'Argument 0 must be a uint16'],
    ['add_i32', 'i32', [2147483648, 0], 'Argument 0 must be an int32'],
    ['add_u32', 'u32', [0, -1], 'Argument 1 must be a uint32'],
    ['add_i64', 'i64', [1, 0n], 'Argument 0 must be an int64'],
    ['add_i64', 'i64', [2n ** 63n, 0n], 'Argument 0 must be an int64'],
    ['add_u64', 'u64', [0n, -1n], 'Argument 1 must be a uint64'],
    ['add_f32', 'f32', [1n, 0], 'Argument 0 must be a float'],
    ['add_f64', 'f64', [0, '1'], 'Argument 1 must be a double'],
  ];
  for (const [name, type, args, message] of rows) {
    for (const fn of both(name, type, [type, type])) throwsCoded(() => fn(...args), V, message);
  }
  const [wrappedIsNull, rawIsNull] = both('is_null', 'i32', ['pointer']);
  for (const fn of [wrappedIsNull, rawIsNull]) {
    throwsCoded(() => fn(0), V, 'Argument 0 must be a buffer, an ArrayBuffer, a string, or a bigint');
    throwsCoded(() => fn(-1n), V, 'Argument 0 must be a non-negative pointer bigint');
  }
  // The general conversion takes no SharedArrayBuffer; the module's
  // one-pointer wrapper hands any array buffer to the buffer entry.
  throwsCoded(() => rawIsNull(new SharedArrayBuffer(8)), V,
              'Argument 0 must be a buffer, an ArrayBuffer, a string, or a bigint');
  assert.strictEqual(wrappedIsNull(new SharedArrayBuffer(8)), 0);
  for (const fn of both('add_i32', 'i32', ['i32', 'i32'])) {
    throwsCoded(() => fn(1), V, 'Invalid argument count: expected 2, got 1');
    throwsCoded(() => fn(1, 2, 3), V, 'Invalid argument count: expected 2, got 3');
  }
}

// Which path a function takes, and the shared buffer's layout.
{
  const { kSbSharedBuffer, kSbArguments, kSbReturn, kSbInvokeSlow, kFastArguments,
          kFastBufferInvoke } = binding;
  const raw = (name, signature) =>
    rawGetFunction.call(new ffi.DynamicLibrary(libPath), name, signature);
  const fast = raw('add_i32', { return: 'i32', arguments: ['i32', 'i32'] });
  assert.strictEqual(fast.length, 2);
  assert.deepStrictEqual(fast[kFastArguments], ['i32', 'i32']);
  assert.strictEqual(fast[kSbSharedBuffer], undefined);
  assert.throws(() => new fast(1, 2), TypeError);
  const floats = raw('add_f64', { return: 'f64', arguments: ['f64', 'f64'] });
  assert.strictEqual(floats[kFastArguments], undefined);  // needs no wrapper
  assert.strictEqual(new ffi.DynamicLibrary(libPath).getFunction('add_f64', { return: 'f64', arguments: ['f64', 'f64'] }).length, 2);
  const onePointer = raw('first_byte', { return: 'i32', arguments: ['pointer'] });
  assert.strictEqual(typeof onePointer[kFastBufferInvoke], 'function');
  assert.strictEqual(onePointer[kFastBufferInvoke](Buffer.alloc(200, 3)), 3);
  throwsCoded(() => onePointer[kFastBufferInvoke](5), 'ERR_INVALID_ARG_VALUE',
              'Argument 0 must be a buffer or an ArrayBuffer');

  // Nine arguments: too many for the fast path, so the shared buffer.
  const nine = raw('add_u16', { return: 'u16', arguments: new Array(9).fill('u16') });
  const sb = nine[kSbSharedBuffer];
  assert.strictEqual(sb.byteLength, 80);
  assert.deepStrictEqual(nine[kSbArguments], new Array(9).fill('u16'));
  assert.strictEqual(nine[kSbReturn], 'u16');
  assert.strictEqual(nine[kSbInvokeSlow], undefined);
  assert.strictEqual(nine.length, 0);
  const view = new DataView(sb);
  view.setUint16(8, 0xBE00, true);
  view.setUint16(16, 0x00EF, true);
  view.setBigUint64(0, 2n ** 64n - 1n, true);
  assert.strictEqual(nine(), undefined);
  assert.deepStrictEqual([...new Uint8Array(sb, 0, 8)], [0xEF, 0xBE, 0, 0, 0, 0, 0, 0]);
  throwsCoded(() => nine(1), 'ERR_INVALID_ARG_VALUE',
              'SB-invoked FFI functions receive arguments through the shared buffer, not as JavaScript arguments');
  const wrapped = new ffi.DynamicLibrary(libPath).getFunction('add_u16', { return: 'u16', arguments: new Array(9).fill('u16') });
  assert.strictEqual(wrapped(0xBE00, 0xEF, 0, 0, 0, 0, 0, 0, 0), 0xBEEF);
  throwsCoded(() => wrapped(1.5, 0, 0, 0, 0, 0, 0, 0, 0), 'ERR_INVALID_ARG_VALUE', 'Argument 0 must be a uint16');
  throwsCoded(() => wrapped(1, 2), 'ERR_INVALID_ARG_VALUE', 'Invalid argument count: expected 9, got 2');

  // A pointer among nine arguments: strings and buffers take the slow invoker.
  const nineWithPointer = raw('first_byte', {
    return: 'i32', arguments: ['pointer', ...new Array(8).fill('u8')],
  });
  assert.strictEqual(typeof nineWithPointer[kSbInvokeSlow], 'function');
  const wrappedPointer = new ffi.DynamicLibrary(libPath).getFunction('first_byte', {
    return: 'i32', arguments: ['pointer', ...new Array(8).fill('u8')],
  });
  assert.strictEqual(wrappedPointer(Buffer.from([42]), 0, 0, 0, 0, 0, 0, 0, 0), 42);
  assert.strictEqual(wrappedPointer('A', 0, 0, 0, 0, 0, 0, 0, 0), 65);
  assert.strictEqual(wrappedPointer(null, 0, 0, 0, 0, 0, 0, 0, 0), -1);
}

// The same name again: a new function over the same record; another
// signature is refused, and a bad signature is reported first.
{
  const a = lib.getFunction('noop', { return: 'i32', arguments: ['i32'] });
  const b = lib.getFunction('noop', { return: 'int32', arguments: ['int32'] });
  assert.notStrictEqual(a, b);
  assert.strictEqual(a.pointer, b.pointer);
  assert.strictEqual(b(9), 9);
  throwsCoded(() => lib.getFunction('noop', { return: 'i64', arguments: ['i32'] }),
              'ERR_INVALID_ARG_VALUE', 'Function noop was already requested with a different signature');
  throwsCoded(() => lib.getFunction('noop', { return: 'Int32' }), 'ERR_INVALID_ARG_VALUE',
              'Unsupported FFI type: Int32');
}

// C may keep a buffer's address after the call: every Buffer the runtime
// makes, small ones included, is passed by its own address, which stays
// valid across collections. Small typed arrays the engine made keep their
// bytes inside the object, where they move: a call gets a copy that lives
// for the call (test-ffi-engine-arrays.js), and getRawPointer refuses them.
{
  const keepers = both('keep_ptr', 'void', ['buffer']);
  const keptByte = lib.getFunction('kept_byte', { return: 'i32', arguments: [] });
  for (const keep of keepers) {
    for (const make of [() => Buffer.alloc(16), () => Buffer.alloc(16, 1),
                        () => Buffer.allocUnsafeSlow(16), () => Buffer.from('ab'),
                        () => Buffer.alloc(96), () => Buffer.alloc(1)]) {
      const buf = make();
      keep(buf);
      buf[0] = 0x5a;
      globalThis.gc();
      assert.strictEqual(keptByte(), 0x5a, String(make));
      assert.strictEqual(ffi.getRawPointer(buf),
                         ffi.getRawPointer(buf.subarray(0)));
    }
    for (const engineMade of [new Uint8Array(16), new ArrayBuffer(8),
                              new Int32Array(2)]) {
      assert.strictEqual(keep(engineMade), undefined);
      throwsCoded(() => ffi.getRawPointer(engineMade), 'ERR_INVALID_ARG_VALUE');
    }
  }
  const [identity] = both('identity_ptr', 'pointer', ['buffer']);
  const buf = Buffer.alloc(16);
  const before = ffi.getRawPointer(buf);
  globalThis.gc();
  assert.strictEqual(identity(buf), before);
  assert.strictEqual(Buffer.alloc(0).length, 0);
  assert.strictEqual(Buffer.alloc(1.5).length, 1);
}
