'use strict';

// Exports for a built-in module that is not written yet. Loading one works,
// so code that only probes a module (or touches one function on a rare
// path) keeps running; calling a listed function, or constructing a listed
// class, throws ERR_NOT_SUPPORTED_YET naming the module. A real module
// replaces the placeholder file whole.

const {
  ObjectDefineProperty,
} = primordials;

function missing(id, name) {
  // A plain function, so `new` reaches the coded error as a call does.
  const fn = function() {
    const { ERR_NOT_SUPPORTED_YET } = require('internal/errors').codes;
    throw new ERR_NOT_SUPPORTED_YET(`The "${id}" module`);
  };
  ObjectDefineProperty(fn, 'name', { __proto__: null, value: name });
  return fn;
}

/**
 * The exports of placeholder `id`: each of `names` a function that throws
 * ERR_NOT_SUPPORTED_YET. With `exportsName`, the exports object is itself
 * such a function (a module whose exports is a class or a function).
 * Values that are not functions are left out: a probe reads undefined
 * rather than something that looks like it works.
 */
function placeholderModule(id, names = [], exportsName = undefined) {
  const exports = exportsName === undefined ? {} : missing(id, exportsName);
  for (let i = 0; i < names.length; i++) {
    ObjectDefineProperty(exports, names[i], {
      __proto__: null,
      configurable: true,
      enumerable: true,
      writable: true,
      value: missing(id, names[i]),
    });
  }
  return exports;
}

module.exports = {
  placeholderModule,
};
