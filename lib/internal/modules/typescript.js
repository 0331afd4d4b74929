'use strict';

// TypeScript sources: the type stripper (internal/deps/sabrel) turns them
// into JavaScript by erasing their types. The stripper is loaded on first
// use; while it is missing, the call fails with its coded error.

const { validateString } = require('internal/validators');

let transformSync;

/** The JavaScript text of the TypeScript module `source` read from `filename`. */
function stripTypeScriptModuleTypes(source, filename) {
  validateString(source, 'source');
  transformSync ??= require('internal/deps/sabrel/dist/index').transformSync;
  return transformSync(source, { __proto__: null, filename, mode: 'strip-only' }).code;
}

module.exports = {
  stripTypeScriptModuleTypes,
};
