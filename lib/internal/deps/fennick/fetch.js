'use strict';

// fetch(): http: and https: over the http modules (one keep-alive pool per
// protocol), data: and blob: URLs, redirects, abort signals and decoded
// bodies.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayBufferIsView,
  Error,
  Number,
  Promise,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  ReflectApply,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  TypedArrayPrototypeGetLength,
  TypedArrayPrototypeSubarray,
  Uint8Array,
  hardenRegExp,
} = primordials;

const { Buffer } = require('buffer');
const { isBlob, resolveObjectURL } = require('internal/blob');
const { URL } = require('internal/url');
const { ReadableStream } = require('internal/webstreams/readablestream');
const { isBuiltinWritten } = require('internal/util');
const { kResourceType: kInspectorResourceType } = require('internal/inspector/network');
const {
  codes: { ERR_MISSING_ARGS },
} = require('internal/errors');
const {
  domException,
  encoder,
  kState,
  toBytes,
  webTypeError,
} = require('internal/deps/fennick/util');
const {
  getHeader,
  headerListOf,
  headersFrom,
} = require('internal/deps/fennick/headers');
const { bodyStream, isBodyUsed } = require('internal/deps/fennick/body');
const { Request } = require('internal/deps/fennick/request');
const {
  kNullBodyStatuses,
  kRedirectStatuses,
  makeResponse,
} = require('internal/deps/fennick/response');

// A body announcing up to this many bytes is gathered into one buffer of
// that size made at once.
const kMaxGatheredLength = 2 ** 30;
const kDigitsPattern = /^[0-9]{1,10}$/;
// Hardened: replacing goes through the pattern's own methods, and user code
// may have changed RegExp.prototype's.
const kBase64Whitespace = hardenRegExp(/[\t\n\f\r ]/g);

const kMaxRedirects = 20;
// Headers that carry credentials: never sent on to another origin.
const kCredentialHeaders = ['authorization', 'cookie', 'proxy-authorization'];
const kBodyHeaders = ['content-encoding', 'content-language', 'content-location',
                      'content-type', 'content-length'];
const kStatusTexts = { __proto__: null, 200: 'OK' };

// One keep-alive pool per protocol, shared by every fetch of the realm.
const agents = { __proto__: null };
function agentFor(protocol) {
  if (agents[protocol] === undefined) {
    const mod = protocol === 'https:' ? require('https') : require('http');
    agents[protocol] = new mod.Agent({ keepAlive: true });
  }
  return agents[protocol];
}

function networkError(cause) {
  return webTypeError('fetch failed', cause);
}

function abortReason(signal) {
  return signal.reason ?? domException('This operation was aborted', 'AbortError');
}

/**
 * Fetches a resource: http:, https:, data: or blob:.
 * @param {string|URL|Request} input
 * @param {object} [init]
 * @returns {Promise<Response>}
 */
function fetch(input, init = undefined) {
  let request;
  try {
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('input');
    request = new Request(input, init);
  } catch (err) {
    return PromiseReject(err);
  }
  const state = request[kState];
  if (state.body !== null) {
    if (isBodyUsed(state.body)) return PromiseReject(webTypeError('Request body is already used'));
    state.body = { ...state.body };
    if (input instanceof Request && init?.body === undefined) input[kState].body.used = true;
  }
  return runFetch(state);
}

async function runFetch(state) {
  const { signal } = state;
  if (signal?.aborted) throw abortReason(signal);
  let url = state.url;
  let method = state.method;
  let headerList = ArrayPrototypeSlice(headerListOf(state.headers));
  let body = state.body;
  const urlList = [url];
  for (let redirects = 0; ; redirects++) {
    const { response, discard } = await fetchOnce(url, method, headerList, body, signal);
    const rstate = response[kState];
    const location = getHeader(rstate.headers, 'location');
    if (!kRedirectStatuses.has(rstate.status) || location === null ||
        (url.protocol !== 'http:' && url.protocol !== 'https:')) {
      rstate.urlList = urlList;
      rstate.redirected = urlList.length > 1;
      return response;
    }
    if (state.redirect === 'manual') {
      rstate.urlList = urlList;
      return response;
    }
    discard();
    if (state.redirect === 'error') throw networkError(new Error('unexpected redirect'));
    if (redirects + 1 > kMaxRedirects) throw networkError(new Error('redirect count exceeded'));
    let next;
    try {
      next = new URL(location, url);
    } catch (err) {
      throw networkError(err);
    }
    if (next.protocol !== 'http:' && next.protocol !== 'https:') {
      throw networkError(new Error('URL scheme must be a HTTP(S) scheme'));
    }
    const status = rstate.status;
    if (((status === 301 || status === 302) && method === 'POST') ||
        (status === 303 && method !== 'GET' && method !== 'HEAD')) {
      method = 'GET';
      body = null;
      headerList = ArrayPrototypeFilter(headerList, (e) => !ArrayPrototypeIncludes(kBodyHeaders, e[0]));
    } else if (body !== null) {
      // A body that was a one-time stream cannot be sent again.
      if (body.source === null) throw networkError(new Error('cannot follow a redirect with a streamed body'));
      body = { ...body, stream: null, used: false };
    }
    if (next.origin !== url.origin) {
      headerList = ArrayPrototypeFilter(headerList, (e) => !ArrayPrototypeIncludes(kCredentialHeaders, e[0]));
    }
    url = next;
    ArrayPrototypePush(urlList, url);
  }
}

function fetchOnce(url, method, headerList, body, signal) {
  switch (url.protocol) {
    case 'http:':
    case 'https:':
      return httpFetch(url, method, headerList, body, signal);
    case 'data:':
      return PromisePrototypeThen(PromiseResolve(),
                                  () => ({ response: dataFetch(url), discard() {} }));
    case 'blob:':
      return PromisePrototypeThen(PromiseResolve(),
                                  () => ({ response: blobFetch(url, method), discard() {} }));
    default:
      return PromiseReject(networkError(new Error(`unknown scheme ${url.protocol}`)));
  }
}

function dataFetch(url) {
  // data:[<media type>][;base64],<data>
  const href = StringPrototypeSlice(url.href, 5);
  const comma = StringPrototypeIndexOf(href, ',');
  if (comma === -1) throw networkError(new Error('invalid data: URL'));
  let type = StringPrototypeTrim(StringPrototypeSlice(href, 0, comma));
  let data = StringPrototypeSlice(href, comma + 1);
  const hash = StringPrototypeIndexOf(data, '#');
  if (hash !== -1) data = StringPrototypeSlice(data, 0, hash);
  const bytes = percentDecode(data);
  let result;
  const base64 = RegExpPrototypeExec(/;\s*base64$/i, type);
  if (base64 !== null) {
    type = StringPrototypeSlice(type, 0, base64.index);
    const text = RegExpPrototypeSymbolReplace(kBase64Whitespace,
                                              Buffer.from(bytes).toString('latin1'), '');
    if (RegExpPrototypeExec(/^[A-Za-z0-9+/]*={0,2}$/, text) === null || text.length % 4 === 1) {
      throw networkError(new Error('invalid base64 in data: URL'));
    }
    result = new Uint8Array(Buffer.from(text, 'base64'));
  } else {
    result = bytes;
  }
  if (StringPrototypeStartsWith(type, ';')) type = `text/plain${type}`;
  if (type === '') type = 'text/plain;charset=US-ASCII';
  const headers = headersFrom([['content-type', type]], 'immutable');
  return makeResponse({
    type: 'basic', status: 200, statusText: 'OK', headers,
    body: { stream: null, source: result, length: TypedArrayPrototypeGetByteLength(result) },
  });
}

function percentDecode(text) {
  const raw = encoder.encode(text);
  const length = TypedArrayPrototypeGetLength(raw);
  const out = new Uint8Array(length);
  let n = 0;
  const hex = (c) => (c >= 48 && c <= 57 ? c - 48 : c >= 65 && c <= 70 ? c - 55 :
    c >= 97 && c <= 102 ? c - 87 : -1);
  for (let i = 0; i < length; i++) {
    if (raw[i] === 0x25 && i + 2 < length && hex(raw[i + 1]) >= 0 && hex(raw[i + 2]) >= 0) {
      out[n++] = hex(raw[i + 1]) * 16 + hex(raw[i + 2]);
      i += 2;
    } else {
      out[n++] = raw[i];
    }
  }
  return TypedArrayPrototypeSubarray(out, 0, n);
}

function blobFetch(url, method) {
  if (method !== 'GET') throw networkError(new Error('blob: URLs take GET only'));
  const blob = resolveObjectURL(url.href);
  if (blob === undefined) throw networkError(new Error('invalid blob: URL'));
  const headers = headersFrom([['content-length', `${blob.size}`],
                               ['content-type', blob.type]], 'immutable');
  return makeResponse({
    type: 'basic', status: 200, statusText: 'OK', headers,
    body: { stream: null, source: blob, length: blob.size },
  });
}

function requestHeaders(url, headerList, body) {
  const out = { __proto__: null };
  for (let i = 0; i < headerList.length; i++) {
    const { 0: name, 1: value } = headerList[i];
    out[name] = out[name] === undefined ? value : `${out[name]}, ${value}`;
  }
  out.accept ??= '*/*';
  out['user-agent'] ??= 'vorn';
  if (out['accept-encoding'] === undefined && decodingAvailable()) {
    out['accept-encoding'] = 'gzip, deflate, br, zstd';
  }
  if (body !== null && body.length !== null) out['content-length'] = `${body.length}`;
  else if (body === null) delete out['content-length'];
  return out;
}

function decodingAvailable() {
  return isBuiltinWritten('zlib');
}

function httpFetch(url, method, headerList, body, signal) {
  return new Promise((resolve, reject) => {
    const mod = url.protocol === 'https:' ? require('https') : require('http');
    let hostname = url.hostname;
    if (StringPrototypeStartsWith(hostname, '[')) hostname = StringPrototypeSlice(hostname, 1, -1);
    let settled = false;
    let discarded = false;
    let bodyController = null;
    let decoder = null;
    let req;
    const onAbort = () => {
      const reason = abortReason(signal);
      if (!settled) {
        settled = true;
        reject(reason);
      }
      if (bodyController !== null) {
        try { bodyController.error(reason); } catch { /* already closed */ }
        bodyController = null;
      }
      // Decoding ends too: what it still holds goes nowhere.
      decoder?.destroy();
      req?.destroy();
    };
    const cleanup = () => signal?.removeEventListener('abort', onAbort);
    try {
      req = mod.request({
        protocol: url.protocol,
        hostname,
        port: url.port || undefined,
        path: `${url.pathname}${url.search}`,
        method,
        headers: requestHeaders(url, headerList, body),
        agent: agentFor(url.protocol),
        [kInspectorResourceType]: 'Fetch',
      });
    } catch (err) {
      reject(networkError(err));
      return;
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    req.on('error', (err) => {
      cleanup();
      if (bodyController !== null) {
        try { bodyController.error(networkError(err)); } catch { /* closed */ }
        bodyController = null;
      }
      if (!settled) {
        settled = true;
        reject(networkError(err));
      }
    });
    // Only a WebSocket asks to switch protocols; a 101 to this request
    // leaves no response to hand over.
    req.on('upgrade', (res, socket) => {
      socket.destroy();
      cleanup();
      if (!settled) {
        settled = true;
        reject(networkError(new Error(`unexpected ${res.statusCode} response`)));
      }
    });
    req.on('response', (res) => {
      if (settled) {
        res.destroy();
        return;
      }
      settled = true;
      const list = [];
      const raw = res.rawHeaders;
      for (let i = 0; i + 1 < raw.length; i += 2) {
        ArrayPrototypePush(list, [StringPrototypeToLowerCase(raw[i]), raw[i + 1]]);
      }
      const nullBody = method === 'HEAD' || kNullBodyStatuses.has(res.statusCode);
      let source = res;
      const encoding = StringPrototypeToLowerCase(
        StringPrototypeTrim(res.headers['content-encoding'] ?? ''));
      if (!nullBody && encoding !== '' && encoding !== 'identity' && decodingAvailable()) {
        source = decodeBody(res, encoding);
        if (source !== res) decoder = source;
      }
      let stream = null;
      // The announced length of a body that arrives as sent, for readers
      // that gather it whole.
      let expected = null;
      const announced = res.headers['content-length'];
      if (source === res && announced !== undefined &&
          RegExpPrototypeExec(kDigitsPattern, announced) !== null &&
          Number(announced) <= kMaxGatheredLength) {
        expected = Number(announced);
      }
      if (nullBody) {
        res.resume();
        res.on('end', cleanup);
      } else {
        stream = new ReadableStream({
          start(controller) {
            bodyController = controller;
            source.on('data', (chunk) => {
              // A body that was aborted, cancelled or cut off takes no more.
              if (discarded || bodyController === null) return;
              controller.enqueue(new Uint8Array(TypedArrayPrototypeGetBuffer(chunk),
                                                TypedArrayPrototypeGetByteOffset(chunk),
                                                TypedArrayPrototypeGetByteLength(chunk)));
              if (controller.desiredSize <= 0) source.pause();
            });
            source.on('end', () => {
              cleanup();
              bodyController = null;
              if (discarded) return;
              try { controller.close(); } catch { /* errored */ }
            });
            source.on('error', (err) => {
              cleanup();
              bodyController = null;
              try { controller.error(networkError(err)); } catch { /* closed */ }
            });
            res.on('aborted', () => {
              if (bodyController === null) return;
              bodyController = null;
              try { controller.error(networkError(new Error('terminated'))); } catch { /* closed */ }
            });
          },
          pull() {
            source.resume();
          },
          cancel() {
            cleanup();
            bodyController = null;
            decoder?.destroy();
            res.destroy();
          },
        }, { highWaterMark: 65536, size: (chunk) => TypedArrayPrototypeGetByteLength(chunk) });
      }
      const response = makeResponse({
        type: 'basic',
        status: res.statusCode,
        statusText: res.statusMessage ?? kStatusTexts[res.statusCode] ?? '',
        headers: headersFrom(list, 'immutable'),
        body: stream === null ? null : {
          stream, source: null, length: null, expected,
          // For a reader of the whole body: the parser gathers what is
          // still to come of a body that arrives as sent.
          gather: source === res ? () => {
            const parser = res.socket?.parser;
            if (parser && parser.incoming === res && !res.complete) parser.gatherBody(expected ?? 0);
          } : null,
        },
      });
      resolve({
        response,
        discard() {
          cleanup();
          bodyController = null;
          discarded = true;
          // A short body is drained so the connection goes back to the pool;
          // a long or unknown one is not worth waiting for.
          if (res.complete) return;
          if (+(res.headers['content-length'] ?? Infinity) <= 65536) source.resume();
          else res.destroy();
        },
      });
    });
    PromisePrototypeThen(sendBody(req, body), undefined, (err) => {
      req.destroy(err);
    });
  });
}

async function sendBody(req, body) {
  if (body === null) {
    req.end();
    return;
  }
  if (body.stream === null && !isBlob(body.source)) {
    req.end(body.source);
    return;
  }
  const reader = bodyStream(body).getReader();
  body.used = true;
  for (;;) {
    const { value, done } = await reader.read();
    if (done) break;
    if (!ArrayBufferIsView(value)) throw webTypeError('Body chunks must be bytes');
    const more = req.write(toBytes(value));
    if (!more) await new Promise((resolve) => req.once('drain', resolve));
  }
  req.end();
}

// The response body decoded as its Content-Encoding says (listed codings
// are applied in reverse order).
function decodeBody(res, encoding) {
  const zlib = require('zlib');
  const { pipeline } = require('stream');
  const codings = ArrayPrototypeMap(StringPrototypeSplit(encoding, ','), StringPrototypeTrim);
  const stages = [res];
  for (let i = codings.length - 1; i >= 0; i--) {
    const coding = codings[i];
    if (coding === 'gzip' || coding === 'x-gzip') {
      ArrayPrototypePush(stages, zlib.createGunzip({
        flush: zlib.constants.Z_SYNC_FLUSH, finishFlush: zlib.constants.Z_SYNC_FLUSH,
      }));
    } else if (coding === 'deflate') {
      ArrayPrototypePush(stages, zlib.createInflate());
    } else if (coding === 'br') {
      ArrayPrototypePush(stages, zlib.createBrotliDecompress());
    } else if (coding === 'zstd' && typeof zlib.createZstdDecompress === 'function') {
      ArrayPrototypePush(stages, zlib.createZstdDecompress());
    } else {
      return res;  // an unknown coding: hand the bytes over as they came
    }
  }
  if (stages.length === 1) return res;
  ArrayPrototypePush(stages, () => {});
  return ReflectApply(pipeline, undefined, stages);
}

module.exports = {
  fetch,
};
