'use strict';

// Response: a status, headers and a body, made by script or by fetch.

const {
  ArrayPrototypeSlice,
  JSONStringify,
  ObjectCreate,
  ObjectDefineProperties,
  RangeError,
  SymbolToStringTag,
} = primordials;

const { URL } = require('internal/url');
const { checkInvalidHeaderChar } = require('internal/http');
const { kEnumerableProperty } = require('internal/util');
const {
  codes: { ERR_INVALID_THIS },
} = require('internal/errors');
const { kState, setOf, webTypeError } = require('internal/deps/fennick/util');
const {
  Headers,
  appendHeader,
  hasHeader,
  headerGuard,
  headerListOf,
  headersFrom,
  makeImmutable,
  setHeader,
} = require('internal/deps/fennick/headers');
const {
  cloneBody,
  extractBody,
  isBodyUsed,
  mixBody,
} = require('internal/deps/fennick/body');

const kRedirectStatuses = setOf(301, 302, 303, 307, 308);
const kNullBodyStatuses = setOf(101, 103, 204, 205, 304);

class Response {
  /** @param {*} [body] @param {{status?: number, statusText?: string, headers?: *}} [init] */
  constructor(body = null, init = {}) {
    if (init === null || typeof init !== 'object') init = {};
    const status = init.status !== undefined ? +init.status : 200;
    if (!(status >= 200 && status <= 599) || status !== (status | 0)) {
      throw new RangeError(`init["status"] must be in the range of 200 to 599, inclusive.`);
    }
    const statusText = init.statusText !== undefined ? `${init.statusText}` : '';
    // What a status line may carry is what a header value may.
    if (checkInvalidHeaderChar(statusText)) throw webTypeError('Invalid statusText');
    const headers = new Headers(init.headers);
    let extracted = null;
    if (body !== null && body !== undefined) {
      if (kNullBodyStatuses.has(status)) {
        throw webTypeError('Response constructor: Invalid response status code ' + status);
      }
      extracted = extractBody(body);
      if (extracted.type !== null && !hasHeader(headers, 'content-type')) {
        appendHeader(headers, 'content-type', extracted.type);
      }
    }
    this[kState] = {
      type: 'default', status, statusText, headers,
      body: extracted === null ? null : extracted.body,
      urlList: [], redirected: false,
    };
  }

  static error() {
    const response = makeResponse({ type: 'error', status: 0 });
    makeImmutable(response[kState].headers);
    return response;
  }

  static redirect(url, status = 302) {
    let parsed;
    try {
      parsed = new URL(`${url}`);
    } catch (err) {
      throw webTypeError(`Failed to parse URL from ${url}`, err);
    }
    if (!kRedirectStatuses.has(status)) throw new RangeError(`Invalid status code ${status}`);
    const response = makeResponse({ status });
    setHeader(response[kState].headers, 'location', parsed.href);
    makeImmutable(response[kState].headers);
    return response;
  }

  static json(data, init = {}) {
    const text = JSONStringify(data);
    if (text === undefined) throw webTypeError('Value is not JSON serializable');
    const response = new Response(text, init);
    if (init?.headers === undefined || !hasHeader(new Headers(init.headers), 'content-type')) {
      setHeader(response[kState].headers, 'content-type', 'application/json');
    }
    return response;
  }

  get type() { return checkResponse(this).type; }
  get url() {
    const list = checkResponse(this).urlList;
    if (list.length === 0) return '';
    const url = new URL(list[list.length - 1].href);
    url.hash = '';
    return url.href;
  }
  get redirected() { return checkResponse(this).redirected; }
  get status() { return checkResponse(this).status; }
  get ok() {
    const { status } = checkResponse(this);
    return status >= 200 && status <= 299;
  }
  get statusText() { return checkResponse(this).statusText; }
  get headers() { return checkResponse(this).headers; }

  clone() {
    const state = checkResponse(this);
    if (isBodyUsed(state.body)) throw webTypeError('Response.clone: Body has already been consumed.');
    const copy = ObjectCreate(Response.prototype);
    copy[kState] = {
      ...state,
      headers: headersFrom(ArrayPrototypeSlice(headerListOf(state.headers)),
                           headerGuard(state.headers)),
      body: state.body === null ? null : cloneBody(state.body),
    };
    return copy;
  }
}

function checkResponse(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof Response)) throw new ERR_INVALID_THIS('Response');
  return state;
}

/** A Response with `fields` over the defaults, made without the constructor's checks. */
function makeResponse(fields) {
  const response = ObjectCreate(Response.prototype);
  response[kState] = {
    type: 'default', status: 200, statusText: '', headers: new Headers(),
    body: null, urlList: [], redirected: false, ...fields,
  };
  return response;
}

mixBody(Response);
ObjectDefineProperties(Response.prototype, {
  type: kEnumerableProperty,
  url: kEnumerableProperty,
  status: kEnumerableProperty,
  ok: kEnumerableProperty,
  redirected: kEnumerableProperty,
  statusText: kEnumerableProperty,
  headers: kEnumerableProperty,
  clone: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'Response' },
});

module.exports = {
  Response,
  kNullBodyStatuses,
  kRedirectStatuses,
  makeResponse,
};
