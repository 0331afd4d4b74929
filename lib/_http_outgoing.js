'use strict';

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  FunctionPrototypeCall,
  MathFloor,
  NumberPrototypeToString,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectKeys,
  ObjectSetPrototypeOf,
  ObjectValues,
  RegExpPrototypeExec,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const Stream = require('stream');
const { Buffer } = require('buffer');
const {
  _checkIsHttpToken: checkIsHttpToken,
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  chunkExpression,
} = require('_http_common');
const {
  kOutHeaders, kNeedDrain, markDestroyed, utcDate, wasDestroyed,
} = require('internal/http');
const { getDefaultHighWaterMark } = require('internal/streams/state');
const {
  codes: {
    ERR_HTTP_BODY_NOT_ALLOWED,
    ERR_HTTP_CONTENT_LENGTH_MISMATCH,
    ERR_HTTP_HEADERS_SENT,
    ERR_HTTP_INVALID_HEADER_VALUE,
    ERR_HTTP_TRAILER_INVALID,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CHAR,
    ERR_INVALID_HTTP_TOKEN,
    ERR_METHOD_NOT_IMPLEMENTED,
    ERR_STREAM_ALREADY_FINISHED,
    ERR_STREAM_CANNOT_PIPE,
    ERR_STREAM_DESTROYED,
    ERR_STREAM_NULL_VALUES,
    ERR_STREAM_WRITE_AFTER_END,
    ERR_UNKNOWN_ENCODING,
  },
  hideStackFrames,
} = require('internal/errors');
const { validateString } = require('internal/validators');
const { isUint8Array } = require('internal/util/types');

const kCorked = Symbol('corked');
const kSocket = Symbol('kSocket');
const kBytesWritten = Symbol('kBytesWritten');
const kRejectNonStandardBodyWrites = Symbol('kRejectNonStandardBodyWrites');
const kFinishEmitted = Symbol('kFinishEmitted');

const CRLF = '\r\n';
const crlfBuffer = Buffer.from(CRLF);
const RE_CONN_CLOSE = /(?:^|\W)close(?:$|\W)/i;

function nop() {}

/** What a request and a response share: headers, body and the socket. */
function OutgoingMessage(options) {
  FunctionPrototypeCall(Stream, this);

  this.outputData = [];
  this.outputSize = 0;
  this.writable = true;
  this.destroyed = false;

  this._last = false;
  this.chunkedEncoding = false;
  this.shouldKeepAlive = true;
  this.maxRequestsOnConnectionReached = false;
  this._defaultKeepAlive = true;
  this.useChunkedEncodingByDefault = true;
  this.sendDate = false;
  this._removedConnection = false;
  this._removedContLen = false;
  this._removedTE = false;

  this.strictContentLength = false;
  this[kBytesWritten] = 0;
  this._contentLength = null;
  this._hasBody = true;
  this._trailer = '';
  this[kNeedDrain] = false;

  this.finished = false;
  this._headerSent = false;
  this[kCorked] = 0;
  this[kSocket] = null;
  this._closed = false;
  this[kFinishEmitted] = false;

  this[kOutHeaders] = null;
  this._header = null;
  this._keepAliveTimeout = 0;
  this._onPendingData = nop;

  this[kRejectNonStandardBodyWrites] = options?.rejectNonStandardBodyWrites ?? false;
}
ObjectSetPrototypeOf(OutgoingMessage.prototype, Stream.prototype);
ObjectSetPrototypeOf(OutgoingMessage, Stream);

function defineGetter(name, get) {
  ObjectDefineProperty(OutgoingMessage.prototype, name, {
    __proto__: null, configurable: true, enumerable: false, get,
  });
}

defineGetter('errored', function() { return this._errored ?? null; });
defineGetter('closed', function() { return this._closed; });
// Finished once 'finish' came, or while every byte is with a socket that
// is still open: a socket destroyed meanwhile delivered nothing it held.
defineGetter('writableFinished', function() {
  if (this[kFinishEmitted]) return true;
  const socket = this[kSocket];
  return this.finished && this.outputSize === 0 &&
    (!socket || (!socket.destroyed && socket.writableLength === 0));
});
defineGetter('writableObjectMode', () => false);
defineGetter('writableLength', function() {
  return this.outputSize + (this[kSocket] ? this[kSocket].writableLength : 0);
});
defineGetter('writableHighWaterMark', function() {
  return this[kSocket] ? this[kSocket].writableHighWaterMark :
    getDefaultHighWaterMark(false);
});
defineGetter('writableCorked', function() { return this[kCorked]; });
defineGetter('writableEnded', function() { return this.finished; });
defineGetter('writableNeedDrain', function() {
  return !this.destroyed && !this.finished && this[kNeedDrain];
});
defineGetter('headersSent', function() { return !!this._header; });

for (const name of ['socket', 'connection']) {
  ObjectDefineProperty(OutgoingMessage.prototype, name, {
    __proto__: null,
    configurable: true,
    get() { return this[kSocket]; },
    set(value) {
      this[kSocket] = value;
    },
  });
}

OutgoingMessage.prototype.cork = function cork() {
  if (this[kSocket]) this[kSocket].cork();
  else this[kCorked]++;
};

OutgoingMessage.prototype.uncork = function uncork() {
  if (this[kSocket]) this[kSocket].uncork();
  else if (this[kCorked]) this[kCorked]--;
};

OutgoingMessage.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (callback) this.on('timeout', callback);
  if (!this[kSocket]) {
    this.once('socket', (socket) => socket.setTimeout(msecs));
  } else {
    this[kSocket].setTimeout(msecs);
  }
  return this;
};

OutgoingMessage.prototype.destroy = function destroy(error) {
  if (wasDestroyed(this)) return this;
  markDestroyed(this);
  this._errored = error;
  if (this[kSocket]) {
    this[kSocket].destroy(error);
  } else {
    this.once('socket', (socket) => socket.destroy(error));
  }
  return this;
};

// A header section of ASCII only: the same bytes in latin1 and in UTF-8.
const nonAsciiRegExp = /[^\x00-\x7f]/;

// Sends bytes, putting the header section first while it is unsent.
OutgoingMessage.prototype._send = function _send(data, encoding, callback, byteLength) {
  if (!this._headerSent && this._header !== null) {
    this._headerSent = true;
    const header = this._header;
    if (typeof data === 'string') {
      if (data.length === 0 && encoding === 'latin1') {
        return this._writeRaw(header, 'latin1', callback, header.length);
      }
      // A text body goes out with the header section as one write (one
      // pass through the socket's queue), when one encoding gives both
      // their bytes.
      if (encoding === 'latin1' ||
          ((!encoding || encoding === 'utf8' || encoding === 'utf-8') &&
           RegExpPrototypeExec(nonAsciiRegExp, header) === null)) {
        const size = byteLength === undefined ? undefined : header.length + byteLength;
        return this._writeRaw(header + data, encoding, callback, size);
      }
    }
    this._writeRaw(header, 'latin1', null, header.length);
  }
  return this._writeRaw(data, encoding, callback, byteLength);
};

// Whether end(chunk) sends the unsent header section and the body as one
// write (see _send): then nothing needs holding back around it.
function leavesWithHeader(msg, socket, chunk, encoding) {
  return typeof chunk === 'string' && chunk.length !== 0 &&
    socket._httpMessage === msg && msg._header !== null && !msg._headerSent &&
    msg._hasBody && !msg.chunkedEncoding && !msg.strictContentLength &&
    msg.outputData.length === 0 &&
    (encoding === 'latin1' ||
     ((!encoding || encoding === 'utf8' || encoding === 'utf-8') &&
      RegExpPrototypeExec(nonAsciiRegExp, msg._header) === null));
}

OutgoingMessage.prototype._writeRaw = function _writeRaw(data, encoding, callback, size) {
  const conn = this[kSocket];
  if (conn?.destroyed) return false;
  if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }
  if (conn && conn._httpMessage === this && conn.writable) {
    // What waited for the socket goes first.
    if (this.outputData.length) this._flushOutput(conn);
    return conn.write(data, encoding, callback);
  }
  ArrayPrototypePush(this.outputData, { data, encoding, callback });
  this.outputSize += size ?? data.length;
  this._onPendingData(size ?? data.length);
  return this.outputSize < this.writableHighWaterMark;
};

OutgoingMessage.prototype._storeHeader = function _storeHeader(firstLine, headers) {
  const state = {
    connection: false, contLen: false, te: false, date: false,
    expect: false, trailer: false, header: firstLine,
  };

  if (headers) {
    if (headers === this[kOutHeaders]) {
      for (const key in headers) {
        const entry = headers[key];
        processHeader(this, state, entry[0], entry[1], false);
      }
    } else if (ArrayIsArray(headers)) {
      if (headers.length && ArrayIsArray(headers[0])) {
        for (const entry of headers) processHeader(this, state, entry[0], entry[1], true);
      } else {
        if (headers.length % 2 !== 0) {
          throw new ERR_INVALID_ARG_VALUE('headers', headers);
        }
        for (let n = 0; n < headers.length; n += 2) {
          processHeader(this, state, headers[n], headers[n + 1], true);
        }
      }
    } else {
      for (const key of ObjectKeys(headers)) {
        processHeader(this, state, key, headers[key], true);
      }
    }
  }

  let { header } = state;

  if (this.sendDate && !state.date) header += 'Date: ' + utcDate() + CRLF;

  if (this.chunkedEncoding && (this.statusCode === 204 || this.statusCode === 304)) {
    // These responses carry no body, so nothing can be chunked.
    this._last = true;
    this.chunkedEncoding = false;
  }

  if (!state.connection) {
    const keepAlive = this.shouldKeepAlive &&
      (state.contLen || this.useChunkedEncodingByDefault || this.agent);
    if (keepAlive && this.maxRequestsOnConnectionReached) {
      header += 'Connection: close' + CRLF;
    } else if (keepAlive) {
      header += 'Connection: keep-alive' + CRLF;
      if (this._keepAliveTimeout && this._defaultKeepAlive) {
        const seconds = MathFloor(this._keepAliveTimeout / 1000);
        header += `Keep-Alive: timeout=${seconds}` + CRLF;
      }
    } else {
      this._last = true;
      header += 'Connection: close' + CRLF;
    }
  }

  if (!state.contLen && !state.te) {
    if (!this._hasBody) {
      this.chunkedEncoding = false;
    } else if (!this.useChunkedEncodingByDefault) {
      this._last = true;
    } else if (!state.trailer && !this._removedContLen &&
               typeof this._contentLength === 'number') {
      header += 'Content-Length: ' + this._contentLength + CRLF;
    } else if (!this._removedTE) {
      header += 'Transfer-Encoding: chunked' + CRLF;
      this.chunkedEncoding = true;
    } else {
      // Neither length nor chunks: the body ends with the connection.
      this._last = true;
    }
  }

  if (this.chunkedEncoding !== true && state.trailer) {
    throw new ERR_HTTP_TRAILER_INVALID();
  }

  this._header = header + CRLF;
  this._headerSent = false;

  // A client waiting for 100-continue needs the header section now.
  if (state.expect) this._send('', 'latin1');
};

function processHeader(self, state, key, value, validate) {
  if (validate) validateHeaderName(key);
  if (ArrayIsArray(value)) {
    if (value.length < 2 || !isCookieField(key)) {
      for (let i = 0; i < value.length; i++) storeHeader(self, state, key, value[i], validate);
      return;
    }
    value = ArrayPrototypeJoin(value, '; ');
  }
  storeHeader(self, state, key, value, validate);
}

function isCookieField(name) {
  return name.length === 6 && StringPrototypeToLowerCase(name) === 'cookie';
}

function storeHeader(self, state, key, value, validate) {
  if (validate) validateHeaderValue(key, value);
  state.header += key + ': ' + value + CRLF;
  matchHeader(self, state, key, value);
}

function matchHeader(self, state, field, value) {
  if (field.length < 4 || field.length > 17) return;
  switch (StringPrototypeToLowerCase(field)) {
    case 'connection':
      state.connection = true;
      self._removedConnection = false;
      if (RegExpPrototypeExec(RE_CONN_CLOSE, value) !== null) self._last = true;
      else self.shouldKeepAlive = true;
      break;
    case 'transfer-encoding':
      state.te = true;
      self._removedTE = false;
      if (RegExpPrototypeExec(chunkExpression, value) !== null) self.chunkedEncoding = true;
      break;
    case 'content-length':
      state.contLen = true;
      self._contentLength = +value;
      self._removedContLen = false;
      break;
    case 'date':
    case 'expect':
    case 'trailer':
      state[StringPrototypeToLowerCase(field)] = true;
      break;
    case 'keep-alive':
      self._defaultKeepAlive = false;
      break;
  }
}

// Names that passed the token check: a server sends the same few on
// every response. Bounded, in case names are made up per message.
const knownHeaderNames = { __proto__: null };
let knownHeaderNameCount = 0;

const validateHeaderName = hideStackFrames((name, label) => {
  if (typeof name === 'string' && knownHeaderNames[name] === true) return;
  if (typeof name !== 'string' || !name || !checkIsHttpToken(name)) {
    throw new ERR_INVALID_HTTP_TOKEN(label || 'Header name', name);
  }
  if (knownHeaderNameCount < 1000) {
    knownHeaderNames[name] = true;
    knownHeaderNameCount++;
  }
});

const validateHeaderValue = hideStackFrames((name, value) => {
  if (value === undefined) {
    throw new ERR_HTTP_INVALID_HEADER_VALUE(value, name);
  }
  // A number's text has no character to reject.
  if (typeof value === 'number') return;
  if (checkInvalidHeaderChar(`${value}`)) {
    throw new ERR_INVALID_CHAR('header content', name);
  }
});

function headerValueOk(name, value) {
  if (ArrayIsArray(value)) {
    for (let i = 0; i < value.length; i++) validateHeaderValue(name, value[i]);
  } else {
    validateHeaderValue(name, value);
  }
}

OutgoingMessage.prototype.setHeader = function setHeader(name, value) {
  if (this._header) throw new ERR_HTTP_HEADERS_SENT('set');
  validateHeaderName(name);
  headerValueOk(name, value);
  this[kOutHeaders] ??= ObjectCreate(null);
  this[kOutHeaders][StringPrototypeToLowerCase(name)] = [name, value];
  return this;
};

OutgoingMessage.prototype.setHeaders = function setHeaders(headers) {
  if (this._header) throw new ERR_HTTP_HEADERS_SENT('set');
  if (!headers || ArrayIsArray(headers) || typeof headers.keys !== 'function' ||
      typeof headers.get !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('headers', ['Headers', 'Map'], headers);
  }
  for (const key of headers.keys()) this.setHeader(key, headers.get(key));
  return this;
};

OutgoingMessage.prototype.appendHeader = function appendHeader(name, value) {
  if (this._header) throw new ERR_HTTP_HEADERS_SENT('append');
  validateHeaderName(name);
  headerValueOk(name, value);
  const key = StringPrototypeToLowerCase(name);
  this[kOutHeaders] ??= ObjectCreate(null);
  const existing = this[kOutHeaders][key];
  if (existing === undefined) {
    this[kOutHeaders][key] = [name, value];
  } else {
    const list = ArrayIsArray(existing[1]) ? existing[1] : [existing[1]];
    if (ArrayIsArray(value)) {
      for (const v of value) ArrayPrototypePush(list, v);
    } else {
      ArrayPrototypePush(list, value);
    }
    existing[1] = list;
  }
  return this;
};

OutgoingMessage.prototype.getHeader = function getHeader(name) {
  validateString(name, 'name');
  const entry = this[kOutHeaders]?.[StringPrototypeToLowerCase(name)];
  return entry?.[1];
};

OutgoingMessage.prototype.getHeaderNames = function getHeaderNames() {
  return this[kOutHeaders] !== null ? ObjectKeys(this[kOutHeaders]) : [];
};

OutgoingMessage.prototype.getRawHeaderNames = function getRawHeaderNames() {
  if (this[kOutHeaders] === null) return [];
  const out = [];
  for (const entry of ObjectValues(this[kOutHeaders])) ArrayPrototypePush(out, entry[0]);
  return out;
};

OutgoingMessage.prototype.getHeaders = function getHeaders() {
  const out = ObjectCreate(null);
  const headers = this[kOutHeaders];
  if (headers) {
    for (const key of ObjectKeys(headers)) out[key] = headers[key][1];
  }
  return out;
};

OutgoingMessage.prototype.hasHeader = function hasHeader(name) {
  validateString(name, 'name');
  return this[kOutHeaders] !== null &&
    !!this[kOutHeaders][StringPrototypeToLowerCase(name)];
};

OutgoingMessage.prototype.removeHeader = function removeHeader(name) {
  validateString(name, 'name');
  if (this._header) throw new ERR_HTTP_HEADERS_SENT('remove');
  const key = StringPrototypeToLowerCase(name);
  switch (key) {
    case 'connection': this._removedConnection = true; break;
    case 'content-length': this._removedContLen = true; break;
    case 'transfer-encoding': this._removedTE = true; break;
    case 'date': this.sendDate = false; break;
  }
  if (this[kOutHeaders] !== null) delete this[kOutHeaders][key];
};

OutgoingMessage.prototype._implicitHeader = function _implicitHeader() {
  throw new ERR_METHOD_NOT_IMPLEMENTED('_implicitHeader()');
};

OutgoingMessage.prototype.write = function write(chunk, encoding, callback) {
  if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }
  const ret = writeBody(this, chunk, encoding, callback, false);
  if (!ret) this[kNeedDrain] = true;
  return ret;
};

function writeAfterEndNT(msg, err, callback) {
  msg.emit('error', err);
  if (callback) callback(err);
}

function connectionCorkNT(conn) {
  conn.uncork();
}

function isEstimatedEncoding(encoding) {
  if (encoding === 'utf8' || encoding === 'latin1') return false;
  const name = StringPrototypeToLowerCase(encoding);
  return name === 'hex' || name === 'base64' || name === 'base64url';
}

// From end(), `callback` is the message's finish: it rides on the body's
// write only when those are the message's last bytes, and the return value
// says whether it did.
function writeBody(msg, chunk, encoding, callback, fromEnd) {
  const finish = fromEnd ? callback : null;
  if (fromEnd || typeof callback !== 'function') callback = nop;

  if (chunk === null) {
    throw new ERR_STREAM_NULL_VALUES();
  } else if (typeof chunk !== 'string' && !isUint8Array(chunk)) {
    throw new ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'Uint8Array'], chunk);
  }
  // A body written before the message has its socket (or while an earlier
  // response holds it) waits in outputData, and the socket's write() sees
  // it only later, from the socket's arrival or the earlier response's end,
  // where no caller could catch what it throws. So what that write() would
  // refuse is refused here, as a connected socket refuses it: an unknown
  // encoding, and a view over memory no longer there (taken as a Buffer
  // now, as the socket's write would take it).
  if (encoding && encoding !== 'buffer' && !Buffer.isEncoding(encoding)) {
    throw new ERR_UNKNOWN_ENCODING(encoding);
  }
  if (typeof chunk !== 'string' && !(chunk instanceof Buffer)) {
    chunk = Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength);
  }

  // Hex and base64 lengths are estimates that malformed text overstates:
  // such a body is decoded first, so the framing counts the bytes that go out.
  if (typeof chunk === 'string' && typeof encoding === 'string' && isEstimatedEncoding(encoding)) {
    chunk = Buffer.from(chunk, encoding);
    encoding = null;
  }

  let err;
  if (msg.finished) {
    err = new ERR_STREAM_WRITE_AFTER_END();
  } else if (msg.destroyed) {
    err = new ERR_STREAM_DESTROYED('write');
  }
  if (err) {
    if (!msg.destroyed) {
      process.nextTick(writeAfterEndNT, msg, err, callback);
    } else {
      process.nextTick(callback, err);
    }
    return false;
  }

  let len;
  if (msg.strictContentLength) {
    len ??= typeof chunk === 'string' ? Buffer.byteLength(chunk, encoding) : chunk.byteLength;
    if (typeof msg._contentLength === 'number' &&
        msg[kBytesWritten] + len > msg._contentLength) {
      throw new ERR_HTTP_CONTENT_LENGTH_MISMATCH(len + msg[kBytesWritten], msg._contentLength);
    }
    msg[kBytesWritten] += len;
  }

  if (!msg._header) {
    if (fromEnd) {
      len ??= typeof chunk === 'string' ? Buffer.byteLength(chunk, encoding) : chunk.byteLength;
      msg._contentLength = len;
    }
    msg._implicitHeader();
  }

  if (!msg._hasBody) {
    if (msg[kRejectNonStandardBodyWrites]) throw new ERR_HTTP_BODY_NOT_ALLOWED();
    // A HEAD response or a 204/304 has no body; what is written is dropped.
    if (fromEnd) return false;
    process.nextTick(callback);
    return true;
  }

  if (!fromEnd && msg[kSocket] && !msg[kSocket].writableCorked) {
    msg[kSocket].cork();
    process.nextTick(connectionCorkNT, msg[kSocket]);
  }

  if (msg.chunkedEncoding && chunk.length !== 0) {
    len ??= typeof chunk === 'string' ? Buffer.byteLength(chunk, encoding) : chunk.byteLength;
    msg._send(NumberPrototypeToString(len, 16), 'latin1', null);
    msg._send(crlfBuffer, null, null);
    msg._send(chunk, encoding, null, len);
    const ret = msg._send(crlfBuffer, null, callback);
    return fromEnd ? false : ret;
  }
  if (finish !== null && !msg.chunkedEncoding) {
    msg._send(chunk, encoding, finish, len);
    return true;
  }
  const ret = msg._send(chunk, encoding, callback, len);
  return fromEnd ? false : ret;
}

OutgoingMessage.prototype.addTrailers = function addTrailers(headers) {
  this._trailer = '';
  const keys = ObjectKeys(headers);
  const isArray = ArrayIsArray(headers);
  for (let i = 0; i < keys.length; i++) {
    let field, value;
    if (isArray) {
      field = headers[keys[i]][0];
      value = headers[keys[i]][1];
    } else {
      field = keys[i];
      value = headers[field];
    }
    validateHeaderName(field, 'Trailer name');
    if (ArrayIsArray(value) && value.length > 1 && !isCookieField(field)) {
      for (const v of value) {
        if (checkInvalidHeaderChar(`${v}`)) throw new ERR_INVALID_CHAR('trailer content', field);
        this._trailer += field + ': ' + v + CRLF;
      }
    } else {
      if (ArrayIsArray(value)) value = ArrayPrototypeJoin(value, '; ');
      if (checkInvalidHeaderChar(`${value}`)) throw new ERR_INVALID_CHAR('trailer content', field);
      this._trailer += field + ': ' + value + CRLF;
    }
  }
};

// A last write that failed did not finish the message.
function onFinish(msg, err) {
  if (err || msg?.[kSocket]?._hadError) return;
  msg[kFinishEmitted] = true;
  msg.emit('finish');
}

OutgoingMessage.prototype.end = function end(chunk, encoding, callback) {
  if (typeof chunk === 'function') {
    callback = chunk;
    chunk = null;
    encoding = null;
  } else if (typeof encoding === 'function') {
    callback = encoding;
    encoding = null;
  }

  const finish = (err) => onFinish(this, err);
  let finishSent = false;
  if (chunk) {
    if (this.finished) {
      onError(this, new ERR_STREAM_WRITE_AFTER_END(),
              typeof callback !== 'function' ? nop : callback);
      return this;
    }
    const socket = this[kSocket];
    if (socket && !leavesWithHeader(this, socket, chunk, encoding)) socket.cork();
    finishSent = writeBody(this, chunk, encoding, finish, true);
  } else if (this.finished) {
    if (typeof callback === 'function') {
      if (!this.writableFinished) {
        this.on('finish', callback);
      } else {
        callback(new ERR_STREAM_ALREADY_FINISHED('end'));
      }
    }
    return this;
  } else if (!this._header) {
    if (this[kSocket]) this[kSocket].cork();
    this._contentLength = 0;
    this._implicitHeader();
  }

  if (typeof callback === 'function') this.once('finish', callback);

  if (this.strictContentLength && typeof this._contentLength === 'number' &&
      this.hasHeader('content-length') && this[kBytesWritten] !== this._contentLength) {
    throw new ERR_HTTP_CONTENT_LENGTH_MISMATCH(this[kBytesWritten], this._contentLength);
  }

  if (finishSent) {
    // The body's write carries it.
  } else if (this._hasBody && this.chunkedEncoding) {
    this._send('0\r\n' + this._trailer + '\r\n', 'latin1', finish);
  } else if (!this._headerSent || this.writableLength || chunk) {
    this._send('', 'latin1', finish);
  } else {
    process.nextTick(finish);
  }

  if (this[kSocket] && this[kSocket]._writableState.corked !== 0) {
    // Undo every cork of this message at once.
    this[kSocket]._writableState.corked = 1;
    this[kSocket].uncork();
  }
  this[kCorked] = 1;
  this.uncork();

  this.finished = true;

  // With nothing left waiting, the socket may move on to the next message.
  if (this.outputData.length === 0 && this[kSocket]?._httpMessage === this) {
    this._finish();
  }
  return this;
};

function onError(msg, err, callback) {
  process.nextTick(writeAfterEndNT, msg, err, callback);
}

OutgoingMessage.prototype._finish = function _finish() {
  this.emit('prefinish');
};

// Sends what was written before the socket came, once it has.
OutgoingMessage.prototype._flush = function _flush() {
  const socket = this[kSocket];
  if (socket && socket.writable) {
    const ret = this._flushOutput(socket);
    if (this.finished) {
      this._finish();
    } else if (ret && this[kNeedDrain]) {
      this[kNeedDrain] = false;
      this.emit('drain');
    }
  }
};

OutgoingMessage.prototype._flushOutput = function _flushOutput(socket) {
  while (this[kCorked]) {
    this[kCorked]--;
    socket.cork();
  }
  const data = this.outputData;
  if (data.length === 0) return true;
  socket.cork();
  let ret;
  for (let i = 0; i < data.length; i++) {
    ret = socket.write(data[i].data, data[i].encoding, data[i].callback);
  }
  socket.uncork();
  this.outputData = [];
  this._onPendingData(-this.outputSize);
  this.outputSize = 0;
  return ret;
};

OutgoingMessage.prototype.flushHeaders = function flushHeaders() {
  if (!this._header) this._implicitHeader();
  // Sends the header section without a body yet.
  this._send('', 'latin1');
};

OutgoingMessage.prototype.pipe = function pipe() {
  // An outgoing message is only a destination.
  this.emit('error', new ERR_STREAM_CANNOT_PIPE());
};

module.exports = {
  validateHeaderName,
  validateHeaderValue,
  OutgoingMessage,
  kBytesWritten,
  kRejectNonStandardBodyWrites,
  // The socket an outgoing message writes to.
  kSocket,
  nop,
};
