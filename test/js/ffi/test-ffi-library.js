// args: --experimental-ffi --expose-internals --no-warnings
'use strict';

// Libraries and symbols: opening, the symbol cache, closing, batches of
// functions, signature parsing errors and receiver checks.

const assert = require('assert');
const path = require('path');
const ffi = require('vorn:ffi');
const { internalBinding } = require('internal/test/binding');

const libPath = path.join(path.dirname(process.execPath), 'libvornffitest.so');
const binding = internalBinding('ffi');

function throwsCoded(fn, code, message) {
  assert.throws(fn, (error) => {
    assert.strictEqual(error.code, code);
    if (message !== undefined) assert.strictEqual(error.message, message);
    return true;
  });
}

const T = 'ERR_INVALID_ARG_TYPE';
const V = 'ERR_INVALID_ARG_VALUE';

// Opening.
{
  const main = new ffi.DynamicLibrary(null);
  assert.strictEqual(main.path, '');
  assert.strictEqual(typeof main.getSymbol('malloc'), 'bigint');
  main.close();
  for (const bad of [[], [undefined], [5], [{}]]) {
    throwsCoded(() => new ffi.DynamicLibrary(...bad), T, 'Library path must be a string or null');
  }
  throwsCoded(() => new ffi.DynamicLibrary('lib\0c.so'), V, 'Library path must not contain null bytes');
  throwsCoded(() => ffi.DynamicLibrary(libPath), 'ERR_CONSTRUCT_CALL_REQUIRED',
              "Class constructor DynamicLibrary cannot be invoked without 'new'");
  assert.throws(() => new ffi.DynamicLibrary('/nonexistent/libnothing.so'), (error) => {
    assert.strictEqual(error.code, 'ERR_FFI_CALL_FAILED');
    assert.match(error.message, /^dlopen failed: .*libnothing\.so/);
    return true;
  });
  // A name no file can have never reaches the loader (which would copy it
  // onto its stack); nor does a FIFO or a device.
  for (const [name, message] of [
    ['a'.repeat(12e6), 'dlopen failed: File name too long'],
    ['/dev/zero', 'dlopen failed: /dev/zero: not a regular file'],
  ]) {
    throwsCoded(() => new ffi.DynamicLibrary(name), 'ERR_FFI_CALL_FAILED', message);
  }
  assert.strictEqual(binding.charIsSigned, true);
  assert.strictEqual(binding.uintptrMax, 18446744073709551615n);
}

// Symbols: looked up once, cached, listed with a null prototype; closing
// empties the cache and every later request throws.
{
  const lib = new ffi.DynamicLibrary(libPath);
  const symbols = lib.symbols;
  assert.strictEqual(Object.getPrototypeOf(symbols), null);
  assert.deepStrictEqual(Object.keys(symbols), []);
  const a = lib.getSymbol('noop');
  assert.strictEqual(lib.getSymbol('noop'), a);
  assert.deepStrictEqual(lib.getSymbols(), Object.assign({ __proto__: null }, { noop: a }));
  throwsCoded(() => lib.getSymbol(5), T, 'Symbol name must be a string');
  throwsCoded(() => lib.getSymbol('no\0op'), V, 'Symbol name must not contain null bytes');
  assert.throws(() => lib.getSymbol('no_such_symbol'), (error) => {
    assert.strictEqual(error.code, 'ERR_FFI_CALL_FAILED');
    assert.match(error.message, /^dlsym failed: .*no_such_symbol/);
    return true;
  });
  assert.strictEqual(ffi.dlsym(lib, 'answer'), lib.getSymbol('answer'));
  const fn = lib.getFunction('answer', { return: 'i32' });
  lib.close();
  lib.close();
  assert.strictEqual(lib.path, libPath);
  const closed = 'ERR_FFI_LIBRARY_CLOSED';
  for (const op of [
    () => lib.getSymbol('noop'), () => lib.getSymbols(), () => lib.symbols,
    () => lib.getFunction('noop', {}), () => lib.getFunctions(), () => lib.getFunctions({}),
    () => lib.functions, () => lib.registerCallback(() => {}), () => fn(),
  ]) {
    throwsCoded(op, closed, 'Library is closed');
  }
}

// Receivers: the accessors and methods refuse objects that are not
// libraries instead of reading them as one.
{
  const proto = binding.DynamicLibrary.prototype;
  const getters = [
    Object.getOwnPropertyDescriptor(proto, 'functions').get,
  ];
  const lib = new ffi.DynamicLibrary(libPath);
  for (const name of ['path', 'symbols']) {
    getters.push(Object.getOwnPropertyDescriptor(lib, name).get);
  }
  const fake = { __proto__: proto };
  for (const getter of getters) {
    assert.throws(() => getter.call(fake), TypeError);
    assert.throws(() => getter.call(new Map()), TypeError);
  }
  assert.throws(() => proto.getSymbol.call({}, 'noop'), TypeError);
  assert.throws(() => proto.close.call(new Map()), TypeError);
  lib.close();
}

// Batches: all or nothing.
{
  const lib = new ffi.DynamicLibrary(libPath);
  const empty = lib.getFunctions({});
  assert.strictEqual(Object.getPrototypeOf(empty), null);
  assert.deepStrictEqual(Object.keys(empty), []);
  throwsCoded(() => lib.getFunctions([]), T, 'Functions signatures must be an object');
  throwsCoded(() => lib.getFunctions({ noop: [] }), T, 'Signature of function noop must be an object');
  throwsCoded(() => lib.getFunctions({ noop: { return: 'i32', arguments: ['i32'] },
                                       answer: { return: 'nope' } }),
              V, 'Unsupported FFI type: nope');
  assert.deepStrictEqual(Object.keys(lib.symbols), []);
  assert.deepStrictEqual(Object.keys(lib.functions), []);
  const made = lib.getFunctions({ noop: { return: 'i32', arguments: ['i32'] },
                                  answer: { return: 'i32' } });
  assert.strictEqual(made.noop(3), 3);
  assert.strictEqual(made.answer(), 42);
  assert.deepStrictEqual(Object.keys(lib.functions).sort(), ['answer', 'noop']);
  assert.strictEqual(lib.functions.answer(), 42);
  assert.strictEqual(lib.getFunctions().noop(4), 4);
  throwsCoded(() => lib.getFunction(5, {}), T, 'Function name must be a string');
  for (const bad of [undefined, [], 'x']) {
    throwsCoded(() => lib.getFunction('noop', bad), T, 'Function signature must be an object');
  }
  throwsCoded(() => lib.getFunction('no\0op', {}), V, 'Function name must not contain null bytes');
  lib.close();
}

// Signature objects.
{
  const lib = new ffi.DynamicLibrary(libPath);
  const rows = [
    [{ return: undefined }, 'Return value type of function answer must be a string'],
    [{ return: 5 }, 'Return value type of function answer must be a string'],
    [{ return: 'i32\0' }, 'Return value type of function answer must not contain null bytes'],
    [{ return: 'Int32' }, 'Unsupported FFI type: Int32'],
    [{ arguments: undefined }, 'Arguments list of function answer must be an array'],
    [{ arguments: 'i32' }, 'Arguments list of function answer must be an array'],
    [{ arguments: ['i32', 5] }, 'Argument 1 of function answer must be a string'],
    [{ arguments: ['i32', 'x\0'] }, 'Argument 1 of function answer must not contain null bytes'],
    [{ arguments: ['void'] },
     "Argument 0 of function answer must not be 'void'; use an empty array for no-argument functions"],
  ];
  for (const [signature, message] of rows) {
    throwsCoded(() => lib.getFunction('answer', signature), V, message);
  }
  // A list that claims 2^32 - 1 entries is checked entry by entry, not
  // reserved for at once.
  throwsCoded(() => lib.getFunction('answer', { arguments: new Array(2 ** 32 - 1) }), V,
              'Argument 0 of function answer must be a string');
  const claims = ['i32'];
  claims.length = 2 ** 32 - 1;
  throwsCoded(() => lib.getFunction('answer', { arguments: claims }), V,
              'Argument 1 of function answer must be a string');
  // Memory objects and arrays are objects, but not signatures.
  for (const notSignature of [new Uint8Array(8), new ArrayBuffer(8), new DataView(new ArrayBuffer(8)), []]) {
    throwsCoded(() => lib.getFunction('answer', notSignature), T,
                'Function signature must be an object');
    throwsCoded(() => lib.getFunctions({ answer: notSignature }), T,
                'Signature of function answer must be an object');
    throwsCoded(() => lib.registerCallback(notSignature, () => {}), T);
  }
  // Inherited properties count; an empty object is void(void).
  const answer = lib.getFunction('answer', { __proto__: { return: 'i32' } });
  assert.strictEqual(answer(), 42);
  const asVoid = lib.getFunction('noop', {});
  assert.strictEqual(asVoid(), undefined);
  lib.close();
}

// dlopen and dlclose.
{
  const empty = ffi.dlopen(libPath);
  assert.ok(Object.isFrozen(empty.functions));
  assert.deepStrictEqual(Object.keys(empty.functions), []);
  ffi.dlclose(empty.lib);
  const { lib, functions } = ffi.dlopen(libPath, { add_i32: { return: 'i32', arguments: ['i32', 'i32'] } });
  assert.strictEqual(functions.add_i32(2, 3), 5);
  assert.strictEqual(typeof lib[Symbol.dispose], 'function');
  lib[Symbol.dispose]();
  throwsCoded(() => functions.add_i32(2, 3), 'ERR_FFI_LIBRARY_CLOSED');
  // A failing batch closes the library before the error leaves dlopen.
  const closeCalls = [];
  const close = binding.DynamicLibrary.prototype.close;
  const proto = Object.getPrototypeOf(empty.lib);
  const patched = proto.close;
  proto.close = function() { closeCalls.push(this); return patched.call(this); };
  throwsCoded(() => ffi.dlopen(libPath, { nothing_here: {} }), 'ERR_FFI_CALL_FAILED');
  proto.close = patched;
  assert.strictEqual(closeCalls.length, 1);
  assert.strictEqual(typeof close, 'function');
}

// dlclose and dlsym take a library, nothing else.
for (const notLibrary of [{}, { close() {} }, null, undefined, 'lib', Buffer.alloc(1)]) {
  throwsCoded(() => ffi.dlclose(notLibrary), T);
  throwsCoded(() => ffi.dlsym(notLibrary, 'noop'), T);
}
