'use strict';

// Interfaces exposed on every global scope (window, worker, shadow realm).
// Skipped for environments without browser globals.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  FunctionPrototypeBind,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  globalThis,
} = primordials;

const {
  exposeInterfacesOnFirstUse,
  exposeLazyInterfaces,
  exposeNamespace,
} = require('internal/util');
const config = internalBinding('config');

// https://console.spec.whatwg.org/#console-namespace
exposeNamespace(globalThis, 'console', createGlobalConsole());

function createGlobalConsole() {
  const consoleFromVorn = require('internal/console/global');
  if (config.hasInspector) {
    // The inspector's console extension is installed once a session asks;
    // its module loads then.
    internalBinding('inspector').setConsoleExtensionInstaller((commandLineApi) =>
      require('internal/util/inspector').installConsoleExtensions(commandLineApi));
    internalBinding('inspector').setReplModeRewriter((message) =>
      require('internal/repl/await').rewriteReplModeMessage(message));
    return wrapConsole(consoleFromVorn);
  }
  return consoleFromVorn;
}

// Each console method that the inspector's console also has calls both (the
// native wrapper keeps the caller's stack); the inspector's other methods
// are added as they are.
function wrapConsole(consoleFromVorn) {
  const { consoleCall, console: consoleFromInspector } =
    internalBinding('inspector');
  const keys = ObjectKeys(consoleFromInspector);
  for (let n = 0; n < keys.length; n++) {
    const key = keys[n];
    if (ObjectPrototypeHasOwnProperty(consoleFromVorn, key)) {
      consoleFromVorn[key] = FunctionPrototypeBind(
        consoleCall,
        consoleFromVorn,
        consoleFromInspector[key],
        consoleFromVorn[key],
      );
    } else {
      consoleFromVorn[key] = consoleFromInspector[key];
    }
  }
  return consoleFromVorn;
}

// https://url.spec.whatwg.org/#url
exposeInterfacesOnFirstUse(globalThis, 'internal/url', ['URL', 'URLSearchParams']);

// The context's own DOMException, made on first read.
internalBinding('messaging').exposeLazyDOMExceptionProperty(globalThis);

exposeLazyInterfaces(globalThis, 'internal/worker/clone_dom_exception', [
  'QuotaExceededError',
]);

// https://dom.spec.whatwg.org/#interface-abortcontroller
exposeLazyInterfaces(globalThis, 'internal/abort_controller', [
  'AbortController', 'AbortSignal',
]);

// https://dom.spec.whatwg.org/#interface-eventtarget
exposeInterfacesOnFirstUse(globalThis, 'internal/event_target', ['Event', 'EventTarget']);
exposeLazyInterfaces(globalThis, 'internal/event_target', [
  'CustomEvent',
]);

// https://encoding.spec.whatwg.org/#textencoder
exposeLazyInterfaces(globalThis, 'internal/encoding', [
  'TextEncoder', 'TextDecoder',
]);

// https://streams.spec.whatwg.org/
exposeLazyInterfaces(globalThis, 'internal/webstreams/transformstream', [
  'TransformStream', 'TransformStreamDefaultController',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/writablestream', [
  'WritableStream', 'WritableStreamDefaultController',
  'WritableStreamDefaultWriter',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/readablestream', [
  'ReadableStream', 'ReadableStreamDefaultReader', 'ReadableStreamBYOBReader',
  'ReadableStreamBYOBRequest', 'ReadableByteStreamController',
  'ReadableStreamDefaultController',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/queuingstrategies', [
  'ByteLengthQueuingStrategy', 'CountQueuingStrategy',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/encoding', [
  'TextEncoderStream', 'TextDecoderStream',
]);
exposeLazyInterfaces(globalThis, 'internal/webstreams/compression', [
  'CompressionStream', 'DecompressionStream',
]);
