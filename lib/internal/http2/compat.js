'use strict';

// The request/response interface over HTTP/2 streams: a server's 'request'
// event gets an Http2ServerRequest and an Http2ServerResponse shaped like
// the http module's IncomingMessage and ServerResponse.

const {
  ArrayIsArray,
  Boolean,
  MathTrunc,
  ObjectAssign,
  ObjectCreate,
  ObjectKeys,
  ReflectApply,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  Symbol,
} = primordials;

const { Readable, Stream } = require('stream');
const {
  codes: {
    ERR_HTTP2_HEADERS_SENT,
    ERR_HTTP2_INFO_STATUS_NOT_ALLOWED,
    ERR_HTTP2_INVALID_HEADER_VALUE,
    ERR_HTTP2_INVALID_STREAM,
    ERR_HTTP2_PSEUDOHEADER_NOT_ALLOWED,
    ERR_HTTP2_STATUS_INVALID,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CHAR,
    ERR_INVALID_HTTP_TOKEN,
    ERR_STREAM_DESTROYED,
    ERR_STREAM_WRITE_AFTER_END,
  },
} = require('internal/errors');
const { hasErrorListener } = require('internal/streams/utils');
const { validateFunction, validateString } = require('internal/validators');
const { checkInvalidHeaderChar, checkIsHttpToken } = require('internal/http');
const { kRequest, kProxySocket, isPseudoHeader, kConnectionHeaders } =
  require('internal/http2/util');
const binding = internalBinding('http2');
const {
  HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_METHOD,
  HTTP2_HEADER_PATH,
  HTTP2_HEADER_SCHEME,
  HTTP2_HEADER_STATUS,
  HTTP_STATUS_CONTINUE,
  HTTP_STATUS_EXPECTATION_FAILED,
  HTTP_STATUS_METHOD_NOT_ALLOWED,
  HTTP_STATUS_OK,
} = binding.constants;

const kBeginSend = Symbol('beginSend');
const kStream = Symbol('stream');
const kResponse = Symbol('response');
const kHeaders = Symbol('headers');
const kRawHeaders = Symbol('rawHeaders');
const kTrailers = Symbol('trailers');
const kRawTrailers = Symbol('rawTrailers');
const kSetHeader = Symbol('setHeader');
const kState = Symbol('state');
const kAborted = Symbol('aborted');

function validateHeaderName(name) {
  if (typeof name !== 'string' || !checkIsHttpToken(name))
    throw new ERR_INVALID_HTTP_TOKEN('Header name', name);
}

function validateHeaderValue(name, value) {
  if (value === undefined) throw new ERR_HTTP2_INVALID_HEADER_VALUE(value, name);
  const values = ArrayIsArray(value) ? value : [value];
  for (let i = 0; i < values.length; i++) {
    if (checkInvalidHeaderChar(`${values[i]}`)) throw new ERR_INVALID_CHAR('header content', name);
  }
}

function onStreamData(chunk) {
  const request = this[kRequest];
  if (request !== undefined && !request.push(chunk)) this.pause();
}

function onStreamTrailers(trailers, flags, rawTrailers) {
  const request = this[kRequest];
  if (request !== undefined) {
    ObjectAssign(request[kTrailers], trailers);
    request[kRawTrailers].push(...rawTrailers);
  }
}

function onStreamEnd() {
  const request = this[kRequest];
  if (request !== undefined) request.push(null);
}

function onStreamError(error) {
  // The stream's error reaches the request and response as 'error' only
  // when someone listens; otherwise 'aborted' and 'close' tell.
  const request = this[kRequest];
  if (request !== undefined && hasErrorListener(request)) request.emit('error', error);
}

function onRequestPause() {
  this[kStream].pause();
}

function onRequestResume() {
  this[kStream].resume();
}

function onStreamDrain() {
  const response = this[kResponse];
  if (response !== undefined) response.emit('drain');
}

function onStreamAbortedRequest() {
  const request = this[kRequest];
  if (request !== undefined && request[kState].closed === false) {
    request[kAborted] = true;
    request.emit('aborted');
  }
}

function onStreamAbortedResponse() {
  // The response sees 'close' only.
}

function onStreamTrailersReady() {
  const response = this[kResponse];
  if (response !== undefined) this.sendTrailers(response[kTrailers]);
}

function onStreamCloseResponse() {
  const response = this[kResponse];
  if (response === undefined) return;
  const state = response[kState];
  state.closed = true;
  this.removeListener('wantTrailers', onStreamTrailersReady);
  this[kResponse] = undefined;
  // A stream the peer cut off before the response went out did not finish.
  if (this.writableFinished) response.emit('finish');
  response.emit('close');
}

function onStreamCloseRequest() {
  const request = this[kRequest];
  if (request === undefined) return;
  const state = request[kState];
  state.closed = true;
  this[kRequest] = undefined;
  if (!request._readableState.ended) {
    // The stream closed before the body's end came through: a cut body
    // must not read as whole, so the request goes without an 'end'.
    request.destroy();
    return;
  }
  request.emit('close');
}

class Http2ServerRequest extends Readable {
  constructor(stream, headers, options, rawHeaders) {
    super({ autoDestroy: false, ...options });
    this[kState] = { closed: false, didRead: false };
    this[kHeaders] = headers;
    this[kRawHeaders] = rawHeaders;
    this[kTrailers] = {};
    this[kRawTrailers] = [];
    this[kStream] = stream;
    this[kAborted] = false;
    stream[kProxySocket] = null;
    stream[kRequest] = this;

    stream.on('trailers', onStreamTrailers);
    stream.on('end', onStreamEnd);
    stream.on('error', onStreamError);
    stream.on('aborted', onStreamAbortedRequest);
    stream.on('close', onStreamCloseRequest);
    this.on('pause', onRequestPause);
    this.on('resume', onRequestResume);
  }

  get aborted() { return this[kAborted]; }
  get complete() {
    return this[kAborted] || this.readableEnded || this[kState].closed ||
      this[kStream].destroyed;
  }
  get stream() { return this[kStream]; }
  get headers() { return this[kHeaders]; }
  get rawHeaders() { return this[kRawHeaders]; }
  get trailers() { return this[kTrailers]; }
  get rawTrailers() { return this[kRawTrailers]; }
  get httpVersionMajor() { return 2; }
  get httpVersionMinor() { return 0; }
  get httpVersion() { return '2.0'; }
  get socket() {
    const stream = this[kStream];
    return stream.session?.socket;
  }
  get connection() { return this.socket; }
  get method() { return this[kHeaders][HTTP2_HEADER_METHOD]; }
  set method(method) {
    validateString(method, 'method');
    if (StringPrototypeTrim(method) === '') throw new ERR_INVALID_ARG_VALUE('method', method);
    this[kHeaders][HTTP2_HEADER_METHOD] = method;
  }
  get authority() { return this[kHeaders][HTTP2_HEADER_AUTHORITY]; }
  get scheme() { return this[kHeaders][HTTP2_HEADER_SCHEME]; }
  get url() { return this[kHeaders][HTTP2_HEADER_PATH]; }
  set url(url) { this[kHeaders][HTTP2_HEADER_PATH] = url; }

  _read(nread) {
    const state = this[kState];
    if (!state.didRead) {
      state.didRead = true;
      this[kStream].on('data', onStreamData);
    } else {
      process.nextTick(() => this[kStream].resume());
    }
  }

  setTimeout(msecs, callback) {
    if (!this[kState].closed) this[kStream].setTimeout(msecs, callback);
    return this;
  }
}

class Http2ServerResponse extends Stream {
  constructor(stream, headers, options) {
    super(options);
    this[kState] = {
      closed: false,
      ending: false,
      destroyed: false,
      headRequest: false,
      sendDate: true,
      statusCode: HTTP_STATUS_OK,
    };
    this[kHeaders] = ObjectCreate(null);
    this[kTrailers] = ObjectCreate(null);
    this[kStream] = stream;
    stream[kProxySocket] = null;
    stream[kResponse] = this;
    this.writable = true;
    this.req = stream[kRequest];
    stream.on('drain', onStreamDrain);
    stream.on('aborted', onStreamAbortedResponse);
    stream.on('close', onStreamCloseResponse);
    stream.on('wantTrailers', onStreamTrailersReady);
  }

  get _header() { return this.headersSent; }
  get writableEnded() { return this[kState].ending; }
  get finished() { return this[kState].ending; }
  get socket() {
    if (this[kState].closed) return undefined;
    return this[kStream].session?.socket;
  }
  get connection() { return this.socket; }
  get stream() { return this[kStream]; }
  get headersSent() { return this[kStream].headersSent; }
  get sendDate() { return this[kState].sendDate; }
  set sendDate(bool) { this[kState].sendDate = Boolean(bool); }
  get statusCode() { return this[kState].statusCode; }
  get writableCorked() { return this[kStream].writableCorked; }
  get writableHighWaterMark() { return this[kStream].writableHighWaterMark; }
  get writableFinished() { return this[kStream].writableFinished; }
  get writableLength() { return this[kStream].writableLength; }

  set statusCode(code) {
    // A fractional code means its whole part; only the range is refused.
    code = MathTrunc(+code);
    if (code >= 100 && code < 200) throw new ERR_HTTP2_INFO_STATUS_NOT_ALLOWED();
    if (!(code >= 100 && code <= 599)) throw new ERR_HTTP2_STATUS_INVALID(code);
    this[kState].statusCode = code;
  }

  get statusMessage() { return ''; }
  set statusMessage(msg) {}

  setTrailer(name, value) {
    validateString(name, 'name');
    name = StringPrototypeToLowerCase(StringPrototypeTrim(name));
    validateHeaderName(name);
    validateHeaderValue(name, value);
    this[kTrailers][name] = value;
  }

  addTrailers(headers) {
    const keys = ObjectKeys(headers);
    for (let i = 0; i < keys.length; i++) this.setTrailer(keys[i], headers[keys[i]]);
  }

  getHeader(name) {
    validateString(name, 'name');
    return this[kHeaders][StringPrototypeToLowerCase(StringPrototypeTrim(name))];
  }

  getHeaderNames() { return ObjectKeys(this[kHeaders]); }
  getHeaders() { return { ...this[kHeaders] }; }

  hasHeader(name) {
    validateString(name, 'name');
    return this[kHeaders][StringPrototypeToLowerCase(StringPrototypeTrim(name))] !== undefined;
  }

  removeHeader(name) {
    validateString(name, 'name');
    if (this[kStream].headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    name = StringPrototypeToLowerCase(StringPrototypeTrim(name));
    if (name === 'date') {
      this[kState].sendDate = false;
      return;
    }
    delete this[kHeaders][name];
  }

  setHeader(name, value) {
    validateString(name, 'name');
    if (this[kStream].headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    this[kSetHeader](name, value);
    return this;
  }

  [kSetHeader](name, value) {
    name = StringPrototypeToLowerCase(StringPrototypeTrim(name));
    validateHeaderName(name);
    validateHeaderValue(name, value);
    if (isPseudoHeader(name)) throw new ERR_HTTP2_PSEUDOHEADER_NOT_ALLOWED();
    if (kConnectionHeaders.has(name) && name !== 'te') {
      // HTTP/1 connection headers mean nothing here; they are dropped.
      return;
    }
    this[kHeaders][name] = value;
  }

  appendHeader(name, value) {
    validateString(name, 'name');
    if (this[kStream].headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    name = StringPrototypeToLowerCase(StringPrototypeTrim(name));
    const existing = this[kHeaders][name];
    if (existing === undefined) return this.setHeader(name, value);
    const list = ArrayIsArray(existing) ? existing : [existing];
    this[kHeaders][name] = list.concat(value);
    return this;
  }

  flushHeaders() {
    const state = this[kState];
    if (!state.closed && !this[kStream].headersSent) this.writeHead(state.statusCode);
  }

  writeHead(statusCode, statusMessage, headers) {
    const state = this[kState];
    if (state.closed || this.stream.destroyed) return this;
    if (this[kStream].headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    if (typeof statusMessage === 'object' || ArrayIsArray(statusMessage)) {
      headers = statusMessage;
    }
    if (headers !== undefined && headers !== null) {
      if (ArrayIsArray(headers)) {
        // A flat list of name, value pairs.
        for (let i = 0; i + 1 < headers.length; i += 2) this[kSetHeader](headers[i], headers[i + 1]);
      } else {
        const keys = ObjectKeys(headers);
        for (let i = 0; i < keys.length; i++) this[kSetHeader](keys[i], headers[keys[i]]);
      }
    }
    this.statusCode = statusCode;
    this[kBeginSend]();
    return this;
  }

  write(chunk, encoding, cb) {
    const state = this[kState];
    if (typeof encoding === 'function') {
      cb = encoding;
      encoding = 'utf8';
    }
    const stream = this[kStream];
    if (!state.ending && (state.closed || stream.destroyed)) {
      // The peer went (a client that gives up): nothing to write to, and
      // 'close' already says so.
      if (typeof cb === 'function') process.nextTick(cb, new ERR_STREAM_DESTROYED('write'));
      return false;
    }
    if (state.ending) {
      const error = new ERR_STREAM_WRITE_AFTER_END();
      if (typeof cb === 'function') process.nextTick(cb, error);
      else process.nextTick(() => this.emit('error', error));
      return false;
    }
    if (!stream.headersSent) this.writeHead(state.statusCode);
    return stream.write(chunk, encoding, cb);
  }

  end(chunk, encoding, cb) {
    const stream = this[kStream];
    const state = this[kState];
    if (typeof chunk === 'function') {
      cb = chunk;
      chunk = null;
    } else if (typeof encoding === 'function') {
      cb = encoding;
      encoding = 'utf8';
    }
    if ((state.closed || state.ending) && state.headRequest === stream.headRequest) {
      if (typeof cb === 'function') process.nextTick(cb);
      return this;
    }
    if (chunk !== null && chunk !== undefined) this.write(chunk, encoding);
    state.headRequest = stream.headRequest;
    state.ending = true;
    if (typeof cb === 'function') {
      if (stream.writableEnded) this.once('finish', cb);
      else stream.once('finish', cb);
    }
    if (!stream.headersSent) this.writeHead(this[kState].statusCode);
    if (this[kState].closed || stream.destroyed) {
      ReflectApply(onStreamCloseResponse, stream, []);
    } else {
      stream.end();
    }
    return this;
  }

  destroy(err) {
    if (this[kState].destroyed) return;
    this[kState].destroyed = true;
    this[kStream].destroy(err);
  }

  setTimeout(msecs, callback) {
    if (this[kState].closed) return;
    this[kStream].setTimeout(msecs, callback);
  }

  createPushResponse(headers, callback) {
    validateFunction(callback, 'callback');
    if (this[kState].closed) {
      process.nextTick(callback, new ERR_HTTP2_INVALID_STREAM());
      return;
    }
    this[kStream].pushStream(headers, {}, (err, stream, headers, options) => {
      if (err) {
        callback(err);
        return;
      }
      callback(null, new Http2ServerResponse(stream, headers));
    });
  }

  [kBeginSend]() {
    const state = this[kState];
    const headers = this[kHeaders];
    headers[HTTP2_HEADER_STATUS] = state.statusCode;
    const options = {
      endStream: state.ending,
      waitForTrailers: true,
      sendDate: state.sendDate,
    };
    this[kStream].respond(headers, options);
  }

  writeContinue() {
    const stream = this[kStream];
    if (stream.headersSent || this[kState].closed) return false;
    stream.additionalHeaders({ [HTTP2_HEADER_STATUS]: HTTP_STATUS_CONTINUE });
    return true;
  }

  writeEarlyHints(hints) {
    const stream = this[kStream];
    if (stream.headersSent || this[kState].closed) return false;
    const headers = { [HTTP2_HEADER_STATUS]: 103 };
    const keys = ObjectKeys(hints);
    for (let i = 0; i < keys.length; i++) headers[StringPrototypeToLowerCase(keys[i])] = hints[keys[i]];
    stream.additionalHeaders(headers);
    return true;
  }
}

// The server's 'stream' handler when someone listens for 'request'.
function onServerStream(ServerRequest, ServerResponse, stream, headers, flags, rawHeaders) {
  const server = this;
  const request = new ServerRequest(stream, headers, undefined, rawHeaders);
  const response = new ServerResponse(stream);
  stream.headRequest = headers[HTTP2_HEADER_METHOD] === 'HEAD';
  if (headers[HTTP2_HEADER_METHOD] === 'CONNECT' &&
      server.listenerCount('connect') > 0) {
    server.emit('connect', request, response);
    return;
  }
  if (headers[HTTP2_HEADER_METHOD] === 'CONNECT') {
    response.statusCode = HTTP_STATUS_METHOD_NOT_ALLOWED;
    response.end();
    return;
  }
  const expect = headers.expect;
  if (expect !== undefined) {
    if (expect === '100-continue') {
      if (server.listenerCount('checkContinue') > 0) {
        server.emit('checkContinue', request, response);
        return;
      }
      response.writeContinue();
    } else if (server.listenerCount('checkExpectation') > 0) {
      server.emit('checkExpectation', request, response);
      return;
    } else {
      response.statusCode = HTTP_STATUS_EXPECTATION_FAILED;
      response.end();
      return;
    }
  }
  server.emit('request', request, response);
}

module.exports = {
  onServerStream,
  Http2ServerRequest,
  Http2ServerResponse,
};
