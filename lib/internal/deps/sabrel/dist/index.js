'use strict';

// sabrel: the runtime's own TypeScript type stripper.
//
// transformSync(source, { filename, mode: 'strip-only' }) returns { code }:
// the source with every erasable TypeScript construct (annotations,
// interfaces, type aliases, type arguments and parameters, `as`,
// `satisfies`, non-null `!`, `declare`, overloads, access modifiers, ...)
// overwritten by spaces. Line terminators stay, so every line and column of
// the remaining code is where it was and no source map is needed.
//
// Constructs that need code generation (enums, namespaces with values,
// parameter properties, `import x = require()`, `export =`, decorators)
// are refused with a SyntaxError whose code is
// ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX; text that does not parse gives a
// plain SyntaxError. Both name the file, line and column.
//
// The parser itself is native (deps/sabrel, reached through the modules
// binding): a long hot loop over the text that start-up pays for once per
// TypeScript module.

const {
  ObjectDefineProperty,
  SyntaxError,
  TypeError,
} = primordials;

const { stripTypeScriptTypes } = internalBinding('modules');

function makeSyntaxError(message, fileName, line, column, code) {
  const error = new SyntaxError(`${message} (${fileName}:${line}:${column})`);
  // Point the error at the TypeScript text, as the engine does for its own
  // syntax errors.
  error.fileName = fileName;
  error.lineNumber = line;
  error.columnNumber = column;
  if (code !== undefined) {
    ObjectDefineProperty(error, 'code', {
      __proto__: null,
      value: code,
      enumerable: true,
      writable: true,
      configurable: true,
    });
  }
  return error;
}

// The native parser stops before the stack runs out; the engine's own
// error for a stack that ran out is what such nesting raises.
function exhaustStack() {
  return exhaustStack() + 1;
}

function strip(source, fileName) {
  const result = stripTypeScriptTypes(source);
  if (typeof result === 'string') return result;
  if (result === null) exhaustStack();
  const { 0: message, 1: line, 2: column, 3: unsupported } = result;
  throw makeSyntaxError(message, fileName, line, column,
                        unsupported ? 'ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX' : undefined);
}

/**
 * Strips the types of a TypeScript module.
 * @param {string} source the TypeScript text
 * @param {{ filename?: string, mode?: string }} [options] mode must be
 *   'strip-only', the only mode there is
 * @returns {{ code: string }}
 */
function transformSync(source, options = { __proto__: null }) {
  if (typeof source !== 'string') {
    throw new TypeError('The "source" argument must be of type string');
  }
  const mode = options?.mode ?? 'strip-only';
  if (mode !== 'strip-only') {
    throw new TypeError(`The mode "${mode}" is not supported: only "strip-only" is`);
  }
  const filename = options?.filename ?? '<anonymous>';
  return { __proto__: null, code: strip(source, `${filename}`) };
}

module.exports = {
  transformSync,
  version: '1.0.0',
};
