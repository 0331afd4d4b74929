'use strict';

// TypeScript sources: the type stripper (internal/deps/sabrel) turns them
// into JavaScript by blanking their types, so every line and column stays
// where it was. The compile cache, when on, keeps the stripped text.

const {
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeRepeat,
  StringPrototypeSplit,
  WeakMapPrototypeSet,
  hardenRegExp,
} = primordials;

const path = require('path');
const { validateString } = require('internal/validators');
const { getOptionValue } = require('internal/options');
const {
  codes: {
    ERR_TYPESCRIPT_IN_VORN_MODULES,
    ERR_UNKNOWN_FILE_EXTENSION,
  },
} = require('internal/errors');

const kLineBreak = hardenRegExp(/\r\n?|\n|\u2028|\u2029/);

let transformSync;
let cacheBinding;

// The last text stripped: a module whose syntax is detected is stripped
// for the detection and again when it runs.
let lastFilename;
let lastSource;
let lastCode;

/** Whether `filename` (a path or URL) names a TypeScript file. */
function isTypeScriptFile(filename) {
  return StringPrototypeEndsWith(filename, '.ts') ||
    StringPrototypeEndsWith(filename, '.mts') ||
    StringPrototypeEndsWith(filename, '.cts');
}

/** Whether TypeScript files are stripped (--strip-types, on by default). */
function isStripTypesEnabled() {
  return getOptionValue('--strip-types') === true;
}

/**
 * The error for a TypeScript file when stripping is off: its extension is
 * not one the loaders know.
 */
function typeScriptOffError(filename) {
  return new ERR_UNKNOWN_FILE_EXTENSION(path.extname(filename), filename);
}

// Engine syntax errors show the offending line with a caret; show the
// stripper's the same way.
function decorate(error, source, filename) {
  // The stripper's errors point into the TypeScript text; others (a stack
  // overflow, say) point into the stripper.
  if (error?.fileName !== filename) return;
  const line = error.lineNumber;
  const column = error.columnNumber;
  if (typeof line !== 'number' || typeof column !== 'number') return;
  const text = StringPrototypeSplit(source, kLineBreak)[line - 1] ?? '';
  const { arrow_message_private_symbol } = internalBinding('util').privateSymbols;
  try {
    // A private symbol is a weak map on this engine.
    WeakMapPrototypeSet(arrow_message_private_symbol, error,
                        `${filename}:${line}\n${text}\n` +
                        `${StringPrototypeRepeat(' ', column - 1)}^\n`);
  } catch {
    // The error keeps its message, which names the place too.
  }
}

/**
 * The JavaScript text of the TypeScript module `source` read from
 * `filename` (a path, a URL or a name such as "[eval]").
 */
function stripTypeScriptModuleTypes(source, filename) {
  validateString(source, 'source');
  if (StringPrototypeIndexOf(filename, '/vorn_modules/') !== -1) {
    // Packages ship JavaScript; their TypeScript is theirs to compile.
    throw new ERR_TYPESCRIPT_IN_VORN_MODULES(filename);
  }
  cacheBinding ??= internalBinding('modules');
  const { getCompileCacheEntry, saveCompileCacheEntry } = cacheBinding;
  const entry = getCompileCacheEntry(source, filename,
                                     cacheBinding.cachedCodeTypes.kStrippedTypeScript);
  if (entry?.transpiled !== undefined) return entry.transpiled;
  transformSync ??= require('internal/deps/sabrel/dist/index').transformSync;
  let code;
  try {
    ({ code } = transformSync(source, { __proto__: null, filename, mode: 'strip-only' }));
  } catch (error) {
    decorate(error, source, filename);
    throw error;
  }
  if (entry !== undefined) saveCompileCacheEntry(entry.external, code);
  return code;
}

/**
 * The JavaScript text of the TypeScript file `filename`, for the loaders:
 * refused while type stripping is off.
 */
function stripTypeScriptFile(source, filename) {
  if (!isStripTypesEnabled()) throw typeScriptOffError(filename);
  if (filename === lastFilename && source === lastSource) return lastCode;
  const code = stripTypeScriptModuleTypes(source, filename);
  lastFilename = filename;
  lastSource = source;
  lastCode = code;
  return code;
}

module.exports = {
  isStripTypesEnabled,
  isTypeScriptFile,
  stripTypeScriptFile,
  stripTypeScriptModuleTypes,
  typeScriptOffError,
};
