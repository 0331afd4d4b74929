'use strict';

// The public "module" module: the CommonJS Module class with its helpers
// (createRequire, builtinModules, isBuiltin).

const { Module } = require('internal/modules/cjs/loader');

module.exports = Module;
