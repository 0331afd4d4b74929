'use strict';

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  Error,
  FunctionPrototypeCall,
  MathTrunc,
  ObjectFreeze,
  ObjectKeys,
  ObjectSetPrototypeOf,
  RegExpPrototypeExec,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const net = require('net');
const { setInterval, clearInterval } = require('timers');
const {
  parsers,
  freeParser,
  continueExpression,
  chunkExpression,
  kIncomingMessage,
  HTTPParser,
  kParserOwner,
  isLenient,
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  prepareError,
} = require('_http_common');
const { ConnectionsList } = internalBinding('http_parser');
const { OutgoingMessage } = require('_http_outgoing');
const {
  IncomingMessage,
  readStart,
  readStop,
} = require('_http_incoming');
const { kOutHeaders, kNeedDrain, markDestroyed } = require('internal/http');
const { kTimeout } = require('internal/stream_base_commons');
const {
  codes: {
    ERR_HTTP_HEADERS_SENT,
    ERR_HTTP_INVALID_STATUS_CODE,
    ERR_HTTP_REQUEST_TIMEOUT,
    ERR_HTTP_SOCKET_ASSIGNED,
    ERR_HTTP_SOCKET_ENCODING,
    ERR_INVALID_CHAR,
    ERR_OUT_OF_RANGE,
  },
  connResetException,
} = require('internal/errors');
const {
  validateBoolean,
  validateInteger,
  validateObject,
} = require('internal/validators');
// Reason phrases of the registered status codes.
const STATUS_CODES = {
  __proto__: null,
  100: 'Continue',
  101: 'Switching Protocols',
  102: 'Processing',
  103: 'Early Hints',
  200: 'OK',
  201: 'Created',
  202: 'Accepted',
  203: 'Non-Authoritative Information',
  204: 'No Content',
  205: 'Reset Content',
  206: 'Partial Content',
  207: 'Multi-Status',
  208: 'Already Reported',
  226: 'IM Used',
  300: 'Multiple Choices',
  301: 'Moved Permanently',
  302: 'Found',
  303: 'See Other',
  304: 'Not Modified',
  305: 'Use Proxy',
  307: 'Temporary Redirect',
  308: 'Permanent Redirect',
  400: 'Bad Request',
  401: 'Unauthorized',
  402: 'Payment Required',
  403: 'Forbidden',
  404: 'Not Found',
  405: 'Method Not Allowed',
  406: 'Not Acceptable',
  407: 'Proxy Authentication Required',
  408: 'Request Timeout',
  409: 'Conflict',
  410: 'Gone',
  411: 'Length Required',
  412: 'Precondition Failed',
  413: 'Payload Too Large',
  414: 'URI Too Long',
  415: 'Unsupported Media Type',
  416: 'Range Not Satisfiable',
  417: 'Expectation Failed',
  418: 'I\'m a Teapot',
  421: 'Misdirected Request',
  422: 'Unprocessable Entity',
  423: 'Locked',
  424: 'Failed Dependency',
  425: 'Too Early',
  426: 'Upgrade Required',
  428: 'Precondition Required',
  429: 'Too Many Requests',
  431: 'Request Header Fields Too Large',
  451: 'Unavailable For Legal Reasons',
  500: 'Internal Server Error',
  501: 'Not Implemented',
  502: 'Bad Gateway',
  503: 'Service Unavailable',
  504: 'Gateway Timeout',
  505: 'HTTP Version Not Supported',
  506: 'Variant Also Negotiates',
  507: 'Insufficient Storage',
  508: 'Loop Detected',
  509: 'Bandwidth Limit Exceeded',
  510: 'Not Extended',
  511: 'Network Authentication Required',
};

const kServerResponse = Symbol('ServerResponse');
const kConnections = Symbol('http.server.connections');
const kConnectionsCheckingInterval = Symbol('http.server.connectionsCheckingInterval');
// The request a response answers and its connection's state, for 'finish'.
const kRequest = Symbol('kRequest');
const kConnectionState = Symbol('kConnectionState');
const kCloseListenerKept = Symbol('kCloseListenerKept');
// The empty queue every connection starts with (frozen: nothing is ever
// queued in it).
const kNoResponses = ObjectFreeze([]);
// Whether a peer's end leaves the server free to answer what it asked.
const kAllowHalfOpen = Symbol('kAllowHalfOpen');
const kOnExecute = HTTPParser.kOnExecute | 0;

class HTTPServerAsyncResource {
  constructor(type, socket) {
    this.type = type;
    this.socket = socket;
  }
}

/** The response a server writes for one request. */
function ServerResponse(req, options) {
  FunctionPrototypeCall(OutgoingMessage, this, options);

  if (req.method === 'HEAD') this._hasBody = false;

  this.req = req;
  this.sendDate = true;
  this._sent100 = false;
  this._expect_continue = false;

  if (req.httpVersionMajor < 1 || (req.httpVersionMajor === 1 && req.httpVersionMinor === 0)) {
    // Old clients understand chunks only when they say so.
    this.useChunkedEncodingByDefault = RegExpPrototypeExec(chunkExpression, req.headers.te ?? '') !== null;
    this.shouldKeepAlive = false;
  }
  this.statusCode = 200;
  this.statusMessage = undefined;
}
ObjectSetPrototypeOf(ServerResponse.prototype, OutgoingMessage.prototype);
ObjectSetPrototypeOf(ServerResponse, OutgoingMessage);

ServerResponse.prototype._finish = function _finish() {
  FunctionPrototypeCall(OutgoingMessage.prototype._finish, this);
};

// A socket that leaves the server keeps none of its listeners.
function dropKeptCloseListener(socket) {
  if (socket[kCloseListenerKept] === true) {
    socket[kCloseListenerKept] = false;
    socket.removeListener('close', onServerResponseClose);
  }
}

function onServerResponseClose() {
  // The socket closed before or while the response went out.
  const msg = this._httpMessage;
  if (msg) {
    markDestroyed(msg);
    msg._closed = true;
    msg.emit('close');
  }
}

// Whether the response close listener is the socket's last 'close'
// listener. Between the responses of a connection it is left there while
// it is: taking it off and putting it back would give the same list.
function closeListenerIsLast(socket) {
  const listeners = socket._events?.close;
  if (listeners === onServerResponseClose) return true;
  return typeof listeners === 'object' && listeners !== null &&
    listeners[listeners.length - 1] === onServerResponseClose;
}

ServerResponse.prototype.assignSocket = function assignSocket(socket) {
  if (socket._httpMessage) throw new ERR_HTTP_SOCKET_ASSIGNED();
  socket._httpMessage = this;
  if (socket[kCloseListenerKept] === true) {
    socket[kCloseListenerKept] = false;
    // Something came after it meanwhile: it goes to the end again.
    if (!closeListenerIsLast(socket)) {
      socket.removeListener('close', onServerResponseClose);
      socket.on('close', onServerResponseClose);
    }
  } else {
    socket.on('close', onServerResponseClose);
  }
  this.socket = socket;
  this.emit('socket', socket);
  this._flush();
};

ServerResponse.prototype.detachSocket = function detachSocket(socket) {
  // With no response on the socket the listener does nothing.
  if (closeListenerIsLast(socket)) socket[kCloseListenerKept] = true;
  else socket.removeListener('close', onServerResponseClose);
  socket._httpMessage = null;
  this.socket = null;
};

ServerResponse.prototype.writeContinue = function writeContinue(cb) {
  this._writeRaw('HTTP/1.1 100 Continue\r\n\r\n', 'latin1', cb);
  this._sent100 = true;
};

ServerResponse.prototype.writeProcessing = function writeProcessing(cb) {
  this._writeRaw('HTTP/1.1 102 Processing\r\n\r\n', 'latin1', cb);
};

ServerResponse.prototype._implicitHeader = function _implicitHeader() {
  this.writeHead(this.statusCode);
};

ServerResponse.prototype.writeHead = function writeHead(statusCode, reason, obj) {
  if (this._header) throw new ERR_HTTP_HEADERS_SENT('write');

  const originalStatusCode = statusCode;
  // A fractional code means its whole part; only the range is refused.
  statusCode = MathTrunc(+statusCode);
  if (!(statusCode >= 100 && statusCode <= 999)) {
    throw new ERR_HTTP_INVALID_STATUS_CODE(originalStatusCode);
  }

  // A reason phrase from the table needs no check.
  let checkMessage = true;
  if (typeof reason === 'string') {
    this.statusMessage = reason;
  } else {
    if (!this.statusMessage) {
      this.statusMessage = STATUS_CODES[statusCode] || 'unknown';
      checkMessage = false;
    }
    obj ??= reason;
  }
  this.statusCode = statusCode;

  let headers;
  if (this[kOutHeaders]) {
    // Headers given here join those set before; these win.
    if (obj) {
      if (obj.length !== undefined && typeof obj !== 'string') {
        for (let n = 0; n + 1 < obj.length; n += 2) this.setHeader(obj[n], obj[n + 1]);
      } else {
        for (const key of ObjectKeys(obj)) this.setHeader(key, obj[key]);
      }
    }
    headers = this[kOutHeaders];
  } else {
    headers = obj;
  }

  if (checkMessage && checkInvalidHeaderChar(this.statusMessage)) {
    throw new ERR_INVALID_CHAR('statusMessage');
  }

  const statusLine = `HTTP/1.1 ${statusCode} ${this.statusMessage}\r\n`;

  if (statusCode === 204 || statusCode === 304 || (statusCode >= 100 && statusCode <= 199)) {
    this._hasBody = false;
  }
  // A client that waits for 100-continue and got none may still send.
  if (this._expect_continue && !this._sent100) this.shouldKeepAlive = false;

  this._storeHeader(statusLine, headers);
  return this;
};

ServerResponse.prototype.writeHeader = ServerResponse.prototype.writeHead;

function Server(options, requestListener) {
  if (!(this instanceof Server)) return new Server(options, requestListener);

  if (typeof options === 'function') {
    requestListener = options;
    options = {};
  } else if (options == null) {
    options = {};
  } else {
    validateObject(options, 'options');
  }
  storeHTTPOptions(this, options);

  FunctionPrototypeCall(net.Server, this, {
    allowHalfOpen: true,
    noDelay: options.noDelay ?? true,
    keepAlive: options.keepAlive,
    keepAliveInitialDelay: options.keepAliveInitialDelay,
    highWaterMark: options.highWaterMark,
  });

  if (requestListener) this.on('request', requestListener);


  this.on('connection', connectionListener);
  this.on('listening', setupConnectionsTracking);

  this.timeout = 0;
  this.maxHeadersCount = null;
  this.maxRequestsPerSocket = 0;
  this[kConnections] = new ConnectionsList();
}
ObjectSetPrototypeOf(Server.prototype, net.Server.prototype);
ObjectSetPrototypeOf(Server, net.Server);

function storeHTTPOptions(server, options) {
  server[kIncomingMessage] = options.IncomingMessage || IncomingMessage;
  server[kServerResponse] = options.ServerResponse || ServerResponse;

  const optionalInteger = (name, fallback) => {
    const value = options[name];
    if (value === undefined) return fallback;
    validateInteger(value, `options.${name}`, 0);
    return value;
  };
  server.maxHeaderSize = optionalInteger('maxHeaderSize', undefined);
  server.requestTimeout = optionalInteger('requestTimeout', 300000);
  server.headersTimeout = optionalInteger('headersTimeout', 60000);
  server.keepAliveTimeout = optionalInteger('keepAliveTimeout', 5000);
  server.connectionsCheckingInterval = optionalInteger('connectionsCheckingInterval', 30000);
  if (server.requestTimeout > 0 && server.headersTimeout > 0 &&
      server.headersTimeout > server.requestTimeout) {
    throw new ERR_OUT_OF_RANGE('headersTimeout', '<= requestTimeout', server.headersTimeout);
  }

  const optionalBoolean = (name, fallback) => {
    const value = options[name];
    if (value === undefined) return fallback;
    validateBoolean(value, `options.${name}`);
    return value;
  };
  server.insecureHTTPParser = optionalBoolean('insecureHTTPParser', undefined);
  server.requireHostHeader = optionalBoolean('requireHostHeader', true);
  server.joinDuplicateHeaders = optionalBoolean('joinDuplicateHeaders', undefined);
  server.rejectNonStandardBodyWrites = optionalBoolean('rejectNonStandardBodyWrites', false);
  server[kAllowHalfOpen] = optionalBoolean('allowHalfOpen', false);
}

function setupConnectionsTracking() {
  this[kConnections] ??= new ConnectionsList();
  if (this[kConnectionsCheckingInterval]) clearInterval(this[kConnectionsCheckingInterval]);
  // Checked on a timer rather than per connection: one timer serves all.
  this[kConnectionsCheckingInterval] =
    setInterval(checkConnections.bind(this), this.connectionsCheckingInterval).unref();
}

function checkConnections() {
  if (this.headersTimeout === 0 && this.requestTimeout === 0) return;
  const expired = this[kConnections].expired(this.headersTimeout, this.requestTimeout);
  for (let i = 0; i < expired.length; i++) {
    const socket = expired[i].socket;
    if (socket) onRequestTimeout(socket);
  }
}

function onRequestTimeout(socket) {
  FunctionPrototypeCall(socketOnError, socket, new ERR_HTTP_REQUEST_TIMEOUT());
}

Server.prototype.close = function close(cb) {
  this.closeIdleConnections();
  clearInterval(this[kConnectionsCheckingInterval]);
  return FunctionPrototypeCall(net.Server.prototype.close, this, cb);
};

Server.prototype.closeAllConnections = function closeAllConnections() {
  if (!this[kConnections]) return;
  const all = this[kConnections].all();
  for (let i = 0; i < all.length; i++) all[i].socket?.destroy();
};

Server.prototype.closeIdleConnections = function closeIdleConnections() {
  if (!this[kConnections]) return;
  const idle = this[kConnections].idle();
  for (let i = 0; i < idle.length; i++) {
    const socket = idle[i].socket;
    // A response still being written keeps its connection.
    if (!socket || (socket._httpMessage && !socket._httpMessage.finished)) continue;
    socket.destroy();
  }
};

Server.prototype.setTimeout = function setTimeout(msecs, callback) {
  this.timeout = msecs;
  if (callback) this.on('timeout', callback);
  return this;
};

function connectionListener(socket) {
  connectionListenerInternal(this, socket);
}

function socketSetEncoding() {
  // The parser needs the bytes as they came.
  throw new ERR_HTTP_SOCKET_ENCODING();
}

function connectionListenerInternal(server, socket) {
  socket.server = server;
  socket.setEncoding = socketSetEncoding;

  if (server.timeout && typeof socket.setTimeout === 'function') {
    socket.setTimeout(server.timeout);
  }
  socket.on('timeout', socketOnTimeout);

  const parser = parsers.alloc();
  const lenient = server.insecureHTTPParser === undefined ?
    isLenient() : server.insecureHTTPParser;
  parser.initialize(
    HTTPParser.REQUEST,
    new HTTPServerAsyncResource('HTTPINCOMINGMESSAGE', socket),
    server.maxHeaderSize || 0,
    lenient ? HTTPParser.kLenientAll : HTTPParser.kLenientNone,
    server[kConnections],
  );
  parser.socket = socket;
  socket.parser = parser;

  if (typeof server.maxHeadersCount === 'number') {
    parser.maxHeaderPairs = server.maxHeadersCount << 1;
  }

  const state = {
    server,
    socket,
    parser,
    // Responses waiting for the one the socket carries: pipelining only, so
    // the queue is made on its first use.
    outgoing: kNoResponses,
    incoming: [],
    // Bytes of responses waiting for their turn on the connection.
    outgoingData: 0,
    requestsCount: 0,
    keepAliveTimeoutSet: false,
  };
  // The listeners and parser callbacks below are the same functions for
  // every connection and find it through this record: an idle connection
  // then holds no functions of its own (bound functions and closures made
  // per connection were most of an idle connection's script memory).
  socket[kConnectionState] = state;
  parser[kParserOwner] = state;
  socket.on('error', socketOnError);
  socket.on('end', onSocketEnd);
  socket.on('close', onSocketClose);
  socket.on('drain', onSocketDrain);
  parser.onIncoming = onParserIncoming;

  // A native stream feeds the parser directly; anything else through
  // its 'data' events.
  if (!tryConsume(parser, socket)) socket.on('data', onSocketData);
  parser[kOnExecute] = onParserExecuteShared;
  parser.reportIsIdle = onParserReportIsIdle;

  socket._paused = false;
}

// Socket listeners, called with the socket as receiver.
function onSocketData(d) {
  const state = this[kConnectionState];
  socketOnData(state.server, state.socket, state.parser, state, d);
}

function onSocketEnd() {
  const state = this[kConnectionState];
  socketOnEnd(state.server, state.socket, state.parser, state);
}

function onSocketClose() {
  const state = this[kConnectionState];
  socketOnClose(state.socket, state);
}

function onSocketDrain() {
  const state = this[kConnectionState];
  socketOnDrain(state.socket, state);
}

// Parser callbacks, called with the parser as receiver.
function onParserIncoming(req, keepAlive) {
  const state = this[kParserOwner];
  return parserOnIncoming(state.server, state.socket, state, req, keepAlive);
}

function onParserExecuteShared(ret) {
  const state = this[kParserOwner];
  onParserExecute(state.server, state.socket, state.parser, state, ret);
}

function onParserReportIsIdle() {
  const state = this[kParserOwner];
  return parserReportIsIdle(state.socket, state.parser, state);
}

// Shared by every response on a connection, called with the response as
// receiver.
function onResponsePendingData(delta) {
  const state = this[kConnectionState];
  updateOutgoingData(state.socket, state, delta);
}

function tryConsume(parser, socket) {
  const handle = socket._handle;
  if (!handle || handle._consumed || typeof handle.readStart !== 'function') return false;
  try {
    parser.consume(handle);
  } catch {
    return false;
  }
  handle._consumed = true;
  parser._consumed = true;
  return true;
}

function unconsume(parser, socket) {
  if (socket._handle) {
    if (parser._consumed) parser.unconsume();
    parser._consumed = false;
    socket._handle._consumed = false;
  }
}

function socketOnTimeout() {
  const req = this.parser?.incoming;
  const reqTimeout = req && !req.complete && req.emit('timeout', this);
  const res = this._httpMessage;
  const resTimeout = res && res.emit('timeout', this);
  const serverTimeout = this.server.emit('timeout', this);
  if (!reqTimeout && !resTimeout && !serverTimeout) this.destroy();
}

function socketOnClose(socket, state) {
  // A request answered before its body came in whole is still reading it.
  const reading = socket.parser?.incoming;
  freeParser(socket.parser, null, socket);
  abortIncoming(state.incoming);
  if (reading && !reading.complete) reading.destroy(connResetException('aborted'));
  // Responses still waiting for their turn will never be sent; they close
  // after the one the socket carried.
  while (state.outgoing.length) process.nextTick(emitCloseNT, ArrayPrototypeShift(state.outgoing));
}

function abortIncoming(incoming) {
  while (incoming.length) {
    const req = ArrayPrototypeShift(incoming);
    req.destroy(connResetException('aborted'));
  }
}

function socketOnEnd(server, socket, parser, state) {
  const ret = parser.finish();
  if (ret instanceof Error) {
    prepareError(ret, parser);
    FunctionPrototypeCall(socketOnError, socket, ret);
    return;
  }
  if (server[kAllowHalfOpen]) {
    // The peer sent its last request: answer what is pending, then end.
    if (state.outgoing.length) {
      state.outgoing[state.outgoing.length - 1]._last = true;
    } else if (socket._httpMessage) {
      socket._httpMessage._last = true;
    } else if (socket.writable) {
      socket.end();
    }
    return;
  }
  // The peer is gone. Answers already complete go out in turn and the
  // socket ends after the last of them; the requests from the first
  // unanswered one on are aborted when the socket closes.
  let last = null;
  const current = socket._httpMessage;
  if (current?.finished) {
    last = current;
    for (let i = 0; i < state.outgoing.length && state.outgoing[i].finished; i++) {
      last = state.outgoing[i];
    }
  }
  if (last !== null) {
    last._last = true;
  } else if (socket.writable) {
    socket.end();
  }
}

function socketOnData(server, socket, parser, state, d) {
  const ret = parser.execute(d);
  onParserExecuteCommon(server, socket, parser, state, ret, d);
}

function onParserExecute(server, socket, parser, state, ret) {
  // Reads that go to the parser do not pass the socket's own timer.
  socket._unrefTimer();
  onParserExecuteCommon(server, socket, parser, state, ret, undefined);
}

// Whether onParserExecute would do nothing after a read that parsed whole:
// no socket timer to refresh, no keep-alive timer to reset, no upgrade and
// no preface of another protocol.
function parserReportIsIdle(socket, parser, state) {
  if (state.keepAliveTimeoutSet) return false;
  for (let s = socket; s != null; s = s._parent) {
    if (s[kTimeout]) return false;
  }
  const req = parser.incoming;
  return !req || (!req.upgrade && req.method !== 'PRI');
}

function onParserExecuteCommon(server, socket, parser, state, ret, d) {
  resetSocketTimeout(server, socket, state);

  if (ret instanceof Error) {
    prepareError(ret, parser, d);
    FunctionPrototypeCall(socketOnError, socket, ret);
  } else if (parser.incoming?.upgrade) {
    // The rest of the connection belongs to another protocol.
    const bytesParsed = ret;
    const req = parser.incoming;
    const eventName = req.method === 'CONNECT' ? 'connect' : 'upgrade';
    const rest = d ?? parser.getCurrentBuffer();
    const bodyHead = rest.slice(bytesParsed, rest.length);

    socket.removeListener('data', onSocketData);
    socket.removeListener('end', onSocketEnd);
    socket.removeListener('close', onSocketClose);
    dropKeptCloseListener(socket);
    socket.removeListener('drain', onSocketDrain);
    socket.removeListener('error', socketOnError);
    socket.removeListener('timeout', socketOnTimeout);
    socket[kConnectionState] = null;
    unconsume(parser, socket);
    parser.finish();
    freeParser(parser, req, socket);
    // The new owner may read text.
    delete socket.setEncoding;

    if (server.listenerCount(eventName) > 0) {
      socket.readableFlowing = null;
      readStart(socket);
      server.emit(eventName, req, socket, bodyHead);
    } else {
      socket.destroy();
    }
  } else if (parser.incoming && parser.incoming.method === 'PRI') {
    socket.destroy();
  }
}

function resetSocketTimeout(server, socket, state) {
  if (!state.keepAliveTimeoutSet) return;
  socket.setTimeout(server.timeout || 0);
  state.keepAliveTimeoutSet = false;
}

function socketOnDrain(socket, state) {
  const needPause = state.outgoingData > socket.writableHighWaterMark;
  // Pipelined requests were held back while responses piled up.
  if (socket._paused && !needPause) {
    socket._paused = false;
    socket.parser?.resume();
    readStart(socket);
  }
  const msg = socket._httpMessage;
  if (msg && !msg.finished && msg[kNeedDrain]) {
    msg[kNeedDrain] = false;
    msg.emit('drain');
  }
}

function updateOutgoingData(socket, state, delta) {
  state.outgoingData += delta;
  socketOnDrain(socket, state);
}

// Status lines for errors found before a request reached a listener.
const errorResponses = {
  __proto__: null,
  ERR_HTTP_REQUEST_TIMEOUT: 'HTTP/1.1 408 Request Timeout\r\nConnection: close\r\n\r\n',
  HPE_HEADER_OVERFLOW: 'HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n',
  HPE_CHUNK_EXTENSIONS_OVERFLOW: 'HTTP/1.1 413 Payload Too Large\r\nConnection: close\r\n\r\n',
};

function noop() {}

function socketOnError(e) {
  // One error per connection is enough; later ones are noise.
  this.removeListener('error', socketOnError);
  if (this.listenerCount('error') === 0) this.on('error', noop);

  if (!this.server.emit('clientError', e, this)) {
    // Answer only while no response has started on this connection.
    if (this.writable && (!this._httpMessage || !this._httpMessage._headerSent)) {
      const response = errorResponses[e.code] ??
        'HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n';
      this.write(response);
      this.destroySoon();
    } else {
      this.destroy(e);
    }
  }
}

function parserOnIncoming(server, socket, state, req, keepAlive) {
  resetSocketTimeout(server, socket, state);

  // Counted once: the refusal and the Host requirement both need it.
  const hosts = hostCount(req);
  // Refused requests are answered in turn, like any other, and never
  // upgraded.
  const refusal = refusalStatus(req, hosts);
  if (refusal !== 0) req.upgrade = false;
  if (req.upgrade) {
    req.upgrade = req.method === 'CONNECT' || server.listenerCount('upgrade') > 0;
    // The parser treats the rest as the other protocol's bytes.
    if (req.upgrade) return 2;
  }

  ArrayPrototypePush(state.incoming, req);
  // A request lives as long as its exchange, not its body: read to its end
  // while the response is pending, it stays until the response finishes
  // (releaseRequest) or the connection is lost (abortIncoming), so a
  // client that leaves still aborts it.
  req._readableState.autoDestroy = false;

  // Hold back further pipelined requests while responses pile up.
  if (!socket._paused) {
    const ws = socket._writableState;
    if (ws.needDrain || state.outgoingData >= socket.writableHighWaterMark) {
      socket._paused = true;
      readStop(socket);
    }
  }

  const res = new server[kServerResponse](req, {
    highWaterMark: socket.writableHighWaterMark,
    rejectNonStandardBodyWrites: server.rejectNonStandardBodyWrites,
  });
  res._keepAliveTimeout = server.keepAliveTimeout;
  // Before the socket is assigned: that may report pending data.
  res[kConnectionState] = state;
  res._onPendingData = onResponsePendingData;
  res.shouldKeepAlive = keepAlive;

  if (socket._httpMessage) {
    if (state.outgoing === kNoResponses) state.outgoing = [];
    ArrayPrototypePush(state.outgoing, res);
  } else {
    res.assignSocket(socket);
  }
  res[kRequest] = req;
  res.on('finish', onResponseFinish);

  state.requestsCount++;
  if (server.maxRequestsPerSocket > 0) {
    if (state.requestsCount > server.maxRequestsPerSocket) {
      res.writeHead(503, { Connection: 'close' });
      res.end();
      return 0;
    }
    if (state.requestsCount === server.maxRequestsPerSocket) {
      res.maxRequestsOnConnectionReached = true;
    }
  }

  if (refusal !== 0 ||
      (server.requireHostHeader && req.httpVersionMajor === 1 && req.httpVersionMinor === 1 &&
       hosts === 0)) {
    res.writeHead(refusal || 400, { Connection: 'close' });
    res.end();
    return 0;
  }

  let handled = false;
  if (req.httpVersionMajor === 1 && req.httpVersionMinor === 1) {
    const expect = expectHeader(req);
    if (expect !== undefined) {
      if (RegExpPrototypeExec(continueExpression, expect) !== null) {
        res._expect_continue = true;
        if (server.listenerCount('checkContinue') > 0) {
          server.emit('checkContinue', req, res);
        } else {
          res.writeContinue();
          server.emit('request', req, res);
        }
      } else if (server.listenerCount('checkExpectation') > 0) {
        server.emit('checkExpectation', req, res);
      } else {
        res.writeHead(417);
        res.end();
      }
      handled = true;
    }
  }
  if (!handled) server.emit('request', req, res);
  return 0;
}

// The Expect field as req.headers would give it (repeats joined with ", "),
// read from the raw list: the headers object is built only if asked for.
function expectHeader(req) {
  const raw = req.rawHeaders;
  let value;
  for (let i = 0; i + 1 < raw.length; i += 2) {
    if (raw[i].length === 6 && StringPrototypeToLowerCase(raw[i]) === 'expect') {
      value = value === undefined ? raw[i + 1] : `${value}, ${raw[i + 1]}`;
    }
  }
  return value;
}

function hostCount(req) {
  const raw = req.rawHeaders;
  let count = 0;
  for (let i = 0; i < raw.length; i += 2) {
    if (raw[i].length === 4 && StringPrototypeToLowerCase(raw[i]) === 'host') count++;
  }
  return count;
}

// A request this server will not serve, whatever the options: a major
// version other than 1 (505), or more than one Host field, which leaves
// the target ambiguous (400).
function refusalStatus(req, hosts) {
  if (req.httpVersionMajor !== 1) return 505;
  if (hosts > 1) return 400;
  return 0;
}

function onResponseFinish() {
  const state = this[kConnectionState];
  resOnFinish(this[kRequest], this, state.socket, state, state.server);
}

function resOnFinish(req, res, socket, state, server) {
  ArrayPrototypeShift(state.incoming);

  // A body nobody read is drained so the next request can be parsed.
  if (!req._consuming && !req._readableState.resumeScheduled) req._dump();

  res.detachSocket(socket);
  clearIncoming(req);
  process.nextTick(emitCloseNT, res);
  releaseRequest(req);

  if (res._last) {
    if (typeof socket.destroySoon === 'function') socket.destroySoon();
    else socket.end();
  } else if (state.outgoing.length === 0) {
    if (server.keepAliveTimeout && typeof socket.setTimeout === 'function') {
      socket.setTimeout(server.keepAliveTimeout);
      state.keepAliveTimeoutSet = true;
    }
  } else {
    ArrayPrototypeShift(state.outgoing).assignSocket(socket);
  }
}

// The exchange is over: the request goes now if its body has ended, else
// at the body's end, as any readable does.
function releaseRequest(req) {
  if (req.readableEnded) req.destroy();
  else req._readableState.autoDestroy = true;
}

function clearIncoming(req) {
  const parser = req?.socket?.parser;
  if (parser && parser.incoming === req) {
    // A complete request gets nothing more from the parser, whoever
    // still reads it.
    if (req.readableEnded || req.complete) {
      parser.incoming = null;
    } else {
      req.on('end', clearIncomingOnEnd);
    }
  }
}

// A parser the socket gave up in the meantime was cleaned when it was.
function clearIncomingOnEnd() {
  const parser = this.socket?.parser;
  if (parser && parser.incoming === this) parser.incoming = null;
}

function emitCloseNT(res) {
  if (!res._closed) {
    markDestroyed(res);
    res._closed = true;
    res.emit('close');
  }
}

module.exports = {
  STATUS_CODES,
  Server,
  ServerResponse,
  setupConnectionsTracking,
  storeHTTPOptions,
  _connectionListener: connectionListener,
  kServerResponse,
  kConnections,
};
