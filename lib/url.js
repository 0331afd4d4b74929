'use strict';

// The public url module: the WHATWG classes, file path conversion, domain
// conversion and formatting.

const {
  Boolean,
  ObjectKeys,
  RegExpPrototypeSymbolReplace,
  SafeSet,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeStartsWith,
  encodeURIComponent,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_MISSING_ARGS,
    ERR_NOT_SUPPORTED_YET,
  },
} = require('internal/errors');
const { validateObject } = require('internal/validators');
const {
  URL,
  URLSearchParams,
  domainToASCII: toASCII,
  domainToUnicode: toUnicode,
  fileURLToPath,
  pathToFileURL,
  urlToHttpOptions,
  isURL,
  formatURL,
} = require('internal/url');

function domainToASCII(domain) {
  if (arguments.length < 1) throw new ERR_MISSING_ARGS('domain');
  return toASCII(domain);
}

function domainToUnicode(domain) {
  if (arguments.length < 1) throw new ERR_MISSING_ARGS('domain');
  return toUnicode(domain);
}

// Schemes whose legacy serialization has "//" after the colon.
const slashedProtocols = new SafeSet([
  'http', 'http:', 'https', 'https:', 'ftp', 'ftp:', 'gopher', 'gopher:',
  'file', 'file:', 'ws', 'ws:', 'wss', 'wss:',
]);

// Escapes the two characters a legacy pathname or hash must not carry raw.
function escapeChars(str, chars) {
  let out = '';
  for (let i = 0; i < str.length; i++) {
    const c = str[i];
    if (StringPrototypeIncludes(chars, c)) {
      out += c === '#' ? '%23' : c === '?' ? '%3F' : c;
    } else {
      out += c;
    }
  }
  return out;
}

// Serializes a legacy URL object ({ protocol, auth, host, pathname, ... }).
function formatLegacy(obj) {
  let auth = obj.auth || '';
  if (auth) {
    auth = RegExpPrototypeSymbolReplace(/%3A/i, encodeURIComponent(auth), ':') +
      '@';
  }
  let protocol = obj.protocol || '';
  let pathname = obj.pathname || '';
  let hash = obj.hash || '';
  let host = '';
  let search = '';
  if (obj.host) {
    host = auth + obj.host;
  } else if (obj.hostname) {
    const hostname = `${obj.hostname}`;
    host = auth + (StringPrototypeIncludes(hostname, ':') &&
                   hostname[0] !== '[' ? `[${hostname}]` : hostname);
    if (obj.port) host += ':' + obj.port;
  }
  if (obj.query !== null && typeof obj.query === 'object' &&
      ObjectKeys(obj.query).length > 0) {
    search = '?' + require('querystring').stringify(obj.query);
  }
  if (obj.search) search = obj.search;
  if (protocol && StringPrototypeCharCodeAt(protocol, protocol.length - 1) !==
      58 /* : */) {
    protocol += ':';
  }
  pathname = escapeChars(pathname, '#?');
  search = escapeChars(search, '#');
  if (obj.slashes || slashedProtocols.has(protocol)) {
    if (obj.slashes || host) {
      if (pathname && pathname[0] !== '/') pathname = '/' + pathname;
      host = '//' + host;
    } else if (protocol.length >= 4 && StringPrototypeStartsWith(protocol, 'file')) {
      host = '//';
    }
  }
  if (search && search[0] !== '?') search = '?' + search;
  if (hash && hash[0] !== '#') hash = '#' + hash;
  return protocol + host + pathname + search + hash;
}

function format(urlObject, options = undefined) {
  if (typeof urlObject === 'string') {
    // A string goes through the WHATWG parser when it can.
    if (!URL.canParse(urlObject)) return urlObject;
    urlObject = new URL(urlObject);
  } else if (typeof urlObject !== 'object' || urlObject === null) {
    throw new ERR_INVALID_ARG_TYPE('urlObject', ['Object', 'string'],
                                   urlObject);
  }
  if (urlObject instanceof URL) {
    let fragment = true;
    let unicode = false;
    let search = true;
    let auth = true;
    if (options !== undefined) {
      validateObject(options, 'options');
      if (options.fragment != null) fragment = Boolean(options.fragment);
      if (options.unicode != null) unicode = Boolean(options.unicode);
      if (options.search != null) search = Boolean(options.search);
      if (options.auth != null) auth = Boolean(options.auth);
    }
    return formatURL(urlObject.href, fragment, unicode, search, auth);
  }
  return formatLegacy(urlObject);
}

// The legacy parser is not part of this build yet.
function parse() {
  throw new ERR_NOT_SUPPORTED_YET('url.parse');
}

function resolve() {
  throw new ERR_NOT_SUPPORTED_YET('url.resolve');
}

module.exports = {
  URL,
  URLSearchParams,
  domainToASCII,
  domainToUnicode,
  fileURLToPath,
  format,
  parse,
  pathToFileURL,
  resolve,
  urlToHttpOptions,
};
