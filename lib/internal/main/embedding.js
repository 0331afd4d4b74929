'use strict';

// Starts an environment whose main script the embedder supplies (its own
// source text or start callback). Returns [process, require, runEntryPoint]
// to the native loader, which hands them to the embedder's callback.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  ReflectApply,
} = primordials;

const {
  prepareMainThreadExecution,
} = require('internal/process/pre_execution');
const {
  codes: {
    ERR_INTERNAL_ASSERTION,
    ERR_UNKNOWN_BUILTIN_MODULE,
  },
} = require('internal/errors');
const { BuiltinModule } = require('internal/bootstrap/realm');
const { compileFunctionForCJSLoader } = internalBinding('contextify');
const { moduleFormats } = internalBinding('modules');
const path = require('path');

// The native loader marks the bootstrap complete once this returns.
prepareMainThreadExecution(false, true);

// No application blob is ever loaded here: single executables are not
// built yet.
const isLoadingSea = false;

// Embedded code may load built-in modules only.
function embedderRequire(id) {
  const normalizedId = BuiltinModule.normalizeRequirableId(`${id}`);
  if (normalizedId === undefined) {
    throw new ERR_UNKNOWN_BUILTIN_MODULE(id);
  }
  const mod = BuiltinModule.map.get(normalizedId);
  mod.compileForPublicLoader();
  return mod.exports;
}

function embedderRunCjs(content, filename) {
  const { Module } = require('internal/modules/cjs/loader');
  const customModule = new Module(filename, null);
  const { function: compiledWrapper } = compileFunctionForCJSLoader(
    `${content}`, filename, isLoadingSea, false, true);
  customModule.filename = process.execPath;
  customModule.paths = Module._vornModulePaths(path.dirname(process.execPath));
  embedderRequire.main = customModule;
  return ReflectApply(compiledWrapper, customModule.exports, [
    customModule.exports,
    embedderRequire,
    customModule,
    filename,
    path.dirname(filename),
  ]);
}

function embedderRunEntryPoint(content, format, filename) {
  format ||= moduleFormats.kCommonJS;
  filename ||= process.execPath;
  if (format === moduleFormats.kCommonJS) {
    return embedderRunCjs(content, filename);
  }
  if (format === moduleFormats.kModule) {
    // ES module main scripts need the ES module loader, which is not
    // written yet.
    const error = new Error(
      'ES module main scripts of embedders are not supported yet');
    error.code = 'ERR_NOT_SUPPORTED_YET';
    throw error;
  }
  throw new ERR_INTERNAL_ASSERTION(`Unknown format: ${format}`);
}

return [process, embedderRequire, embedderRunEntryPoint];
