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
  const path = resolve(file);
  localStorage = new Storage(kConstructorKey, path);
  if (getOptionValue('--experimental-storage-inspection')) {
    const { inspectedStorage } = require('internal/inspector/webstorage');
    localStorage = inspectedStorage(localStorage, true, `file://${path}`);
  }
  return localStorage;
}

function getSessionStorage() {
  if (sessionStorage !== undefined) return sessionStorage;
  sessionStorage = new Storage(kConstructorKey, ':memory:');
  if (getOptionValue('--experimental-storage-inspection')) {
    const file = getOptionValue('--localstorage-file');
    const storageKey = file === '' ? '' : `file://${require('path').resolve(file)}`;
    const { inspectedStorage } = require('internal/inspector/webstorage');
    sessionStorage = inspectedStorage(sessionStorage, false, storageKey);
  }
  return sessionStorage;
}

module.exports = { Storage };

ObjectDefineProperties(module.exports, {
  __proto__: null,
  localStorage: { __proto__: null, enumerable: true, get: getLocalStorage },
  sessionStorage: { __proto__: null, enumerable: true, get: getSessionStorage },
});
