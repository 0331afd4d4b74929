'use strict';

// Realm-wide ES module hooks. ES module loading is not available yet:
// dynamic import() and import.meta of user code fail with a coded error
// instead of hanging or crashing.

const {
  Error,
  ObjectDefineProperty,
} = primordials;

const {
  setImportModuleDynamicallyCallback,
  setInitializeImportMetaObjectCallback,
} = internalBinding('module_wrap');

function notSupported() {
  const error = new Error('Loading ES modules is not supported yet');
  ObjectDefineProperty(error, 'code', {
    __proto__: null,
    value: 'ERR_NOT_SUPPORTED_YET',
    enumerable: true,
    writable: true,
    configurable: true,
  });
  return error;
}

function importModuleDynamicallyCallback(referrerSymbol, specifier) {
  throw notSupported();
}

function initializeImportMetaObject(symbol, meta, wrap) {
  throw notSupported();
}

let initialized = false;

/** Installs the realm's ES module hooks once. */
function initializeESM(forceDefaultLoader = false) {
  if (initialized) return;
  initialized = true;
  setImportModuleDynamicallyCallback(importModuleDynamicallyCallback);
  setInitializeImportMetaObjectCallback(initializeImportMetaObject);
}

module.exports = {
  initializeESM,
};
