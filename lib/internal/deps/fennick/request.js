'use strict';

// Request: a method, a URL, headers, a body and the options of one fetch.

const {
  ObjectCreate,
  ObjectDefineProperties,
  StringPrototypeToUpperCase,
  SymbolToStringTag,
} = primordials;

const { URL } = require('internal/url');
const { checkIsHttpToken } = require('internal/http');
const { kEnumerableProperty } = require('internal/util');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const { kState, setOf, webTypeError } = require('internal/deps/fennick/util');
const {
  Headers,
  appendHeader,
  copyHeaders,
  hasHeader,
} = require('internal/deps/fennick/headers');
const {
  cloneBody,
  extractBody,
  isBodyUsed,
  mixBody,
} = require('internal/deps/fennick/body');

// Only these are upper-cased; others keep their case (PATCH is sent as given).
const kMethods = setOf('DELETE', 'GET', 'HEAD', 'OPTIONS', 'POST', 'PUT');
const kForbiddenMethods = setOf('CONNECT', 'TRACE', 'TRACK');
const kRedirectModes = setOf('follow', 'manual', 'error');
// The options a request keeps as strings, as given.
const kStringOptions = ['credentials', 'mode', 'cache', 'integrity', 'referrer'];

function normalizeMethod(method) {
  method = `${method}`;
  if (!checkIsHttpToken(method)) {
    throw webTypeError(`'${method}' is not a valid HTTP method.`);
  }
  const upper = StringPrototypeToUpperCase(method);
  if (kForbiddenMethods.has(upper)) {
    throw webTypeError(`'${method}' HTTP method is unsupported.`);
  }
  return kMethods.has(upper) ? upper : method;
}

let AbortSignalCtor;
function lazyAbortSignal() {
  AbortSignalCtor ??= require('internal/abort_controller').AbortSignal;
  return AbortSignalCtor;
}

class Request {
  /**
   * @param {string|URL|Request} input
   * @param {object} [init] method, headers, body, redirect, signal, ...
   */
  constructor(input, init = {}) {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('input');
    if (init === null || (typeof init !== 'object' && typeof init !== 'function')) init = {};
    let state;
    if (input instanceof Request) {
      const other = input[kState];
      state = { ...other, headers: copyHeaders(other.headers), body: other.body };
    } else {
      let url;
      try {
        url = new URL(`${input}`);
      } catch (err) {
        throw webTypeError(`Failed to parse URL from ${input}`, err);
      }
      if (url.username || url.password) {
        throw webTypeError(`Request cannot be constructed from a URL that includes credentials: ${input}`);
      }
      state = {
        method: 'GET', url, headers: new Headers(), body: null,
        redirect: 'follow', signal: null, keepalive: false,
        referrer: 'about:client', credentials: 'same-origin', mode: 'cors',
        cache: 'default', integrity: '', duplex: 'half',
      };
    }
    if (init.method !== undefined) state.method = normalizeMethod(init.method);
    if (init.redirect !== undefined) {
      const redirect = `${init.redirect}`;
      if (!kRedirectModes.has(redirect)) {
        throw webTypeError(`Request redirect must be one of follow, manual or error, not '${redirect}'`);
      }
      state.redirect = redirect;
    }
    for (let i = 0; i < kStringOptions.length; i++) {
      const key = kStringOptions[i];
      if (init[key] !== undefined) state[key] = `${init[key]}`;
    }
    if (init.keepalive !== undefined) state.keepalive = !!init.keepalive;
    let signal = input instanceof Request ? input[kState].signal : null;
    if (init.signal !== undefined) signal = init.signal;
    if (signal !== null && !(signal instanceof lazyAbortSignal())) {
      throw webTypeError('Request signal must be an AbortSignal');
    }
    state.signal = signal;
    if (init.headers !== undefined) state.headers = new Headers(init.headers);

    let body = null;
    if (init.body !== undefined && init.body !== null) {
      if (state.method === 'GET' || state.method === 'HEAD') {
        throw webTypeError('Request with GET/HEAD method cannot have body.');
      }
      const extracted = extractBody(init.body);
      if (extracted.body.stream !== null && init.duplex !== 'half') {
        throw webTypeError('RequestInit: duplex option is required when sending a body.');
      }
      body = extracted.body;
      if (extracted.type !== null && !hasHeader(state.headers, 'content-type')) {
        appendHeader(state.headers, 'content-type', extracted.type);
      }
    } else if (input instanceof Request && input[kState].body !== null) {
      if (isBodyUsed(input[kState].body)) {
        throw webTypeError('Cannot construct a Request with a Request object that has already been used.');
      }
      body = input[kState].body;
      // The new request takes over the body; the old one is used up.
      input[kState].body = { ...body, used: true };
    }
    state.body = body;
    this[kState] = state;
  }

  get method() { return checkRequest(this).method; }
  get url() { return checkRequest(this).url.href; }
  get headers() { return checkRequest(this).headers; }
  get redirect() { return checkRequest(this).redirect; }
  get signal() {
    const state = checkRequest(this);
    state.signal ??= new (require('internal/abort_controller').AbortController)().signal;
    return state.signal;
  }
  get keepalive() { return checkRequest(this).keepalive; }
  get credentials() { return checkRequest(this).credentials; }
  get mode() { return checkRequest(this).mode; }
  get cache() { return checkRequest(this).cache; }
  get integrity() { return checkRequest(this).integrity; }
  get referrer() { return checkRequest(this).referrer; }
  get duplex() { return checkRequest(this).duplex; }
  get destination() { checkRequest(this); return ''; }

  clone() {
    const state = checkRequest(this);
    if (isBodyUsed(state.body)) throw webTypeError('Request body is already used');
    const copy = ObjectCreate(Request.prototype);
    copy[kState] = {
      ...state,
      headers: copyHeaders(state.headers),
      body: state.body === null ? null : cloneBody(state.body),
    };
    return copy;
  }
}

function checkRequest(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof Request)) throw new ERR_INVALID_THIS('Request');
  return state;
}

mixBody(Request);
ObjectDefineProperties(Request.prototype, {
  method: kEnumerableProperty,
  url: kEnumerableProperty,
  headers: kEnumerableProperty,
  redirect: kEnumerableProperty,
  signal: kEnumerableProperty,
  clone: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Request' },
});

module.exports = {
  Request,
};
