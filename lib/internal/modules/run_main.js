'use strict';

// Running the main entry point: `vorn file.js` resolves the file and loads
// it as the main CommonJS module.

const {
  StringPrototypeEndsWith,
} = primordials;

const path = require('path');
const { esmNotSupportedError } = require('internal/modules/helpers');
const {
  getNearestParentPackageJSONType,
} = require('internal/modules/package_json_reader');

/** The file the entry argument names, or the argument when none is found. */
function resolveMainPath(main) {
  const { Module } = require('internal/modules/cjs/loader');
  // A missing entry is reported by the loader with the usual error.
  return Module._findPath(path.resolve(main), null, true) || undefined;
}

/** Whether the entry is an ES module, which cannot run yet. */
function esmEntryReason(mainPath) {
  if (StringPrototypeEndsWith(mainPath, '.mjs')) {
    return 'a .mjs file is an ES module';
  }
  if (StringPrototypeEndsWith(mainPath, '.js') &&
      getNearestParentPackageJSONType(mainPath) === 'module') {
    return 'the nearest package.json says "type": "module"';
  }
  return undefined;
}

/**
 * Loads the main module.
 * @param {string} main the entry argument (process.argv[1])
 */
function executeUserEntryPoint(main = process.argv[1]) {
  const resolvedMain = resolveMainPath(main);
  if (resolvedMain !== undefined) {
    const reason = esmEntryReason(resolvedMain);
    if (reason !== undefined) throw esmNotSupportedError(resolvedMain, reason);
  }
  const { Module } = require('internal/modules/cjs/loader');
  Module._load(main, null, true);
}

module.exports = {
  executeUserEntryPoint,
  resolveMainPath,
};
