'use strict';

// WHATWG URL and URLSearchParams. A URL keeps its serialized text (href)
// and the offsets of its components; the native binding does all parsing
// and hands the offsets back through a shared Uint32Array.

const {
  Array,
  ArrayIsArray,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  Boolean,
  Error,
  FunctionPrototypeCall,
  Number,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ReflectOwnKeys,
  RegExpPrototypeSymbolReplace,
  String,
  StringFromCharCode,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolIterator,
  SymbolToStringTag,
  decodeURIComponent,
  encodeURIComponent,
  hardenRegExp,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  codes: {
    ERR_ARG_NOT_ITERABLE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_FILE_URL_HOST,
    ERR_INVALID_FILE_URL_PATH,
    ERR_INVALID_THIS,
    ERR_INVALID_TUPLE,
    ERR_INVALID_URL,
    ERR_INVALID_URL_SCHEME,
    ERR_MISSING_ARGS,
    ERR_NOT_SUPPORTED_YET,
  },
} = require('internal/errors');
const { customInspectSymbol, kEnumerableProperty } = require('internal/util');

const bindingUrl = internalBinding('url');
const { urlComponents } = bindingUrl;

const kOmitted = 0xffffffff;

// Setter codes of the binding's "update".
const kProtocol = 0;
const kHost = 1;
const kHostname = 2;
const kPort = 3;
const kUsername = 4;
const kPassword = 5;
const kPathname = 6;
const kSearch = 7;
const kHash = 8;
const kHref = 9;

// Scheme types of the binding.
const kSchemeFile = 6;

class URLContext {
  href = '';
  protocol_end = 0;
  username_end = 0;
  host_start = 0;
  host_end = 0;
  pathname_start = 0;
  search_start = 0;
  hash_start = 0;
  port = 0;
  scheme_type = 1;

  // Copies the offsets of the binding's last result.
  constructor(href) {
    this.href = href;
    this.protocol_end = urlComponents[0];
    this.username_end = urlComponents[1];
    this.host_start = urlComponents[2];
    this.host_end = urlComponents[3];
    this.port = urlComponents[4];
    this.pathname_start = urlComponents[5];
    this.search_start = urlComponents[6];
    this.hash_start = urlComponents[7];
    this.scheme_type = urlComponents[8];
  }

  get hasPort() { return this.port !== kOmitted; }
  get hasSearch() { return this.search_start !== kOmitted; }
  get hasHash() { return this.hash_start !== kOmitted; }
}

// Replaces lone surrogates by U+FFFD, as USVString conversion does.
function toUSVString(value) {
  const str = `${value}`;
  let out = null;
  for (let i = 0; i < str.length; i++) {
    const c = StringPrototypeCharCodeAt(str, i);
    if (c < 0xd800 || c > 0xdfff) continue;
    if (c <= 0xdbff && i + 1 < str.length) {
      const d = StringPrototypeCharCodeAt(str, i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        i++;
        continue;
      }
    }
    out ??= [];
    ArrayPrototypePush(out, i);
  }
  if (out === null) return str;
  let result = '';
  let last = 0;
  for (let k = 0; k < out.length; k++) {
    result += StringPrototypeSlice(str, last, out[k]) + '\ufffd';
    last = out[k] + 1;
  }
  return result + StringPrototypeSlice(str, last);
}

// --- application/x-www-form-urlencoded -------------------------------------

const kFormSpecials = hardenRegExp(/[!'()~]|%20/g);

function serializeComponent(str) {
  // encodeURIComponent leaves !'()~ alone; the form set encodes them.
  return RegExpPrototypeSymbolReplace(
    kFormSpecials, encodeURIComponent(str), (m) => {
      switch (m) {
        case '!': return '%21';
        case "'": return '%27';
        case '(': return '%28';
        case ')': return '%29';
        case '~': return '%7E';
        default: return '+';
      }
    });
}

function serializeParams(list) {
  let out = '';
  for (let i = 0; i < list.length; i += 2) {
    if (i !== 0) out += '&';
    out += serializeComponent(list[i]) + '=' + serializeComponent(list[i + 1]);
  }
  return out;
}

function hexValue(c) {
  if (c >= 0x30 && c <= 0x39) return c - 0x30;
  const lower = c | 0x20;
  if (lower >= 0x61 && lower <= 0x66) return lower - 0x61 + 10;
  return -1;
}

// UTF-8 bytes to text, malformed sequences as U+FFFD.
function decodeUtf8(bytes) {
  let out = '';
  for (let i = 0; i < bytes.length;) {
    const b = bytes[i];
    let need = 0;
    let cp = 0;
    let min = 0;
    if (b < 0x80) {
      out += StringFromCharCode(b);
      i++;
      continue;
    } else if (b >= 0xc2 && b <= 0xdf) {
      need = 1; cp = b & 0x1f; min = 0x80;
    } else if (b >= 0xe0 && b <= 0xef) {
      need = 2; cp = b & 0x0f; min = 0x800;
    } else if (b >= 0xf0 && b <= 0xf4) {
      need = 3; cp = b & 0x07; min = 0x10000;
    } else {
      out += '\ufffd';
      i++;
      continue;
    }
    let j = 1;
    for (; j <= need; j++) {
      const c = bytes[i + j];
      if (c === undefined || (c & 0xc0) !== 0x80) break;
      cp = (cp << 6) | (c & 0x3f);
    }
    if (j <= need || cp < min || cp > 0x10ffff ||
        (cp >= 0xd800 && cp <= 0xdfff)) {
      out += '\ufffd';
      i += j > 1 ? j : 1;
      continue;
    }
    i += need + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += StringFromCharCode(0xd800 + (cp >> 10), 0xdc00 + (cp & 0x3ff));
    } else {
      out += StringFromCharCode(cp);
    }
  }
  return out;
}

function utf8Bytes(str) {
  const bytes = [];
  for (let i = 0; i < str.length; i++) {
    let cp = StringPrototypeCharCodeAt(str, i);
    if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < str.length) {
      const d = StringPrototypeCharCodeAt(str, i + 1);
      if (d >= 0xdc00 && d <= 0xdfff) {
        cp = 0x10000 + ((cp - 0xd800) << 10) + (d - 0xdc00);
        i++;
      }
    }
    if (cp >= 0xd800 && cp <= 0xdfff) cp = 0xfffd;
    if (cp < 0x80) {
      ArrayPrototypePush(bytes, cp);
    } else if (cp < 0x800) {
      ArrayPrototypePush(bytes, 0xc0 | (cp >> 6), 0x80 | (cp & 63));
    } else if (cp < 0x10000) {
      ArrayPrototypePush(bytes, 0xe0 | (cp >> 12), 0x80 | ((cp >> 6) & 63),
                         0x80 | (cp & 63));
    } else {
      ArrayPrototypePush(bytes, 0xf0 | (cp >> 18), 0x80 | ((cp >> 12) & 63),
                         0x80 | ((cp >> 6) & 63), 0x80 | (cp & 63));
    }
  }
  return bytes;
}

function percentDecodeText(str) {
  if (!StringPrototypeIncludes(str, '%')) return str;
  try {
    return decodeURIComponent(str);
  } catch {
    // Stray '%' or malformed UTF-8: decode byte by byte.
  }
  const bytes = utf8Bytes(str);
  const out = [];
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] === 0x25 && i + 2 < bytes.length) {
      const hi = hexValue(bytes[i + 1]);
      const lo = hexValue(bytes[i + 2]);
      if (hi >= 0 && lo >= 0) {
        ArrayPrototypePush(out, hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    ArrayPrototypePush(out, bytes[i]);
  }
  return decodeUtf8(out);
}

// Name-value pairs of a query string, flattened: [name, value, ...].
function parseParams(query) {
  const list = [];
  if (query === '') return list;
  let start = 0;
  while (start <= query.length) {
    let end = StringPrototypeIndexOf(query, '&', start);
    if (end === -1) end = query.length;
    if (end > start) {
      const sequence = StringPrototypeSlice(query, start, end);
      const eq = StringPrototypeIndexOf(sequence, '=');
      const name = eq === -1 ? sequence : StringPrototypeSlice(sequence, 0, eq);
      const value = eq === -1 ? '' : StringPrototypeSlice(sequence, eq + 1);
      ArrayPrototypePush(
        list,
        percentDecodeText(StringPrototypeReplaceAll(name, '+', ' ')),
        percentDecodeText(StringPrototypeReplaceAll(value, '+', ' ')));
    }
    start = end + 1;
  }
  return list;
}

// --- URLSearchParams -------------------------------------------------------

const kList = Symbol('query');
const kURL = Symbol('context');

function isURLSearchParams(self) {
  return self != null && ArrayIsArray(self[kList]);
}

function checkParamsThis(self) {
  if (!isURLSearchParams(self)) throw new ERR_INVALID_THIS('URLSearchParams');
}

class URLSearchParams {
  [kList] = [];
  // The URL whose query these parameters are, or null.
  [kURL] = null;

  constructor(init = undefined) {
    markTransferMode(this, false, false);
    if (init === undefined || init === null) {
      // Empty.
    } else if (typeof init === 'object' || typeof init === 'function') {
      const method = init[SymbolIterator];
      if (method === this[SymbolIterator] && isURLSearchParams(init)) {
        this[kList] = ArrayPrototypeSlice(init[kList]);
      } else if (method != null) {
        if (typeof method !== 'function') {
          throw new ERR_ARG_NOT_ITERABLE('Query pairs');
        }
        for (const pair of FunctionPrototypeCall(method, init)) {
          if (pair == null ||
              (typeof pair !== 'object' && typeof pair !== 'function') ||
              typeof pair[SymbolIterator] !== 'function') {
            throw new ERR_INVALID_TUPLE('Each query pair', '[name, value]');
          }
          const entry = [];
          for (const item of pair) ArrayPrototypePush(entry, item);
          if (entry.length !== 2) {
            throw new ERR_INVALID_TUPLE('Each query pair', '[name, value]');
          }
          ArrayPrototypePush(this[kList], toUSVString(entry[0]),
                             toUSVString(entry[1]));
        }
      } else {
        // A record: own enumerable string keys, later duplicates win.
        const keys = ReflectOwnKeys(init);
        const seen = { __proto__: null };
        for (let i = 0; i < keys.length; i++) {
          const key = keys[i];
          if (typeof key !== 'string') continue;
          const desc = ObjectGetOwnPropertyDescriptor(init, key);
          if (desc === undefined || !desc.enumerable) continue;
          const name = toUSVString(key);
          const value = toUSVString(init[key]);
          if (seen[name] !== undefined) {
            this[kList][seen[name] + 1] = value;
          } else {
            seen[name] = this[kList].length;
            ArrayPrototypePush(this[kList], name, value);
          }
        }
      }
    } else {
      let query = toUSVString(init);
      if (query[0] === '?') query = StringPrototypeSlice(query, 1);
      this[kList] = parseParams(query);
    }
  }

  get size() {
    checkParamsThis(this);
    return this[kList].length / 2;
  }

  append(name, value) {
    checkParamsThis(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    ArrayPrototypePush(this[kList], toUSVString(name), toUSVString(value));
    updateURL(this);
  }

  delete(name, value = undefined) {
    checkParamsThis(this);
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('name');
    const list = this[kList];
    name = toUSVString(name);
    const match = value !== undefined ? toUSVString(value) : undefined;
    for (let i = 0; i < list.length;) {
      if (list[i] === name && (match === undefined || list[i + 1] === match)) {
        ArrayPrototypeSplice(list, i, 2);
      } else {
        i += 2;
      }
    }
    updateURL(this);
  }

  get(name) {
    checkParamsThis(this);
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('name');
    const list = this[kList];
    name = toUSVString(name);
    for (let i = 0; i < list.length; i += 2) {
      if (list[i] === name) return list[i + 1];
    }
    return null;
  }

  getAll(name) {
    checkParamsThis(this);
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('name');
    const list = this[kList];
    const values = [];
    name = toUSVString(name);
    for (let i = 0; i < list.length; i += 2) {
      if (list[i] === name) ArrayPrototypePush(values, list[i + 1]);
    }
    return values;
  }

  has(name, value = undefined) {
    checkParamsThis(this);
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('name');
    const list = this[kList];
    name = toUSVString(name);
    const match = value !== undefined ? toUSVString(value) : undefined;
    for (let i = 0; i < list.length; i += 2) {
      if (list[i] === name && (match === undefined || list[i + 1] === match)) {
        return true;
      }
    }
    return false;
  }

  set(name, value) {
    checkParamsThis(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    const list = this[kList];
    name = toUSVString(name);
    value = toUSVString(value);
    let found = false;
    for (let i = 0; i < list.length;) {
      if (list[i] !== name) {
        i += 2;
      } else if (!found) {
        list[i + 1] = value;
        found = true;
        i += 2;
      } else {
        ArrayPrototypeSplice(list, i, 2);
      }
    }
    if (!found) ArrayPrototypePush(list, name, value);
    updateURL(this);
  }

  // Stable sort by name in UTF-16 code units.
  sort() {
    checkParamsThis(this);
    const list = this[kList];
    const pairs = [];
    for (let i = 0; i < list.length; i += 2) {
      ArrayPrototypePush(pairs, [list[i], list[i + 1]]);
    }
    // Insertion-merge keeps equal names in order without relying on the
    // engine's sort.
    const sorted = mergeSort(pairs);
    for (let i = 0; i < sorted.length; i++) {
      list[2 * i] = sorted[i][0];
      list[2 * i + 1] = sorted[i][1];
    }
    updateURL(this);
  }

  entries() {
    checkParamsThis(this);
    return createIterator(this, 'key+value');
  }

  keys() {
    checkParamsThis(this);
    return createIterator(this, 'key');
  }

  values() {
    checkParamsThis(this);
    return createIterator(this, 'value');
  }

  forEach(callback, thisArg = undefined) {
    checkParamsThis(this);
    if (typeof callback !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('callback', 'Function', callback);
    }
    // The list may change while iterating; read it afresh each round.
    for (let i = 0; i < this[kList].length; i += 2) {
      const list = this[kList];
      FunctionPrototypeCall(callback, thisArg, list[i + 1], list[i], this);
    }
  }

  toString() {
    checkParamsThis(this);
    return serializeParams(this[kList]);
  }

  [customInspectSymbol](depth, options, inspect) {
    checkParamsThis(this);
    const list = this[kList];
    if (list.length === 0) return 'URLSearchParams {}';
    const parts = [];
    for (let i = 0; i < list.length; i += 2) {
      ArrayPrototypePush(parts, `${inspect(list[i], options)} => ${
        inspect(list[i + 1], options)}`);
    }
    return `URLSearchParams { ${ArrayPrototypeJoin(parts, ', ')} }`;
  }
}

function mergeSort(items) {
  if (items.length < 2) return items;
  const middle = items.length >> 1;
  const left = mergeSort(ArrayPrototypeSlice(items, 0, middle));
  const right = mergeSort(ArrayPrototypeSlice(items, middle));
  const out = [];
  let i = 0;
  let j = 0;
  while (i < left.length && j < right.length) {
    if (right[j][0] < left[i][0]) ArrayPrototypePush(out, right[j++]);
    else ArrayPrototypePush(out, left[i++]);
  }
  while (i < left.length) ArrayPrototypePush(out, left[i++]);
  while (j < right.length) ArrayPrototypePush(out, right[j++]);
  return out;
}

ObjectDefineProperties(URLSearchParams.prototype, {
  append: kEnumerableProperty,
  delete: kEnumerableProperty,
  get: kEnumerableProperty,
  getAll: kEnumerableProperty,
  has: kEnumerableProperty,
  set: kEnumerableProperty,
  size: kEnumerableProperty,
  sort: kEnumerableProperty,
  entries: kEnumerableProperty,
  forEach: kEnumerableProperty,
  keys: kEnumerableProperty,
  values: kEnumerableProperty,
  toString: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'URLSearchParams' },
  [SymbolIterator]: { __proto__: null, configurable: true, writable: true,
                      value: URLSearchParams.prototype.entries },
});

// The iterator walks the live list, so changes during iteration show.
const kTarget = Symbol('target');
const kKind = Symbol('kind');
const kIndex = Symbol('index');

const IteratorPrototype =
  ObjectGetPrototypeOf(ObjectGetPrototypeOf([][SymbolIterator]()));

const URLSearchParamsIteratorPrototype = {
  __proto__: IteratorPrototype,
  next() {
    if (this == null || this[kTarget] === undefined) {
      throw new ERR_INVALID_THIS('URLSearchParamsIterator');
    }
    const list = this[kTarget][kList];
    const index = this[kIndex];
    if (index >= list.length) return { value: undefined, done: true };
    this[kIndex] = index + 2;
    const kind = this[kKind];
    let value;
    if (kind === 'key') value = list[index];
    else if (kind === 'value') value = list[index + 1];
    else value = [list[index], list[index + 1]];
    return { value, done: false };
  },
};
ObjectDefineProperties(URLSearchParamsIteratorPrototype, {
  next: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true,
                         value: 'URLSearchParams Iterator' },
});

function createIterator(target, kind) {
  return {
    __proto__: URLSearchParamsIteratorPrototype,
    [kTarget]: target,
    [kKind]: kind,
    [kIndex]: 0,
  };
}

// Writes the parameters back into their URL's query.
function updateURL(params) {
  const url = params[kURL];
  if (url === null) return;
  url.search = serializeParams(params[kList]);
}

// --- URL -------------------------------------------------------------------

class URL {
  #context;
  #searchParams = null;

  constructor(input = undefined, base = undefined) {
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('url');
    input = toUSVString(input);
    let href;
    if (base !== undefined) {
      href = bindingUrl.parse(input, toUSVString(base), true);
    } else {
      href = bindingUrl.parse(input, undefined, true);
    }
    this.#context = new URLContext(href);
  }

  static canParse(input = undefined, base = undefined) {
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('url');
    input = toUSVString(input);
    if (base !== undefined) {
      return bindingUrl.canParse(input, toUSVString(base));
    }
    return bindingUrl.canParse(input);
  }

  static parse(input = undefined, base = undefined) {
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('url');
    input = toUSVString(input);
    if (base !== undefined) {
      base = toUSVString(base);
      if (!bindingUrl.canParse(input, base)) return null;
      return new URL(input, base);
    }
    if (!bindingUrl.canParse(input)) return null;
    return new URL(input);
  }

  #refreshParams() {
    const params = this.#searchParams;
    if (params !== null) params[kList] = parseParams(searchText(this.#context));
  }

  #update(action, value) {
    const href = bindingUrl.update(this.#context.href, action, `${value}`);
    if (typeof href !== 'string') return false;
    this.#context = new URLContext(href);
    return true;
  }

  get href() {
    return this.#context.href;
  }

  set href(value) {
    value = toUSVString(value);
    if (!this.#update(kHref, value)) throw new ERR_INVALID_URL(value);
    this.#refreshParams();
  }

  get origin() {
    return bindingUrl.getOrigin(this.#context.href);
  }

  get protocol() {
    return StringPrototypeSlice(this.#context.href, 0,
                                this.#context.protocol_end);
  }

  set protocol(value) {
    this.#update(kProtocol, toUSVString(value));
  }

  get username() {
    const ctx = this.#context;
    if (ctx.protocol_end + 2 < ctx.username_end) {
      return StringPrototypeSlice(ctx.href, ctx.protocol_end + 2,
                                  ctx.username_end);
    }
    return '';
  }

  set username(value) {
    this.#update(kUsername, toUSVString(value));
  }

  get password() {
    const ctx = this.#context;
    if (ctx.host_start - ctx.username_end > 0) {
      return StringPrototypeSlice(ctx.href, ctx.username_end + 1,
                                  ctx.host_start);
    }
    return '';
  }

  set password(value) {
    this.#update(kPassword, toUSVString(value));
  }

  get host() {
    const ctx = this.#context;
    let start = ctx.host_start;
    if (ctx.href[start] === '@') start++;
    if (start === ctx.host_end) return '';
    return StringPrototypeSlice(ctx.href, start, ctx.pathname_start);
  }

  set host(value) {
    this.#update(kHost, toUSVString(value));
  }

  get hostname() {
    const ctx = this.#context;
    let start = ctx.host_start;
    if (ctx.href[start] === '@') start++;
    return StringPrototypeSlice(ctx.href, start, ctx.host_end);
  }

  set hostname(value) {
    this.#update(kHostname, toUSVString(value));
  }

  get port() {
    return this.#context.hasPort ? `${this.#context.port}` : '';
  }

  set port(value) {
    this.#update(kPort, toUSVString(value));
  }

  get pathname() {
    const ctx = this.#context;
    let end;
    if (ctx.hasSearch) end = ctx.search_start;
    else if (ctx.hasHash) end = ctx.hash_start;
    return StringPrototypeSlice(ctx.href, ctx.pathname_start, end);
  }

  set pathname(value) {
    this.#update(kPathname, toUSVString(value));
  }

  get search() {
    const text = searchText(this.#context);
    return text === '' ? '' : `?${text}`;
  }

  set search(value) {
    this.#update(kSearch, toUSVString(value));
    this.#refreshParams();
  }

  get searchParams() {
    if (this.#searchParams === null) {
      const params = new URLSearchParams(searchText(this.#context));
      params[kURL] = this;
      this.#searchParams = params;
    }
    return this.#searchParams;
  }

  get hash() {
    const ctx = this.#context;
    if (!ctx.hasHash || ctx.href.length - ctx.hash_start <= 1) return '';
    return StringPrototypeSlice(ctx.href, ctx.hash_start);
  }

  set hash(value) {
    this.#update(kHash, toUSVString(value));
  }

  toString() {
    return this.#context.href;
  }

  toJSON() {
    return this.#context.href;
  }

  [customInspectSymbol](depth, options, inspect) {
    if (typeof depth === 'number' && depth < 0) return this;
    const shown = {
      href: this.href,
      origin: this.origin,
      protocol: this.protocol,
      username: this.username,
      password: this.password,
      host: this.host,
      hostname: this.hostname,
      port: this.port,
      pathname: this.pathname,
      search: this.search,
      searchParams: this.searchParams,
      hash: this.hash,
    };
    return `URL ${inspect(shown, { ...options, depth })}`;
  }

  // Whether the URL's scheme is "file" (internal).
  static isFileURL(url) {
    return url.#context.scheme_type === kSchemeFile;
  }
}


// The query text after "?", or ''.
function searchText(ctx) {
  if (!ctx.hasSearch) return '';
  const end = ctx.hasHash ? ctx.hash_start : ctx.href.length;
  return StringPrototypeSlice(ctx.href, ctx.search_start + 1, end);
}

ObjectDefineProperties(URL.prototype, {
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'URL' },
  toString: kEnumerableProperty,
  href: kEnumerableProperty,
  origin: kEnumerableProperty,
  protocol: kEnumerableProperty,
  username: kEnumerableProperty,
  password: kEnumerableProperty,
  host: kEnumerableProperty,
  hostname: kEnumerableProperty,
  port: kEnumerableProperty,
  pathname: kEnumerableProperty,
  search: kEnumerableProperty,
  searchParams: kEnumerableProperty,
  hash: kEnumerableProperty,
  toJSON: kEnumerableProperty,
});

/** A blob: URL naming `obj` until it is revoked or the realm ends. */
function createObjectURL(obj) {
  const { isBlob, kHandle, kBlobUrlPrefix } = require('internal/blob');
  if (!isBlob(obj)) throw new ERR_INVALID_ARG_TYPE('obj', 'Blob', obj);
  const { randomUUID } = require('internal/crypto/random');
  const id = randomUUID();
  internalBinding('blob').storeDataObject(id, obj[kHandle], obj.size, obj.type);
  return `${kBlobUrlPrefix}${id}`;
}

function revokeObjectURL(url) {
  if (arguments.length === 0) throw new ERR_MISSING_ARGS('url');
  internalBinding('blob').revokeObjectURL(`${url}`);
}

function installObjectURLMethods() {
  ObjectDefineProperties(URL, {
    createObjectURL: { __proto__: null, configurable: true, writable: true,
                       enumerable: true, value: createObjectURL },
    revokeObjectURL: { __proto__: null, configurable: true, writable: true,
                       enumerable: true, value: revokeObjectURL },
  });
}


// --- URL patterns ----------------------------------------------------------

// The class is native (the url_pattern binding) and is exported as it is.
const { URLPattern } = internalBinding('url_pattern');

// --- Helpers for the rest of the runtime -----------------------------------

function isURL(self) {
  return Boolean(self?.href && self.protocol && self.auth === undefined &&
                 self.path === undefined);
}

function getPathFromURLWindows(url) {
  const hostname = url.hostname;
  let pathname = url.pathname;
  for (let n = 0; n < pathname.length; n++) {
    if (pathname[n] === '%') {
      const third = StringPrototypeCharCodeAt(pathname, n + 2) | 0x20;
      if ((pathname[n + 1] === '2' && third === 102) ||
          (pathname[n + 1] === '5' && third === 99)) {
        throw new ERR_INVALID_FILE_URL_PATH(
          'must not include encoded \\ or / characters');
      }
    }
  }
  pathname = StringPrototypeReplaceAll(pathname, '/', '\\');
  pathname = decodeURIComponent(pathname);
  if (hostname !== '') {
    return `\\\\${bindingUrl.domainToUnicode(hostname)}${pathname}`;
  }
  const letter = StringPrototypeCharCodeAt(pathname, 1) | 0x20;
  const sep = pathname[2];
  if (letter < 97 || letter > 122 || sep !== ':') {
    throw new ERR_INVALID_FILE_URL_PATH('must be absolute');
  }
  return StringPrototypeSlice(pathname, 1);
}

function getPathFromURLPosix(url) {
  if (url.hostname !== '') {
    throw new ERR_INVALID_FILE_URL_HOST(process.platform);
  }
  const pathname = url.pathname;
  for (let n = 0; n < pathname.length; n++) {
    if (pathname[n] === '%') {
      const third = StringPrototypeCharCodeAt(pathname, n + 2) | 0x20;
      if (pathname[n + 1] === '2' && third === 102) {
        throw new ERR_INVALID_FILE_URL_PATH(
          'must not include encoded / characters');
      }
    }
  }
  return percentDecodeText(pathname);
}

function fileURLToPath(path, options = undefined) {
  const windows = options?.windows ?? false;
  if (typeof path === 'string') {
    path = new URL(path);
  } else if (!isURL(path)) {
    throw new ERR_INVALID_ARG_TYPE('path', ['string', 'URL'], path);
  }
  if (path.protocol !== 'file:') throw new ERR_INVALID_URL_SCHEME('file');
  return windows ? getPathFromURLWindows(path) : getPathFromURLPosix(path);
}

let pathModule;
function lazyPath() {
  pathModule ??= require('path');
  return pathModule;
}

function pathToFileURL(filepath, options = undefined) {
  const windows = options?.windows ?? false;
  if (typeof filepath !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('path', 'string', filepath);
  }
  if (windows && StringPrototypeStartsWith(filepath, '\\\\')) {
    // UNC path: \\server\share\resource.
    const isExtendedUNC = StringPrototypeStartsWith(filepath, '\\\\?\\UNC\\');
    const prefixLength = isExtendedUNC ? 8 : 2;
    const hostnameEnd = StringPrototypeIndexOf(filepath, '\\', prefixLength);
    if (hostnameEnd === -1) {
      throw new ERR_INVALID_ARG_VALUE(
        'path', filepath, 'Missing UNC resource path');
    }
    if (hostnameEnd === 2) {
      throw new ERR_INVALID_ARG_VALUE('path', filepath, 'Empty UNC servername');
    }
    const hostname = StringPrototypeSlice(filepath, prefixLength, hostnameEnd);
    const href = bindingUrl.pathToFileURL(
      StringPrototypeSlice(filepath, hostnameEnd), true, hostname);
    return new URL(href);
  }
  let resolved;
  if (windows) {
    // Windows paths cannot be resolved against this platform's working
    // directory; only drive-absolute ones convert (dot segments are
    // resolved by the URL parser).
    const letter = StringPrototypeCharCodeAt(filepath, 0) | 0x20;
    if (letter < 97 || letter > 122 || filepath[1] !== ':' ||
        (filepath[2] !== '\\' && filepath[2] !== '/')) {
      throw new ERR_INVALID_ARG_VALUE(
        'path', filepath, 'must be an absolute Windows path on this platform');
    }
    resolved = '/' + filepath;
  } else {
    resolved = lazyPath().posix.resolve(filepath);
    if (filepath[filepath.length - 1] === '/' &&
        resolved[resolved.length - 1] !== '/') {
      resolved += '/';
    }
  }
  return new URL(bindingUrl.pathToFileURL(resolved, windows));
}

function toPathIfFileURL(fileURLOrPath) {
  if (!isURL(fileURLOrPath)) return fileURLOrPath;
  return fileURLToPath(fileURLOrPath);
}

// The options of an HTTP request for a URL object.
function urlToHttpOptions(url) {
  const { hostname, pathname, port, username, password, search } = url;
  const options = {
    __proto__: null,
    ...url,
    protocol: url.protocol,
    hostname: hostname && hostname[0] === '[' ?
      StringPrototypeSlice(hostname, 1, -1) : hostname,
    hash: url.hash,
    search: search,
    pathname: pathname,
    path: `${pathname || ''}${search || ''}`,
    href: url.href,
  };
  if (port !== '') options.port = Number(port);
  if (username || password) {
    options.auth = `${decodeURIComponent(username)}:${
      decodeURIComponent(password)}`;
  }
  return options;
}

module.exports = {
  URL,
  URLSearchParams,
  URLPattern,
  installObjectURLMethods,
  fileURLToPath,
  pathToFileURL,
  toPathIfFileURL,
  urlToHttpOptions,
  isURL,
  isURLSearchParams,
  serializeParams,
  parseParams,
  encodeStr: serializeComponent,
  domainToASCII: (domain) => bindingUrl.domainToASCII(`${domain}`),
  domainToUnicode: (domain) => bindingUrl.domainToUnicode(`${domain}`),
  formatURL: (href, fragment, unicode, search, auth) =>
    bindingUrl.format(href, fragment, unicode, search, auth),
};
