'use strict';

// The public url module: the WHATWG classes, file path conversion, domain
// conversion, formatting and the lenient legacy parser.

const {
  ArrayIsArray,
  Boolean,
  ObjectKeys,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  SafeSet,
  SafeStringPrototypeSearch,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeReplaceAll,
  StringPrototypeStartsWith,
  decodeURIComponent,
  encodeURIComponent,
  hardenRegExp,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');
const { validateObject } = require('internal/validators');
const {
  URL,
  URLPattern,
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

const kEncodedColon = hardenRegExp(/%3A/i);

// Serializes a legacy URL object ({ protocol, auth, host, pathname, ... }).
function formatLegacy(obj) {
  let auth = obj.auth || '';
  if (auth) {
    auth = RegExpPrototypeSymbolReplace(kEncodedColon, encodeURIComponent(auth), ':') +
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
    const params = new URLSearchParams();
    for (const key of ObjectKeys(obj.query)) {
      const value = obj.query[key];
      if (ArrayIsArray(value)) {
        for (const item of value) params.append(key, item);
      } else {
        params.append(key, value);
      }
    }
    search = '?' + params.toString();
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

// Schemes that never have a host in the legacy form.
const hostlessProtocol = new SafeSet(['javascript', 'javascript:']);
// Characters that end the host, and those that may not appear in it.
const hostEndingChars = '/?#';
const nonHostChars = '<>"`\r\n\t{}|\\^\' %;';
// Characters escaped in the legacy path, query and hash.
const autoEscape = {
  __proto__: null,
  '\t': '%09', '\n': '%0A', '\r': '%0D', ' ': '%20', '"': '%22',
  "'": '%27', '<': '%3C', '>': '%3E', '\\': '%5C', '^': '%5E', '`': '%60',
  '{': '%7B', '|': '%7C', '}': '%7D',
};

function Url() {
  this.protocol = null;
  this.slashes = null;
  this.auth = null;
  this.host = null;
  this.port = null;
  this.hostname = null;
  this.hash = null;
  this.search = null;
  this.query = null;
  this.pathname = null;
  this.path = null;
  this.href = null;
}

function parseLegacyQuery(text) {
  const out = { __proto__: null };
  const params = new URLSearchParams(text);
  for (const { 0: key, 1: value } of params) {
    if (out[key] === undefined) out[key] = value;
    else if (typeof out[key] === 'string') out[key] = [out[key], value];
    else out[key].push(value);
  }
  return out;
}

function decodeOrKeep(text) {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

// The legacy parser: lenient, keeps what it does not understand.
function parse(url, parseQueryString = false, slashesDenoteHost = false) {
  if (url instanceof Url) return url;
  if (typeof url !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('url', 'string', url);
  }
  const result = new Url();
  let rest = url.trim();
  // Backslashes before the query count as slashes.
  const queryIndex = SafeStringPrototypeSearch(rest, /[?#]/);
  const head = queryIndex === -1 ? rest : rest.slice(0, queryIndex);
  rest = StringPrototypeReplaceAll(head, '\\', '/') + (queryIndex === -1 ? '' : rest.slice(queryIndex));

  const protoMatch = RegExpPrototypeExec(/^[a-z0-9.+-]+:/i, rest);
  let lowerProto = '';
  if (protoMatch !== null) {
    lowerProto = protoMatch[0].toLowerCase();
    result.protocol = lowerProto;
    rest = rest.slice(protoMatch[0].length);
  }

  let slashes = false;
  if (slashesDenoteHost || protoMatch !== null ||
      RegExpPrototypeExec(/^\/\/[^@/]+@[^@/]+/, rest) !== null) {
    slashes = rest.startsWith('//');
    if (slashes && !(protoMatch !== null && hostlessProtocol.has(lowerProto))) {
      rest = rest.slice(2);
      result.slashes = true;
    } else {
      slashes = false;
    }
  }

  if (!hostlessProtocol.has(lowerProto) &&
      (slashes || (protoMatch !== null && !slashedProtocols.has(lowerProto)))) {
    let hostEnd = -1;
    for (let i = 0; i < rest.length; i++) {
      if (hostEndingChars.includes(rest[i])) {
        hostEnd = i;
        break;
      }
    }
    const authEnd = rest.lastIndexOf('@', hostEnd === -1 ? rest.length : hostEnd);
    if (authEnd !== -1) {
      result.auth = decodeOrKeep(rest.slice(0, authEnd));
      rest = rest.slice(authEnd + 1);
    }
    hostEnd = -1;
    for (let i = 0; i < rest.length; i++) {
      if (hostEndingChars.includes(rest[i]) || nonHostChars.includes(rest[i])) {
        hostEnd = i;
        break;
      }
    }
    if (hostEnd === -1) hostEnd = rest.length;
    let host = rest.slice(0, hostEnd);
    rest = rest.slice(hostEnd);
    const portMatch = RegExpPrototypeExec(/:[0-9]*$/, host);
    if (portMatch !== null) {
      if (portMatch[0] !== ':') result.port = portMatch[0].slice(1);
      host = host.slice(0, host.length - portMatch[0].length);
    }
    let hostname = host;
    const ipv6 = hostname[0] === '[' && hostname[hostname.length - 1] === ']';
    if (ipv6) {
      hostname = hostname.slice(1, -1);
    } else {
      hostname = hostname.toLowerCase();
      // Non-ASCII names become punycode; invalid ones are dropped.
      if (RegExpPrototypeExec(/[^\x00-\x7f]/, hostname) !== null) hostname = toASCII(hostname);
    }
    result.hostname = hostname;
    const port = result.port ? ':' + result.port : '';
    result.host = (ipv6 ? `[${hostname}]` : hostname) + port;
    if (ipv6 && rest[0] !== '/') rest = '/' + rest;
  }

  if (!hostlessProtocol.has(lowerProto)) {
    let escaped = '';
    for (const c of rest) escaped += autoEscape[c] ?? c;
    rest = escaped;
  }

  const hash = rest.indexOf('#');
  if (hash !== -1) {
    result.hash = rest.slice(hash);
    rest = rest.slice(0, hash);
  }
  const question = rest.indexOf('?');
  if (question !== -1) {
    result.search = rest.slice(question);
    result.query = rest.slice(question + 1);
    rest = rest.slice(0, question);
  } else if (parseQueryString) {
    result.search = null;
    result.query = { __proto__: null };
  }
  if (parseQueryString && typeof result.query === 'string') {
    result.query = parseLegacyQuery(result.query);
  }
  if (rest !== '') {
    result.pathname = rest;
  } else if (slashedProtocols.has(lowerProto) && result.hostname) {
    result.pathname = '/';
  }
  if (result.pathname !== null || result.search !== null) {
    result.path = (result.pathname || '') + (result.search || '');
  }
  result.href = formatLegacy(result);
  return result;
}

Url.prototype.format = function format() {
  return formatLegacy(this);
};

// Resolves `to` against `from` with the WHATWG rules; a relative `from`
// resolves against a placeholder that is stripped again.
function resolve(from, to) {
  if (typeof from !== 'string') throw new ERR_INVALID_ARG_TYPE('from', 'string', from);
  if (typeof to !== 'string') throw new ERR_INVALID_ARG_TYPE('to', 'string', to);
  const absolute = URL.parse(from);
  if (absolute !== null) {
    const target = URL.parse(to, absolute);
    return target === null ? to : target.href;
  }
  const placeholder = 'resolve://placeholder';
  const target = URL.parse(to, URL.parse(from, `${placeholder}/`) ?? `${placeholder}/`);
  if (target === null) return to;
  let href = target.href;
  if (!StringPrototypeStartsWith(href, placeholder)) return href;
  href = href.slice(placeholder.length);
  if (from[0] !== '/' && to[0] !== '/' && href[0] === '/') href = href.slice(1);
  return href;
}

module.exports = {
  URL,
  URLPattern,
  URLSearchParams,
  domainToASCII,
  domainToUnicode,
  fileURLToPath,
  Url,
  format,
  parse,
  pathToFileURL,
  resolve,
  urlToHttpOptions,
};
