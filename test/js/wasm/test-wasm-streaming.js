'use strict';

// WebAssembly.compileStreaming and instantiateStreaming reach the runtime's
// streaming implementation, which takes only a fetch Response: anything
// else is rejected with a coded error (until the HTTP client is built, the
// error says that instead). A value that is no object never gets that far:
// the engine rejects it with a TypeError.

const assert = require('assert');

const allowedCodes = ['ERR_INVALID_ARG_TYPE', 'ERR_NOT_SUPPORTED_YET'];

(async () => {
  for (const call of [WebAssembly.compileStreaming, WebAssembly.instantiateStreaming]) {
    for (const source of [{}, Promise.resolve({ ok: true })]) {
      await assert.rejects(call(source), (error) => {
        assert.ok(allowedCodes.includes(error.code), String(error));
        return true;
      });
    }
    await assert.rejects(call(42), TypeError);
    await assert.rejects(call(Promise.reject(new RangeError('no body'))),
                         RangeError);
  }
  // A source that never resolves keeps nothing alive: the script ends.
  WebAssembly.compileStreaming(new Promise(() => {}));
  console.log('done');
})();
