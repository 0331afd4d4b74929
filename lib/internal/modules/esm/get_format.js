'use strict';

// The format of a resolved module URL: "module", "commonjs", "json",
// "wasm", "builtin", "addon", or for TypeScript "module-typescript" and
// "commonjs-typescript", from the scheme, the MIME type of a data: URL,
// the file extension and the nearest package.json "type".

const {
  NumberParseInt,
  RegExpPrototypeExec,
  StringFromCharCode,
  StringPrototypeEndsWith,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { fileURLToPath } = require('internal/url');
const { getOptionValue } = require('internal/options');
const { getPackageType } = require('internal/modules/package_json_reader');
const {
  codes: {
    ERR_UNKNOWN_FILE_EXTENSION,
    ERR_UNKNOWN_MODULE_FORMAT,
  },
} = require('internal/errors');

const extensionFormatMap = {
  '__proto__': null,
  '.cjs': 'commonjs',
  '.cts': 'commonjs-typescript',
  '.js': 'module',
  '.json': 'json',
  '.mjs': 'module',
  '.mts': 'module-typescript',
  '.vorn': 'addon',
  '.wasm': 'wasm',
};

const mimeFormats = {
  '__proto__': null,
  'text/javascript': 'module',
  'application/javascript': 'module',
  'application/json': 'json',
  'application/wasm': 'wasm',
};

function extname(pathname) {
  const slash = StringPrototypeLastIndexOf(pathname, '/');
  const dot = StringPrototypeLastIndexOf(pathname, '.');
  if (dot <= slash + 1) return '';
  return StringPrototypeSlice(pathname, dot);
}

function getDataFormat(href) {
  const match = RegExpPrototypeExec(
    /^data:([^/]+\/[^;,]+)(?:[^,]*?)(;base64)?,/, href);
  const mime = match?.[1];
  return mime !== undefined ? (mimeFormats[mime] ?? null) : null;
}

/**
 * The format of a file: URL. "commonjs-ambiguous" marks a .js (or
 * extensionless) file outside any "type", "commonjs-typescript-ambiguous"
 * such a .ts file: the loader detects their syntax.
 */
function getFileFormat(url) {
  return getFileFormatOf(url.pathname, url.href);
}

/** The same, from the URL's path part and whole text. */
function getFileFormatOf(pathname, href) {
  // "name.mjs", told without searching for the extension.
  const beforeExt = pathname[pathname.length - 5];
  if (StringPrototypeEndsWith(pathname, '.mjs') && beforeExt !== undefined &&
      beforeExt !== '/' && beforeExt !== '.') {
    return 'module';
  }
  const ext = extname(pathname);
  if (ext === '.ts') {
    const type = getPackageType(href);
    if (type === 'module') return 'module-typescript';
    if (type === 'commonjs') return 'commonjs-typescript';
    return 'commonjs-typescript-ambiguous';
  }
  if (ext === '.js' || ext === '') {
    const type = getPackageType(href);
    if (type === 'module') return 'module';
    if (type === 'commonjs') return 'commonjs';
    if (ext === '' && getOptionValue('--experimental-wasm-modules') !== true) {
      return 'commonjs-ambiguous';
    }
    return 'commonjs-ambiguous';
  }
  const format = extensionFormatMap[ext];
  // Add-ons are imported only while the option is on (it is by default);
  // require() loads them either way.
  if (format === 'addon' &&
      getOptionValue('--experimental-addon-modules') !== true) {
    throw new ERR_UNKNOWN_FILE_EXTENSION(ext, fileURLToPath(href));
  }
  if (format !== undefined) return format;
  throw new ERR_UNKNOWN_FILE_EXTENSION(ext, fileURLToPath(href));
}

/** The default format step; `url` is a URL object. */
function defaultGetFormat(url) {
  const protocol = url.protocol;
  if (protocol === 'vorn:') return 'builtin';
  if (protocol === 'data:') {
    const format = getDataFormat(url.href);
    if (format === null) {
      throw new ERR_UNKNOWN_MODULE_FORMAT('unknown', url.href);
    }
    return format;
  }
  if (protocol === 'file:') return getFileFormat(url);
  throw new ERR_UNKNOWN_MODULE_FORMAT('unknown', url.href);
}

/** The bytes or text of a data: URL. */
function dataURLSource(href, asText) {
  const match = RegExpPrototypeExec(
    /^data:([^,]*?)(;base64)?,([\s\S]*)$/, href);
  if (match === null) throw new ERR_UNKNOWN_MODULE_FORMAT('unknown', href);
  const { Buffer } = require('buffer');
  const body = match[3];
  const bytes = match[2] ?
    Buffer.from(body, 'base64') :
    Buffer.from(decodeURIComponentBytes(body), 'latin1');
  return asText ? bytes.toString('utf8') : bytes;
}

// Percent-decoding to bytes (kept as latin1 characters), so that UTF-8
// sequences survive until the text is decoded once.
function decodeURIComponentBytes(text) {
  let out = '';
  for (let i = 0; i < text.length; i++) {
    const c = text[i];
    if (c === '%' && i + 2 < text.length + 0 &&
        RegExpPrototypeExec(/^[0-9a-fA-F]{2}$/,
                            StringPrototypeSlice(text, i + 1, i + 3)) !== null) {
      out += StringFromCharCode(
        NumberParseInt(StringPrototypeSlice(text, i + 1, i + 3), 16));
      i += 2;
    } else {
      const code = text.charCodeAt(i);
      if (code < 0x80) {
        out += c;
      } else {
        // Raw non-ASCII text: its UTF-8 bytes.
        const { Buffer } = require('buffer');
        out += Buffer.from(c, 'utf8').toString('latin1');
      }
    }
  }
  return out;
}

function isFileURL(href) {
  return StringPrototypeStartsWith(href, 'file:');
}

// Characters that a file: URL path and the file path it names spell alike:
// the URL parser and pathToFileURL() encode none of them, and none is a
// dot segment's escape, a query, a fragment, a drive letter's colon or a
// separator of another kind.
const kPlainPathText = /^[A-Za-z0-9_.!$&'()*+,;=@/-]*$/;

function isPlainPathText(text) {
  return RegExpPrototypeExec(kPlainPathText, text) !== null;
}

/**
 * The file path of a file: URL whose path is plain text (see above) and
 * which has no host, or undefined: such a URL is "file://" and the path.
 */
function plainFileURLPath(href) {
  if (typeof href !== 'string' || !StringPrototypeStartsWith(href, 'file:///')) {
    return undefined;
  }
  const path = StringPrototypeSlice(href, 7);
  return path[1] !== '/' && isPlainPathText(path) ? path : undefined;
}

module.exports = {
  dataURLSource,
  defaultGetFormat,
  extensionFormatMap,
  getFileFormatOf,
  isFileURL,
  isPlainPathText,
  plainFileURLPath,
};
