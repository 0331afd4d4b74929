'use strict';

// The default load step: the format of a resolved URL and its source
// (text, or bytes for WebAssembly). CommonJS files are left to the
// CommonJS loader unless hooks want to see their text.

const { URL, fileURLToPath } = require('internal/url');
const {
  dataURLSource,
  defaultGetFormat,
  getFileFormatOf,
  plainFileURLPath,
} = require('internal/modules/esm/get_format');
const { getOptionValue } = require('internal/options');
const { refuseTextWithoutOption } = require('internal/modules/esm/assert');
const { stripTypeScriptFile } = require('internal/modules/typescript');
const { containsModuleSyntax } = internalBinding('contextify');

const {
  assertModuleFile,
  bindingServes,
  lazyFs,
  pipedEntryContents,
  readFileUtf8,
} = require('internal/modules/helpers');

const { internalModuleReadFile } = internalBinding('fs');

function readFile(path, asText) {
  const piped = pipedEntryContents(path);
  if (piped !== undefined) return asText ? piped.toString('utf8') : piped;
  if (asText && bindingServes(path)) {
    // A regular file in one call; anything else fails as below.
    const text = internalModuleReadFile(path);
    if (text !== undefined) return text;
    assertModuleFile(path);
    return readFileUtf8(path);
  }
  const fs = lazyFs();
  // Devices and FIFOs resolve like files, but reading one would not end.
  const stats = fs.statSync(path, { throwIfNoEntry: false });
  if (stats !== undefined && !stats.isFile() && !stats.isDirectory()) {
    const { ERR_MODULE_NOT_A_FILE } = require('internal/errors').codes;
    throw new ERR_MODULE_NOT_A_FILE(path);
  }
  return asText ? fs.readFileSync(path, 'utf8') : fs.readFileSync(path);
}

/** Reads a module and settles its format. */
function defaultLoad(url, formatHint, readCommonJS = false, importAttributes = undefined) {
  // A hook may have chosen the text format itself; otherwise these steps
  // read a file as text only with the option.
  if (formatHint !== 'text') refuseTextWithoutOption(importAttributes);
  // A plain file: URL is its path as text; no URL object is needed.
  let path = plainFileURLPath(url);
  let format;
  let source;
  if (path !== undefined) {
    format = formatHint ?? getFileFormatOf(path, url);
    if (format === 'builtin') return { format, source: null };
  } else {
    const parsed = new URL(url);
    format = formatHint ?? defaultGetFormat(parsed);
    if (format === 'builtin') return { format, source: null };
    if (parsed.protocol === 'data:') {
      source = dataURLSource(url, format !== 'wasm');
      return { format, source };
    }
    path = fileURLToPath(parsed);
  }
  if (format === 'addon' || (format === 'commonjs' && !readCommonJS)) {
    // The CommonJS loader reads it again itself.
    return { format: 'commonjs', source: null };
  }
  if (format === 'commonjs-typescript' && !readCommonJS) {
    return { format, source: null };
  }
  source = readFile(path, format !== 'wasm');
  if (format === 'commonjs-ambiguous') {
    format = getOptionValue('--experimental-detect-module') &&
      containsModuleSyntax(source, path, url, undefined) ? 'module' : 'commonjs';
    // The text is handed on: the export lexer reads it.
  } else if (format === 'commonjs-typescript-ambiguous') {
    // Detected on the stripped text; the TypeScript text is handed on.
    format = getOptionValue('--experimental-detect-module') &&
      containsModuleSyntax(stripTypeScriptFile(source, path), path, url, undefined) ?
      'module-typescript' : 'commonjs-typescript';
  }
  return { format, source };
}

module.exports = { defaultLoad };
