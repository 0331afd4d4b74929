'use strict';

// Headers: a list of (lower-case name, value) entries in insertion order,
// with a guard that makes the headers of fetched responses immutable. The
// other parts of fennick read and write a Headers through the functions
// exported beside the class, never through its prototype, which user code
// may have changed.

const {
  ArrayFrom,
  ArrayPrototypeFilter,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectKeys,
  SafeMap,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolIterator,
  SymbolToStringTag,
} = primordials;

const { checkInvalidFetchHeaderValue, checkIsHttpToken } = require('internal/http');
const { kEnumerableProperty } = require('internal/util');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const { webTypeError } = require('internal/deps/fennick/util');

const kHeaders = Symbol('kHeaders');
const kGuard = Symbol('kGuard');

function normalizeName(name) {
  name = `${name}`;
  if (!checkIsHttpToken(name)) {
    throw webTypeError(`Header name must be a valid HTTP token ["${name}"]`);
  }
  return StringPrototypeToLowerCase(name);
}

// Tab, line feed, carriage return and space.
function isHttpWhitespace(code) {
  return code === 0x20 || code === 0x09 || code === 0x0a || code === 0x0d;
}

// Trimmed by index, not replaced through a pattern: replacing goes through
// RegExp.prototype's methods, which user code may have changed.
function normalizeValue(value) {
  value = `${value}`;
  let start = 0;
  let end = value.length;
  while (start < end && isHttpWhitespace(StringPrototypeCharCodeAt(value, start))) start++;
  while (end > start && isHttpWhitespace(StringPrototypeCharCodeAt(value, end - 1))) end--;
  if (start !== 0 || end !== value.length) value = StringPrototypeSlice(value, start, end);
  if (checkInvalidFetchHeaderValue(value)) {
    throw webTypeError(`Invalid header value "${value}"`);
  }
  return value;
}

class Headers {
  /** @param {Headers|Array<[string,string]>|Record<string,string>} [init] */
  constructor(init = undefined) {
    // Entries in insertion order: [lower-case name, value].
    this[kHeaders] = [];
    this[kGuard] = 'none';
    if (init !== undefined && init !== null) fillHeaders(this, init);
    else if (init === null) throw webTypeError('Headers init must be an object');
  }

  append(name, value) {
    checkHeaders(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    appendHeader(this, name, value);
  }

  delete(name) {
    checkHeaders(this);
    name = normalizeName(name);
    checkGuard(this);
    this[kHeaders] = ArrayPrototypeFilter(this[kHeaders], (e) => e[0] !== name);
  }

  get(name) {
    checkHeaders(this);
    return getHeader(this, normalizeName(name));
  }

  getSetCookie() {
    checkHeaders(this);
    return setCookies(this);
  }

  has(name) {
    checkHeaders(this);
    return hasHeader(this, normalizeName(name));
  }

  set(name, value) {
    checkHeaders(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    setHeader(this, name, value);
  }

  forEach(callback, thisArg = undefined) {
    checkHeaders(this);
    const entries = sortedEntries(this);
    for (let i = 0; i < entries.length; i++) {
      FunctionPrototypeCall(callback, thisArg, entries[i][1], entries[i][0], this);
    }
  }

  // The iterators take their snapshot on the first step, as a generator
  // runs its body then.
  *entries() {
    const entries = sortedEntries(checkHeaders(this));
    for (let i = 0; i < entries.length; i++) yield entries[i];
  }

  *keys() {
    const entries = sortedEntries(checkHeaders(this));
    for (let i = 0; i < entries.length; i++) yield entries[i][0];
  }

  *values() {
    const entries = sortedEntries(checkHeaders(this));
    for (let i = 0; i < entries.length; i++) yield entries[i][1];
  }
}

// Sorted by name, values of one name combined, set-cookie kept apart.
function sortedEntries(headers) {
  const names = new SafeMap();
  const list = headers[kHeaders];
  for (let i = 0; i < list.length; i++) {
    const { 0: name, 1: value } = list[i];
    if (name === 'set-cookie') continue;
    const prior = names.get(name);
    names.set(name, prior === undefined ? value : `${prior}, ${value}`);
  }
  const out = ArrayFrom(names.entries());
  const cookies = setCookies(headers);
  for (let i = 0; i < cookies.length; i++) ArrayPrototypePush(out, ['set-cookie', cookies[i]]);
  return ArrayPrototypeSort(out, (a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
}

function setCookies(headers) {
  const values = [];
  const list = headers[kHeaders];
  for (let i = 0; i < list.length; i++) {
    if (list[i][0] === 'set-cookie') ArrayPrototypePush(values, list[i][1]);
  }
  return values;
}

function checkHeaders(value) {
  if (value?.[kHeaders] === undefined) throw new ERR_INVALID_THIS('Headers');
  return value;
}

function checkGuard(headers) {
  if (headers[kGuard] === 'immutable') throw webTypeError('Headers are immutable');
}

function fillHeaders(headers, init) {
  if (typeof init !== 'object' && typeof init !== 'function') {
    throw webTypeError('Headers init must be an object');
  }
  if (typeof init[SymbolIterator] === 'function') {
    // A sequence of pairs, iterated as its owner defined.
    for (const pair of init) {
      const entry = ArrayFrom(pair);
      if (entry.length !== 2) throw webTypeError('Header pairs must have two items');
      appendHeader(headers, entry[0], entry[1]);
    }
    return;
  }
  const keys = ObjectKeys(init);
  for (let i = 0; i < keys.length; i++) appendHeader(headers, keys[i], init[keys[i]]);
}

/** Headers over `list` (entries of lower-case names) with `guard`. */
function headersFrom(list, guard) {
  const headers = new Headers();
  headers[kHeaders] = list;
  headers[kGuard] = guard;
  return headers;
}

/**
 * A mutable copy of `headers`, as `new Headers(headers)` makes it (sorted,
 * values of one name combined) but without iterating it through its
 * prototype.
 */
function copyHeaders(headers) {
  return headersFrom(sortedEntries(headers), 'none');
}

/** The entries of `headers`, lower-case names in insertion order. */
function headerListOf(headers) {
  return headers[kHeaders];
}

function headerGuard(headers) {
  return headers[kGuard];
}

/** Refuses every later change to `headers`. */
function makeImmutable(headers) {
  headers[kGuard] = 'immutable';
}

/** The combined value of `name` (lower case), or null. */
function getHeader(headers, name) {
  let value = null;
  let values = null;
  const list = headers[kHeaders];
  for (let i = 0; i < list.length; i++) {
    if (list[i][0] !== name) continue;
    if (value === null) {
      value = list[i][1];
    } else {
      values ??= [value];
      ArrayPrototypePush(values, list[i][1]);
    }
  }
  return values === null ? value : ArrayPrototypeJoin(values, ', ');
}

/** Whether `headers` has `name` (lower case). */
function hasHeader(headers, name) {
  const list = headers[kHeaders];
  for (let i = 0; i < list.length; i++) if (list[i][0] === name) return true;
  return false;
}

/** Appends after checking the name, the value and the guard. */
function appendHeader(headers, name, value) {
  name = normalizeName(name);
  value = normalizeValue(value);
  checkGuard(headers);
  ArrayPrototypePush(headers[kHeaders], [name, value]);
}

/** Replaces every value of `name` by one, with the same checks. */
function setHeader(headers, name, value) {
  name = normalizeName(name);
  value = normalizeValue(value);
  checkGuard(headers);
  const list = headers[kHeaders];
  let found = false;
  for (let i = 0; i < list.length; i++) {
    if (list[i][0] !== name) continue;
    if (!found) {
      list[i] = [name, value];
      found = true;
    } else {
      ArrayPrototypeSplice(list, i--, 1);
    }
  }
  if (!found) ArrayPrototypePush(list, [name, value]);
}

ObjectDefineProperties(Headers.prototype, {
  append: kEnumerableProperty,
  delete: kEnumerableProperty,
  get: kEnumerableProperty,
  getSetCookie: kEnumerableProperty,
  has: kEnumerableProperty,
  set: kEnumerableProperty,
  forEach: kEnumerableProperty,
  entries: kEnumerableProperty,
  keys: kEnumerableProperty,
  values: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Headers' },
});
// Iterating a Headers is its entries(), the function itself: a replaced
// entries method does not change what iteration yields.
ObjectDefineProperty(Headers.prototype, SymbolIterator, {
  __proto__: null, writable: true, configurable: true, value: Headers.prototype.entries,
});

module.exports = {
  Headers,
  appendHeader,
  copyHeaders,
  getHeader,
  hasHeader,
  headerGuard,
  headerListOf,
  headersFrom,
  makeImmutable,
  setHeader,
};
