'use strict';

const {
  ArrayIsArray,
  Boolean,
  Error,
  FunctionPrototypeCall,
  NumberIsFinite,
  ObjectAssign,
  ObjectKeys,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  String,
  StringPrototypeIncludes,
  StringPrototypeToUpperCase,
  Symbol,
} = primordials;

const net = require('net');
const { Buffer } = require('buffer');
const { URL, urlToHttpOptions, isURL } = require('internal/url');
const {
  _checkIsHttpToken: checkIsHttpToken,
  freeParser,
  parsers,
  HTTPParser,
  isLenient,
  prepareError,
} = require('_http_common');
const { OutgoingMessage } = require('_http_outgoing');
const { readStart } = require('_http_incoming');
const Agent = require('_http_agent');
const {
  kOutHeaders, kNeedDrain, markDestroyed, wasDestroyed,
} = require('internal/http');
const {
  AbortError,
  codes: {
    ERR_HTTP_HEADERS_SENT,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_HTTP_TOKEN,
    ERR_INVALID_PROTOCOL,
    ERR_UNESCAPED_CHARACTERS,
  },
  connResetException,
} = require('internal/errors');
const {
  validateAbortSignal,
  validateBoolean,
  validateInteger,
  validateOptionsBag,
} = require('internal/validators');
const { getTimerDuration } = require('internal/timers');
const inspectorNetwork = require('internal/inspector/network_http');

const INVALID_PATH_REGEX = /[^\u0021-\u00ff]/;
const kError = Symbol('kError');
const kOnExecute = HTTPParser.kOnExecute | 0;

class HTTPClientAsyncResource {
  constructor(type, req) {
    this.type = type;
    this.req = req;
  }
}

function validateHost(host, name) {
  if (host !== null && host !== undefined && typeof host !== 'string') {
    throw new ERR_INVALID_ARG_TYPE(`options.${name}`, ['string', 'undefined', 'null'], host);
  }
  return host;
}

// Methods whose requests usually carry no body.
function bodylessByDefault(method) {
  return method === 'GET' || method === 'HEAD' || method === 'DELETE' ||
    method === 'OPTIONS' || method === 'TRACE' || method === 'CONNECT';
}

/** An outgoing request and, once it comes, its response. */
function ClientRequest(input, options, cb) {
  FunctionPrototypeCall(OutgoingMessage, this);

  if (typeof input === 'string') {
    input = urlToHttpOptions(new URL(input));
  } else if (isURL(input)) {
    input = urlToHttpOptions(input);
  } else {
    cb = options;
    options = input;
    input = null;
  }
  if (typeof options === 'function') {
    cb = options;
    options = input || { __proto__: null };
  } else {
    validateOptionsBag(options, 'options');
    options = ObjectAssign(input || { __proto__: null }, options);
  }

  let agent = options.agent;
  const defaultAgent = options._defaultAgent || Agent.globalAgent;
  if (agent === false) {
    agent = new defaultAgent.constructor();
  } else if (agent === null || agent === undefined) {
    if (typeof options.createConnection !== 'function') agent = defaultAgent;
    // Without an agent every request gets its own connection.
    this._last = true;
  } else if (typeof agent.addRequest !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('options.agent', ['Agent-like Object', 'undefined', 'false'],
                                   agent);
  }
  this.agent = agent;

  const protocol = options.protocol || defaultAgent.protocol;
  let expectedProtocol = defaultAgent.protocol;
  if (this.agent?.protocol) expectedProtocol = this.agent.protocol;
  if (protocol !== expectedProtocol) {
    throw new ERR_INVALID_PROTOCOL(protocol, expectedProtocol);
  }

  const defaultPort = options.defaultPort || this.agent?.defaultPort;
  const port = options.port = options.port || defaultPort || 80;
  const host = options.host = validateHost(options.hostname, 'hostname') ||
    validateHost(options.host, 'host') || 'localhost';
  const setHost = options.setHost === undefined || Boolean(options.setHost);

  this.socketPath = options.socketPath;

  if (options.timeout !== undefined) {
    this.timeout = getTimerDuration(options.timeout, 'timeout');
  }

  const signal = options.signal;
  if (signal) validateAbortSignal(signal, 'options.signal');

  let method = options.method;
  if (method != null && typeof method !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('options.method', 'string', method);
  }
  if (method) {
    if (!checkIsHttpToken(method)) throw new ERR_INVALID_HTTP_TOKEN('Method', method);
    method = this.method = StringPrototypeToUpperCase(method);
  } else {
    method = this.method = 'GET';
  }

  if (options.path) {
    const path = String(options.path);
    if (RegExpPrototypeExec(INVALID_PATH_REGEX, path) !== null) {
      throw new ERR_UNESCAPED_CHARACTERS('Request path');
    }
  }

  const maxHeaderSize = options.maxHeaderSize;
  if (maxHeaderSize !== undefined) validateInteger(maxHeaderSize, 'maxHeaderSize', 0);
  this.maxHeaderSize = maxHeaderSize;

  const insecureHTTPParser = options.insecureHTTPParser;
  if (insecureHTTPParser !== undefined) {
    validateBoolean(insecureHTTPParser, 'options.insecureHTTPParser');
  }
  this.insecureHTTPParser = insecureHTTPParser;

  if (options.joinDuplicateHeaders !== undefined) {
    validateBoolean(options.joinDuplicateHeaders, 'options.joinDuplicateHeaders');
  }
  this.joinDuplicateHeaders = options.joinDuplicateHeaders;

  this.path = options.path || '/';
  if (cb) this.once('response', cb);

  this.useChunkedEncodingByDefault = !bodylessByDefault(method);

  this.maxHeadersCount = null;
  this.reusedSocket = false;
  this.host = host;
  this.protocol = protocol;
  this.res = null;
  this.aborted = false;
  this.timeoutCb = null;
  this.upgradeOrConnect = false;
  this.parser = null;
  this.maxHeadersCount = null;
  this[kError] = null;

  if (this.agent) {
    // A keep-alive agent keeps the connection unless told otherwise.
    if (!this.agent.keepAlive && !NumberIsFinite(this.agent.maxSockets)) {
      this._last = true;
      this.shouldKeepAlive = false;
    } else {
      this._last = false;
      this.shouldKeepAlive = true;
    }
  }

  const headersArray = ArrayIsArray(options.headers);
  if (!headersArray) {
    if (options.headers) {
      for (const key of ObjectKeys(options.headers)) this.setHeader(key, options.headers[key]);
    }
    if (host && !this.getHeader('host') && setHost) {
      let hostHeader = host;
      // An IPv6 literal goes in brackets.
      if (hostHeader[0] !== '[' && StringPrototypeIncludes(hostHeader, ':')) {
        hostHeader = `[${hostHeader}]`;
      }
      if (port && +port !== defaultPort) hostHeader += ':' + port;
      this.setHeader('Host', hostHeader);
    }
    if (options.auth && !this.getHeader('Authorization')) {
      this.setHeader('Authorization', 'Basic ' + Buffer.from(options.auth).toString('base64'));
    }
    if (this.getHeader('expect')) {
      if (this._header) throw new ERR_HTTP_HEADERS_SENT('render');
      this._storeHeader(this.method + ' ' + this.path + ' HTTP/1.1\r\n', this[kOutHeaders]);
    }
  } else {
    this._storeHeader(this.method + ' ' + this.path + ' HTTP/1.1\r\n', options.headers);
  }

  if (signal) addAbortSignal(this, signal);

  // The connection options leave the signal out: it belongs to the request.
  const optsWithoutSignal = { __proto__: null, ...options };
  delete optsWithoutSignal.signal;

  if (this.agent) {
    this.agent.addRequest(this, optsWithoutSignal);
  } else {
    this._last = true;
    this.shouldKeepAlive = false;
    let socket;
    if (typeof optsWithoutSignal.createConnection === 'function') {
      let called = false;
      const oncreate = (err, s) => {
        if (called) return;
        called = true;
        if (err) process.nextTick(() => this.emit('error', err));
        else this.onSocket(s);
      };
      socket = optsWithoutSignal.createConnection(optsWithoutSignal, oncreate);
      if (socket) oncreate(null, socket);
    } else {
      this.onSocket(net.createConnection(optsWithoutSignal));
    }
  }
  if (inspectorNetwork.state.enabled) inspectorNetwork.onClientRequestCreated(this, options);
}
ObjectSetPrototypeOf(ClientRequest.prototype, OutgoingMessage.prototype);
ObjectSetPrototypeOf(ClientRequest, OutgoingMessage);

function addAbortSignal(req, signal) {
  const onAbort = () => {
    req.destroy(new AbortError(undefined, { cause: signal.reason }));
  };
  if (signal.aborted) {
    process.nextTick(onAbort);
  } else {
    signal.addEventListener('abort', onAbort, { once: true });
    req.once('close', () => signal.removeEventListener('abort', onAbort));
  }
}

ClientRequest.prototype._finish = function _finish() {
  FunctionPrototypeCall(OutgoingMessage.prototype._finish, this);
};

ClientRequest.prototype._implicitHeader = function _implicitHeader() {
  if (this._header) throw new ERR_HTTP_HEADERS_SENT('render');
  this._storeHeader(this.method + ' ' + this.path + ' HTTP/1.1\r\n', this[kOutHeaders]);
};

ClientRequest.prototype.abort = function abort() {
  if (this.aborted) return;
  this.aborted = true;
  process.nextTick(emitAbortNT, this);
  this.destroy();
};

function emitAbortNT(req) {
  req.emit('abort');
}

ClientRequest.prototype.destroy = function destroy(err) {
  if (wasDestroyed(this)) return this;
  markDestroyed(this);
  // A response already under way is cut off too.
  if (this.res) this.res._dump();
  this[kError] = err;
  if (this.socket) {
    this.socket.destroy(err);
  } else {
    // Still waiting for a socket: leave the agent's queue and finish here.
    this.agent?.removeRequest?.(this);
    process.nextTick(finishDestroyed, this, err);
  }
  return this;
};

function finishDestroyed(req, err) {
  if (req._closed) return;
  if (!req.aborted && !err) err = connResetException('socket hang up');
  if (err) emitErrorEvent(req, err);
  req._closed = true;
  req.emit('close');
}

function emitErrorEvent(req, err) {
  if (req._errorEmitted) return;
  req._errorEmitted = true;
  req.emit('error', err);
}

ClientRequest.prototype.onSocket = function onSocket(socket, err) {
  process.nextTick(onSocketNT, this, socket, err);
};

function onSocketNT(req, socket, err) {
  if (wasDestroyed(req) || err) {
    markDestroyed(req);
    if (socket) {
      if (!err && req.agent && !socket.destroyed) {
        // Nothing was written on it yet: the socket can serve others.
        socket.emit('free');
      } else {
        socket.destroy(err);
      }
    }
    finishDestroyed(req, err || req[kError]);
    return;
  }
  tickOnSocket(req, socket);
  req._flush();
}

function tickOnSocket(req, socket) {
  const parser = parsers.alloc();
  req.socket = socket;
  const lenient = req.insecureHTTPParser === undefined ?
    isLenient() : req.insecureHTTPParser;
  parser.initialize(HTTPParser.RESPONSE,
                    new HTTPClientAsyncResource('HTTPINCOMINGMESSAGE', req),
                    req.maxHeaderSize || 0,
                    lenient ? HTTPParser.kLenientAll : HTTPParser.kLenientNone);
  parser.socket = socket;
  parser.outgoing = req;
  req.parser = parser;

  socket.parser = parser;
  socket._httpMessage = req;

  if (typeof req.maxHeadersCount === 'number') {
    parser.maxHeaderPairs = req.maxHeadersCount << 1;
  }
  parser.joinDuplicateHeaders = req.joinDuplicateHeaders;
  parser.onIncoming = parserOnIncomingClient;

  socket.removeListener('data', socketOnIdleData);
  socket.on('error', socketErrorListener);
  socket.on('end', socketOnEnd);
  socket.on('close', socketCloseListener);
  socket.on('drain', ondrain);
  attachReader(parser, socket);

  if (req.timeout !== undefined ||
      (req.agent && req.agent.options && req.agent.options.timeout)) {
    listenSocketTimeout(req);
  }
  if (req.timeout !== undefined && !req.agent) socket.setTimeout(req.timeout);
  req.emit('socket', socket);
}

// The parser reads a native stream directly once it is connected; other
// sockets go through their 'data' events.
function attachReader(parser, socket) {
  parser[kOnExecute] = onParserExecute;
  if (socket.connecting) {
    socket.once('connect', () => {
      if (socket.parser === parser && !parser._consumed) attachReader(parser, socket);
    });
    return;
  }
  const handle = socket._handle;
  if (handle && !handle._consumed && typeof handle.readStart === 'function') {
    try {
      parser.consume(handle);
      handle._consumed = true;
      parser._consumed = true;
      // Bytes the socket took in before the parser did go first.
      if (socket.readableLength) {
        let chunk;
        while ((chunk = socket.read()) !== null) FunctionPrototypeCall(socketOnData, socket, chunk);
      }
      readStart(socket);
      return;
    } catch {
      // Not a native stream after all.
    }
  }
  socket.on('data', socketOnData);
}

function detachReader(parser, socket) {
  socket.removeListener('data', socketOnData);
  if (parser?._consumed) {
    parser.unconsume();
    parser._consumed = false;
    if (socket._handle) socket._handle._consumed = false;
  }
}

function onParserExecute(ret) {
  const socket = this.socket;
  if (!socket) return;
  socket._unrefTimer();
  handleParsed(socket, this, ret, undefined);
}

function socketOnData(d) {
  const socket = this;
  const parser = this.parser;
  if (!parser) {
    // Bytes after the response on a socket nobody reads any more.
    socket.destroy();
    return;
  }
  const ret = parser.execute(d);
  handleParsed(socket, parser, ret, d);
}

function handleParsed(socket, parser, ret, d) {
  const req = socket._httpMessage;
  if (ret instanceof Error) {
    prepareError(ret, parser, d);
    detachReader(parser, socket);
    freeParser(parser, req, socket);
    socket.destroy();
    if (req) {
      socket._hadError = true;
      emitErrorEvent(req, ret);
    }
  } else if (parser.incoming?.upgrade) {
    const bytesParsed = ret;
    const res = parser.incoming;
    req.res = res;
    const rest = d ?? parser.getCurrentBuffer();
    const bodyHead = rest.slice(bytesParsed, rest.length);

    socket.removeListener('end', socketOnEnd);
    socket.removeListener('drain', ondrain);
    detachReader(parser, socket);
    parser.finish();
    freeParser(parser, req, socket);

    const eventName = req.method === 'CONNECT' ? 'connect' : 'upgrade';
    if (req.listenerCount(eventName) > 0) {
      req.upgradeOrConnect = true;
      // The socket now belongs to whoever takes the upgrade.
      socket.emit('agentRemove');
      socket.removeListener('close', socketCloseListener);
      socket.removeListener('error', socketErrorListener);
      socket._httpMessage = null;
      socket.readableFlowing = null;
      req.emit(eventName, res, socket, bodyHead);
      markDestroyed(req);
      req._closed = true;
      req.emit('close');
    } else {
      socket.destroy();
    }
  }
}

function statusIsInformational(status) {
  return status < 200 && status >= 100 && status !== 101;
}

function parserOnIncomingClient(res, shouldKeepAlive) {
  const socket = this.socket;
  const req = socket._httpMessage;

  if (req.res) {
    // A second response to one request: the server misbehaves.
    socket.destroy();
    return 0;
  }
  req.res = res;

  if (req.method === 'CONNECT') {
    // What follows a successful CONNECT is the tunnel's own data.
    res.upgrade = res.statusCode >= 200 && res.statusCode < 300;
    if (res.upgrade) return 2;
  } else if (res.upgrade) {
    return 2;
  }

  if (statusIsInformational(res.statusCode)) {
    req.res = null;
    if (res.statusCode === 100) req.emit('continue');
    req.emit('information', {
      statusCode: res.statusCode,
      statusMessage: res.statusMessage,
      httpVersion: res.httpVersion,
      httpVersionMajor: res.httpVersionMajor,
      httpVersionMinor: res.httpVersionMinor,
      headers: res.headers,
      rawHeaders: res.rawHeaders,
    });
    return 1;
  }

  if (req.shouldKeepAlive && !shouldKeepAlive && !req.upgradeOrConnect) {
    // The server will close the connection after this response.
    req.shouldKeepAlive = false;
  }

  res.req = req;
  res.on('end', responseOnEnd);
  req.on('finish', requestOnFinish);
  socket.on('timeout', responseOnTimeout);

  if (inspectorNetwork.state.enabled) inspectorNetwork.onClientResponse(req, res);
  if (req.aborted || !req.emit('response', res)) res._dump();

  return req.method === 'HEAD' ? 1 : 0;
}

function responseOnEnd() {
  const req = this.req;
  const socket = req.socket;
  req._responseEnded = true;
  if (socket && req.timeoutCb) socket.removeListener('timeout', emitRequestTimeout);
  socket?.removeListener('timeout', responseOnTimeout);

  if (!req.shouldKeepAlive) {
    if (socket?.writable) {
      if (typeof socket.destroySoon === 'function') socket.destroySoon();
      else socket.end();
    }
  } else if (req.writableFinished && !this.aborted) {
    responseKeepAlive(req);
  }
}

function requestOnFinish() {
  if (this.shouldKeepAlive && this._responseEnded) responseKeepAlive(this);
}

function responseKeepAlive(req) {
  const socket = req.socket;
  if (req._keptAlive) return;
  req._keptAlive = true;
  socket.removeListener('close', socketCloseListener);
  socket.removeListener('error', socketErrorListener);
  socket.removeListener('end', socketOnEnd);
  socket.removeListener('drain', ondrain);
  detachReader(req.parser, socket);
  freeParser(req.parser, req, socket);
  markDestroyed(req);
  if (req.res) {
    req.res.socket?.removeListener?.('timeout', responseOnTimeout);
  }
  process.nextTick(emitFreeNT, req);
}

function emitFreeNT(req) {
  req._closed = true;
  req.emit('close');
  const socket = req.socket;
  if (socket) {
    // Idle in the pool, a stray byte from the server ends the socket.
    socket.on('data', socketOnIdleData);
    socket.emit('free');
  }
}

function socketOnIdleData() {
  this.destroy();
}

function responseOnTimeout() {
  const req = this._httpMessage;
  req?.res?.emit('timeout');
}

function socketCloseListener() {
  const socket = this;
  const req = socket._httpMessage;
  const parser = socket.parser;
  if (req) {
    const res = req.res;
    markDestroyed(req);
    if (res) {
      if (!res.complete) res.destroy(connResetException('aborted'));
      req._closed = true;
      req.emit('close');
    } else {
      if (!socket._hadError) {
        socket._hadError = true;
        emitErrorEvent(req, req[kError] || connResetException('socket hang up'));
      }
      req._closed = true;
      req.emit('close');
    }
    if (req.outputData.length) req.outputData = [];
  }
  if (parser) {
    detachReader(parser, socket);
    parser.finish();
    freeParser(parser, req, socket);
  }
}

function socketErrorListener(err) {
  const socket = this;
  const req = socket._httpMessage;
  if (req) {
    socket._hadError = true;
    emitErrorEvent(req, err);
  }
  const parser = socket.parser;
  if (parser) {
    detachReader(parser, socket);
    parser.finish();
    freeParser(parser, req, socket);
  }
  socket.removeListener('end', socketOnEnd);
  socket.destroy();
}

function socketOnEnd() {
  const socket = this;
  const req = this._httpMessage;
  const parser = this.parser;
  if (parser) {
    // A response that runs until the connection closes ends here.
    const ret = parser.finish();
    // A response cut short is aborted when the socket closes; an error
    // before any response belongs to the request.
    if (ret instanceof Error && req && !req.res && !socket._hadError) {
      prepareError(ret, parser);
      socket._hadError = true;
      emitErrorEvent(req, ret);
    }
  }
  if (req && !req.res && !socket._hadError) {
    socket._hadError = true;
    emitErrorEvent(req, connResetException('socket hang up'));
  }
  if (parser) {
    detachReader(parser, socket);
    freeParser(parser, req, socket);
  }
  socket.destroy();
}

function ondrain() {
  const msg = this._httpMessage;
  if (msg && !msg.finished && msg[kNeedDrain]) {
    msg[kNeedDrain] = false;
    msg.emit('drain');
  }
}

function emitRequestTimeout() {
  const req = this._httpMessage;
  if (req) req.emit('timeout');
}

function listenSocketTimeout(req) {
  if (req.timeoutCb) return;
  req.timeoutCb = emitRequestTimeout;
  if (req.socket) {
    req.socket.once('timeout', emitRequestTimeout);
  } else {
    req.on('socket', (socket) => socket.once('timeout', emitRequestTimeout));
  }
}

ClientRequest.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (this._responseEnded) return this;
  listenSocketTimeout(this);
  msecs = getTimerDuration(msecs, 'msecs');
  if (callback) this.once('timeout', callback);
  if (this.socket) {
    setSocketTimeout(this.socket, msecs);
  } else {
    this.once('socket', (socket) => setSocketTimeout(socket, msecs));
  }
  return this;
};

function setSocketTimeout(socket, msecs) {
  if (socket.connecting) {
    socket.once('connect', () => socket.setTimeout(msecs));
  } else {
    socket.setTimeout(msecs);
  }
}

ClientRequest.prototype.clearTimeout = function clearTimeout(cb) {
  return this.setTimeout(0, cb);
};

function deferToSocket(req, method, args) {
  const apply = (socket) => socket[method](...args);
  if (req.socket && !req.socket.connecting) apply(req.socket);
  else if (req.socket) req.socket.once('connect', () => apply(req.socket));
  else req.once('socket', (socket) => {
    if (socket.connecting) socket.once('connect', () => apply(socket));
    else apply(socket);
  });
}

ClientRequest.prototype.setNoDelay = function setNoDelay(noDelay) {
  deferToSocket(this, 'setNoDelay', [noDelay]);
};

ClientRequest.prototype.setSocketKeepAlive = function setSocketKeepAlive(enable, initialDelay) {
  deferToSocket(this, 'setKeepAlive', [enable, initialDelay]);
};

module.exports = {
  ClientRequest,
};
