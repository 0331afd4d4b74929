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
const { compileFunctionForCJSLoader } = internalBinding('contextify');
const { ModuleWrap } = internalBinding('module_wrap');

const fs = require('fs');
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
  const resolved = Module._findPath(path.resolve(filename), null, true) ||
    path.resolve(filename);
  const source = fs.readFileSync(resolved, 'utf8');
  const asModule = StringPrototypeEndsWith(resolved, '.mjs') ||
    (StringPrototypeEndsWith(resolved, '.js') &&
     getNearestParentPackageJSONType(resolved) === 'module');
  checkSyntax(source, asModule ? `file://${resolved}` : resolved, asModule);
} else {
  readStdin((code) => {
    checkSyntax(code, '[stdin]', false);
  });
}
