'use strict';

// localStorage and sessionStorage: Storage objects on SQLite, made on first
// read. localStorage keeps its items in the file named by
// --localstorage-file; without one it is undefined (with a warning once),
// so nothing is silently kept only in memory.

const {
  ObjectDefineProperties,
} = primordials;

const { getOptionValue } = require('internal/options');
const { Storage, kConstructorKey } = internalBinding('webstorage');

let localStorage;
let sessionStorage;
let warned = false;

function getLocalStorage() {
  if (localStorage !== undefined) return localStorage;
  const file = getOptionValue('--localstorage-file');
  if (file === '') {
    if (!warned) {
      warned = true;
      process.emitWarning(
        'localStorage is not available: start with --localstorage-file=<path> ' +
        'to name the file that keeps its items.');
    }
    return undefined;
  }
  const { resolve } = require('path');
  localStorage = new Storage(kConstructorKey, resolve(file));
  return localStorage;
}

function getSessionStorage() {
  sessionStorage ??= new Storage(kConstructorKey, ':memory:');
  return sessionStorage;
}

module.exports = { Storage };

ObjectDefineProperties(module.exports, {
  __proto__: null,
  localStorage: { __proto__: null, enumerable: true, get: getLocalStorage },
  sessionStorage: { __proto__: null, enumerable: true, get: getSessionStorage },
});
