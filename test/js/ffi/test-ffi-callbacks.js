// args: --experimental-ffi --expose-gc --no-warnings
'use strict';

// Script functions handed to C: arguments and results by type, a C loop
// calling back 1,000 times, lifetime (unref, collection, ref after it) and
// closing the library from inside a running callback.

const assert = require('assert');
const path = require('path');
const ffi = require('vorn:ffi');

const libPath = path.join(path.dirname(process.execPath), 'libvornffitest.so');

function throwsCoded(fn, code, message) {
  assert.throws(fn, (error) => {
    assert.strictEqual(error.code, code);
    if (message !== undefined) assert.strictEqual(error.message, message);
    return true;
  });
}

const lib = new ffi.DynamicLibrary(libPath);
const fns = lib.getFunctions({
  call_i32_cb: { return: 'i32', arguments: ['function', 'i32'] },
  call_void_cb: { arguments: ['pointer'] },
  call_double_cb: { return: 'f64', arguments: ['pointer', 'f64', 'f64'] },
  call_ptr_cb: { return: 'i32', arguments: ['pointer', 'pointer'] },
  call_i64_cb: { return: 'i64', arguments: ['pointer', 'i64'] },
  store_cb: { arguments: ['pointer'] },
  call_stored: {},
  call_stored_i32: { return: 'i32' },
});

// Calls, arguments and results.
{
  let calls = 0;
  const doubler = lib.registerCallback({ return: 'i32', arguments: ['i32'] },
                                       (x) => { calls++; return x * 2; });
  assert.strictEqual(typeof doubler, 'bigint');
  assert.strictEqual(fns.call_i32_cb(doubler, 1000), 999000);
  assert.strictEqual(calls, 1000);

  let ran = false;
  const plain = lib.registerCallback(() => { ran = true; });
  fns.call_void_cb(plain);
  assert.strictEqual(ran, true);

  const hypot = lib.registerCallback({ return: 'double', arguments: ['double', 'double'] },
                                     (a, b) => Math.hypot(a, b));
  assert.strictEqual(fns.call_double_cb(hypot, 3, 4), 5);

  const seen = [];
  const pointerCb = lib.registerCallback({ return: 'i32', arguments: ['pointer'] },
                                         (p) => { seen.push(p); return 1; });
  fns.call_ptr_cb(pointerCb, null);
  fns.call_ptr_cb(pointerCb, 4096n);
  assert.deepStrictEqual(seen, [0n, 4096n]);

  const wide = lib.registerCallback({ return: 'i64', arguments: ['i64', 'u8'] },
                                    (v, small) => v * 2n + BigInt(small));
  assert.strictEqual(fns.call_i64_cb(wide, -(2n ** 40n)), -(2n ** 41n) + 200n);

  // A callback can call back into foreign code.
  const nested = lib.registerCallback({ return: 'i32', arguments: ['i32'] },
                                      (x) => fns.call_i32_cb(doubler, x));
  assert.strictEqual(fns.call_i32_cb(nested, 4), 0 + 0 + 2 + 6);
}

// Registration errors and address lookups.
{
  const T = 'ERR_INVALID_ARG_TYPE';
  throwsCoded(() => lib.registerCallback(), T, 'First argument must be a function or a signature object');
  throwsCoded(() => lib.registerCallback(5), T, 'First argument must be a function or a signature object');
  throwsCoded(() => lib.registerCallback([], () => {}), T,
              'First argument must be a function or a signature object');
  throwsCoded(() => lib.registerCallback({}), T, 'Second argument must be a function');
  throwsCoded(() => lib.registerCallback({ return: 'nope' }, () => {}), 'ERR_INVALID_ARG_VALUE',
              'Unsupported FFI type: nope');
  throwsCoded(() => lib.registerCallback({ return: 5 }, () => {}), 'ERR_INVALID_ARG_VALUE',
              'Return value type of function <callback> must be a string');
  for (const op of ['unregisterCallback', 'refCallback', 'unrefCallback']) {
    throwsCoded(() => lib[op](123n), 'ERR_INVALID_ARG_VALUE', 'Callback not found');
    throwsCoded(() => lib[op](123), T, 'The first argument must be a bigint');
  }
  const address = lib.registerCallback(() => {});
  lib.unregisterCallback(address);
  throwsCoded(() => lib.unregisterCallback(address), 'ERR_INVALID_ARG_VALUE', 'Callback not found');
}

// Lifetime: an unreferenced function can be collected; calls then return
// zero without running script, and refCallback no longer finds it.
{
  let runs = 0;
  let address = (() => lib.registerCallback({ return: 'i32' }, () => { runs++; return 7; }))();
  fns.store_cb(address);
  assert.strictEqual(fns.call_stored_i32(), 7);
  lib.unrefCallback(address);
  lib.unrefCallback(address);
  lib.refCallback(address);  // one ref undoes any number of unrefs
  globalThis.gc();
  assert.strictEqual(fns.call_stored_i32(), 7);
  lib.unrefCallback(address);
  for (let i = 0; i < 3; i++) globalThis.gc();
  assert.strictEqual(fns.call_stored_i32(), 0);
  assert.strictEqual(runs, 2);
  throwsCoded(() => lib.refCallback(address), 'ERR_INVALID_ARG_VALUE', 'Callback not found');
  throwsCoded(() => lib.unrefCallback(address), 'ERR_INVALID_ARG_VALUE', 'Callback not found');
  lib.unregisterCallback(address);
  address = undefined;
}

// Closing the library from inside a callback that C is running: the
// closure stays valid until the foreign call returns, later calls of it
// return zero, and the library is closed afterwards.
{
  const other = new ffi.DynamicLibrary(libPath);
  const loop = other.getFunction('call_i32_cb', { return: 'i32', arguments: ['pointer', 'i32'] });
  let calls = 0;
  const cb = other.registerCallback({ return: 'i32', arguments: ['i32'] }, (x) => {
    calls++;
    if (x === 2) other.close();
    return 10;
  });
  assert.strictEqual(loop(cb, 5), 30);
  assert.strictEqual(calls, 3);
  throwsCoded(() => other.refCallback(cb), 'ERR_FFI_LIBRARY_CLOSED', 'Library is closed');
  throwsCoded(() => loop(cb, 1), 'ERR_FFI_LIBRARY_CLOSED', 'Library is closed');

  // Unregistering the running callback is deferred the same way.
  let runs = 0;
  let self;
  self = lib.registerCallback({ return: 'i32', arguments: ['i32'] }, () => {
    runs++;
    lib.unregisterCallback(self);
    return 1;
  });
  assert.strictEqual(fns.call_i32_cb(self, 4), 1);
  assert.strictEqual(runs, 1);
}

lib.close();
