'use strict';

// Runs the entry script of a start-up snapshot: once when the snapshot is
// built, and again on every start from it (the engine keeps no heap image,
// so the entry's work is redone). Returns [process, require, runEntryPoint]
// to the native loader, which passes the entry's file name and source.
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
    ERR_UNKNOWN_BUILTIN_MODULE,
  },
} = require('internal/errors');
const { BuiltinModule } = require('internal/bootstrap/realm');
const {
  anonymousMainPath,
  compileSerializeMain,
} = internalBinding('mksnapshot');
const path = require('path');

prepareMainThreadExecution(false, true);

const { isExperimentalSeaWarningNeeded } = internalBinding('sea');
if (isExperimentalSeaWarningNeeded()) {
  process.emitWarning('Single executable application is an experimental ' +
                      'feature and might change at any time',
                      'ExperimentalWarning');
}

// Nothing from disk can be part of a snapshot: built-in modules only.
function requireForUserSnapshot(id) {
  const normalizedId = BuiltinModule.normalizeRequirableId(`${id}`);
  if (normalizedId === undefined) {
    throw new ERR_UNKNOWN_BUILTIN_MODULE(id);
  }
  const mod = BuiltinModule.map.get(normalizedId);
  mod.compileForPublicLoader();
  return mod.exports;
}

function runEntryPoint(source, filename) {
  const dirname = filename === anonymousMainPath ?
    anonymousMainPath : path.dirname(filename);
  const fn = compileSerializeMain(filename, `${source}`);
  return ReflectApply(fn, undefined,
                      [requireForUserSnapshot, filename, dirname]);
}

return [process, requireForUserSnapshot, runEntryPoint];
