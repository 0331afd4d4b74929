'use strict';
// exit: 3

// A WASI command compiled through the streaming path runs, and its
// proc_exit ends the process with the program's code. The module is the
// wat below, assembled with wat2wasm:
//   (module
//     (import "wasi_snapshot_preview1" "fd_write" (func $fd_write (param i32 i32 i32 i32) (result i32)))
//     (import "wasi_snapshot_preview1" "proc_exit" (func $proc_exit (param i32)))
//     (memory (export "memory") 1)
//     (data (i32.const 16) "streamed\n")
//     (func (export "_start")
//       (i32.store (i32.const 0) (i32.const 16))
//       (i32.store (i32.const 4) (i32.const 9))
//       (drop (call $fd_write (i32.const 1) (i32.const 0) (i32.const 1) (i32.const 8)))
//       (call $proc_exit (i32.const 3))))

const assert = require('assert');
const { WASI } = require('wasi');

const bytes = Buffer.from(
  'AGFzbQEAAAABEANgBH9/f38Bf2ABfwBgAAACRgIWd2FzaV9zbmFwc2hvdF9wcmV2aWV3MQhmZF93cml0ZQAAFndhc2lf' +
  'c25hcHNob3RfcHJldmlldzEJcHJvY19leGl0AAEDAgECBQMBAAEHEwIGbWVtb3J5AgAGX3N0YXJ0AAIKIQEfAEEAQRA2' +
  'AgBBBEEJNgIAQQFBAEEBQQgQABpBAxABCwsPAQBBEAsJc3RyZWFtZWQK', 'base64');
const response = () => new Response(bytes, { headers: { 'content-type': 'application/wasm' } });

// Asynchronous compilation does not yet keep the loop alive on its own: a
// pending timer does until the program ends the process.
const keepAlive = setTimeout(() => assert.fail('the program did not exit'), 30000);

(async () => {
  // First with returnOnExit: the code comes back.
  const first = new WASI({ returnOnExit: true });
  const { instance } = await WebAssembly.instantiateStreaming(response(),
                                                              first.getImportObject());
  assert.strictEqual(first.start(instance), 3);
  // Then compiled once more and run for real: proc_exit ends the process.
  const module = await WebAssembly.compileStreaming(response());
  const second = new WASI();
  second.start(new WebAssembly.Instance(module, second.getImportObject()));
  clearTimeout(keepAlive);
})();
