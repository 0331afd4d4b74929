'use strict';

// The public "module" module: the CommonJS Module class with its helpers
// (createRequire, builtinModules, isBuiltin).

const { ObjectDefineProperty } = primordials;

const { Module } = require('internal/modules/cjs/loader');

Module.registerHooks = function registerHooks(hooks) {
  return require('internal/modules/customization_hooks').registerHooks(hooks);
};

Module.register = function register(specifier, parentURL, options) {
  return require('internal/modules/esm/hooks').register(specifier, parentURL, options);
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
