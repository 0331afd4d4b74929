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
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolIterator,
  SymbolToStringTag,
  decodeURIComponent,
  encodeURIComponent,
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

function serializeComponent(str) {
  // encodeURIComponent leaves !'()~ alone; the form set encodes them.
  return RegExpPrototypeSymbolReplace(
    /[!'()~]|%20/g, encodeURIComponent(str), (m) => {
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
        percentDecodeText(RegExpPrototypeSymbolReplace(/\+/g, name, ' ')),
        percentDecodeText(RegExpPrototypeSymbolReplace(/\+/g, value, ' ')));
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
//
// Each section below keeps its own scope, as a module of its own would.

const urlPatternTokenizer = (() => {
  // The tokenizer of URL pattern strings. The input is handled as a list of
  // code points so that positions match the standard's code point indices.

  const {
    ArrayFrom,
    ArrayPrototypeJoin,
    ArrayPrototypePush,
    ArrayPrototypeSlice,
    RegExpPrototypeExec,
    StringPrototypeCharCodeAt,
    TypeError,
  } = primordials;

  const kOpen = 'open';
  const kClose = 'close';
  const kRegexp = 'regexp';
  const kName = 'name';
  const kChar = 'char';
  const kEscapedChar = 'escaped-char';
  const kOtherModifier = 'other-modifier';
  const kAsterisk = 'asterisk';
  const kEnd = 'end';
  const kInvalidChar = 'invalid-char';

  const kStrict = 0;
  const kLenient = 1;

  const nameStartRe = /^[\p{ID_Start}$_]$/u;
  const namePartRe = /^[\p{ID_Continue}$\u200C\u200D]$/u;

  function isValidNameCodePoint(codePoint, first) {
    return RegExpPrototypeExec(first ? nameStartRe : namePartRe,
                               codePoint) !== null;
  }

  function isAscii(codePoint) {
    return StringPrototypeCharCodeAt(codePoint, 0) < 0x80;
  }

  class Tokenizer {
    constructor(input, policy) {
      this.input = input;
      this.policy = policy;
      this.tokens = [];
      this.index = 0;
      this.nextIndex = 0;
      this.codePoint = '';
    }

    text(start, length) {
      return ArrayPrototypeJoin(
        ArrayPrototypeSlice(this.input, start, start + length), '');
    }

    add(type, nextPosition, valuePosition, valueLength) {
      ArrayPrototypePush(this.tokens, {
        type,
        index: this.index,
        value: this.text(valuePosition, valueLength),
      });
      this.index = nextPosition;
    }

    addDefaultLength(type, nextPosition, valuePosition) {
      this.add(type, nextPosition, valuePosition, nextPosition - valuePosition);
    }

    addDefault(type) {
      this.addDefaultLength(type, this.nextIndex, this.index);
    }

    error(nextPosition, valuePosition) {
      if (this.policy === kStrict) {
        throw new TypeError(
          `Invalid URL pattern: unexpected character at ${valuePosition}`);
      }
      this.addDefaultLength(kInvalidChar, nextPosition, valuePosition);
    }

    next() {
      this.codePoint = this.input[this.nextIndex];
      this.nextIndex += 1;
    }

    seekAndNext(index) {
      this.nextIndex = index;
      this.next();
    }

    // A ":name" token; returns after adding it or reporting the error.
    name() {
      let position = this.nextIndex;
      const start = position;
      while (position < this.input.length) {
        this.seekAndNext(position);
        if (!isValidNameCodePoint(this.codePoint, position === start)) break;
        position = this.nextIndex;
      }
      if (position <= start) {
        this.error(start, this.index);
        return;
      }
      this.addDefaultLength(kName, position, start);
    }

    // A "(regexp)" token with balanced, non-capturing inner groups only.
    regexp() {
      const input = this.input;
      let depth = 1;
      let position = this.nextIndex;
      const start = position;
      while (position < input.length) {
        this.seekAndNext(position);
        const cp = this.codePoint;
        if (!isAscii(cp) || (position === start && cp === '?')) {
          this.error(start, this.index);
          return;
        }
        if (cp === '\\') {
          if (position === input.length - 1) {
            this.error(start, this.index);
            return;
          }
          this.next();
          if (!isAscii(this.codePoint)) {
            this.error(start, this.index);
            return;
          }
          position = this.nextIndex;
          continue;
        }
        if (cp === ')') {
          depth--;
          if (depth === 0) {
            position = this.nextIndex;
            break;
          }
        } else if (cp === '(') {
          depth++;
          if (position === input.length - 1) {
            this.error(start, this.index);
            return;
          }
          const temporary = this.nextIndex;
          this.next();
          if (this.codePoint !== '?') {
            this.error(start, this.index);
            return;
          }
          this.nextIndex = temporary;
        }
        position = this.nextIndex;
      }
      if (depth !== 0) {
        this.error(start, this.index);
        return;
      }
      const length = position - start - 1;
      if (length === 0) {
        this.error(start, this.index);
        return;
      }
      this.add(kRegexp, position, start, length);
    }

    run() {
      const input = this.input;
      while (this.index < input.length) {
        this.seekAndNext(this.index);
        const cp = this.codePoint;
        if (cp === '*') {
          this.addDefault(kAsterisk);
        } else if (cp === '+' || cp === '?') {
          this.addDefault(kOtherModifier);
        } else if (cp === '\\') {
          if (this.index === input.length - 1) {
            this.error(this.nextIndex, this.index);
            continue;
          }
          const escapedIndex = this.nextIndex;
          this.next();
          this.addDefaultLength(kEscapedChar, this.nextIndex, escapedIndex);
        } else if (cp === '{') {
          this.addDefault(kOpen);
        } else if (cp === '}') {
          this.addDefault(kClose);
        } else if (cp === ':') {
          this.name();
        } else if (cp === '(') {
          this.regexp();
        } else {
          this.addDefault(kChar);
        }
      }
      this.addDefaultLength(kEnd, this.index, this.index);
      return this.tokens;
    }
  }

  // Splits a pattern string into code points.
  function codePoints(input) {
    return ArrayFrom(input);
  }

  function tokenize(points, policy) {
    return new Tokenizer(points, policy).run();
  }

  return {
    codePoints,
    isValidNameCodePoint,
    tokenize,
    kStrict,
    kLenient,
    tokenTypes: {
      kOpen, kClose, kRegexp, kName, kChar, kEscapedChar, kOtherModifier,
      kAsterisk, kEnd, kInvalidChar,
    },
  };
})();

const urlPatternParser = (() => {
  // Parsing of one component's pattern string into parts, and the two texts
  // made from the parts: the regular expression and the normalized pattern.

  const {
    ArrayPrototypePush,
    ArrayPrototypeSome,
    StringPrototypeCharCodeAt,
    StringPrototypeIncludes,
    TypeError,
  } = primordials;

  const {
    codePoints,
    isValidNameCodePoint,
    tokenize,
    kStrict,
    tokenTypes: {
      kOpen, kClose, kRegexp, kName, kChar, kEscapedChar, kOtherModifier,
      kAsterisk, kEnd,
    },
  } = urlPatternTokenizer;

  const kFixedText = 'fixed-text';
  const kRegexpPart = 'regexp';
  const kSegmentWildcard = 'segment-wildcard';
  const kFullWildcard = 'full-wildcard';

  const kNone = '';
  const kOptional = '?';
  const kZeroOrMore = '*';
  const kOneOrMore = '+';

  const kFullWildcardRegexp = '.*';

  // Options per component: the segment delimiter and the implicit prefix.
  const kDefaultOptions = { delimiter: '', prefix: '', ignoreCase: false };
  const kHostnameOptions = { delimiter: '.', prefix: '', ignoreCase: false };
  const kPathnameOptions = { delimiter: '/', prefix: '/', ignoreCase: false };

  function escapeWith(input, special) {
    let result = '';
    for (let i = 0; i < input.length; i++) {
      const c = input[i];
      if (StringPrototypeIncludes(special, c)) result += '\\';
      result += c;
    }
    return result;
  }

  function escapeRegexpString(input) {
    return escapeWith(input, '.+*?^${}()[]|/\\');
  }

  function escapePatternString(input) {
    return escapeWith(input, '+*?:{}()\\');
  }

  function segmentWildcardRegexp(options) {
    return `[^${escapeRegexpString(options.delimiter)}]+?`;
  }

  function isAsciiDigit(text) {
    const c = StringPrototypeCharCodeAt(text, 0);
    return c >= 0x30 && c <= 0x39;
  }

  function fixedPart(value, modifier) {
    return { type: kFixedText, value, modifier, name: '', prefix: '',
             suffix: '' };
  }

  class PatternParser {
    constructor(input, options, encode) {
      this.tokens = tokenize(codePoints(input), kStrict);
      this.options = options;
      this.encode = encode;
      this.segmentWildcard = segmentWildcardRegexp(options);
      this.parts = [];
      this.pendingFixedValue = '';
      this.index = 0;
      this.nextNumericName = 0;
    }

    tryConsume(type) {
      const token = this.tokens[this.index];
      if (token.type !== type) return null;
      this.index++;
      return token;
    }

    tryConsumeModifier() {
      return this.tryConsume(kOtherModifier) ?? this.tryConsume(kAsterisk);
    }

    tryConsumeRegexpOrWildcard(nameToken) {
      const token = this.tryConsume(kRegexp);
      if (nameToken === null && token === null) return this.tryConsume(kAsterisk);
      return token;
    }

    consumeRequired(type) {
      const token = this.tryConsume(type);
      if (token === null) {
        throw new TypeError(`Invalid URL pattern: expected ${type} token`);
      }
      return token;
    }

    consumeText() {
      let result = '';
      for (;;) {
        const token = this.tryConsume(kChar) ?? this.tryConsume(kEscapedChar);
        if (token === null) return result;
        result += token.value;
      }
    }

    flushPendingFixedValue() {
      if (this.pendingFixedValue === '') return;
      const value = this.encode(this.pendingFixedValue);
      this.pendingFixedValue = '';
      ArrayPrototypePush(this.parts, fixedPart(value, kNone));
    }

    addPart(prefix, nameToken, regexpOrWildcardToken, suffix, modifierToken) {
      const modifier = modifierToken === null ? kNone : modifierToken.value;
      if (nameToken === null && regexpOrWildcardToken === null &&
          modifier === kNone) {
        this.pendingFixedValue += prefix;
        return;
      }
      this.flushPendingFixedValue();
      if (nameToken === null && regexpOrWildcardToken === null) {
        if (prefix === '') return;
        ArrayPrototypePush(this.parts, fixedPart(this.encode(prefix), modifier));
        return;
      }
      let value;
      if (regexpOrWildcardToken === null) {
        value = this.segmentWildcard;
      } else if (regexpOrWildcardToken.type === kAsterisk) {
        value = kFullWildcardRegexp;
      } else {
        value = regexpOrWildcardToken.value;
      }
      let type = kRegexpPart;
      if (value === this.segmentWildcard) {
        type = kSegmentWildcard;
        value = '';
      } else if (value === kFullWildcardRegexp) {
        type = kFullWildcard;
        value = '';
      }
      let name;
      if (nameToken !== null) {
        name = nameToken.value;
      } else {
        name = `${this.nextNumericName++}`;
      }
      if (ArrayPrototypeSome(this.parts, (part) => part.name === name)) {
        throw new TypeError(`Invalid URL pattern: duplicate name "${name}"`);
      }
      ArrayPrototypePush(this.parts, {
        type, value, modifier, name,
        prefix: this.encode(prefix),
        suffix: this.encode(suffix),
      });
    }

    run() {
      while (this.index < this.tokens.length) {
        const charToken = this.tryConsume(kChar);
        let nameToken = this.tryConsume(kName);
        let regexpOrWildcardToken = this.tryConsumeRegexpOrWildcard(nameToken);
        if (nameToken !== null || regexpOrWildcardToken !== null) {
          let prefix = charToken === null ? '' : charToken.value;
          if (prefix !== '' && prefix !== this.options.prefix) {
            this.pendingFixedValue += prefix;
            prefix = '';
          }
          this.flushPendingFixedValue();
          const modifierToken = this.tryConsumeModifier();
          this.addPart(prefix, nameToken, regexpOrWildcardToken, '',
                       modifierToken);
          continue;
        }
        const fixedToken = charToken ?? this.tryConsume(kEscapedChar);
        if (fixedToken !== null) {
          this.pendingFixedValue += fixedToken.value;
          continue;
        }
        if (this.tryConsume(kOpen) !== null) {
          const prefix = this.consumeText();
          nameToken = this.tryConsume(kName);
          regexpOrWildcardToken = this.tryConsumeRegexpOrWildcard(nameToken);
          const suffix = this.consumeText();
          this.consumeRequired(kClose);
          const modifierToken = this.tryConsumeModifier();
          this.addPart(prefix, nameToken, regexpOrWildcardToken, suffix,
                       modifierToken);
          continue;
        }
        this.flushPendingFixedValue();
        this.consumeRequired(kEnd);
      }
      return this.parts;
    }
  }

  function parsePatternString(input, options, encode) {
    return new PatternParser(input, options, encode).run();
  }

  // The anchored regular expression of a part list and its group names.
  function generateRegexp(parts, options) {
    let result = '^';
    const names = [];
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      if (part.type === kFixedText) {
        if (part.modifier === kNone) {
          result += escapeRegexpString(part.value);
        } else {
          result += `(?:${escapeRegexpString(part.value)})${part.modifier}`;
        }
        continue;
      }
      ArrayPrototypePush(names, part.name);
      let value = part.value;
      if (part.type === kSegmentWildcard) {
        value = segmentWildcardRegexp(options);
      } else if (part.type === kFullWildcard) {
        value = kFullWildcardRegexp;
      }
      const single = part.modifier === kNone || part.modifier === kOptional;
      if (part.prefix === '' && part.suffix === '') {
        if (single) {
          result += `(${value})${part.modifier}`;
        } else {
          result += `((?:${value})${part.modifier})`;
        }
        continue;
      }
      const prefix = escapeRegexpString(part.prefix);
      const suffix = escapeRegexpString(part.suffix);
      if (single) {
        result += `(?:${prefix}(${value})${suffix})${part.modifier}`;
        continue;
      }
      result += `(?:${prefix}((?:${value})(?:${suffix}${prefix}(?:${value}))*)` +
                `${suffix})`;
      if (part.modifier === kZeroOrMore) result += '?';
    }
    return { source: result + '$', names };
  }

  // The fixed texts around the full wildcards of a component made only of
  // fixed text and unmodified full wildcards (F0 (.*) F1 ... (.*) Fk), or
  // null for any other component. Such a component is matched without the
  // backtracking regexp (see matchWildcardChain).
  function wildcardChain(parts, options) {
    if (options.ignoreCase) return null;
    const texts = [''];
    for (let i = 0; i < parts.length; i++) {
      const part = parts[i];
      if (part.modifier !== kNone) return null;
      if (part.type === kFixedText) {
        texts[texts.length - 1] += part.value;
      } else if (part.type === kFullWildcard) {
        texts[texts.length - 1] += part.prefix;
        ArrayPrototypePush(texts, part.suffix);
      } else {
        return null;
      }
    }
    if (texts.length < 3) return null;
    // A surrogate in a fixed text could meet half a pair in the input,
    // which the regexp's code-point matching treats differently.
    for (let i = 0; i < texts.length; i++) {
      for (let j = 0; j < texts[i].length; j++) {
        const c = StringPrototypeCharCodeAt(texts[i], j);
        if (c >= 0xD800 && c <= 0xDFFF) return null;
      }
    }
    return texts;
  }

  function startsWithNameCodePoint(text) {
    return text !== '' && isValidNameCodePoint(codePoints(text)[0], false);
  }

  // The normalized pattern text of a part list, as the getters return it.
  function generatePatternString(parts, options) {
    let result = '';
    for (let i = 0; i < parts.length; i++) {
      const previous = i > 0 ? parts[i - 1] : null;
      const next = i < parts.length - 1 ? parts[i + 1] : null;
      const part = parts[i];
      if (part.type === kFixedText) {
        if (part.modifier === kNone) {
          result += escapePatternString(part.value);
        } else {
          result += `{${escapePatternString(part.value)}}${part.modifier}`;
        }
        continue;
      }
      const customName = !isAsciiDigit(part.name);
      let needsGrouping = part.suffix !== '' ||
        (part.prefix !== '' && part.prefix !== options.prefix);
      if (!needsGrouping && customName && part.type === kSegmentWildcard &&
          part.modifier === kNone && next !== null && next.prefix === '' &&
          next.suffix === '') {
        if (next.type === kFixedText) {
          needsGrouping = startsWithNameCodePoint(next.value);
        } else {
          needsGrouping = isAsciiDigit(next.name);
        }
      }
      if (!needsGrouping && part.prefix === '' && previous !== null &&
          previous.type === kFixedText && previous.value !== '') {
        const points = codePoints(previous.value);
        needsGrouping = points[points.length - 1] === options.prefix;
      }
      if (needsGrouping) result += '{';
      result += escapePatternString(part.prefix);
      if (customName) result += `:${part.name}`;
      if (part.type === kRegexpPart) {
        result += `(${part.value})`;
      } else if (part.type === kSegmentWildcard && !customName) {
        result += `(${segmentWildcardRegexp(options)})`;
      } else if (part.type === kFullWildcard) {
        if (!customName && (previous === null || previous.type === kFixedText ||
                            previous.modifier !== kNone || needsGrouping ||
                            part.prefix !== '')) {
          result += '*';
        } else {
          result += `(${kFullWildcardRegexp})`;
        }
      }
      if (part.type === kSegmentWildcard && customName &&
          startsWithNameCodePoint(part.suffix)) {
        result += '\\';
      }
      result += escapePatternString(part.suffix);
      if (needsGrouping) result += '}';
      result += part.modifier;
    }
    return result;
  }

  function hasRegexpPart(parts) {
    return ArrayPrototypeSome(parts, (part) => part.type === kRegexpPart);
  }

  return {
    generatePatternString,
    generateRegexp,
    hasRegexpPart,
    parsePatternString,
    wildcardChain,
    kDefaultOptions,
    kHostnameOptions,
    kPathnameOptions,
  };
})();

const urlPatternCanonicalize = (() => {
  // Canonical forms of URL components, made by our URL parser on a dummy
  // URL, and the processing of init dictionaries against a base URL.

  const {
    ObjectPrototypeHasOwnProperty,
    RegExpPrototypeExec,
    StringPrototypeCharCodeAt,
    StringPrototypeLastIndexOf,
    StringPrototypeSlice,
    StringPrototypeToLowerCase,
    TypeError,
  } = primordials;

  const bindingUrl = internalBinding('url');

  // Setter codes of the binding's "update".
  const kUsername = 4;
  const kPassword = 5;
  const kHostname = 2;
  const kPort = 3;
  const kPathname = 6;
  const kSearch = 7;
  const kHash = 8;

  const kDummy = 'fake://dummy.test';

  const kSpecialSchemes = ['ftp', 'file', 'http', 'https', 'ws', 'wss'];
  const kDefaultPorts = {
    __proto__: null, ftp: '21', http: '80', https: '443', ws: '80', wss: '443',
  };

  const kComponents = ['protocol', 'username', 'password', 'hostname', 'port',
                       'pathname', 'search', 'hash'];

  function invalid(what, value) {
    return new TypeError(`Invalid ${what}: "${value}"`);
  }

  let URL;
  function urlClass() {
    URL ??= require('internal/url').URL;
    return URL;
  }

  // A URL object for `input`, or null when it does not parse.
  function parseURL(input, base) {
    const URLClass = urlClass();
    if (base === undefined ? !URLClass.canParse(input) :
      !URLClass.canParse(input, base)) {
      return null;
    }
    return base === undefined ? new URLClass(input) : new URLClass(input, base);
  }

  // The dummy URL after one setter, or a thrown error when the setter fails.
  function updated(href, action, value, what) {
    const result = bindingUrl.update(href, action, value);
    if (typeof result !== 'string') throw invalid(what, value);
    return new (urlClass())(result);
  }

  function canonicalizeProtocol(value) {
    if (value === '') return '';
    const url = parseURL(`${value}://dummy.test`);
    if (url === null) throw invalid('protocol', value);
    return StringPrototypeSlice(url.protocol, 0, -1);
  }

  function canonicalizeUsername(value) {
    if (value === '') return '';
    return updated(kDummy, kUsername, value, 'username').username;
  }

  function canonicalizePassword(value) {
    if (value === '') return '';
    return updated(kDummy, kPassword, value, 'password').password;
  }

  function canonicalizeHostname(value) {
    if (value === '') return '';
    return updated(kDummy, kHostname, value, 'hostname').hostname;
  }

  const ipv6CharsRe = /^[0-9a-fA-F[\]:]*$/;

  function canonicalizeIPv6Hostname(value) {
    if (RegExpPrototypeExec(ipv6CharsRe, value) === null) {
      throw invalid('IPv6 hostname', value);
    }
    return StringPrototypeToLowerCase(value);
  }

  function canonicalizePort(value, protocol) {
    if (value === '') return '';
    // A port must start with a digit; the URL setter alone would keep the
    // old port for a text with none.
    const first = StringPrototypeCharCodeAt(value, 0);
    if (!(first >= 0x30 && first <= 0x39)) throw invalid('port', value);
    let href = kDummy;
    if (protocol !== undefined && protocol !== '') {
      const url = parseURL(`${protocol}://dummy.test`);
      if (url === null) throw invalid('protocol', protocol);
      href = url.href;
    }
    return updated(href, kPort, value, 'port').port;
  }

  function canonicalizePathname(value) {
    if (value === '') return '';
    const leadingSlash = value[0] === '/';
    const modified = leadingSlash ? value : `/-${value}`;
    const pathname = updated(kDummy, kPathname, modified, 'pathname').pathname;
    return leadingSlash ? pathname : StringPrototypeSlice(pathname, 2);
  }

  function canonicalizeOpaquePathname(value) {
    if (value === '') return '';
    const url = parseURL(`fake:${value}`);
    if (url === null) throw invalid('pathname', value);
    return url.pathname;
  }

  // The setters drop one leading "?" or "#"; the added one keeps the value's
  // own.
  function canonicalizeSearch(value) {
    if (value === '') return '';
    const url = updated(kDummy, kSearch, `?${value}`, 'search');
    return StringPrototypeSlice(url.search, 1);
  }

  function canonicalizeHash(value) {
    if (value === '') return '';
    const url = updated(kDummy, kHash, `#${value}`, 'hash');
    return StringPrototypeSlice(url.hash, 1);
  }

  function isSpecialScheme(protocol) {
    for (let i = 0; i < kSpecialSchemes.length; i++) {
      if (kSpecialSchemes[i] === protocol) return true;
    }
    return false;
  }

  function defaultPortOf(protocol) {
    return kDefaultPorts[protocol];
  }

  // --- Processing an init dictionary -----------------------------------------

  const kPattern = 'pattern';
  const kUrl = 'url';

  function has(init, key) {
    return ObjectPrototypeHasOwnProperty(init, key);
  }

  function processProtocol(value, type) {
    const stripped = value[value.length - 1] === ':' ?
      StringPrototypeSlice(value, 0, -1) : value;
    return type === kPattern ? stripped : canonicalizeProtocol(stripped);
  }

  function processPathname(value, protocol, type) {
    if (type === kPattern) return value;
    if (protocol === '' || isSpecialScheme(protocol)) {
      return canonicalizePathname(value);
    }
    return canonicalizeOpaquePathname(value);
  }

  function stripLeading(value, c) {
    return value[0] === c ? StringPrototypeSlice(value, 1) : value;
  }

  function isAbsolutePathname(input, type) {
    if (input === '') return false;
    if (input[0] === '/') return true;
    if (type === kUrl) return false;
    if (input.length < 2) return false;
    return (input[0] === '\\' || input[0] === '{') && input[1] === '/';
  }

  function hasOpaquePath(url) {
    return url.href[url.protocol.length] !== '/';
  }

  function hasAny(init, keys) {
    for (let i = 0; i < keys.length; i++) {
      if (has(init, keys[i])) return true;
    }
    return false;
  }

  // Fills the components of `init` (a null-prototype record holding only
  // string fields) from its base URL and canonicalizes them for "url" inputs.
  // `defaults` holds the starting value of every component, or is null.
  function processInit(init, type, defaults) {
    const result = { __proto__: null };
    if (defaults !== null) {
      for (let i = 0; i < kComponents.length; i++) {
        result[kComponents[i]] = defaults;
      }
    }
    const canon = type !== kPattern;
    let base = null;
    if (has(init, 'baseURL')) {
      base = parseURL(init.baseURL);
      if (base === null) throw invalid('base URL', init.baseURL);
      if (!has(init, 'protocol')) {
        result.protocol = processProtocol(base.protocol, type);
      }
      if (canon && !hasAny(init, ['protocol', 'hostname', 'port', 'username'])) {
        result.username = base.username;
      }
      if (canon && !hasAny(init, ['protocol', 'hostname', 'port', 'username',
                                  'password'])) {
        result.password = base.password;
      }
      if (!hasAny(init, ['protocol', 'hostname'])) {
        result.hostname = canon ? canonicalizeHostname(base.hostname) :
          base.hostname;
      }
      if (!hasAny(init, ['protocol', 'hostname', 'port'])) {
        result.port = base.port;
      }
      if (!hasAny(init, ['protocol', 'hostname', 'port', 'pathname'])) {
        result.pathname = processPathname(base.pathname, result.protocol, type);
      }
      if (!hasAny(init, ['protocol', 'hostname', 'port', 'pathname',
                         'search'])) {
        result.search = StringPrototypeSlice(base.search, 1);
      }
      if (!hasAny(init, ['protocol', 'hostname', 'port', 'pathname', 'search',
                         'hash'])) {
        result.hash = StringPrototypeSlice(base.hash, 1);
      }
    }
    if (has(init, 'protocol')) {
      result.protocol = processProtocol(init.protocol, type);
    }
    if (has(init, 'username')) {
      result.username = canon ? canonicalizeUsername(init.username) :
        init.username;
    }
    if (has(init, 'password')) {
      result.password = canon ? canonicalizePassword(init.password) :
        init.password;
    }
    if (has(init, 'hostname')) {
      result.hostname = canon ? canonicalizeHostname(init.hostname) :
        init.hostname;
    }
    if (has(init, 'port')) {
      result.port = canon ? canonicalizePort(init.port, result.protocol) :
        init.port;
    }
    if (has(init, 'pathname')) {
      let pathname = init.pathname;
      if (base !== null && !hasOpaquePath(base) &&
          !isAbsolutePathname(pathname, type)) {
        const basePath = base.pathname;
        const slash = StringPrototypeLastIndexOf(basePath, '/');
        if (slash !== -1) {
          pathname = StringPrototypeSlice(basePath, 0, slash + 1) + pathname;
        }
      }
      result.pathname = processPathname(pathname, result.protocol, type);
    }
    if (has(init, 'search')) {
      const search = stripLeading(init.search, '?');
      result.search = canon ? canonicalizeSearch(search) : search;
    }
    if (has(init, 'hash')) {
      const hash = stripLeading(init.hash, '#');
      result.hash = canon ? canonicalizeHash(hash) : hash;
    }
    return result;
  }

  return {
    canonicalizeHash,
    canonicalizeHostname,
    canonicalizeIPv6Hostname,
    canonicalizeOpaquePathname,
    canonicalizePassword,
    canonicalizePathname,
    canonicalizePort,
    canonicalizeProtocol,
    canonicalizeSearch,
    canonicalizeUsername,
    defaultPortOf,
    isSpecialScheme,
    kComponents,
    parseURL,
    processInit,
    kPattern,
    kUrl,
  };
})();

const urlPatternConstructorString = (() => {
  // Splits a whole-URL pattern string ("https://*.example.com/:id") into the
  // init dictionary of its components.

  const {
    ArrayPrototypeIncludes,
    ArrayPrototypeJoin,
    ArrayPrototypeSlice,
    ObjectPrototypeHasOwnProperty,
  } = primordials;

  const {
    codePoints,
    tokenize,
    kLenient,
    tokenTypes: {
      kOpen, kClose, kRegexp, kName, kChar, kEscapedChar, kAsterisk, kEnd,
      kInvalidChar,
    },
  } = urlPatternTokenizer;

  const kInit = 'init';
  const kProtocol = 'protocol';
  const kAuthority = 'authority';
  const kUsername = 'username';
  const kPassword = 'password';
  const kHostname = 'hostname';
  const kPort = 'port';
  const kPathname = 'pathname';
  const kSearch = 'search';
  const kHash = 'hash';
  const kDone = 'done';

  const kBeforeHostname = [kProtocol, kAuthority, kUsername, kPassword];
  const kBeforePathname = [...kBeforeHostname, kHostname, kPort];
  const kBeforeSearch = [...kBeforePathname, kPathname];

  class ConstructorStringParser {
    // `protocolMatchesSpecial` compiles a protocol pattern and tells whether
    // it matches a special scheme; it is passed in to avoid a require cycle.
    constructor(input, protocolMatchesSpecial) {
      this.input = codePoints(input);
      this.tokens = tokenize(this.input, kLenient);
      this.protocolMatchesSpecial = protocolMatchesSpecial;
      this.result = { __proto__: null };
      this.componentStart = 0;
      this.tokenIndex = 0;
      this.tokenIncrement = 1;
      this.groupDepth = 0;
      this.ipv6BracketDepth = 0;
      this.protocolIsSpecial = false;
      this.state = kInit;
    }

    has(key) {
      return ObjectPrototypeHasOwnProperty(this.result, key);
    }

    safeToken(index) {
      if (index < this.tokens.length) return this.tokens[index];
      return this.tokens[this.tokens.length - 1];
    }

    isNonSpecialPatternChar(index, value) {
      const token = this.safeToken(index);
      if (token.value !== value) return false;
      return token.type === kChar || token.type === kEscapedChar ||
             token.type === kInvalidChar;
    }

    is(value) {
      return this.isNonSpecialPatternChar(this.tokenIndex, value);
    }

    isSearchPrefix() {
      if (this.is('?')) return true;
      if (this.tokens[this.tokenIndex].value !== '?') return false;
      if (this.tokenIndex === 0) return true;
      const previous = this.safeToken(this.tokenIndex - 1);
      return previous.type !== kName && previous.type !== kRegexp &&
             previous.type !== kClose && previous.type !== kAsterisk;
    }

    nextIsAuthoritySlashes() {
      return this.isNonSpecialPatternChar(this.tokenIndex + 1, '/') &&
             this.isNonSpecialPatternChar(this.tokenIndex + 2, '/');
    }

    componentString() {
      const token = this.tokens[this.tokenIndex];
      const start = this.safeToken(this.componentStart).index;
      return ArrayPrototypeJoin(
        ArrayPrototypeSlice(this.input, start, token.index), '');
    }

    rewind() {
      this.tokenIndex = this.componentStart;
      this.tokenIncrement = 0;
    }

    rewindAndSetState(state) {
      this.rewind();
      this.state = state;
    }

    changeState(newState, skip) {
      const state = this.state;
      const result = this.result;
      if (state !== kInit && state !== kAuthority && state !== kDone) {
        result[state] = this.componentString();
      }
      if (state !== kInit && newState !== kDone) {
        if (ArrayPrototypeIncludes(kBeforeHostname, state) &&
            (newState === kPort || newState === kPathname ||
             newState === kSearch || newState === kHash) &&
            !this.has(kHostname)) {
          result.hostname = '';
        }
        if (ArrayPrototypeIncludes(kBeforePathname, state) &&
            (newState === kSearch || newState === kHash) &&
            !this.has(kPathname)) {
          result.pathname = this.protocolIsSpecial ? '/' : '';
        }
        if (ArrayPrototypeIncludes(kBeforeSearch, state) &&
            newState === kHash && !this.has(kSearch)) {
          result.search = '';
        }
      }
      this.state = newState;
      this.tokenIndex += skip;
      this.componentStart = this.tokenIndex;
      this.tokenIncrement = 0;
    }

    // Handles the end token; answers true when parsing is over.
    atEnd() {
      if (this.state === kInit) {
        this.rewind();
        if (this.is('#')) this.changeState(kHash, 1);
        else if (this.isSearchPrefix()) this.changeState(kSearch, 1);
        else this.changeState(kPathname, 0);
        return false;
      }
      if (this.state === kAuthority) {
        this.rewindAndSetState(kHostname);
        return false;
      }
      this.changeState(kDone, 0);
      return true;
    }

    step() {
      switch (this.state) {
        case kInit:
          if (this.is(':')) this.rewindAndSetState(kProtocol);
          break;
        case kProtocol:
          if (this.is(':')) {
            this.protocolIsSpecial =
              this.protocolMatchesSpecial(this.componentString());
            let next = kPathname;
            let skip = 1;
            if (this.nextIsAuthoritySlashes()) {
              next = kAuthority;
              skip = 3;
            } else if (this.protocolIsSpecial) {
              next = kAuthority;
            }
            this.changeState(next, skip);
          }
          break;
        case kAuthority:
          if (this.is('@')) {
            this.rewindAndSetState(kUsername);
          } else if (this.is('/') || this.isSearchPrefix() || this.is('#')) {
            this.rewindAndSetState(kHostname);
          }
          break;
        case kUsername:
          if (this.is(':')) this.changeState(kPassword, 1);
          else if (this.is('@')) this.changeState(kHostname, 1);
          break;
        case kPassword:
          if (this.is('@')) this.changeState(kHostname, 1);
          break;
        case kHostname:
          if (this.is('[')) {
            this.ipv6BracketDepth++;
          } else if (this.is(']')) {
            this.ipv6BracketDepth--;
          } else if (this.is(':') && this.ipv6BracketDepth === 0) {
            this.changeState(kPort, 1);
          } else if (this.is('/')) {
            this.changeState(kPathname, 0);
          } else if (this.isSearchPrefix()) {
            this.changeState(kSearch, 1);
          } else if (this.is('#')) {
            this.changeState(kHash, 1);
          }
          break;
        case kPort:
          if (this.is('/')) this.changeState(kPathname, 0);
          else if (this.isSearchPrefix()) this.changeState(kSearch, 1);
          else if (this.is('#')) this.changeState(kHash, 1);
          break;
        case kPathname:
          if (this.isSearchPrefix()) this.changeState(kSearch, 1);
          else if (this.is('#')) this.changeState(kHash, 1);
          break;
        case kSearch:
          if (this.is('#')) this.changeState(kHash, 1);
          break;
      }
    }

    run() {
      while (this.tokenIndex < this.tokens.length) {
        this.tokenIncrement = 1;
        const token = this.tokens[this.tokenIndex];
        if (token.type === kEnd) {
          if (this.atEnd()) break;
          this.tokenIndex += this.tokenIncrement;
          continue;
        }
        if (token.type === kOpen) {
          this.groupDepth++;
          this.tokenIndex += this.tokenIncrement;
          continue;
        }
        if (this.groupDepth > 0) {
          if (token.type === kClose) {
            this.groupDepth--;
          } else {
            this.tokenIndex += this.tokenIncrement;
            continue;
          }
        }
        this.step();
        this.tokenIndex += this.tokenIncrement;
      }
      if (this.has(kHostname) && !this.has(kPort)) this.result.port = '';
      return this.result;
    }
  }

  function parseConstructorString(input, protocolMatchesSpecial) {
    return new ConstructorStringParser(input, protocolMatchesSpecial).run();
  }

  return { parseConstructorString };
})();

const urlPatternClass = (() => {
  // URLPattern: a URL pattern compiled into one regular expression per URL
  // component. The engine has no "v" RegExp flag, so patterns compile with
  // "u" (plus "s", and "i" for ignoreCase); see compileComponent.

  const {
    ArrayPrototypePush,
    ObjectDefineProperties,
    ObjectSetPrototypeOf,
    RegExp,
    RegExpPrototypeExec,
    SafeWeakMap,
    StringPrototypeLastIndexOf,
    StringPrototypeSlice,
    StringPrototypeStartsWith,
    TypeError,
  } = primordials;

  const {
    generatePatternString,
    generateRegexp,
    hasRegexpPart,
    parsePatternString,
    wildcardChain,
    kDefaultOptions,
    kHostnameOptions,
    kPathnameOptions,
  } = urlPatternParser;
  const {
    canonicalizeHash,
    canonicalizeHostname,
    canonicalizeIPv6Hostname,
    canonicalizeOpaquePathname,
    canonicalizePassword,
    canonicalizePathname,
    canonicalizePort,
    canonicalizeProtocol,
    canonicalizeSearch,
    canonicalizeUsername,
    defaultPortOf,
    kComponents,
    parseURL,
    processInit,
    kPattern,
    kUrl,
  } = urlPatternCanonicalize;
  const {
    parseConstructorString,
  } = urlPatternConstructorString;

  const kInitKeys = [...kComponents, 'baseURL'];
  const kSpecialSchemes = ['ftp', 'file', 'http', 'https', 'ws', 'wss'];

  // Errors carry a code the way the runtime's native coded errors do.
  function codedTypeError(code, message) {
    const error = new TypeError(message);
    error.code = code;
    return error;
  }

  // Compiles one component. The standard compiles with the "v" flag, which
  // this engine lacks; "u" differs only inside a group's character classes:
  // it accepts a few forms "v" rejects (an unescaped "{", "}", "/", "|" or
  // "-" in [...]), and it has no class set operations or \q{...}, so
  // [\w--\d] fails to compile and [\w&&\d] is read as plain characters.
  function compileComponent(input, encode, options) {
    const parts = parsePatternString(input, options, encode);
    const { source, names } = generateRegexp(parts, options);
    let regexp;
    try {
      regexp = new RegExp(source, options.ignoreCase ? 'uis' : 'us');
    } catch {
      throw new TypeError(`Invalid regular expression in URL pattern: ${input}`);
    }
    return {
      pattern: generatePatternString(parts, options),
      regexp,
      chain: wildcardChain(parts, options),
      names,
      hasRegexpGroups: hasRegexpPart(parts),
    };
  }

  // Matches F0 (.*) F1 ... (.*) Fk as the greedy regexp does, in time
  // linear in the input: each wildcard takes as much as it can, so every
  // fixed text sits at its latest place that leaves room for the ones after
  // it. Found from the end backwards, that is one search per text. The
  // regexp would backtrack through every split of the input instead.
  function matchWildcardChain(texts, input) {
    const last = texts.length - 1;
    const head = texts[0];
    const tail = texts[last];
    const end = input.length - tail.length;
    if (end < head.length || !StringPrototypeStartsWith(input, head) ||
        StringPrototypeSlice(input, end) !== tail) {
      return null;
    }
    const starts = [];
    starts[last] = end;
    for (let i = last - 1; i > 0; i--) {
      const from = starts[i + 1] - texts[i].length;
      const at = from < head.length ? -1 :
        StringPrototypeLastIndexOf(input, texts[i], from);
      if (at < head.length) return null;
      starts[i] = at;
    }
    const found = [input];
    let groupStart = head.length;
    for (let i = 1; i <= last; i++) {
      ArrayPrototypePush(found, StringPrototypeSlice(input, groupStart, starts[i]));
      groupStart = starts[i] + texts[i].length;
    }
    return found;
  }

  function execComponent(component, input) {
    if (component.chain !== null) return matchWildcardChain(component.chain, input);
    return RegExpPrototypeExec(component.regexp, input);
  }

  function matchesSpecialScheme(component) {
    for (let i = 0; i < kSpecialSchemes.length; i++) {
      if (execComponent(component, kSpecialSchemes[i]) !== null) {
        return true;
      }
    }
    return false;
  }

  function protocolPatternIsSpecial(protocol) {
    return matchesSpecialScheme(
      compileComponent(protocol, canonicalizeProtocol, kDefaultOptions));
  }

  function isIPv6HostnamePattern(input) {
    if (input.length < 2) return false;
    return input[0] === '[' ||
           ((input[0] === '{' || input[0] === '\\') && input[1] === '[');
  }

  function withIgnoreCase(options, ignoreCase) {
    return { __proto__: null, ...options, ignoreCase };
  }

  // The eight compiled components of a pattern given as a string or init.
  function compilePattern(input, baseURL, ignoreCase) {
    let init;
    if (typeof input === 'string') {
      init = parseConstructorString(input, protocolPatternIsSpecial);
      if (baseURL === undefined && init.protocol === undefined) {
        throw new TypeError('A relative URL pattern needs a base URL');
      }
      if (baseURL !== undefined) init.baseURL = baseURL;
    } else {
      if (baseURL !== undefined) {
        throw new TypeError('A base URL is not allowed with an init object');
      }
      init = input;
    }
    const processed = processInit(init, kPattern, null);
    for (let i = 0; i < kComponents.length; i++) {
      processed[kComponents[i]] ??= '*';
    }
    if (defaultPortOf(processed.protocol) === processed.port) {
      processed.port = '';
    }
    const result = { __proto__: null };
    result.protocol = compileComponent(processed.protocol, canonicalizeProtocol,
                                       kDefaultOptions);
    result.username = compileComponent(processed.username, canonicalizeUsername,
                                       kDefaultOptions);
    result.password = compileComponent(processed.password, canonicalizePassword,
                                       kDefaultOptions);
    result.hostname = compileComponent(
      processed.hostname,
      isIPv6HostnamePattern(processed.hostname) ?
        canonicalizeIPv6Hostname : canonicalizeHostname,
      kHostnameOptions);
    result.port = compileComponent(processed.port, (value) =>
      canonicalizePort(value), kDefaultOptions);
    const options = withIgnoreCase(kDefaultOptions, ignoreCase);
    if (matchesSpecialScheme(result.protocol)) {
      result.pathname = compileComponent(
        processed.pathname, canonicalizePathname,
        withIgnoreCase(kPathnameOptions, ignoreCase));
    } else {
      result.pathname = compileComponent(
        processed.pathname, canonicalizeOpaquePathname, options);
    }
    result.search = compileComponent(processed.search, canonicalizeSearch,
                                     options);
    result.hash = compileComponent(processed.hash, canonicalizeHash, options);
    return result;
  }

  // --- Script values ---------------------------------------------------------

  // An init dictionary of the string-valued keys of `object`; other values
  // count as absent.
  function initFromObject(object) {
    const init = { __proto__: null };
    for (let i = 0; i < kInitKeys.length; i++) {
      const key = kInitKeys[i];
      const value = object[key];
      if (typeof value === 'string') init[key] = value;
    }
    return init;
  }

  function initToObject(init) {
    const object = {};
    for (let i = 0; i < kInitKeys.length; i++) {
      const key = kInitKeys[i];
      if (init[key] !== undefined) object[key] = init[key];
    }
    return object;
  }

  function isObject(value) {
    return value !== null &&
           (typeof value === 'object' || typeof value === 'function');
  }

  function componentResult(component, input, match) {
    const groups = { __proto__: {} };
    for (let i = 1; i < match.length; i++) {
      groups[component.names[i - 1]] = match[i];
    }
    return { groups, input };
  }

  // The standard's match: null when the input does not parse or a component
  // does not match. Throws for an init object together with a base URL.
  function match(components, input, baseURL) {
    let values;
    const inputs = [typeof input === 'string' ? input : initToObject(input)];
    if (typeof input !== 'string') {
      if (baseURL !== undefined) {
        throw new TypeError('A base URL is not allowed with an init object');
      }
      try {
        values = processInit(input, kUrl, '');
      } catch {
        return null;
      }
    } else {
      let base;
      if (baseURL !== undefined) {
        if (parseURL(baseURL) === null) return null;
        ArrayPrototypePush(inputs, baseURL);
        base = baseURL;
      }
      const url = parseURL(input, base);
      if (url === null) return null;
      values = {
        protocol: StringPrototypeSlice(url.protocol, 0, -1),
        username: url.username,
        password: url.password,
        hostname: url.hostname,
        port: url.port,
        pathname: url.pathname,
        search: StringPrototypeSlice(url.search, 1),
        hash: StringPrototypeSlice(url.hash, 1),
      };
    }
    const matches = { __proto__: null };
    for (let i = 0; i < kComponents.length; i++) {
      const name = kComponents[i];
      const found = execComponent(components[name], values[name]);
      if (found === null) return null;
      matches[name] = componentResult(components[name], values[name], found);
    }
    const result = {
      hash: matches.hash,
      hostname: matches.hostname,
      inputs,
      password: matches.password,
      pathname: matches.pathname,
      port: matches.port,
      protocol: matches.protocol,
      search: matches.search,
      username: matches.username,
    };
    ObjectSetPrototypeOf(result, null);
    return result;
  }

  const componentsOf = new SafeWeakMap();

  function componentsOfThis(self) {
    const components = componentsOf.get(self);
    if (components === undefined) throw new TypeError('Illegal invocation');
    return components;
  }

  // Converts the arguments of exec and test.
  function matchArguments(args) {
    let input = args[0];
    if (input === undefined || input === null) {
      input = { __proto__: null };
    } else if (isObject(input)) {
      input = initFromObject(input);
    } else if (typeof input !== 'string') {
      throw codedTypeError('ERR_INVALID_ARG_TYPE',
                           'URLPattern input needs to be a string or an object');
    }
    let baseURL;
    if (args.length >= 2) {
      const base = args[1];
      if (base === null) {
        baseURL = 'null';
      } else if (typeof base === 'string') {
        baseURL = base;
      } else if (base !== undefined) {
        throw codedTypeError('ERR_INVALID_ARG_TYPE', 'baseURL must be a string');
      }
    }
    return { input, baseURL };
  }

  function optionsFrom(value) {
    if (value === undefined || value === null) return false;
    return !!value.ignoreCase;
  }

  function URLPattern(...args) {
    if (new.target === undefined) {
      throw codedTypeError('ERR_CONSTRUCT_CALL_REQUIRED',
                           'Cannot call constructor without `new`');
    }
    let input = args[0];
    if (input === undefined || input === null) {
      input = { __proto__: null };
    } else if (isObject(input)) {
      input = initFromObject(input);
    } else if (typeof input !== 'string') {
      throw codedTypeError('ERR_INVALID_ARG_TYPE',
                           'Input must be an object or a string');
    }
    let baseURL;
    let ignoreCase = false;
    if (args.length >= 3) {
      const base = args[1];
      if (typeof base === 'string') {
        baseURL = base;
      } else if (base === null || base === undefined) {
        baseURL = `${base}`;
      } else {
        throw codedTypeError('ERR_INVALID_ARG_TYPE',
                             'second argument must be a string');
      }
      const options = args[2];
      if (options !== undefined && options !== null && !isObject(options)) {
        throw codedTypeError('ERR_INVALID_ARG_TYPE', 'options must be an object');
      }
      ignoreCase = optionsFrom(options);
    } else if (args.length === 2) {
      const second = args[1];
      if (typeof second === 'string') {
        baseURL = second;
      } else if (isObject(second)) {
        ignoreCase = optionsFrom(second);
      } else if (second !== undefined && second !== null) {
        throw codedTypeError('ERR_INVALID_ARG_TYPE',
                             'second argument must be a string or object');
      }
    }
    let components;
    try {
      components = compilePattern(input, baseURL, ignoreCase);
    } catch {
      throw codedTypeError('ERR_INVALID_URL_PATTERN',
                           'Failed to construct URLPattern');
    }
    componentsOf.set(this, components);
  }

  function componentGetter(name) {
    return {
      __proto__: null,
      enumerable: true,
      configurable: false,
      get() { return componentsOfThis(this)[name].pattern; },
    };
  }

  function method(value) {
    return { __proto__: null, enumerable: true, configurable: true,
             writable: true, value };
  }

  ObjectDefineProperties(URLPattern.prototype, {
    protocol: componentGetter('protocol'),
    username: componentGetter('username'),
    password: componentGetter('password'),
    hostname: componentGetter('hostname'),
    port: componentGetter('port'),
    pathname: componentGetter('pathname'),
    search: componentGetter('search'),
    hash: componentGetter('hash'),
    hasRegExpGroups: {
      __proto__: null,
      enumerable: true,
      configurable: false,
      get() {
        const components = componentsOfThis(this);
        for (let i = 0; i < kComponents.length; i++) {
          if (components[kComponents[i]].hasRegexpGroups) return true;
        }
        return false;
      },
    },
    exec: method(function exec(...args) {
      const components = componentsOfThis(this);
      const { input, baseURL } = matchArguments(args);
      try {
        return match(components, input, baseURL);
      } catch {
        throw codedTypeError('ERR_OPERATION_FAILED',
                             'Failed to exec URLPattern');
      }
    }),
    test: method(function test(...args) {
      const components = componentsOfThis(this);
      const { input, baseURL } = matchArguments(args);
      try {
        return match(components, input, baseURL) !== null;
      } catch {
        throw codedTypeError('ERR_OPERATION_FAILED',
                             'Failed to test URLPattern');
      }
    }),
  });

  return { URLPattern };
})();

const { URLPattern } = urlPatternClass;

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
  pathname = RegExpPrototypeSymbolReplace(/\//g, pathname, '\\');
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
