'use strict';

// Source-map support: whether it is on, and the cache of the maps of
// loaded code. Support is off unless a user enables it; while off nothing
// is parsed or kept. Reading and applying the maps themselves needs the
// source-map parser, which does not exist yet, so enabling support fails
// with a clear error instead of silently leaving stack traces unmapped.

const {
  ObjectFreeze,
} = primordials;

const {
  codes: {
    ERR_NOT_SUPPORTED_YET,
  },
} = require('internal/errors');
const {
  validateBoolean,
  validateObject,
} = require('internal/validators');

let sourceMapsSupport = ObjectFreeze({
  __proto__: null,
  enabled: false,
  vornModules: false,
  generatedCode: false,
});

/** The current support settings: enabled, vornModules, generatedCode. */
function getSourceMapsSupport() {
  return sourceMapsSupport;
}

/**
 * Turns support on or off. `options.vornModules` also maps the code of
 * installed packages; `options.generatedCode` also maps eval'd code.
 */
function setSourceMapsSupport(enabled, options = { __proto__: null }) {
  validateBoolean(enabled, 'enabled');
  validateObject(options, 'options');
  const { vornModules = false, generatedCode = false } = options;
  validateBoolean(vornModules, 'options.vornModules');
  validateBoolean(generatedCode, 'options.generatedCode');

  if (enabled) {
    throw new ERR_NOT_SUPPORTED_YET('Source map support');
  }
  sourceMapsSupport = ObjectFreeze({
    __proto__: null,
    enabled: false,
    vornModules: false,
    generatedCode: false,
  });
}

// Support is never on, so no map is ever recorded and none is found.

/** Records the map a loaded module names (only while support is on). */
function maybeCacheSourceMap(filename, content, moduleInstance, isGeneratedSource,
                             sourceURL, sourceMapURL) {
  if (!sourceMapsSupport.enabled) return;
}

/** Called by native code for code made by eval or new Function. */
function maybeCacheGeneratedSourceMap(content) {
  if (!sourceMapsSupport.enabled || !sourceMapsSupport.generatedCode) return;
}

/** The map of `sourceURL`, or undefined. */
function findSourceMap(sourceURL) {
  return undefined;
}

module.exports = {
  findSourceMap,
  getSourceMapsSupport,
  maybeCacheGeneratedSourceMap,
  maybeCacheSourceMap,
  setSourceMapsSupport,
};
