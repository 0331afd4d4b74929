'use strict';

// `vorn --check file.js` (or a script on standard input): compiles the
// program without running it. A syntax error is reported like any uncaught
// error, with the offending line, and the process exits with code 1.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  StringPrototypeEndsWith,
} = primordials;

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { readStdin } = require('internal/process/execution');
const { getOptionValue } = require('internal/options');
const {
  isStripTypesEnabled,
  isTypeScriptFile,
  stripTypeScriptFile,
  stripTypeScriptModuleTypes,
} = require('internal/modules/typescript');
const { compileFunctionForCJSLoader } = internalBinding('contextify');
const { ModuleWrap } = internalBinding('module_wrap');

const { readRegularFileSync } = require('internal/fs/utils');
const path = require('path');

prepareMainThreadExecution(true);
markBootstrapComplete();

// Either the file name or standard input.
const filename = process.argv[1];

function checkSyntax(source, name, asModule) {
  if (asModule) {
    // Compiled, never linked or run.
    new ModuleWrap(name, undefined, source, 0, 0);
    return;
  }
  compileFunctionForCJSLoader(source, name, false, false);
}

if (filename && filename !== '-') {
  const { Module } = require('internal/modules/cjs/loader');
  const { getNearestParentPackageJSONType } =
    require('internal/modules/package_json_reader');
  const { pipedEntryContents, takePipedEntry } =
    require('internal/modules/helpers');
  // A pipe or FIFO is read to its end, as the program it would be.
  takePipedEntry(filename);
  const resolved = Module._findPath(path.resolve(filename), null, true) ||
    path.resolve(filename);
  let source = pipedEntryContents(resolved)?.toString('utf8') ??
    readRegularFileSync(resolved, 'utf8');
  if (isTypeScriptFile(resolved)) source = stripTypeScriptFile(source, resolved);
  const asModule = StringPrototypeEndsWith(resolved, '.mjs') ||
    StringPrototypeEndsWith(resolved, '.mts') ||
    ((StringPrototypeEndsWith(resolved, '.js') || StringPrototypeEndsWith(resolved, '.ts')) &&
     getNearestParentPackageJSONType(resolved) === 'module');
  checkSyntax(source, asModule ? `file://${resolved}` : resolved, asModule);
} else {
  readStdin((code) => {
    const inputType = getOptionValue('--input-type');
    if (inputType === 'module-typescript' || inputType === 'commonjs-typescript') {
      if (!isStripTypesEnabled()) {
        const { ERR_STRIP_TYPES_DISABLED } = require('internal/errors').codes;
        throw new ERR_STRIP_TYPES_DISABLED('[stdin]');
      }
      code = stripTypeScriptModuleTypes(code, '[stdin]');
    }
    checkSyntax(code, '[stdin]',
                inputType === 'module' || inputType === 'module-typescript');
  });
}
