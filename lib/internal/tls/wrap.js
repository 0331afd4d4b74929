'use strict';

// TLSSocket and the TLS server. A TLSSocket is a net.Socket whose handle is
// a native TLS layer stacked on a TCP handle. The client verifies the
// peer's chain and host name as soon as the handshake is done, inside the
// handshake hook, and no application write reaches the TLS layer before
// that verification has passed.

const {
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  Error,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  ObjectAssign,
  ObjectSetPrototypeOf,
  ReflectApply,
  RegExp,
  RegExpPrototypeExec,
  StringPrototypeReplace,
  StringPrototypeReplaceAll,
  Symbol,
  hardenRegExp,
} = primordials;

const net = require('net');
const { Buffer } = require('buffer');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_MULTIPLE_CALLBACK,
    ERR_SOCKET_CLOSED,
    ERR_TLS_ALPN_CALLBACK_INVALID_RESULT,
    ERR_TLS_ALPN_CALLBACK_WITH_PROTOCOLS,
    ERR_TLS_DH_PARAM_SIZE,
    ERR_TLS_HANDSHAKE_TIMEOUT,
    ERR_TLS_INVALID_CONTEXT,
    ERR_TLS_INVALID_STATE,
    ERR_TLS_RENEGOTIATION_DISABLED,
    ERR_TLS_REQUIRED_SERVER_NAME,
    ERR_TLS_SESSION_ATTACK,
    ERR_TLS_SNI_FROM_SERVER,
  },
} = require('internal/errors');
const {
  validateBuffer,
  validateFunction,
  validateInt32,
  validateNumber,
  validateObject,
  validateOptionsBag,
  validateString,
  validateUint32,
} = require('internal/validators');
const { isArrayBufferView } = require('internal/util/types');
const { getOptionValue } = require('internal/options');
const { owner_symbol } = internalBinding('symbols');
const { TCP, constants: TCPConstants } = internalBinding('tcp_wrap');
const { Pipe, constants: PipeConstants } = internalBinding('pipe_wrap');
const { destroyCalled } = require('internal/streams/destroy');
const { isDuplexNodeStream } = require('internal/streams/utils');
const tlsWrap = internalBinding('tls_wrap');
const {
  SecureContext: SecureContextBase,
  createSecureContext,
  translatePeerCertificate,
} = require('internal/tls/common');
const { secureContextOptionNames } = require('internal/tls/secure-context');

const kConnectOptions = Symbol('connect-options');
const kIsVerified = Symbol('verified');
const kVerified = Symbol('verified-event');
const kParent = Symbol('parent-socket');
const kPendingSession = Symbol('pendingSession');
const kRes = Symbol('res');
const kErrorEmitted = Symbol('error-emitted');
const kHandshakeTimer = Symbol('handshake-timer');
const kSNICallback = Symbol('snicallback');
const kDefaultSNI = Symbol('kDefaultSNI');
const kPskCallback = Symbol('pskcallback');
const kALPNCallback = Symbol('alpncallback');
const { onpskexchange } = internalBinding('symbols');

const CLIENT_RENEG_LIMIT = 3;
const CLIENT_RENEG_WINDOW = 600;

// The peer closed or reset the connection underneath the TLS layer.
function connectionReset(message) {
  const err = new Error(message);
  err.code = 'ECONNRESET';
  return err;
}

let tlsModule;
function lazyTls() {
  tlsModule ??= require('tls');
  return tlsModule;
}

let keylogFd = null;
// The --tls-keylog file holds secrets: one per process, readable by its
// owner only, written at once so no line waits in memory at exit.
function writeKeylogLine(line) {
  const fs = require('fs');
  if (keylogFd === null) {
    keylogFd = fs.openSync(getOptionValue('--tls-keylog'), 'a', 0o600);
    fs.fchmodSync(keylogFd, 0o600);
  }
  fs.writeSync(keylogFd, line);
}

// Wire format: each protocol name preceded by its length.
function convertALPNProtocols(protocols, out) {
  if (ArrayIsArray(protocols)) {
    const parts = [];
    for (let i = 0; i < protocols.length; i++) {
      const name = protocols[i];
      const len = Buffer.byteLength(name);
      if (len > 255) {
        throw new ERR_INVALID_ARG_VALUE('protocols', name,
                                        'must be no longer than 255 bytes');
      }
      ArrayPrototypePush(parts, Buffer.from([len]), Buffer.from(name));
    }
    out.ALPNProtocols = Buffer.concat(parts);
  } else if (isArrayBufferView(protocols)) {
    out.ALPNProtocols = Buffer.from(protocols.buffer.slice(
      protocols.byteOffset, protocols.byteOffset + protocols.byteLength));
  }
}

// --- Handle hooks: `this` is the native handle.

function onhandshakestart(now) {
  const owner = this[owner_symbol];
  if (owner === undefined || !owner._tlsOptions.isServer) return;
  // Renegotiation requests from clients are rate-limited.
  const { lastHandshakeTime } = this;
  this.lastHandshakeTime = now;
  if (lastHandshakeTime !== undefined) {
    if ((now - lastHandshakeTime) < CLIENT_RENEG_WINDOW * 1000) {
      this.handshakes = (this.handshakes | 0) + 1;
    } else {
      this.handshakes = 1;
    }
    if (this.handshakes > CLIENT_RENEG_LIMIT) {
      owner._emitTLSError(new ERR_TLS_SESSION_ATTACK());
    }
  }
}

function onhandshakedone() {
  const owner = this[owner_symbol];
  if (owner === undefined) return;
  owner._finishInit();
}

function onnewsession(sessionId, session) {
  const owner = this[owner_symbol];
  if (owner === undefined) return;
  if (owner._tlsOptions.isServer) {
    const server = owner.server;
    if (!server || server.listenerCount('newSession') === 0) {
      this.newSessionDone();
      return;
    }
    // Output waits until the server script has stored the session.
    let done = false;
    server.emit('newSession', sessionId, session, () => {
      if (done) return;
      done = true;
      if (owner._handle !== null) this.newSessionDone();
    });
    return;
  }
  if (owner[kIsVerified]) owner.emit('session', session);
  else owner[kPendingSession] = session;
}

// The first ClientHello, seen before OpenSSL handles it: a server script
// may look the offered session up.
function onclienthello(hello) {
  const owner = this[owner_symbol];
  if (owner === undefined) return;
  const server = owner.server;
  if (hello.sessionId.length === 0 || hello.tlsTicket ||
      !server || server.listenerCount('resumeSession') === 0) {
    this.endParser();
    return;
  }
  let done = false;
  server.emit('resumeSession', hello.sessionId, (err, session) => {
    if (done) return;
    done = true;
    if (owner._handle === null) return;
    if (err) {
      owner.destroy(err);
      return;
    }
    if (session) this.loadSession(session);
    this.endParser();
  });
}

function onkeylog(line) {
  const owner = this[owner_symbol];
  if (owner === undefined) return;
  owner.emit('keylog', line);
}

function onocspresponse(resp) {
  const owner = this[owner_symbol];
  if (owner !== undefined) owner.emit('OCSPResponse', resp);
}

function onerror(err) {
  const owner = this[owner_symbol];
  if (owner === undefined || destroyCalled(owner)) return;
  owner._emitTLSError(err);
}

function oncertcb(info) {
  const owner = this[owner_symbol];
  if (owner === undefined) return;
  const callback = owner[kSNICallback];
  let answered = false;
  callback(info.servername, (err, context) => {
    if (answered) {
      owner._emitTLSError(new ERR_MULTIPLE_CALLBACK());
      return;
    }
    answered = true;
    if (err) return owner.destroy(err);
    if (owner._handle === null) return owner.destroy(new ERR_SOCKET_CLOSED());
    if (context) {
      if (!(context.context)) {
        return owner.destroy(new ERR_TLS_INVALID_CONTEXT('context'));
      }
      this.sni_context = context.context;
    }
    requestOCSPResponse(owner, this, info, () => this.certCbDone());
  });
}

// A client asked for a stapled certificate status: the server's
// 'OCSPRequest' listener supplies it (or nothing) before the handshake
// goes on.
function requestOCSPResponse(socket, ssl, info, done) {
  const server = socket._tlsOptions.server;
  if (!info.OCSPRequest || !server || server.listenerCount('OCSPRequest') === 0) {
    return done();
  }
  const context = ssl.sni_context ?? socket._tlsOptions.secureContext.context;
  const certificate = context.getCertificate();
  const issuer = context.getIssuer();
  let answered = false;
  server.emit('OCSPRequest', certificate, issuer, (err, response) => {
    if (answered) {
      socket._emitTLSError(new ERR_MULTIPLE_CALLBACK());
      return;
    }
    answered = true;
    if (err) return socket.destroy(err);
    if (socket._handle === null) return socket.destroy(new ERR_SOCKET_CLOSED());
    if (response) socket._handle.setOCSPResponse(response);
    done();
  });
}

// --- TLSSocket.

function TLSSocket(socket, opts) {
  validateOptionsBag(opts, 'options');
  const tlsOptions = { ...opts };
  this._tlsOptions = tlsOptions;
  this._secureEstablished = false;
  this._securePending = false;
  this._newSessionPending = false;
  this._controlReleased = false;
  this.secureConnecting = true;
  this._SNICallback = null;
  this.servername = null;
  this.alpnProtocol = null;
  this.authorized = false;
  this.authorizationError = null;
  this.encrypted = true;
  this[kRes] = null;
  this[kIsVerified] = false;
  this[kPendingSession] = null;
  this[kErrorEmitted] = false;
  this[kParent] = null;

  if (tlsOptions.ALPNProtocols) convertALPNProtocols(tlsOptions.ALPNProtocols, tlsOptions);

  const handle = this._wrapHandle(socket);
  ReflectApply(net.Socket, this, [{
    handle,
    allowHalfOpen: socket ? socket.allowHalfOpen : tlsOptions.allowHalfOpen,
    pauseOnCreate: tlsOptions.pauseOnConnect,
    manualStart: true,
    highWaterMark: tlsOptions.highWaterMark,
    onread: !socket ? tlsOptions.onread : null,
    signal: tlsOptions.signal,
  }]);
  // The TCP handle reports its connection to this socket.
  const tcp = this[kParent] === null ? handle.tcp : null;
  if (tcp) tcp[owner_symbol] = this;

  // Until a server socket is secure, its errors belong to the server
  // ('tlsClientError'), not to a listener nobody has added yet.
  if (tlsOptions.isServer) this.on('error', this._tlsError);
  this._init(socket);

  if (socket !== null && socket !== undefined) {
    this._parent = socket;
    if (socket.connecting) {
      this.connecting = true;
      socket.once('connect', () => {
        this.connecting = false;
        this.emit('connect');
      });
    }
    // The socket's own failures (a refused connect, a reset) end this
    // socket: nobody listens on the socket it was given to wrap.
    if (this[kParent] === socket) socket.on('error', (err) => this.destroy(err));
    socket.once('close', () => {
      // A script stream that ended first has delivered its end of stream
      // to the TLS layer: the socket ends by itself then.
      if (this[kParent] !== socket && socket.readableEnded) return;
      this.destroy(connectionReset('socket hang up'));
    });
    // The TCP socket below is reading already (or will on connect).
    this.read(0);
  }
}
ObjectSetPrototypeOf(TLSSocket.prototype, net.Socket.prototype);
ObjectSetPrototypeOf(TLSSocket, net.Socket);

// Forwards what the TLS layer does not do itself to the TCP handle: the
// TLS handle gets, for each method the TCP handle has, a forwarder shared
// by every connection (a bound function per method and connection was
// fourteen allocations a handshake).
const kTcpMethods = [
  'connect', 'connect6', 'bind', 'bind6', 'getsockname', 'getpeername',
  'setNoDelay', 'setKeepAlive', 'ref', 'unref', 'reset', 'setTypeOfService',
  'getTypeOfService', 'getAsyncId',
];
const kTcpHandle = Symbol('kTcpHandle');
const tcpForwarders = { __proto__: null };
for (let i = 0; i < kTcpMethods.length; i++) {
  const name = kTcpMethods[i];
  tcpForwarders[name] = function(...args) {
    const tcp = this[kTcpHandle];
    return ReflectApply(tcp[name], tcp, args);
  };
}

TLSSocket.prototype._wrapHandle = function(socket) {
  const options = this._tlsOptions;
  let context = options.secureContext;
  if (!context) context = options.credentials ?? createSecureContext(options);
  if (!(context instanceof SecureContextBase) &&
      !(context?.context instanceof tlsWrapContextClass())) {
    throw new ERR_TLS_INVALID_CONTEXT('context');
  }
  let tcp;
  if (socket) {
    if (socket instanceof net.Socket && socket._handle) {
      tcp = socket._handle;
      this[kParent] = socket;
    } else if (isDuplexNodeStream(socket)) {
      // Any other duplex stream: the TLS layer runs over a script stream.
      const JSStreamSocket = require('internal/js_stream_socket');
      const wrapper = new JSStreamSocket(socket);
      wrapper.on('error', (err) => this.destroy(err));
      tcp = wrapper._handle;
      this[kParent] = wrapper;
    } else {
      throw new ERR_INVALID_ARG_TYPE('options.socket', 'stream.Duplex', socket);
    }
  } else if (options.pipe) {
    tcp = new Pipe(PipeConstants.SOCKET);
  } else {
    tcp = new TCP(TCPConstants.SOCKET);
  }
  const handle = tlsWrap.wrap(tcp, context.context, !!options.isServer, false);
  handle.tcp = tcp;
  handle[kTcpHandle] = tcp;
  // The socket object the TLS layer runs over (the given socket, or the
  // script-stream socket made for another duplex); packages reach the
  // script-stream socket class through it.
  handle._parentWrap = this[kParent];
  // A TCP socket that is reading already keeps feeding the TLS layer.
  handle.reading = tcp.reading === true;
  for (let i = 0; i < kTcpMethods.length; i++) {
    const name = kTcpMethods[i];
    if (typeof tcp[name] === 'function') handle[name] = tcpForwarders[name];
  }
  const self = this;
  // The connection state is freed only after the TCP handle has closed.
  handle.close = function(cb) {
    const finish = () => {
      handle.destroySSL();
      if (typeof cb === 'function') cb();
    };
    const parent = self[kParent];
    if (parent !== null) {
      if (parent.destroyed && parent._handle === null) {
        // As a handle's close would, after the ticks queued with it: the
        // error this socket is destroyed with comes before its 'close'.
        lazyTimers().setImmediate(finish);
      } else {
        parent.once('close', finish);
        parent.destroy();
      }
    } else {
      tcp.close(finish);
    }
  };
  this.ssl = handle;
  return handle;
};

function tlsWrapContextClass() {
  return internalBinding('crypto').SecureContext;
}

TLSSocket.prototype._init = function(socket) {
  const options = this._tlsOptions;
  const ssl = this._handle;
  this.server = options.server;

  ssl.onhandshakestart = onhandshakestart;
  ssl.onhandshakedone = onhandshakedone;
  ssl.onnewsession = onnewsession;
  ssl.onerror = onerror;
  ssl.onocspresponse = onocspresponse;
  ssl.lastHandshakeTime = undefined;
  ssl.handshakes = 0;

  const requestCert = !!options.requestCert || !options.isServer;
  const rejectUnauthorized = options.rejectUnauthorized !== false;
  ssl.setVerifyMode(requestCert, rejectUnauthorized);

  if (options.isServer) {
    const server = options.server;
    if (server && (server.listenerCount('newSession') > 0 ||
                   server.listenerCount('resumeSession') > 0)) {
      ssl.onclienthello = onclienthello;
      ssl.enableSessionCallbacks();
    }
    if (options.SNICallback) {
      this[kSNICallback] = options.SNICallback;
      ssl.oncertcb = oncertcb;
      ssl.enableCertCb();
    }
    if (options.ALPNCallback) {
      validateFunction(options.ALPNCallback, 'options.ALPNCallback');
      this[kALPNCallback] = options.ALPNCallback;
      ssl.ALPNCallback = callALPNCallback;
      ssl.enableALPNCb();
    }
    if (options.ALPNProtocols) ssl.setALPNProtocols(options.ALPNProtocols);
    if (options.server?.listenerCount('keylog') > 0 || getOptionValue('--tls-keylog')) {
      ssl.onkeylog = onkeylog;
      ssl.enableKeylogCallback();
    }
  } else {
    ssl.enableSessionCallbacks();
    if (options.ALPNProtocols) ssl.setALPNProtocols(options.ALPNProtocols);
    if (options.session) this.setSession(options.session);
    if (options.requestOCSP) ssl.requestOCSP();
    if (getOptionValue('--tls-keylog')) {
      ssl.onkeylog = onkeylog;
      ssl.enableKeylogCallback();
    }
  }
  if (getOptionValue('--tls-keylog')) this.on('keylog', writeKeylogLine);

  if (options.pskCallback) {
    validateFunction(options.pskCallback, 'options.pskCallback');
    this[kPskCallback] = options.pskCallback;
    ssl[onpskexchange] = options.isServer ? onPskServer : onPskClient;
    ssl.enablePskCallback();
    if (options.pskIdentityHint && options.isServer) {
      validateString(options.pskIdentityHint, 'options.pskIdentityHint');
      ssl.setPskIdentityHint(options.pskIdentityHint);
    }
  }
  if (options.enableTrace || getOptionValue('--trace-tls')) ssl.enableTrace();

  this.on('newListener', keylogNewListener);
};

function keylogNewListener(event) {
  if (event !== 'keylog' || this._handle === null || this._handle.onkeylog) return;
  this._handle.onkeylog = onkeylog;
  this._handle.enableKeylogCallback();
}

function callALPNCallback(protocolsBuffer) {
  const owner = this[owner_symbol];
  const protocols = [];
  for (let i = 0; i < protocolsBuffer.length;) {
    const len = protocolsBuffer[i];
    ArrayPrototypePush(protocols, protocolsBuffer.toString('latin1', i + 1, i + 1 + len));
    i += 1 + len;
  }
  const selected = owner[kALPNCallback]({ servername: owner.servername, protocols });
  if (selected === undefined) return undefined;
  if (!ArrayPrototypeIncludes(protocols, selected)) {
    throw new ERR_TLS_ALPN_CALLBACK_INVALID_RESULT(selected, protocols);
  }
  let offset = 0;
  for (let i = 0; i < protocols.length; i++) {
    if (protocols[i] === selected) return offset;
    offset += 1 + Buffer.byteLength(protocols[i], 'latin1');
  }
  return undefined;
}

function onPskServer(identity, maxPskLen) {
  const owner = this[owner_symbol];
  const ret = owner[kPskCallback](owner, identity);
  if (ret == null) return undefined;
  if (!isArrayBufferView(ret)) {
    throw new ERR_INVALID_ARG_TYPE('ret', ['Buffer', 'TypedArray', 'DataView'], ret);
  }
  if (ret.byteLength > maxPskLen) return undefined;
  return ret;
}

function onPskClient(hint, maxPskLen, maxIdentityLen) {
  const owner = this[owner_symbol];
  const ret = owner[kPskCallback](hint);
  if (ret == null) return undefined;
  validateObject(ret, 'ret');
  return { psk: ret.psk, identity: ret.identity };
}

TLSSocket.prototype._tlsError = function(err) {
  this.emit('_tlsError', err);
};

TLSSocket.prototype._emitTLSError = function(err) {
  this.destroy(err);
};

TLSSocket.prototype._releaseControl = function() {
  if (this._controlReleased) return false;
  this._controlReleased = true;
  if (this._tlsOptions.isServer) this.removeListener('error', this._tlsError);
  return true;
};

TLSSocket.prototype._finishInit = function() {
  if (this._handle === null) return;
  if (this[kIsVerified]) {
    // A renegotiated handshake: the peer may have changed its certificate.
    if (!this._tlsOptions.isServer) {
      const err = clientVerifyError(this);
      if (err && this[kConnectOptions].rejectUnauthorized) {
        this.destroy(err);
        return;
      }
    }
    this.emit('secure');
    return;
  }
  this.alpnProtocol = this._handle.getALPNNegotiatedProtocol();
  this.servername = this._handle.getServername();
  this.secureConnecting = false;
  this._secureEstablished = true;
  clearHandshakeTimer(this);
  if (this._tlsOptions.isServer) onServerSocketSecure(this);
  else onConnectSecure(this);
};

// Writes wait until the peer has been verified.
TLSSocket.prototype._writeGeneric = function(writev, data, encoding, cb) {
  if (!this[kIsVerified]) {
    const onVerified = () => {
      this.off('close', onClose);
      this._writeGeneric(writev, data, encoding, cb);
    };
    const onClose = () => {
      this.off(kVerified, onVerified);
      cb(new ERR_SOCKET_CLOSED());
    };
    this.once(kVerified, onVerified);
    this.once('close', onClose);
    return;
  }
  return FunctionPrototypeCall(net.Socket.prototype._writeGeneric, this,
                               writev, data, encoding, cb);
};

TLSSocket.prototype._start = function() {
  if (this.connecting) {
    this.once('connect', () => this._start());
    return;
  }
  if (this._handle === null) return;
  this._handle.start();
};

function markVerified(socket) {
  socket[kIsVerified] = true;
  socket.emit(kVerified);
  const session = socket[kPendingSession];
  if (session) {
    socket[kPendingSession] = null;
    socket.emit('session', session);
  }
}

function onConnectSecure(socket) {
  const options = socket[kConnectOptions];
  const verifyError = clientVerifyError(socket);
  if (verifyError) {
    socket.authorized = false;
    socket.authorizationError = verifyError.code || verifyError.message;
    if (options.rejectUnauthorized) {
      socket.destroy(verifyError);
      return;
    }
  } else {
    socket.authorized = true;
  }
  markVerified(socket);
  socket._releaseControl();
  socket.emit('secureConnect');
  socket.removeListener('end', onConnectEnd);
}

// The chain, the host name and the DH size; null when all pass.
function clientVerifyError(socket) {
  const options = socket[kConnectOptions];
  let verifyError = socket._handle.verifyError();
  if (!verifyError) {
    const cert = socket.getPeerCertificate(true);
    // A resumed session may come without a certificate; it was checked
    // when it was first made.
    if (cert && cert.subject !== undefined) {
      verifyError = options.checkServerIdentity(options.hostnameForCheck, cert);
    } else if (!socket._handle.isSessionReused() && !options.pskCallback) {
      verifyError = new Error('Peer sent no certificate');
      verifyError.code = 'UNABLE_TO_GET_ISSUER_CERT';
    }
  }
  if (!verifyError && options.minDHSize) {
    const key = socket.getEphemeralKeyInfo();
    if (key.type === 'DH' && key.size < options.minDHSize) {
      verifyError = new ERR_TLS_DH_PARAM_SIZE(key.size);
    }
  }
  return verifyError || null;
}

function onConnectEnd() {
  if (!this._hadError) {
    const options = this[kConnectOptions];
    this._hadError = true;
    const error = connectionReset('Client network socket disconnected ' +
                                         'before secure TLS connection was ' +
                                         'established');
    error.path = options.path;
    error.host = options.host;
    error.port = options.port;
    error.localAddress = options.localAddress;
    this.destroy(error);
  }
}

function onServerSocketSecure(socket) {
  const options = socket._tlsOptions;
  if (options.requestCert) {
    const verifyError = socket._handle.verifyError();
    if (verifyError) {
      socket.authorizationError = verifyError.code;
      if (options.rejectUnauthorized) {
        socket._emitTLSError(verifyError);
        return;
      }
    } else {
      socket.authorized = true;
    }
  }
  markVerified(socket);
  if (!socket.destroyed && socket._releaseControl()) {
    socket.emit('secure');
    if (options.server) options.server.emit('secureConnection', socket);
  }
}

let timers;
function lazyTimers() {
  timers ??= require('timers');
  return timers;
}

function clearHandshakeTimer(socket) {
  if (socket[kHandshakeTimer]) {
    lazyTimers().clearTimeout(socket[kHandshakeTimer]);
    socket[kHandshakeTimer] = null;
  }
}

TLSSocket.prototype._destroy = function(exception, cb) {
  clearHandshakeTimer(this);
  return FunctionPrototypeCall(net.Socket.prototype._destroy, this, exception, cb);
};

TLSSocket.prototype.setSession = function(session) {
  if (typeof session === 'string') session = Buffer.from(session, 'latin1');
  this._handle.setSession(session);
};

TLSSocket.prototype.getPeerCertificate = function(detailed) {
  if (this._handle === null) return null;
  return translatePeerCertificate(this._handle.getPeerCertificate(detailed)) || {};
};

TLSSocket.prototype.getCertificate = function() {
  if (this._handle === null) return null;
  return translatePeerCertificate(this._handle.getCertificate()) || {};
};

TLSSocket.prototype.getPeerX509Certificate = function() {
  const handle = this._handle?.getPeerX509Certificate();
  if (!handle) return undefined;
  const { X509Certificate } = require('internal/crypto/x509');
  return new X509Certificate(handle);
};

TLSSocket.prototype.getX509Certificate = function() {
  const handle = this._handle?.getX509Certificate();
  if (!handle) return undefined;
  const { X509Certificate } = require('internal/crypto/x509');
  return new X509Certificate(handle);
};

function queryMethod(name) {
  return function() {
    if (this._handle === null) return null;
    return this._handle[name]();
  };
}

TLSSocket.prototype.getFinished = queryMethod('getFinished');
TLSSocket.prototype.getPeerFinished = queryMethod('getPeerFinished');
TLSSocket.prototype.getSession = queryMethod('getSession');
TLSSocket.prototype.isSessionReused = function() {
  return this._handle !== null && this._handle.isSessionReused();
};
TLSSocket.prototype.getTLSTicket = queryMethod('getTLSTicket');
TLSSocket.prototype.getProtocol = queryMethod('getProtocol');
TLSSocket.prototype.getEphemeralKeyInfo = function() {
  if (this._handle === null) return null;
  return this._handle.getEphemeralKeyInfo() || {};
};
TLSSocket.prototype.getCipher = function() {
  if (this._handle === null) return null;
  return this._handle.getCipher() || {};
};
TLSSocket.prototype.getSharedSigalgs = function() {
  if (this._handle === null) throw new ERR_SOCKET_CLOSED();
  return this._handle.getSharedSigalgs();
};

TLSSocket.prototype.exportKeyingMaterial = function(length, label, context) {
  validateUint32(length, 'length', true);
  validateString(label, 'label');
  if (context !== undefined) validateBuffer(context, 'context');
  if (!this._secureEstablished) throw new ERR_TLS_INVALID_STATE();
  return this._handle.exportKeyingMaterial(length, label, context);
};

TLSSocket.prototype.setMaxSendFragment = function(size) {
  validateInt32(size, 'size');
  return this._handle !== null && this._handle.setMaxSendFragment(size) === 1;
};

TLSSocket.prototype.setServername = function(name) {
  validateString(name, 'name');
  if (this._tlsOptions.isServer) throw new ERR_TLS_SNI_FROM_SERVER();
  this._handle.setServername(name);
};

TLSSocket.prototype.enableTrace = function() {
  if (this._handle !== null) this._handle.enableTrace();
};

TLSSocket.prototype.disableRenegotiation = function() {
  this._disableRenegotiation = true;
};

// Renegotiation exists only up to TLSv1.2; OpenSSL refuses it otherwise
// and the refusal reaches the callback.
TLSSocket.prototype.renegotiate = function(options, callback) {
  validateObject(options, 'options');
  if (callback !== undefined) validateFunction(callback, 'callback');
  if (this.destroyed) return false;
  if (this._disableRenegotiation) {
    if (callback) process.nextTick(callback, new ERR_TLS_RENEGOTIATION_DISABLED());
    return false;
  }
  let requestCert = !!this._tlsOptions.requestCert;
  let rejectUnauthorized = !!this._tlsOptions.rejectUnauthorized;
  if (options.requestCert !== undefined) requestCert = !!options.requestCert;
  if (options.rejectUnauthorized !== undefined) rejectUnauthorized = !!options.rejectUnauthorized;
  if (requestCert !== this._tlsOptions.requestCert ||
      rejectUnauthorized !== this._tlsOptions.rejectUnauthorized) {
    this._handle.setVerifyMode(requestCert, rejectUnauthorized);
    this._tlsOptions.requestCert = requestCert;
    this._tlsOptions.rejectUnauthorized = rejectUnauthorized;
  }
  try {
    this._handle.renegotiate();
  } catch (err) {
    if (callback) process.nextTick(callback, err);
    return false;
  }
  if (callback) {
    // Done when the new handshake is; a peer that refuses ends the
    // connection with an error, which goes to the callback.
    const onSecure = () => {
      this.removeListener('error', onError);
      callback(null);
    };
    const onError = (err) => {
      this.removeListener('secure', onSecure);
      callback(err);
    };
    this.once('secure', onSecure);
    this.once('error', onError);
  }
  return true;
};

// --- Client.

function normalizeConnectArgs(listArgs) {
  const args = net._normalizeArgs(listArgs);
  const options = args[0];
  const cb = args[1];
  if (listArgs[1] !== null && typeof listArgs[1] === 'object') {
    ObjectAssign(options, listArgs[1]);
  } else if (listArgs[2] !== null && typeof listArgs[2] === 'object') {
    ObjectAssign(options, listArgs[2]);
  }
  return cb ? [options, cb] : [options];
}

function connect(...args) {
  args = normalizeConnectArgs(args);
  let options = args[0];
  const cb = args[1];
  options = {
    rejectUnauthorized: true,
    ciphers: lazyTls().DEFAULT_CIPHERS,
    checkServerIdentity: lazyTls().checkServerIdentity,
    minDHSize: 1024,
    ...options,
  };
  if (!options.keepAlive) options.singleUse = true;
  validateFunction(options.checkServerIdentity, 'options.checkServerIdentity');
  validateNumber(options.minDHSize, 'options.minDHSize', 1);

  const context = options.secureContext || createSecureContext(options);
  const host = options.host || 'localhost';
  if (options.servername === undefined && !net.isIP(host)) options.servername = host;
  options.hostnameForCheck = options.servername || host;

  const tlssock = new TLSSocket(options.socket, {
    allowHalfOpen: options.allowHalfOpen,
    pipe: !!options.path,
    secureContext: context,
    isServer: false,
    requestCert: true,
    rejectUnauthorized: options.rejectUnauthorized !== false,
    session: options.session,
    ALPNProtocols: options.ALPNProtocols,
    requestOCSP: options.requestOCSP,
    enableTrace: options.enableTrace,
    pskCallback: options.pskCallback,
    highWaterMark: options.highWaterMark,
    onread: options.onread,
    signal: options.signal,
  });
  tlssock[kConnectOptions] = options;
  if (cb) tlssock.once('secureConnect', cb);

  if (options.servername) {
    if (net.isIP(options.servername)) {
      throw new ERR_INVALID_ARG_VALUE('options.servername', options.servername,
                                      'Setting the TLS ServerName to an IP address is not permitted');
    }
    tlssock.setServername(options.servername);
  }

  if (options.socket) {
    tlssock._start();
  } else {
    tlssock.once('connect', () => tlssock._start());
    const connectOpt = {
      path: options.path,
      port: options.port,
      host: options.host,
      family: options.family,
      localAddress: options.localAddress,
      localPort: options.localPort,
      lookup: options.lookup,
    };
    tlssock.connect(connectOpt);
  }
  tlssock.on('end', onConnectEnd);
  if (options.timeout) tlssock.setTimeout(options.timeout);
  return tlssock;
}

// --- Server.

function tlsConnectionListener(rawSocket) {
  const socket = new TLSSocket(rawSocket, {
    secureContext: this._sharedCreds,
    isServer: true,
    server: this,
    requestCert: this.requestCert,
    rejectUnauthorized: this.rejectUnauthorized,
    handshakeTimeout: this[kHandshakeTimer],
    ALPNProtocols: this.ALPNProtocols,
    ALPNCallback: this.ALPNCallback,
    // The default lookup with nothing to find and no status to staple
    // would pause and resume every handshake for nothing.
    SNICallback: this[kDefaultSNI] && this._contexts.length === 0 &&
      this.listenerCount('OCSPRequest') === 0 ? undefined : this[kSNICallback],
    enableTrace: this.enableTrace,
    pauseOnConnect: this.pauseOnConnect,
    pskCallback: this[kPskCallback],
    pskIdentityHint: this.pskIdentityHint,
  });
  socket.on('secure', noop);
  socket._tlsOptions.isServer = true;
  if (this.handshakeTimeout > 0) {
    socket[kHandshakeTimer] = lazyTimers().setTimeout(onHandshakeTimeout, this.handshakeTimeout,
                                                     socket);
  }
  socket.on('_tlsError', onServerSocketTLSError);
}

// Shared by every server connection: a connection makes no closures of
// its own for these.
function noop() {}

function onHandshakeTimeout(socket) {
  socket._emitTLSError(new ERR_TLS_HANDSHAKE_TIMEOUT());
}

// Called with the socket as receiver. Until the socket is handed over, its
// errors are the server's.
function onServerSocketTLSError(err) {
  if (!this._controlReleased && !this[kErrorEmitted]) {
    this[kErrorEmitted] = true;
    this._tlsOptions.server.emit('tlsClientError', err, this);
  }
}

function Server(options, listener) {
  if (!(this instanceof Server)) return new Server(options, listener);
  if (typeof options === 'function') {
    listener = options;
    options = {};
  } else if (options == null || typeof options === 'object') {
    options = options ?? {};
  } else {
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  }
  this._contexts = [];
  this.requestCert = options.requestCert === true;
  this.rejectUnauthorized = options.rejectUnauthorized !== false;
  this.ALPNProtocols = undefined;
  if (options.ALPNProtocols) {
    if (options.ALPNCallback) throw new ERR_TLS_ALPN_CALLBACK_WITH_PROTOCOLS();
    convertALPNProtocols(options.ALPNProtocols, this);
  }
  this.ALPNCallback = options.ALPNCallback;
  this.enableTrace = options.enableTrace;
  this.pskIdentityHint = options.pskIdentityHint;
  this[kPskCallback] = options.pskCallback;
  this.handshakeTimeout = options.handshakeTimeout ?? 120000;
  validateNumber(this.handshakeTimeout, 'options.handshakeTimeout');
  const sni = options.SNICallback;
  if (sni !== undefined) validateFunction(sni, 'options.SNICallback');
  this[kSNICallback] = sni ?? FunctionPrototypeBind(SNICallback, this);
  this[kDefaultSNI] = sni === undefined;

  this.setSecureContext(options);

  FunctionPrototypeCall(net.Server, this, options, tlsConnectionListener);
  if (listener) this.on('secureConnection', listener);
}
ObjectSetPrototypeOf(Server.prototype, net.Server.prototype);
ObjectSetPrototypeOf(Server, net.Server);

Server.prototype.setSecureContext = function(options) {
  validateObject(options, 'options');
  // What the context is made of stays readable, and a later call replaces
  // all of it.
  for (let i = 0; i < secureContextOptionNames.length; i++) {
    const name = secureContextOptionNames[i];
    this[name] = options[name];
  }
  this._sharedCreds = createSecureContext({
    ...options,
    ciphers: options.ciphers ?? lazyTls().DEFAULT_CIPHERS,
  });
  if (options.sessionIdContext === undefined) {
    // Tickets are bound to this server's context.
    this._sharedCreds.context.setSessionIdContext('vorn-tls-server');
  }
};

const kServernameSyntax = hardenRegExp(/([.^$+?\-\\[\]{}])/g);

Server.prototype.addContext = function(servername, context) {
  if (!servername) throw new ERR_TLS_REQUIRED_SERVER_NAME();
  const escaped = StringPrototypeReplaceAll(
    StringPrototypeReplace(servername, kServernameSyntax, '\\$1'), '*', '[^.]*');
  const re = new RegExp('^' + escaped + '$');
  const secureContext = context instanceof SecureContextBase ?
    context : createSecureContext(context);
  ArrayPrototypePush(this._contexts, [re, secureContext.context]);
};

function SNICallback(servername, callback) {
  let ctx;
  for (let i = this._contexts.length - 1; i >= 0; i--) {
    const [re, context] = this._contexts[i];
    if (RegExpPrototypeExec(re, servername) !== null) {
      ctx = context;
      break;
    }
  }
  callback(null, ctx ? { context: ctx } : undefined);
}

Server.prototype.getTicketKeys = function() {
  return this._sharedCreds.context.getTicketKeys();
};

Server.prototype.setTicketKeys = function(keys) {
  validateBuffer(keys, 'keys');
  if (keys.byteLength !== 48) {
    throw new ERR_INVALID_ARG_VALUE('keys', keys.byteLength, 'must be exactly 48 bytes');
  }
  this._sharedCreds.context.setTicketKeys(keys);
};

function createServer(options, listener) {
  return new Server(options, listener);
}

module.exports = {
  CLIENT_RENEG_LIMIT,
  CLIENT_RENEG_WINDOW,
  Server,
  TLSSocket,
  connect,
  convertALPNProtocols,
  createServer,
};
