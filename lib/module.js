'use strict';

// The public "module" module: the CommonJS Module class with its helpers
// (createRequire, builtinModules, isBuiltin).

const { ObjectDefineProperty } = primordials;

const { Module } = require('internal/modules/cjs/loader');
const {
  codes: { ERR_NOT_SUPPORTED_YET },
} = require('internal/errors');

Module.registerHooks = function registerHooks(hooks) {
  return require('internal/modules/customization_hooks').registerHooks(hooks);
};

// Hooks that run on a separate loader thread need workers, which are not
// built yet; the synchronous registerHooks() covers the same steps.
Module.register = function register() {
  throw new ERR_NOT_SUPPORTED_YET('module.register() (use module.registerHooks())');
};

const { findSourceMap } = require('internal/source_map/source_map_cache');
Module.findSourceMap = findSourceMap;
// The class loads with its first use.
ObjectDefineProperty(Module, 'SourceMap', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    return require('internal/source_map/source_map').SourceMap;
  },
});

module.exports = Module;
