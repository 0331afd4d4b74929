'use strict';

// Interfaces of window and worker scopes (not of shadow realms). Skipped
// for environments without browser globals.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  globalThis,
  ObjectDefineProperty,
} = primordials;

const {
  defineOperation,
  defineLazyProperties,
  defineReplaceableLazyAttribute,
  exposeInterfacesOnFirstUse,
  exposeLazyInterfaces,
  isBuiltinWritten,
} = require('internal/util');
const config = internalBinding('config');

// https://html.spec.whatwg.org/multipage/timers-and-user-prompts.html#timers
const timers = require('timers');
defineOperation(globalThis, 'clearInterval', timers.clearInterval);
defineOperation(globalThis, 'clearTimeout', timers.clearTimeout);
defineOperation(globalThis, 'setInterval', timers.setInterval);
defineOperation(globalThis, 'setTimeout', timers.setTimeout);

// https://html.spec.whatwg.org/multipage/timers-and-user-prompts.html#microtask-queuing
const { queueMicrotask } = require('internal/process/task_queues');
defineOperation(globalThis, 'queueMicrotask', queueMicrotask);

defineLazyProperties(globalThis, 'internal/worker/js_transferable', [
  'structuredClone',
]);
defineLazyProperties(globalThis, 'buffer', ['atob', 'btoa']);

// https://html.spec.whatwg.org/multipage/web-messaging.html
exposeLazyInterfaces(globalThis, 'internal/worker/io', [
  'BroadcastChannel', 'MessageChannel', 'MessagePort',
]);

exposeLazyInterfaces(globalThis, 'internal/blob', ['Blob']);
exposeLazyInterfaces(globalThis, 'internal/file', ['File']);

// https://w3c.github.io/hr-time/
exposeLazyInterfaces(globalThis, 'perf_hooks', [
  'Performance', 'PerformanceEntry', 'PerformanceMark', 'PerformanceMeasure',
  'PerformanceObserver', 'PerformanceObserverEntryList',
  'PerformanceResourceTiming',
]);
defineReplaceableLazyAttribute(globalThis, 'perf_hooks', ['performance']);

// URL gets its object-URL methods here, whoever loads it first.
const { BuiltinModule } = require('internal/bootstrap/realm');
BuiltinModule.whenLoaded('internal/url', (url) => url.installObjectURLMethods());
exposeInterfacesOnFirstUse(globalThis, 'internal/url', ['URLPattern']);

// The fetch implementation is loaded on the first call.
if (isBuiltinWritten('internal/deps/fennick/fennick')) {
  let fetchImpl;
  function fetch(input, init = undefined) {
    if (fetchImpl === undefined) {
      fetchImpl = require('internal/deps/fennick/fennick').fetch;
    }
    return fetchImpl(input, init);
  }
  ObjectDefineProperty(globalThis, 'fetch', {
    __proto__: null,
    configurable: true,
    enumerable: true,
    writable: true,
    value: fetch,
  });
}
exposeLazyInterfaces(globalThis, 'internal/deps/fennick/fennick', [
  'FormData', 'Headers', 'Request', 'Response', 'MessageEvent', 'CloseEvent',
  'ErrorEvent',
]);
// EventSource and WebSocket follow their options (pre-execution).

// Streaming WebAssembly compilation goes through the script side.
internalBinding('wasm_web_api').setImplementation((streamState, source) => {
  require('internal/wasm_web_api').wasmStreamingCallback(streamState, source);
});

// https://www.w3.org/TR/WebCryptoAPI/
if (config.hasOpenSSL) {
  defineReplaceableLazyAttribute(
    globalThis,
    'internal/crypto/webcrypto',
    ['crypto'],
    false,
    function cryptoThisCheck() {
      if (this !== null && this !== undefined && this !== globalThis) {
        const { codes: { ERR_INVALID_THIS } } = require('internal/errors');
        throw new ERR_INVALID_THIS('nullish or must be the global object');
      }
    },
  );
  exposeLazyInterfaces(globalThis, 'internal/crypto/webcrypto', [
    'Crypto', 'CryptoKey', 'SubtleCrypto',
  ]);
} else if (isBuiltinWritten('internal/crypto/webcrypto')) {
  // A build without the cryptography library says so on first read.
  ObjectDefineProperty(globalThis, 'crypto', {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() {
      const { codes: { ERR_NO_CRYPTO } } = require('internal/errors');
      throw new ERR_NO_CRYPTO();
    },
  });
}
