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
const { emitWarningSync } = require('internal/process/warning');

// The native loader marks the bootstrap complete once this returns.
prepareMainThreadExecution(false, true);

const { isSea, isExperimentalSeaWarningNeeded } = internalBinding('sea');
const isLoadingSea = isSea();

if (isExperimentalSeaWarningNeeded()) {
  process.emitWarning('Single executable application is an experimental ' +
                      'feature and might change at any time',
                      'ExperimentalWarning');
}

let warnedAboutBuiltins = false;

// Embedded code may load built-in modules only.
function embedderRequire(id) {
  const normalizedId = BuiltinModule.normalizeRequirableId(`${id}`);
  if (normalizedId === undefined) {
    if (isLoadingSea && !warnedAboutBuiltins &&
        isExperimentalSeaWarningNeeded()) {
      warnedAboutBuiltins = true;
      emitWarningSync(
        'Currently the require() provided to the main script embedded into ' +
        'single-executable applications only supports loading built-in ' +
        'modules.\nTo load a module from disk after the single executable ' +
        'application is launched, use require("module").createRequire().\n' +
        'Support for bundled module loading or virtual file systems are ' +
        'under discussions in the vorn issue tracker.');
    }
    throw new ERR_UNKNOWN_BUILTIN_MODULE(id);
  }
  const mod = BuiltinModule.map.get(normalizedId);
  mod.compileForPublicLoader();
  return mod.exports;
}

function embedderRunCjs(content, filename) {
  const { Module } = require('internal/modules/cjs/loader');
  const customModule = new Module(filename, null);
  const { cachedDataRejected, function: compiledWrapper } =
    compileFunctionForCJSLoader(`${content}`, filename, isLoadingSea, false,
                                true);
  if (cachedDataRejected !== false && isLoadingSea) {
    emitWarningSync('Code cache data rejected.');
  }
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

// An ES module main script: linked to built-in modules only, evaluated at
// once.
function embedderRunESM(content, filename) {
  const { ModuleWrap } = internalBinding('module_wrap');
  const { embedder_module_hdo } = internalBinding('symbols');
  const { loadBuiltinForEmbedder } = require('internal/modules/esm/utils');
  let resourceName = filename;
  if (path.isAbsolute(filename)) {
    resourceName = require('internal/url').pathToFileURL(filename).href;
  }
  const wrap = new ModuleWrap(resourceName, undefined, `${content}`, 0, 0,
                              embedder_module_hdo);
  wrap.isMain = true;
  const requests = wrap.getModuleRequests();
  const targets = [];
  for (let i = 0; i < requests.length; i++) {
    targets[i] = loadBuiltinForEmbedder(requests[i].specifier).getESMFacade();
  }
  wrap.link(targets);
  wrap.instantiate();
  wrap.evaluateSync();
  return wrap.getNamespace();
}

function embedderRunEntryPoint(content, format, filename) {
  format ||= moduleFormats.kCommonJS;
  filename ||= process.execPath;
  if (format === moduleFormats.kCommonJS) {
    return embedderRunCjs(content, filename);
  }
  if (format === moduleFormats.kModule) {
    return embedderRunESM(content, filename);
  }
  throw new ERR_INTERNAL_ASSERTION(`Unknown format: ${format}`);
}

return [process, embedderRequire, embedderRunEntryPoint];
