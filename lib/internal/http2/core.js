'use strict';

// HTTP/2 sessions and streams over the "http2" binding: servers over TCP
// (h2c) and TLS (ALPN "h2", optionally falling back to HTTP/1.1), clients
// for http: and https: authorities, server push, trailers, pings, GOAWAY,
// ORIGIN and ALTSVC.

const {
  ArrayFrom,
  ArrayIsArray,
  ArrayPrototypeForEach,
  ArrayPrototypePush,
  FunctionPrototypeBind,
  FunctionPrototypeCall,
  MathMax,
  MathMin,
  NumberIsNaN,
  ObjectAssign,
  ObjectCreate,
  ObjectDefineProperty,
  ObjectGetPrototypeOf,
  ObjectPrototypeHasOwnProperty,
  Promise,
  Proxy,
  ReflectApply,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  Symbol,
  Uint32Array,
} = primordials;

const EventEmitter = require('events');
const net = require('net');
const { Duplex } = require('stream');
const { Buffer } = require('buffer');
const { URL } = require('internal/url');
const inspectorNetwork = require('internal/inspector/network_http2');
const {
  AbortError,
  ErrnoException,
  codes: {
    ERR_HTTP2_ALTSVC_INVALID_ORIGIN,
    ERR_HTTP2_ALTSVC_LENGTH,
    ERR_HTTP2_CONNECT_AUTHORITY,
    ERR_HTTP2_CONNECT_PATH,
    ERR_HTTP2_CONNECT_SCHEME,
    ERR_HTTP2_GOAWAY_SESSION,
    ERR_HTTP2_HEADERS_AFTER_RESPOND,
    ERR_HTTP2_HEADERS_SENT,
    ERR_HTTP2_INFO_STATUS_NOT_ALLOWED,
    ERR_HTTP2_INVALID_INFO_STATUS,
    ERR_HTTP2_INVALID_ORIGIN,
    ERR_HTTP2_INVALID_PSEUDOHEADER,
    ERR_HTTP2_INVALID_SESSION,
    ERR_HTTP2_INVALID_STREAM,
    ERR_HTTP2_MAX_PENDING_SETTINGS_ACK,
    ERR_HTTP2_NESTED_PUSH,
    ERR_HTTP2_NO_MEM,
    ERR_HTTP2_NO_SOCKET_MANIPULATION,
    ERR_HTTP2_ORIGIN_LENGTH,
    ERR_HTTP2_OUT_OF_STREAMS,
    ERR_HTTP2_PAYLOAD_FORBIDDEN,
    ERR_HTTP2_PING_CANCEL,
    ERR_HTTP2_PING_LENGTH,
    ERR_HTTP2_PUSH_DISABLED,
    ERR_HTTP2_SEND_FILE,
    ERR_HTTP2_SEND_FILE_NOSEEK,
    ERR_HTTP2_SESSION_ERROR,
    ERR_HTTP2_SETTINGS_CANCEL,
    ERR_HTTP2_SOCKET_BOUND,
    ERR_HTTP2_SOCKET_UNBOUND,
    ERR_HTTP2_STATUS_101,
    ERR_HTTP2_STATUS_INVALID,
    ERR_HTTP2_STREAM_CANCEL,
    ERR_HTTP2_STREAM_ERROR,
    ERR_HTTP2_STREAM_SELF_DEPENDENCY,
    ERR_HTTP2_TRAILERS_ALREADY_SENT,
    ERR_HTTP2_TRAILERS_NOT_READY,
    ERR_HTTP2_UNSUPPORTED_PROTOCOL,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_CHAR,
    ERR_OUT_OF_RANGE,
    ERR_STREAM_NULL_VALUES,
    ERR_STREAM_WRITE_AFTER_END,
  },
} = require('internal/errors');
const {
  validateBoolean,
  validateBuffer,
  validateFunction,
  validateNumber,
  validateObject,
  validateString,
  validateUint32,
} = require('internal/validators');
const { utcDate } = require('internal/http');
const {
  kUpdateTimer,
  kAfterAsyncWrite,
  kMaybeDestroy,
  kHandle,
  kSession,
  onStreamRead,
  writeGeneric,
  writevGeneric,
} = require('internal/stream_base_commons');
const {
  NghttpError,
  assertValidPseudoHeader,
  buildNgHeaderString,
  getDefaultSettings,
  getSessionState,
  getSettings,
  getStreamState,
  isPayloadMeaningless,
  kProxySocket,
  kRequest,
  kSensitiveHeaders,
  kSocket,
  sessionName,
  toHeaderObject,
  updateOptionsBuffer,
  updateRemoteCustomSettings,
  updateSettingsBuffer,
  validateSettings,
} = require('internal/http2/util');
const { owner_symbol: kOwner } = internalBinding('symbols');
const { ShutdownWrap } = internalBinding('stream_wrap');
const binding = internalBinding('http2');
const { UV_ECONNRESET } = internalBinding('uv');
const { triggerUncaughtException } = internalBinding('errors');
const { destroyCalled } = require('internal/streams/destroy');
const { hasErrorListener } = require('internal/streams/utils');
const { isUint8Array } = require('internal/util/types');
const {
  defineLazyState,
  kDuplexState,
  lazyOwner,
  makeLazy,
} = require('internal/streams/lazy');
const { deferOp, realizeOwner } = require('internal/process/task_queues');

const {
  NGHTTP2_CANCEL,
  NGHTTP2_DEFAULT_WEIGHT,
  NGHTTP2_ENHANCE_YOUR_CALM,
  NGHTTP2_FLAG_END_STREAM,
  NGHTTP2_HCAT_HEADERS,
  NGHTTP2_HCAT_PUSH_RESPONSE,
  NGHTTP2_HCAT_RESPONSE,
  NGHTTP2_INTERNAL_ERROR,
  NGHTTP2_NO_ERROR,
  NGHTTP2_SESSION_CLIENT,
  NGHTTP2_SESSION_SERVER,
  NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE,
  NGHTTP2_ERR_INVALID_ARGUMENT,
  NGHTTP2_ERR_STREAM_CLOSED,
  NGHTTP2_ERR_NOMEM,
  NGHTTP2_STREAM_STATE_CLOSED,
  HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_DATE,
  HTTP2_HEADER_METHOD,
  HTTP2_HEADER_PATH,
  HTTP2_HEADER_PROTOCOL,
  HTTP2_HEADER_SCHEME,
  HTTP2_HEADER_STATUS,
  HTTP2_HEADER_CONTENT_LENGTH,
  HTTP2_METHOD_CONNECT,
  HTTP2_METHOD_GET,
  HTTP2_METHOD_HEAD,
  HTTP_STATUS_CONTINUE,
  HTTP_STATUS_NO_CONTENT,
  HTTP_STATUS_NOT_MODIFIED,
  HTTP_STATUS_OK,
  HTTP_STATUS_RESET_CONTENT,
  HTTP_STATUS_SWITCHING_PROTOCOLS,
  STREAM_OPTION_EMPTY_PAYLOAD,
  STREAM_OPTION_GET_TRAILERS,
} = binding.constants;

// Library error codes that name a protocol fault, and the HTTP/2 code that
// answers each (the library's own mapping).
const kCodeForLibraryError = new SafeMap([
  [-505, binding.constants.NGHTTP2_PROTOCOL_ERROR],  // NGHTTP2_ERR_PROTO
  [-531, binding.constants.NGHTTP2_PROTOCOL_ERROR],  // NGHTTP2_ERR_HTTP_HEADER
  [-532, binding.constants.NGHTTP2_PROTOCOL_ERROR],  // NGHTTP2_ERR_HTTP_MESSAGING
  [-903, binding.constants.NGHTTP2_PROTOCOL_ERROR],  // NGHTTP2_ERR_BAD_CLIENT_MAGIC
  [-524, binding.constants.NGHTTP2_FLOW_CONTROL_ERROR],  // NGHTTP2_ERR_FLOW_CONTROL
  [-523, binding.constants.NGHTTP2_COMPRESSION_ERROR],  // NGHTTP2_ERR_HEADER_COMP
  [-522, binding.constants.NGHTTP2_FRAME_SIZE_ERROR],  // NGHTTP2_ERR_FRAME_SIZE_ERROR
  [-510, binding.constants.NGHTTP2_STREAM_CLOSED],  // NGHTTP2_ERR_STREAM_CLOSED
  [-533, binding.constants.NGHTTP2_REFUSED_STREAM],  // NGHTTP2_ERR_REFUSED_STREAM
  [-904, binding.constants.NGHTTP2_ENHANCE_YOUR_CALM],  // NGHTTP2_ERR_FLOODED
  // A failed callback here is a flood limit: too many refused streams.
  [-902, binding.constants.NGHTTP2_ENHANCE_YOUR_CALM],  // NGHTTP2_ERR_CALLBACK_FAILURE
]);
// Reported for a frame the library rejected and answers itself.
const kFrameErrors = new SafeSet([-505, -510, -524]);
// An ALTSVC field value carries visible ASCII and spaces only.
const kAltsvcInvalidChar = /[^\x21-\x7e ]/;

const kAlpnProtocol = Symbol('alpnProtocol');
const kAuthority = Symbol('authority');
const kEncrypted = Symbol('encrypted');
const kID = Symbol('id');
const kInit = Symbol('init');
const kInfoHeaders = Symbol('infoHeaders');
const kLocalSettings = Symbol('localSettings');
const kNativeFields = Symbol('nativeFields');
const kOptions = Symbol('options');
const kOptionsMaxPending = Symbol('maxPendingSettings');
const kOrigin = Symbol('origin');
const kPendingRequestCalls = Symbol('pendingRequestCalls');
const kProceed = Symbol('proceed');
const kProtocol = Symbol('protocol');
const kRemoteSettings = Symbol('remoteSettings');
const kSentHeaders = Symbol('sentHeaders');
const kSentTrailers = Symbol('sentTrailers');
const kServer = Symbol('server');
const kFileReader = Symbol('fileReader');
const kSessions = Symbol('sessions');
const kState = Symbol('state');
const kTimeout = Symbol('timeout');
const kType = Symbol('type');
const kWriteGeneric = Symbol('writeGeneric');

const kDefaultSocketTimeout = 2 * 60 * 1000;

// Session state flags.
const SESSION_FLAGS_PENDING = 0x0;
const SESSION_FLAGS_READY = 0x1;
const SESSION_FLAGS_CLOSED = 0x2;
const SESSION_FLAGS_DESTROYED = 0x4;

// Stream state flags.
const STREAM_FLAGS_PENDING = 0x0;
const STREAM_FLAGS_READY = 0x1;
const STREAM_FLAGS_CLOSED = 0x2;
const STREAM_FLAGS_HEADERS_SENT = 0x4;
const STREAM_FLAGS_HEAD_REQUEST = 0x8;
const STREAM_FLAGS_ABORTED = 0x10;
const STREAM_FLAGS_HAS_TRAILERS = 0x20;

// Offsets of the native session fields.
const {
  kBitfield,
  kSessionPriorityListenerCount,
  kSessionFrameErrorListenerCount,
  kSessionMaxInvalidFrames,
  kSessionMaxRejectedStreams,
  kSessionHasRemoteSettingsListeners,
  kSessionRemoteSettingsIsUpToDate,
  kSessionHasPingListeners,
  kSessionHasAltsvcListeners,
} = binding;

let tls;
function lazyTls() {
  tls ??= require('tls');
  return tls;
}

function emit(self, ...args) {
  ReflectApply(self.emit, self, args);
}

// The 'stream' events of the new streams of one read, four entries each,
// in one tick: the tick each would have had comes right after the one
// before. What a listener throws is reported as its own tick's would be,
// and the streams after it still get their event.
function emitStreams(session, group) {
  for (let at = 0; at < group.length; at += 4) {
    if (at + 4 >= group.length) {
      // The last (mostly the only) one throws as a tick does.
      session.emit('stream', group[at], group[at + 1], group[at + 2], group[at + 3]);
      return;
    }
    try {
      session.emit('stream', group[at], group[at + 1], group[at + 2], group[at + 3]);
    } catch (error) {
      triggerUncaughtException(error, false);
    }
  }
}

function emitStream(session, stream, headers, flags, rawHeaders) {
  session.emit('stream', stream, headers, flags, rawHeaders);
}

// --- Callbacks from the binding (`this` is the native session or stream).

// The header blocks of one read, six entries each: the native stream, its
// id, the block's category and flags, the fields and the never-indexed
// names.
function onSessionHeaders(blocks) {
  const session = this[kOwner];
  if (session === undefined) return;
  let group = null;
  for (let i = 0; i < blocks.length; i += 6) {
    if (session.destroyed) return;
    group = onHeaderBlock(session, group, blocks[i], blocks[i + 1], blocks[i + 2],
                          blocks[i + 3], blocks[i + 4], blocks[i + 5]);
  }
}

// One header block. `group` gathers the 'stream' events owed by new server
// streams since this read's last other tick; answers the group the next
// block may join (null once this block queued a tick of its own).
function onHeaderBlock(session, group, handle, id, cat, flags, headers, sensitiveHeaders) {
  const type = session[kType];
  session[kUpdateTimer]();
  const streams = session[kState].streams;
  const obj = toHeaderObject(headers, sensitiveHeaders);
  let stream = streams.get(id);
  // A PUSH_PROMISE (a request block on a client) never ends its stream.
  const endOfStream = !(type === NGHTTP2_SESSION_CLIENT && stream === undefined) &&
    !!(flags & NGHTTP2_FLAG_END_STREAM);

  if (stream === undefined) {
    if (session.closed) {
      // No new streams once closing; the peer is told with a reset.
      handle.rstStream(binding.constants.NGHTTP2_REFUSED_STREAM);
      handle.destroy();
      return group;
    }
    if (type === NGHTTP2_SESSION_SERVER) {
      stream = newServerStream(session, handle, id, obj);
      if (obj[HTTP2_HEADER_METHOD] === HTTP2_METHOD_HEAD)
        stream[kState].flags |= STREAM_FLAGS_HEAD_REQUEST;
    } else {
      stream = new ClientHttp2Stream(session, handle, id, {});
      // A pushed stream is read only.
      stream.end();
      stream[kState].flags |= STREAM_FLAGS_HEADERS_SENT;
    }
    if (endOfStream) {
      // A request that ended with its headers: the end is pushed when
      // someone reads, not at once (which costs a tick nobody may need).
      if (type === NGHTTP2_SESSION_SERVER) stream[kState].endPending = true;
      else stream.push(null);
    }
    if (type !== NGHTTP2_SESSION_SERVER) {
      process.nextTick(emitStream, session, stream, obj, flags, headers);
      return null;
    }
    if (group === null) {
      group = [];
      process.nextTick(emitStreams, session, group);
    }
    const at = group.length;
    group[at] = stream;
    group[at + 1] = obj;
    group[at + 2] = flags;
    group[at + 3] = headers;
    return group;
  }

  let event;
  const status = obj[HTTP2_HEADER_STATUS];
  const informational = status !== undefined && status >= 100 && status < 200;
  // After a 1xx block nghttp2 files the final response under HEADERS.
  const finalPending = type === NGHTTP2_SESSION_CLIENT && status !== undefined &&
    !stream[kState].headersReceived;
  if (cat === NGHTTP2_HCAT_RESPONSE || (cat === NGHTTP2_HCAT_HEADERS && finalPending)) {
    event = informational && !endOfStream ? 'headers' : 'response';
  } else if (cat === NGHTTP2_HCAT_PUSH_RESPONSE) {
    event = 'push';
  } else if (cat === NGHTTP2_HCAT_HEADERS) {
    event = informational || !endOfStream ? 'headers' : 'trailers';
  } else {
    event = 'headers';
  }
  if (event === 'headers' && informational) {
    stream[kInfoHeaders] ??= [];
    ArrayPrototypePush(stream[kInfoHeaders], obj);
  }
  if (event === 'response' || event === 'push') stream[kState].headersReceived = true;
  process.nextTick(emit, stream, event, obj, flags, headers);
  if (endOfStream) stream.push(null);
  return null;
}

function onStreamTrailers() {
  const stream = this[kOwner];
  if (stream === undefined || stream.destroyed) return;
  stream[kState].trailersReady = true;
  if (!stream.emit('wantTrailers')) {
    // Nobody gives trailers: end the stream with an empty frame.
    stream.sendTrailers({});
  }
}

function onStreamClose(code) {
  const stream = this[kOwner];
  if (stream === undefined || isDestroyed(stream)) return false;
  const state = stream[kState];
  state.rstCode = code;
  state.flags |= STREAM_FLAGS_CLOSED;
  state.peerClosed = true;
  stream[kUpdateTimer]();
  const sessionState = stream[kSession][kState];
  if (sessionState.frameError !== null && code !== NGHTTP2_NO_ERROR) sessionState.frameErrorOnStream = true;
  // Closed before the peer's END_STREAM: what arrived is not the whole
  // message, and a reader must not take it for one.
  const cut = !state.rstSent && !receivedEnd(stream);
  if ((code !== NGHTTP2_NO_ERROR && code !== NGHTTP2_CANCEL) || cut) {
    state.flags |= STREAM_FLAGS_ABORTED;
    destroyWithPeerError(stream, new ERR_HTTP2_STREAM_ERROR(nameForCode(code)));
    return true;
  }
  // A peer's cancel after its END_STREAM still cuts our answer short.
  if (code === NGHTTP2_CANCEL && !state.rstSent) markInterrupted(stream);
  // A stream whose halves were never used has nothing for a reader to
  // take: its end is still pending, as below.
  const owner = lazyOwner(stream);
  if (owner !== undefined && (state.endPending || state.flags & STREAM_FLAGS_ABORTED)) {
    destroyLazy(stream, owner);
    return true;
  }
  // Let the reader see everything already received before going away.
  // When all of it was taken and nobody waits for 'end', there is nothing
  // to flow through the readable side first.
  const readableState = stream._readableState;
  if (stream.readableEnded || stream.readable === false ||
      stream[kState].flags & STREAM_FLAGS_ABORTED ||
      ((readableState.ended || stream[kState].endPending) && readableState.length === 0 &&
       stream.listenerCount('end') === 0 && stream.listenerCount('data') === 0 &&
       stream.listenerCount('readable') === 0)) {
    stream.destroy();
  } else {
    stream.once('end', destroyStream);
    stream.push(null);
    if (stream.listenerCount('data') === 0 && stream.listenerCount('readable') === 0)
      stream.resume();
  }
  return true;
}

function destroyStream() {
  this.destroy();
}

// Whether the peer's side of the stream has ended (END_STREAM seen).
function receivedEnd(stream) {
  if (stream[kState].endPending) return true;
  // A lazy stream's readable half has seen nothing yet.
  return lazyOwner(stream) === undefined && stream._readableState.ended;
}

// A stream the peer or the connection ended before both sides finished is
// what 'aborted' reports.
function markInterrupted(stream) {
  if (!receivedEnd(stream) || !stream.writableFinished) stream[kState].flags |= STREAM_FLAGS_ABORTED;
}

// A peer's reset or failure reaches a stream as 'error' only when someone
// listens for it; otherwise the stream ends with 'aborted' and 'close', so
// a hostile peer cannot end the process through a stream nobody watches.
function destroyWithPeerError(stream, error) {
  stream.destroy(hasErrorListener(stream) ? error : undefined);
}

function nameForCode(code) {
  return binding.nameForErrorCode[code] ?? code;
}

function codeForLibraryError(code, customCode) {
  if (customCode === 'ERR_HTTP2_TOO_MANY_INVALID_FRAMES') return NGHTTP2_ENHANCE_YOUR_CALM;
  return kCodeForLibraryError.get(code) ?? NGHTTP2_INTERNAL_ERROR;
}

function onSessionError(code, customCode) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  if (customCode === undefined && kFrameErrors.has(code)) {
    // A rejected frame: the library resets the one stream it breaks, or
    // sends a GOAWAY with the precise code when it breaks the connection.
    // Which of the two shows once this read is through.
    const state = session[kState];
    if (state.frameError === null) {
      state.frameError = code;
      state.frameErrorOnStream = false;
      setImmediate(checkFrameError, session);
    }
    return;
  }
  session.destroy(new NghttpError(code, customCode), codeForLibraryError(code, customCode));
}

function checkFrameError(session) {
  const state = session[kState];
  const code = state.frameError;
  const onStream = state.frameErrorOnStream;
  state.frameError = null;
  state.frameErrorOnStream = false;
  if (session.destroyed) return;
  // A stream was reset for it and the connection goes on: nothing more.
  if (onStream && session[kHandle]?.hasPendingData()) return;
  session.destroy(new NghttpError(code), codeForLibraryError(code));
}

function onPriority(id, parent, weight, exclusive) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  const stream = session[kState].streams.get(id);
  const target = stream === undefined ? session : stream;
  process.nextTick(emit, target, 'priority', id, parent, weight, exclusive);
}

function onSettings() {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  session[kRemoteSettings] = undefined;
  process.nextTick(emit, session, 'remoteSettings', session.remoteSettings);
}

function onPing(payload) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session[kUpdateTimer]();
  process.nextTick(emit, session, 'ping', payload);
}

function onFrameError(id, type, code) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  const stream = session[kState].streams.get(id);
  const target = stream === undefined ? session : stream;
  process.nextTick(emit, target, 'frameError', type, code, id);
}

function onGoawayData(code, lastStreamID, buf) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  const state = session[kState];
  state.goawayCode = code;
  state.goawayLastStreamID = lastStreamID;
  session.emit('goaway', code, lastStreamID, buf);
  if (code === NGHTTP2_NO_ERROR) {
    // The peer opens nothing more; we finish what runs and close.
    session.close();
  } else {
    session.destroy(new ERR_HTTP2_SESSION_ERROR(nameForCode(code)), NGHTTP2_NO_ERROR);
  }
}

function onAltSvc(stream, origin, alt) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  session.emit('altsvc', alt, origin, stream);
}

function onOrigin(origins) {
  const session = this[kOwner];
  if (session === undefined || session.destroyed) return;
  if (!session.encrypted || session.destroyed) return;
  const originSet = initOriginSet(session);
  for (let i = 0; i < origins.length; i++) originSet.add(origins[i]);
  session.emit('origin', origins);
}

binding.setCallbackFunctions(
  onSessionError, onPriority, onSettings, onPing, onSessionHeaders,
  onFrameError, onGoawayData, onAltSvc, onOrigin, onStreamTrailers,
  onStreamClose);

function initOriginSet(session) {
  let originSet = session[kState].originSet;
  if (originSet === undefined) {
    const socket = session[kSocket];
    session[kState].originSet = originSet = new SafeSet();
    if (socket.servername != null) {
      let originString = `https://${socket.servername}`;
      if (socket.remotePort != null && socket.remotePort !== 443)
        originString += `:${socket.remotePort}`;
      originSet.add(originString);
    }
  }
  return originSet;
}

// --- Sockets of a session.

// What scripts may still do with a session's socket: look at it, not read
// or write it. The session keeps its own timeout and ref state.
const kSessionOwnSocketMembers = new SafeSet(['setTimeout', 'ref', 'unref']);
const kSocketManipulators = new SafeSet([
  'destroy', 'emit', 'end', 'pause', 'read', 'resume', 'write', 'setEncoding',
  'setKeepAlive', 'setNoDelay',
]);

function boundSocket(session, prop) {
  if (kSocketManipulators.has(prop)) throw new ERR_HTTP2_NO_SOCKET_MANIPULATION();
  const socket = session[kSocket];
  if (socket === undefined) throw new ERR_HTTP2_SOCKET_UNBOUND();
  return socket;
}

const proxySocketHandler = {
  __proto__: null,
  get(session, prop) {
    if (kSessionOwnSocketMembers.has(prop))
      return FunctionPrototypeBind(session[prop], session);
    const socket = boundSocket(session, prop);
    const value = socket[prop];
    return typeof value === 'function' ? FunctionPrototypeBind(value, socket) : value;
  },
  getPrototypeOf(session) {
    const socket = session[kSocket];
    if (socket === undefined) throw new ERR_HTTP2_SOCKET_UNBOUND();
    return ReflectApply(ObjectGetPrototypeOf, null, [socket]);
  },
  set(session, prop, value) {
    if (kSessionOwnSocketMembers.has(prop)) {
      session[prop] = value;
      return true;
    }
    boundSocket(session, prop)[prop] = value;
    return true;
  },
};

function socketOnError(error) {
  const session = this[kSession];
  if (session !== undefined) {
    if (error.code === 'ECONNRESET' && session[kState].goawayCode !== null)
      return session.destroy();
    session.destroy(error);
  }
}

function socketOnClose() {
  const session = this[kSession];
  if (session !== undefined) {
    const state = session[kState];
    state.streams.forEach((stream) => {
      // The connection went before the peer ended this stream: cut short.
      if (!destroyCalled(stream) && !stream[kState].rstSent && !receivedEnd(stream)) {
        stream[kState].flags |= STREAM_FLAGS_ABORTED;
        destroyWithPeerError(stream, new ErrnoException(UV_ECONNRESET, 'read'));
      } else {
        markInterrupted(stream);
        stream.close(NGHTTP2_CANCEL);
      }
    });
    state.pendingStreams.forEach((stream) => stream.close(NGHTTP2_CANCEL));
    session.close();
    if (!session.destroyed) session.destroy();
  }
}

function socketOnTimeout() {
  const session = this[kSession];
  if (session !== undefined && !session.destroyed) session.emit('timeout');
}

// --- Sessions.

function setupHandle(socket, type, options) {
  // The socket may have been destroyed while connecting.
  if (this.destroyed) return;
  if (socket._handle === null || socket._handle === undefined) {
    this.destroy(new ERR_HTTP2_SOCKET_UNBOUND());
    return;
  }
  // Frames are batched already; Nagle's delay would add a round trip of
  // delayed acknowledgement to every small exchange.
  if (typeof socket.setNoDelay === 'function') socket.setNoDelay(true);
  updateOptionsBuffer(options);
  updateRemoteCustomSettings(options.remoteCustomSettings);
  const handle = new binding.Http2Session(type);
  handle[kOwner] = this;
  handle.consume(socket._handle);
  this[kHandle] = handle;
  const fields = handle.fields;
  this[kNativeFields] = fields;
  const limits = new Uint32Array(fields.buffer, fields.byteOffset + 4, 2);
  if (typeof options.maxSessionInvalidFrames === 'number')
    limits[0] = options.maxSessionInvalidFrames;
  if (typeof options.maxSessionRejectedStreams === 'number')
    limits[1] = options.maxSessionRejectedStreams;
  if (this.listenerCount('ping') > 0) fields[kBitfield] |= (1 << kSessionHasPingListeners);
  if (this.listenerCount('altsvc') > 0) fields[kBitfield] |= (1 << kSessionHasAltsvcListeners);
  if (this.listenerCount('remoteSettings') > 0)
    fields[kBitfield] |= (1 << kSessionHasRemoteSettingsListeners);
  fields[kSessionPriorityListenerCount] = MathMin(255, this.listenerCount('priority'));

  if (socket.encrypted) {
    this[kAlpnProtocol] = socket.alpnProtocol;
    this[kEncrypted] = true;
  } else {
    this[kAlpnProtocol] = 'h2c';
    this[kEncrypted] = false;
  }
  this[kState].flags |= SESSION_FLAGS_READY;

  // The first frame is our SETTINGS.
  const settings = typeof options.settings === 'object' ? options.settings : {};
  this.settings(settings);
  if (type === NGHTTP2_SESSION_SERVER && ArrayIsArray(options.origins))
    ReflectApply(this.origin, this, options.origins);

  if (!socket._handle.reading) {
    socket._handle.reading = true;
    socket._handle.readStart();
  }
  process.nextTick(emit, this, 'connect', this, socket);
}

function sessionListenerAdded(name) {
  const fields = this[kNativeFields];
  if (fields === undefined) return;
  switch (name) {
    case 'ping': fields[kBitfield] |= (1 << kSessionHasPingListeners); break;
    case 'altsvc': fields[kBitfield] |= (1 << kSessionHasAltsvcListeners); break;
    case 'remoteSettings': fields[kBitfield] |= (1 << kSessionHasRemoteSettingsListeners); break;
    case 'priority':
      if (fields[kSessionPriorityListenerCount] < 255) fields[kSessionPriorityListenerCount]++;
      break;
    case 'frameError':
      if (fields[kSessionFrameErrorListenerCount] < 255) fields[kSessionFrameErrorListenerCount]++;
      break;
  }
}

function sessionListenerRemoved(name) {
  const fields = this[kNativeFields];
  if (fields === undefined) return;
  switch (name) {
    case 'ping':
      if (this.listenerCount(name) === 0) fields[kBitfield] &= ~(1 << kSessionHasPingListeners);
      break;
    case 'altsvc':
      if (this.listenerCount(name) === 0) fields[kBitfield] &= ~(1 << kSessionHasAltsvcListeners);
      break;
    case 'remoteSettings':
      if (this.listenerCount(name) === 0)
        fields[kBitfield] &= ~(1 << kSessionHasRemoteSettingsListeners);
      break;
    case 'priority':
      if (fields[kSessionPriorityListenerCount] > 0) fields[kSessionPriorityListenerCount]--;
      break;
    case 'frameError':
      if (fields[kSessionFrameErrorListenerCount] > 0) fields[kSessionFrameErrorListenerCount]--;
      break;
  }
}


// Sessions and streams share one idle timer shape: re-armed on activity
// (kUpdateTimer), unref'd so it never holds the loop, 0 turns it off.
function setIdleTimeout(self, msecs, callback) {
  if (self.destroyed) return;
  validateNumber(msecs, 'msecs', 0);
  if (self[kTimeout]) {
    clearTimeout(self[kTimeout]);
    self[kTimeout] = null;
  }
  if (msecs > 0) {
    self[kTimeout] = setTimeout(() => self.emit('timeout'), msecs);
    self[kTimeout].unref();
  }
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
    self.once('timeout', callback);
  }
}

class Http2Session extends EventEmitter {
  constructor(type, options, socket) {
    super();
    if (socket[kSession] !== undefined) throw new ERR_HTTP2_SOCKET_BOUND();
    socket[kSession] = this;
    this[kState] = {
      destroyCode: NGHTTP2_NO_ERROR,
      flags: SESSION_FLAGS_PENDING,
      goawayCode: null,
      goawayLastStreamID: null,
      streams: new SafeMap(),
      pendingStreams: new SafeSet(),
      pendingAck: 0,
      originSet: undefined,
      frameError: null,
      frameErrorOnStream: false,
    };
    this[kEncrypted] = undefined;
    this[kAlpnProtocol] = undefined;
    this[kType] = type;
    this[kProxySocket] = null;
    this[kSocket] = socket;
    this[kTimeout] = null;
    this[kHandle] = undefined;
    this[kNativeFields] = undefined;
    this[kLocalSettings] = undefined;
    this[kRemoteSettings] = undefined;

    socket.on('error', socketOnError);
    socket.on('close', socketOnClose);
    socket.on('timeout', socketOnTimeout);
    this.on('newListener', sessionListenerAdded);
    this.on('removeListener', sessionListenerRemoved);

    if (socket.connecting || socket.secureConnecting) {
      const connectEvent = socket.encrypted !== undefined && socket.encrypted !== false &&
        typeof socket.alpnProtocol !== 'undefined' ? 'secureConnect' : 'connect';
      socket.once(connectEvent, () => {
        try {
          FunctionPrototypeCall(setupHandle, this, socket, type, options);
        } catch (error) {
          socket.destroy(error);
        }
      });
    } else {
      FunctionPrototypeCall(setupHandle, this, socket, type, options);
    }
  }

  get encrypted() { return this[kEncrypted]; }
  get alpnProtocol() { return this[kAlpnProtocol]; }

  get originSet() {
    if (!this.encrypted || this.destroyed) return undefined;
    return ArrayFrom(initOriginSet(this));
  }

  get connecting() { return (this[kState].flags & SESSION_FLAGS_READY) === 0; }
  get closed() { return !!(this[kState].flags & SESSION_FLAGS_CLOSED); }
  get destroyed() { return !!(this[kState].flags & SESSION_FLAGS_DESTROYED); }
  get pendingSettingsAck() { return this[kState].pendingAck > 0; }
  get type() { return this[kType]; }

  get socket() {
    const proxy = this[kProxySocket];
    if (proxy === null) return this[kProxySocket] = new Proxy(this, proxySocketHandler);
    return proxy;
  }

  get state() {
    return this.connecting || this.destroyed ? {} : getSessionState(this[kHandle]);
  }

  get localSettings() {
    const settings = this[kLocalSettings];
    if (settings !== undefined) return settings;
    if (this.destroyed || this.connecting) return {};
    return this[kLocalSettings] = getSettings(this[kHandle], true);
  }

  get remoteSettings() {
    const settings = this[kRemoteSettings];
    if (settings !== undefined) return settings;
    if (this.destroyed || this.connecting) return {};
    this[kNativeFields][kBitfield] |= (1 << kSessionRemoteSettingsIsUpToDate);
    return this[kRemoteSettings] = getSettings(this[kHandle], false);
  }

  [kUpdateTimer]() {
    if (this.destroyed) return;
    if (this[kTimeout]) this[kTimeout].refresh();
  }

  setTimeout(msecs, callback) {
    setIdleTimeout(this, msecs, callback);
  }

  ping(payload, callback) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (typeof payload === 'function') {
      callback = payload;
      payload = undefined;
    }
    if (payload !== undefined) {
      validateBuffer(payload, 'payload');
      if (payload.byteLength !== 8) throw new ERR_HTTP2_PING_LENGTH();
    }
    validateFunction(callback, 'callback');
    const cb = (ack, duration, payload) => {
      callback(ack ? null : new ERR_HTTP2_PING_CANCEL(), duration, payload);
    };
    if (this.connecting) {
      // Sent once connected, like settings; cancelled if that never comes.
      const send = () => {
        this.removeListener('close', cancel);
        if (!this[kHandle].ping(payload, cb)) cb(false);
      };
      const cancel = () => {
        this.removeListener('connect', send);
        cb(false);
      };
      this.once('connect', send);
      this.once('close', cancel);
      return true;
    }
    return this[kHandle].ping(payload, cb);
  }

  settings(settings, callback) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    validateSettings(settings);
    if (callback !== undefined) validateFunction(callback, 'callback');
    const state = this[kState];
    if (state.pendingAck === this[kOptionsMaxPending]())
      throw new ERR_HTTP2_MAX_PENDING_SETTINGS_ACK();
    state.pendingAck++;
    this[kLocalSettings] = undefined;
    updateSettingsBuffer(settings);
    const done = (ack, duration) => {
      state.pendingAck--;
      this[kLocalSettings] = undefined;
      if (ack) {
        if (callback) callback(null, this.localSettings, duration);
        this.emit('localSettings', this.localSettings);
      } else if (callback) {
        callback(new ERR_HTTP2_SETTINGS_CANCEL());
      }
    };
    if (this.connecting) {
      this.once('connect', () => {
        updateSettingsBuffer(settings);
        this[kHandle].settings(done);
      });
      return;
    }
    this[kHandle].settings(done);
  }

  [kOptionsMaxPending]() {
    return this[kOptions]?.maxOutstandingSettings ?? 10;
  }

  goaway(code = NGHTTP2_NO_ERROR, lastStreamID = 0, opaqueData) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (opaqueData !== undefined) validateBuffer(opaqueData, 'opaqueData');
    validateNumber(code, 'code');
    validateNumber(lastStreamID, 'lastStreamID');
    this[kHandle]?.goaway(code, lastStreamID, opaqueData);
  }

  setLocalWindowSize(windowSize) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    validateUint32(windowSize, 'windowSize');
    if (windowSize > 2 ** 31 - 1)
      throw new ERR_OUT_OF_RANGE('windowSize', '<= 2147483647', windowSize);
    if (this.connecting) {
      this.once('connect', () => {
        if (!this.destroyed) this.setLocalWindowSize(windowSize);
      });
      return;
    }
    const ret = this[kHandle].setLocalWindowSize(windowSize);
    if (ret === NGHTTP2_ERR_NOMEM) this.destroy(new ERR_HTTP2_NO_MEM());
  }

  // Graceful: no new streams; the session ends once its streams have.
  close(callback) {
    if (this.closed || this.destroyed) return;
    this[kState].flags |= SESSION_FLAGS_CLOSED;
    if (typeof callback === 'function') this.once('close', callback);
    if (this[kHandle] !== undefined) {
      closeGracefully(this);
    } else if (this.connecting) {
      // After the requests made before the close have gone out.
      this.once('connect', () => { if (!this.destroyed) closeGracefully(this); });
    }
    this[kMaybeDestroy]();
  }

  [kMaybeDestroy](error) {
    if (error == null) {
      const state = this[kState];
      if (this.closed && state.streams.size === 0 && state.pendingStreams.size === 0 &&
          (this[kHandle] === undefined || !this[kHandle].hasPendingData() ||
           this[kSocket].destroyed || !this[kSocket].writable)) {
        this.destroy();
        return;
      }
      if (this.closed && state.streams.size === 0 && state.pendingStreams.size === 0) {
        // Let the last frames leave first.
        setImmediate(() => { if (!this.destroyed) this.destroy(); });
      }
    }
  }

  destroy(error = NGHTTP2_NO_ERROR, code) {
    if (this.destroyed) return;
    if (typeof error === 'number') {
      code = error;
      error = code !== NGHTTP2_NO_ERROR ? new ERR_HTTP2_SESSION_ERROR(nameForCode(code)) : undefined;
    }
    if (code === undefined && error != null) code = NGHTTP2_INTERNAL_ERROR;
    closeSession(this, code ?? NGHTTP2_NO_ERROR, error);
  }

  ref() { this[kSocket]?.ref(); }
  unref() { this[kSocket]?.unref(); }
}


function closeGracefully(session) {
  const handle = session[kHandle];
  handle.setGracefulClose();
  if (session[kState].goawayCode === null) {
    // Sent once what the streams were given so far has left, so a peer
    // that stops reading at our GOAWAY still gets all of it.
    session[kState].streams.forEach(holdGoawayForWritten);
    handle.goawayAfterQueuedFrames(NGHTTP2_NO_ERROR);
  }
  handle.ongracefulclosecomplete = () => session[kMaybeDestroy]();
  session[kMaybeDestroy]();
}

// Tells a stream's native side what its writable side holds above it: an
// end still to come (end() called, or a file response still reading), or
// the bytes not handed down yet (corked, or queued behind a write).
function holdGoawayForWritten(stream) {
  const handle = stream[kHandle];
  if (handle === undefined || stream.destroyed) return;
  const ws = stream._writableState;
  const reader = stream[kFileReader];
  if (ws.ending || (reader !== undefined && !reader.destroyed)) {
    handle.holdGoawayUntilEnd();
    return;
  }
  const buffered = ws.getBuffer();
  let bytes = 0;
  for (let i = 0; i < buffered.length; i++) {
    const { chunk, encoding } = buffered[i];
    bytes += typeof chunk === 'string' ? Buffer.byteLength(chunk, encoding) : chunk.byteLength;
  }
  if (bytes > 0) handle.holdGoawayForBytes(bytes);
}

function closeSession(session, code, error) {
  const state = session[kState];
  state.flags |= SESSION_FLAGS_DESTROYED;
  state.destroyCode = code;
  if (session[kTimeout]) clearTimeout(session[kTimeout]);
  session[kTimeout] = null;

  const cancel = new ERR_HTTP2_STREAM_CANCEL(error);
  state.pendingStreams.forEach((stream) => destroyWithPeerError(stream, cancel));
  state.streams.forEach((stream) => {
    if (error != null) markInterrupted(stream);
    destroyWithPeerError(stream, error);
  });

  const socket = session[kSocket];
  const handle = session[kHandle];
  if (handle !== undefined) {
    handle.ondone = FunctionPrototypeBind(finishSessionClose, null, session, error);
    handle.destroy(code, destroyCalled(socket));
  } else {
    finishSessionClose(session, error);
  }
}

function finishSessionClose(session, error) {
  const socket = session[kSocket];
  if (socket !== undefined && !destroyCalled(socket)) {
    // After our GOAWAY: end our side and let the peer close its own.
    socket.end(() => socket.destroy());
    // The timer would hold the socket and its session after the peer closed.
    const timer = setTimeout(() => socket.destroy(), 1000).unref();
    socket.once('close', () => clearTimeout(timer));
  }
  process.nextTick(emitClose, session, error);
}

function emitClose(session, error) {
  if (error) session.emit('error', error);
  session.emit('close');
}

class ServerHttp2Session extends Http2Session {
  constructor(options, socket, server) {
    super(NGHTTP2_SESSION_SERVER, options, socket);
    this[kServer] = server;
    this[kOptions] = options;
    const sessions = server?.[kSessions];
    if (sessions !== undefined) {
      sessions.add(this);
      this.once('close', () => sessions.delete(this));
    }
  }

  get server() { return this[kServer]; }

  altsvc(alt, originOrStream) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    let stream = 0;
    let origin;
    if (typeof originOrStream === 'string') {
      origin = new URL(originOrStream).origin;
      if (origin === 'null') throw new ERR_HTTP2_ALTSVC_INVALID_ORIGIN();
    } else if (typeof originOrStream === 'number') {
      if (originOrStream >>> 0 !== originOrStream || originOrStream === 0)
        throw new ERR_OUT_OF_RANGE('originOrStream', '> 0 && < 4294967296', originOrStream);
      stream = originOrStream;
    } else if (originOrStream !== undefined) {
      if (originOrStream !== null && typeof originOrStream === 'object')
        origin = originOrStream.origin;
      if (typeof origin !== 'string' || origin === 'null' || origin === '')
        throw new ERR_HTTP2_ALTSVC_INVALID_ORIGIN();
    } else {
      throw new ERR_HTTP2_ALTSVC_INVALID_ORIGIN();
    }
    validateString(alt, 'alt');
    if (RegExpPrototypeExec(kAltsvcInvalidChar, alt) !== null) throw new ERR_INVALID_CHAR('alt');
    if ((origin?.length ?? 0) + alt.length > 16382) throw new ERR_HTTP2_ALTSVC_LENGTH();
    this[kHandle].altsvc(stream, origin || '', alt);
  }

  origin(...origins) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (origins.length === 0) return;
    let text = '';
    let length = 0;
    for (let i = 0; i < origins.length; i++) {
      let origin = origins[i];
      if (typeof origin === 'string') {
        origin = new URL(origin).origin;
      } else if (origin != null && typeof origin === 'object') {
        origin = origin.origin;
      }
      validateString(origin, 'origin');
      if (origin === 'null') throw new ERR_HTTP2_INVALID_ORIGIN();
      text += `${origin}\0`;
      length += origin.length;
    }
    if (length > 16382) throw new ERR_HTTP2_ORIGIN_LENGTH();
    this[kHandle].origin(text, origins.length);
  }
}

class ClientHttp2Session extends Http2Session {
  constructor(options, socket) {
    super(NGHTTP2_SESSION_CLIENT, options, socket);
    this[kPendingRequestCalls] = null;
    this[kOptions] = options;
  }

  request(headers, options) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_SESSION();
    if (this.closed) throw new ERR_HTTP2_GOAWAY_SESSION();
    this[kUpdateTimer]();
    if (headers !== null && headers !== undefined) validateObject(headers, 'headers');
    if (options !== undefined) validateObject(options, 'options');
    headers = ObjectAssign(ObjectCreate(null), headers);
    options = { ...options };

    if (headers[HTTP2_HEADER_METHOD] === undefined) headers[HTTP2_HEADER_METHOD] = HTTP2_METHOD_GET;
    const connect = headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_CONNECT;
    if (!connect || headers[HTTP2_HEADER_PROTOCOL] !== undefined) {
      if (headers[HTTP2_HEADER_AUTHORITY] === undefined) headers[HTTP2_HEADER_AUTHORITY] = this[kAuthority];
      if (headers[HTTP2_HEADER_SCHEME] === undefined)
        headers[HTTP2_HEADER_SCHEME] = StringPrototypeSlice(this[kProtocol], 0, -1);
      if (headers[HTTP2_HEADER_PATH] === undefined) headers[HTTP2_HEADER_PATH] = '/';
    } else {
      if (headers[HTTP2_HEADER_AUTHORITY] === undefined) throw new ERR_HTTP2_CONNECT_AUTHORITY();
      if (headers[HTTP2_HEADER_SCHEME] !== undefined) throw new ERR_HTTP2_CONNECT_SCHEME();
      if (headers[HTTP2_HEADER_PATH] !== undefined) throw new ERR_HTTP2_CONNECT_PATH();
    }

    if (options.endStream !== undefined) validateBoolean(options.endStream, 'options.endStream');
    else options.endStream = isPayloadMeaningless(headers[HTTP2_HEADER_METHOD]);
    if (options.waitForTrailers !== undefined)
      validateBoolean(options.waitForTrailers, 'options.waitForTrailers');
    if (options.parent !== undefined) validateNumber(options.parent, 'options.parent', 0);
    if (options.weight !== undefined) validateNumber(options.weight, 'options.weight', 1, 256);
    if (options.signal !== undefined && (options.signal === null || typeof options.signal !== 'object'))
      throw new ERR_INVALID_ARG_TYPE('options.signal', 'AbortSignal', options.signal);

    const headersList = buildNgHeaderString(headers, assertValidRequestPseudoHeader);
    const stream = new ClientHttp2Stream(this, undefined, undefined, {});
    stream[kSentHeaders] = headers;
    stream[kOrigin] = `${headers[HTTP2_HEADER_SCHEME]}://${headers[HTTP2_HEADER_AUTHORITY]}`;
    if (inspectorNetwork.state.enabled)
      inspectorNetwork.onClientStreamCreated(stream, headers, options.endStream);
    if (options.endStream) stream.end();
    if (options.waitForTrailers) stream[kState].flags |= STREAM_FLAGS_HAS_TRAILERS;

    const { signal } = options;
    if (signal) {
      const aborter = () => stream.destroy(new AbortError(undefined, { cause: signal.reason }));
      if (signal.aborted) {
        aborter();
      } else {
        signal.addEventListener('abort', aborter, { once: true });
        stream.once('close', () => signal.removeEventListener('abort', aborter));
      }
    }

    // Once per stream: a closure calls faster than a bound function here.
    const onConnect = () => FunctionPrototypeCall(requestOnConnect, stream, headersList, options);
    if (this.connecting) {
      if (this[kPendingRequestCalls] !== null) {
        ArrayPrototypePush(this[kPendingRequestCalls], onConnect);
      } else {
        this[kPendingRequestCalls] = [onConnect];
        this.once('connect', () => {
          ArrayPrototypeForEach(this[kPendingRequestCalls], (f) => f());
          this[kPendingRequestCalls] = null;
        });
      }
    } else {
      onConnect();
    }
    return stream;
  }
}

function assertValidRequestPseudoHeader(name) {
  if (name === HTTP2_HEADER_STATUS) throw new ERR_HTTP2_INVALID_PSEUDOHEADER(name);
  assertValidPseudoHeader(name);
}

function assertValidResponsePseudoHeader(name) {
  if (name !== HTTP2_HEADER_STATUS) throw new ERR_HTTP2_INVALID_PSEUDOHEADER(name);
}

function requestOnConnect(headersList, options) {
  const session = this[kSession];
  if (this.destroyed) return;
  if (session.destroyed) {
    this.destroy(new ERR_HTTP2_INVALID_SESSION());
    return;
  }
  // A session closed after this request was made still sends it: request()
  // refuses new ones once closed, and the close waits for this one.
  let streamOptions = 0;
  if (options.endStream) streamOptions |= STREAM_OPTION_EMPTY_PAYLOAD;
  if (options.waitForTrailers) streamOptions |= STREAM_OPTION_GET_TRAILERS;
  const ret = session[kHandle].request(headersList, streamOptions,
                                       options.parent | 0,
                                       options.weight | 0 || NGHTTP2_DEFAULT_WEIGHT,
                                       !!options.exclusive);
  if (typeof ret === 'number') {
    let error;
    switch (ret) {
      case NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE:
        error = new ERR_HTTP2_OUT_OF_STREAMS();
        break;
      case NGHTTP2_ERR_INVALID_ARGUMENT:
        error = new ERR_HTTP2_STREAM_SELF_DEPENDENCY();
        break;
      default:
        error = new NghttpError(ret);
    }
    this.destroy(error, NGHTTP2_INTERNAL_ERROR);
    return;
  }
  this[kInit](ret.id(), ret);
}

// --- Streams.

function streamOnPause() {
  if (!this.destroyed && !this.pending) {
    this[kHandle].reading = false;
    this[kHandle].readStop();
  }
}

// A stream's shutdown completes at once and never holds its request
// object, so one object serves every shutdown. Answers what the native
// stream answered: 1 when shut, else an error code.
let sharedShutdownReq;
function shutNow(stream) {
  sharedShutdownReq ??= new ShutdownWrap();
  const err = stream[kHandle].shutdown(sharedShutdownReq);
  if (err === 1) stream[kState].shut = true;
  return err;
}

// The largest last chunk end() copies into the native stream rather than
// handing over by reference.
const kMaxLastChunk = 64 * 1024;

function isUtf8(encoding) {
  return encoding === 'utf8' || encoding === 'utf-8';
}

// Whether end(chunk) can hand the chunk to the native stream at once: an
// open stream with headers out, nothing queued or corked, not yet shut.
function endsAtOnce(stream, state) {
  if (stream.pending || state.shut || !(state.flags & STREAM_FLAGS_HEADERS_SENT)) return false;
  // The writable half of a lazy stream is as it was made, unless an end
  // or a destroy is recorded.
  const owner = lazyOwner(stream);
  if (owner !== undefined) return !owner.ended && !owner.destroyed;
  const ws = stream._writableState;
  return !ws.ending && !ws.destroyed && ws.errored === null && ws.length === 0 &&
    ws.corked === 0 && !ws.writing && ws.constructed && !ws.objectMode;
}

// A write after end() is refused without touching the writable half: what
// was written before the end still goes out and the stream ends and
// closes as it would have. Only the write's callback and a listener for
// 'error' hear of it; nobody listening cannot end the process. Answers
// whether the write was refused.
function refuseWriteAfterEnd(stream, chunk, cb) {
  const owner = lazyOwner(stream);
  const ended = owner !== undefined ? owner.ended : stream._writableState.ending;
  if (!ended) return false;
  if (chunk === null) throw new ERR_STREAM_NULL_VALUES();
  if (typeof chunk !== 'string' && !isUint8Array(chunk))
    throw new ERR_INVALID_ARG_TYPE('chunk', ['string', 'Buffer', 'Uint8Array'], chunk);
  const error = new ERR_STREAM_WRITE_AFTER_END();
  if (typeof cb === 'function') process.nextTick(cb, error);
  process.nextTick(emitWriteAfterEnd, stream, error);
  return true;
}

function emitWriteAfterEnd(stream, error) {
  if (!isDestroyed(stream) && hasErrorListener(stream)) stream.emit('error', error);
}

// Server streams whose halves are made on first use.
//
// A server stream is made without its Duplex state (see
// internal/streams/lazy): a handler that answers with respond() and end()
// never needs it. What the stream's own methods do to the halves while
// none exist is recorded as steps of the stream's owner: end() hands the
// last chunk to the native stream and shuts it at once, as for any stream,
// and records the writable half's end; the native close releases the
// stream from its session at once and records the destroy. The first use
// of the halves (a listener, a read, a write, a look at their state)
// builds them and takes the recorded steps where they would have run
// (realizeOwner). The decisions below ask the owner whether the stream is
// still lazy; nothing else differs.
const kOpEnd = 1;
const kOpDestroy = 2;

class LazyStreamOwner {
  constructor(stream) {
    // The owner's protocol (internal/process/task_queues).
    this.real = false;
    this.ops = null;
    this.next = 0;
    this.stream = stream;
    // Recorded: the writable half's end, the destroy.
    this.ended = false;
    this.destroyed = false;
  }

  makeReal() {
    FunctionPrototypeCall(Duplex, this.stream, halvesOptions({}));
  }

  runOp(op) {
    const stream = this.stream;
    if (op === kOpEnd) FunctionPrototypeCall(DuplexEnd, stream);
    else stream.destroy();
  }
}

const DuplexEnd = Duplex.prototype.end;

// What every stream's halves are made with.
function halvesOptions(options) {
  options.allowHalfOpen = true;
  options.decodeStrings = false;
  options.autoDestroy = false;
  return options;
}

function newServerStream(session, handle, id, headers) {
  const stream = ObjectCreate(ServerHttp2Stream.prototype);
  initStream(stream, session, true);
  stream[kProtocol] = headers[HTTP2_HEADER_SCHEME];
  stream[kAuthority] = headers[HTTP2_HEADER_AUTHORITY];
  makeLazy(stream, new LazyStreamOwner(stream));
  // A stream nobody could listen to yet: its 'ready' reaches nobody.
  openStream(stream, id, handle);
  return stream;
}

// Whether the stream is destroyed, without making a lazy one's halves.
function isDestroyed(stream) {
  const owner = lazyOwner(stream);
  return owner !== undefined ? owner.destroyed : stream.destroyed;
}

// The end of the writable half, after end() gave the native stream its
// last chunk and shut it.
function endWritableHalf(stream, cb) {
  const owner = lazyOwner(stream);
  if (owner !== undefined && cb === undefined && deferOp(owner, kOpEnd, undefined)) {
    owner.ended = true;
    return stream;
  }
  return FunctionPrototypeCall(DuplexEnd, stream, cb);
}

// destroy() of a lazy stream closed by the peer: the session lets go of it
// now; the halves' destroy is recorded.
function destroyLazy(stream, owner) {
  if (!deferOp(owner, kOpDestroy, undefined)) {
    realizeOwner(owner);
    stream.destroy();
    return;
  }
  owner.destroyed = true;
  releaseStream(stream, null);
  stream[kSession][kMaybeDestroy]();
}

// What destroying a stream does to its session and native stream, once:
// the reset the peer is owed, the native stream's end, and its place in
// the session. Answers the stream's reset code.
function releaseStream(stream, err) {
  const state = stream[kState];
  if (state.released) return state.rstCode;
  state.released = true;
  const session = stream[kSession];
  const handle = stream[kHandle];
  const id = stream[kID];
  if (stream[kTimeout]) clearTimeout(stream[kTimeout]);
  stream[kTimeout] = null;
  const sessionState = session[kState];
  const sessionCode = sessionState.goawayCode ?? sessionState.destroyCode;
  let code = stream.closed ? state.rstCode : sessionCode;
  if (err != null) {
    if (sessionCode !== NGHTTP2_NO_ERROR) code = sessionCode;
    else if (code === NGHTTP2_NO_ERROR) code = NGHTTP2_INTERNAL_ERROR;
  }
  if (!stream.closed) {
    state.flags |= STREAM_FLAGS_CLOSED;
    state.rstCode = code;
  }
  if (handle !== undefined && !session.destroyed && !state.peerClosed && !state.rstSent) {
    // Tell the peer unless the stream already ended on the wire.
    state.rstSent = true;
    handle.rstStream(code);
  }
  if (handle !== undefined) handle.destroy();
  sessionState.streams.delete(id);
  sessionState.pendingStreams.delete(stream);
  return code;
}

// The fields of every stream beside its halves.
function initStream(stream, session, opened) {
  stream[kSession] = session;
  if (!opened) session[kState].pendingStreams.add(stream);
  stream[kTimeout] = null;
  stream[kState] = {
    didRead: false,
    flags: STREAM_FLAGS_PENDING,
    rstCode: NGHTTP2_NO_ERROR,
    writeQueueSize: 0,
    trailersReady: false,
    headersReceived: false,
    peerClosed: false,
    rstSent: false,
    shutWithWrite: false,
    shut: false,
    corked: !opened,
    endPending: false,
    // The session and the native stream let go of it (releaseStream).
    released: false,
  };
  stream[kRequest] = null;
  stream[kProxySocket] = null;
  stream[kID] = undefined;
  stream[kHandle] = undefined;
}

// A stream's native stream is there: the session knows it by its id.
function openStream(stream, id, handle) {
  const state = stream[kState];
  state.flags |= STREAM_FLAGS_READY;
  const session = stream[kSession];
  session[kState].pendingStreams.delete(stream);
  session[kState].streams.set(id, stream);
  stream[kID] = id;
  stream[kHandle] = handle;
  handle[kOwner] = stream;
  handle.onread = onStreamRead;
}

class Http2Stream extends Duplex {
  // `opened`: the native stream exists already, so nothing written before
  // it is ready needs holding back.
  constructor(session, options, opened = false) {
    super(halvesOptions(options));
    if (!opened) this.cork();
    initStream(this, session, opened);
  }

  // Pausing stops the native stream too (what a 'pause' listener would do,
  // without one per stream).
  pause() {
    const wasFlowing = this._readableState.flowing !== false;
    super.pause();
    if (wasFlowing) FunctionPrototypeCall(streamOnPause, this);
    return this;
  }

  [kInit](id, handle) {
    openStream(this, id, handle);
    const state = this[kState];
    if (state.corked) {
      state.corked = false;
      this.uncork();
    }
    this.emit('ready');
  }

  get bufferSize() { return this[kState].writeQueueSize + this.writableLength; }
  get endAfterHeaders() { return this[kState].endAfterHeaders === true; }
  get sentHeaders() { return this[kSentHeaders]; }
  get sentTrailers() { return this[kSentTrailers]; }
  get sentInfoHeaders() { return this[kInfoHeaders]; }
  get pending() { return this[kID] === undefined; }
  get id() { return this[kID]; }
  get session() { return this[kSession]; }
  get aborted() { return !!(this[kState].flags & STREAM_FLAGS_ABORTED); }
  get headersSent() { return !!(this[kState].flags & STREAM_FLAGS_HEADERS_SENT); }
  get rstCode() { return this[kState].rstCode; }
  get closed() { return !!(this[kState].flags & STREAM_FLAGS_CLOSED); }

  get state() {
    if (this.destroyed || this.pending) return { state: NGHTTP2_STREAM_STATE_CLOSED };
    return getStreamState(this[kHandle]);
  }

  [kUpdateTimer]() {
    if (isDestroyed(this)) return;
    if (this[kTimeout]) this[kTimeout].refresh();
    const session = this[kSession];
    if (session) session[kUpdateTimer]();
  }

  [kAfterAsyncWrite]() {
    this[kState].writeQueueSize = 0;
  }

  setTimeout(msecs, callback) {
    setIdleTimeout(this, msecs, callback);
  }

  [kWriteGeneric](writev, data, encoding, cb) {
    if (this.pending) {
      this.once('ready', () => this[kWriteGeneric](writev, data, encoding, cb));
      return;
    }
    if (this.destroyed) return;
    this[kUpdateTimer]();
    if (!this.headersSent) this[kProceed]();
    const req = writev ? writevGeneric(this, data, cb) : writeGeneric(this, data, encoding, cb);
    const state = this[kState];
    if (state.shutWithWrite) {
      state.shutWithWrite = false;
      if (!this.destroyed && this._writableState.errored == null) {
        shutNow(this);
        // Nothing can follow the last chunk, so there is no backpressure to
        // keep: it counts as written once queued, and its completion needs
        // no call into script. The request keeps its bytes alive.
        if (state.shut && req.async) {
          req.oncomplete = undefined;
          req.callback(null);
          return;
        }
      }
    }
    state.writeQueueSize += req.bytes;
  }

  write(chunk, encoding, cb) {
    if (typeof encoding === 'function') {
      cb = encoding;
      encoding = undefined;
    }
    if (refuseWriteAfterEnd(this, chunk, cb)) return false;
    return super.write(chunk, encoding, cb);
  }

  // end(chunk): the last chunk and END_STREAM leave in one DATA frame when
  // the writable side is shut as soon as that chunk is queued, instead of
  // after its write completes.
  end(chunk, encoding, cb) {
    const state = this[kState];
    if (typeof encoding === 'function') {
      cb = encoding;
      encoding = undefined;
    }
    if (chunk !== null && chunk !== undefined && typeof chunk !== 'function' &&
        refuseWriteAfterEnd(this, chunk, cb)) {
      // The end was done already: the callback hears of the refused chunk.
      return this;
    }
    if (encoding === undefined && (typeof chunk === 'string' || chunk instanceof Buffer) &&
        endsAtOnce(this, state)) {
      // The whole rest of the stream: it goes to the native stream and is
      // shut there directly. Nothing waits in the writable queue, so the
      // write's own completion needs no call back into script.
      this[kUpdateTimer]();
      if (chunk.length <= kMaxLastChunk &&
          (typeof chunk !== 'string' || isUtf8(defaultEncoding(this)))) {
        // A small chunk is copied and shut in one native call, with no
        // write request.
        const err = this[kHandle].writeAndShut(chunk);
        if (err !== 0) {
          this.destroy(new ErrnoException(err, 'write'));
          return super.end(cb);
        }
        state.shut = true;
        return endWritableHalf(this, cb);
      }
      // A chunk the native stream refuses fails the stream, as a failed
      // write does.
      const onError = (error) => { if (error) this.destroy(error); };
      const req = typeof chunk === 'string' ?
        writeGeneric(this, chunk, defaultEncoding(this), onError) :
        writeGeneric(this, chunk, 'buffer', onError);
      if (!this.destroyed) {
        shutNow(this);
        if (req.async) req.oncomplete = undefined;
      }
      return super.end(cb);
    }
    if ((chunk === null || chunk === undefined) && encoding === undefined &&
        lazyOwner(this) !== undefined && endsAtOnce(this, state)) {
      // Nothing more to write: shut now, as _final() would, and end the
      // writable half of the lazy stream with that.
      this[kUpdateTimer]();
      if (shutNow(this) === 1) return endWritableHalf(this, cb);
    }
    if (chunk !== null && chunk !== undefined && typeof chunk !== 'function' &&
        !this.pending && !this.destroyed && !this.writableEnded &&
        this.writableLength === 0 && this.writableCorked === 0) {
      state.shutWithWrite = true;
    }
    try {
      return super.end(chunk, encoding, cb);
    } finally {
      state.shutWithWrite = false;
    }
  }

  _write(data, encoding, cb) {
    this[kWriteGeneric](false, data, encoding, cb);
  }

  _writev(data, cb) {
    this[kWriteGeneric](true, data, '', cb);
  }

  _final(cb) {
    if (this.pending) {
      this.once('ready', () => this._final(cb));
      return;
    }
    if (this.destroyed) return cb();
    if (!this.headersSent) this[kProceed]();
    if (this[kState].shut) {
      // Already shut together with the last write, which counted as
      // activity then.
      cb();
      return;
    }
    const err = shutNow(this);
    if (err === 1) {
      this[kUpdateTimer]();
      cb();
    } else {
      cb(new ErrnoException(err, 'shutdown'));
    }
  }

  _read(nread) {
    if (this.destroyed || this[kState].endPending) {
      this[kState].endPending = false;
      this.push(null);
      return;
    }
    if (!this.pending) {
      // Once reading, the native stream goes on until a pause or a full
      // buffer (onStreamRead) stops it; both clear handle.reading.
      const handle = this[kHandle];
      if (!handle.reading) {
        handle.reading = true;
        handle.readStart();
      }
    } else {
      this.once('ready', () => this._read(nread));
    }
    this[kState].didRead = true;
  }

  priority(options) {
    if (this.destroyed) throw new ERR_HTTP2_INVALID_STREAM();
    validateObject(options, 'options');
    if (options.parent === this[kID]) throw new ERR_HTTP2_STREAM_SELF_DEPENDENCY();
    if (this.pending) {
      this.once('ready', () => this.priority(options));
      return;
    }
    this[kHandle].priority(options.parent | 0, options.weight | 0 || NGHTTP2_DEFAULT_WEIGHT,
                           !!options.exclusive, !!options.silent);
  }

  sendTrailers(headers) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this[kSentTrailers]) throw new ERR_HTTP2_TRAILERS_ALREADY_SENT();
    if (!this[kState].trailersReady) throw new ERR_HTTP2_TRAILERS_NOT_READY();
    validateObject(headers, 'headers');
    headers = ObjectAssign(ObjectCreate(null), headers);
    const list = buildNgHeaderString(headers, (name) => {
      throw new ERR_HTTP2_INVALID_PSEUDOHEADER(name);
    });
    this[kSentTrailers] = headers;
    this[kState].flags &= ~STREAM_FLAGS_HAS_TRAILERS;
    const ret = this[kHandle].trailers(list);
    if (ret < 0) this.destroy(new NghttpError(ret));
  }

  // Resets the stream with `code` and closes it.
  close(code = NGHTTP2_NO_ERROR, callback) {
    validateNumber(code, 'code', 0, 2 ** 32 - 1);
    if (callback !== undefined) validateFunction(callback, 'callback');
    if (this.closed) return;
    if (callback !== undefined) this.once('close', callback);
    this[kState].rstCode = code;
    this[kState].flags |= STREAM_FLAGS_CLOSED;
    if (this.pending) {
      // Never opened: nothing to tell the peer.
      this.destroy();
      return;
    }
    this.push(null);
    // Whether the handle is still there is the stream's own mark, not the
    // `destroyed` field a script may have set.
    if (!destroyCalled(this) && !this[kState].rstSent) {
      this[kState].rstSent = true;
      this[kHandle].rstStream(code);
    }
    setImmediate(() => this.destroy());
  }

  _destroy(err, callback) {
    const state = this[kState];
    // Released already when a lazy stream's recorded destroy runs.
    const released = state.released;
    const code = releaseStream(this, err);
    if (!this.readableEnded && code !== NGHTTP2_NO_ERROR) state.flags |= STREAM_FLAGS_ABORTED;
    if (state.flags & STREAM_FLAGS_ABORTED && this.listenerCount('aborted') > 0)
      process.nextTick(emit, this, 'aborted');
    callback(err);
    if (!released) this[kSession][kMaybeDestroy]();
  }
}

class ServerHttp2Stream extends Http2Stream {
  constructor(session, handle, id, options, headers) {
    super(session, options, true);
    this[kProtocol] = headers[HTTP2_HEADER_SCHEME];
    this[kAuthority] = headers[HTTP2_HEADER_AUTHORITY];
    this[kInit](id, handle);
  }

  get pushAllowed() {
    return !this.destroyed && !this.closed && !this.session.closed &&
      !this.session.destroyed && this[kSession].remoteSettings.enablePush !== false &&
      this[kID] % 2 === 1;
  }

  [kProceed]() {
    this.respond();
  }

  pushStream(headers, options, callback) {
    if (!this.pushAllowed) {
      if (this[kID] % 2 === 0) throw new ERR_HTTP2_NESTED_PUSH();
      if (this[kSession].remoteSettings.enablePush === false) throw new ERR_HTTP2_PUSH_DISABLED();
      throw new ERR_HTTP2_INVALID_STREAM();
    }
    if (typeof options === 'function') {
      callback = options;
      options = undefined;
    }
    validateFunction(callback, 'callback');
    if (options !== undefined) validateObject(options, 'options');
    options = { ...options };
    const session = this[kSession];
    this[kUpdateTimer]();
    headers = ObjectAssign(ObjectCreate(null), headers);
    if (headers[HTTP2_HEADER_METHOD] === undefined) headers[HTTP2_HEADER_METHOD] = HTTP2_METHOD_GET;
    if (headers[HTTP2_HEADER_AUTHORITY] === undefined) headers[HTTP2_HEADER_AUTHORITY] = this[kAuthority];
    if (headers[HTTP2_HEADER_SCHEME] === undefined) headers[HTTP2_HEADER_SCHEME] = this[kProtocol];
    if (headers[HTTP2_HEADER_PATH] === undefined) headers[HTTP2_HEADER_PATH] = '/';
    let headRequest = false;
    if (headers[HTTP2_HEADER_METHOD] === HTTP2_METHOD_HEAD) headRequest = options.endStream = true;
    const list = buildNgHeaderString(headers, assertValidRequestPseudoHeader);
    let streamOptions = 0;
    if (options.endStream) streamOptions |= STREAM_OPTION_EMPTY_PAYLOAD;
    const ret = this[kHandle].pushPromise(list, streamOptions);
    if (typeof ret === 'number') {
      let error;
      switch (ret) {
        case NGHTTP2_ERR_STREAM_ID_NOT_AVAILABLE: error = new ERR_HTTP2_OUT_OF_STREAMS(); break;
        case NGHTTP2_ERR_STREAM_CLOSED: error = new ERR_HTTP2_INVALID_STREAM(); break;
        default: error = new NghttpError(ret);
      }
      process.nextTick(callback, error);
      return;
    }
    const id = ret.id();
    const stream = new ServerHttp2Stream(session, ret, id, options, headers);
    stream[kSentHeaders] = headers;
    stream.push(null);
    if (options.endStream) stream.end();
    if (headRequest) stream[kState].flags |= STREAM_FLAGS_HEAD_REQUEST;
    process.nextTick(callback, null, stream, headers, 0);
  }

  respond(headers, options) {
    if (isDestroyed(this) || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    if (headers !== undefined && headers !== null) validateObject(headers, 'headers');
    if (options !== undefined) validateObject(options, 'options');
    options = options === undefined ? {} : { ...options };
    if (options.endStream !== undefined) validateBoolean(options.endStream, 'options.endStream');
    if (options.waitForTrailers !== undefined)
      validateBoolean(options.waitForTrailers, 'options.waitForTrailers');
    const state = this[kState];
    headers = processResponseHeaders(headers, options, this[kSession]);

    let streamOptions = 0;
    if (options.waitForTrailers) {
      streamOptions |= STREAM_OPTION_GET_TRAILERS;
      state.flags |= STREAM_FLAGS_HAS_TRAILERS;
    }
    const status = headers[HTTP2_HEADER_STATUS];
    if (status === HTTP_STATUS_NO_CONTENT || status === HTTP_STATUS_RESET_CONTENT ||
        status === HTTP_STATUS_NOT_MODIFIED || (state.flags & STREAM_FLAGS_HEAD_REQUEST)) {
      options.endStream = true;
    }
    if (options.endStream) streamOptions |= STREAM_OPTION_EMPTY_PAYLOAD;
    const list = buildNgHeaderString(headers, assertValidResponsePseudoHeader);
    state.flags |= STREAM_FLAGS_HEADERS_SENT;
    this[kSentHeaders] = headers;
    const ret = this[kHandle].respond(list, streamOptions);
    if (ret < 0) {
      this.destroy(new NghttpError(ret));
      return;
    }
    if (options.endStream) this.end();
  }

  additionalHeaders(headers) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_AFTER_RESPOND();
    validateObject(headers, 'headers');
    headers = ObjectAssign(ObjectCreate(null), headers);
    if (headers[HTTP2_HEADER_STATUS] != null) {
      const status = headers[HTTP2_HEADER_STATUS] |= 0;
      if (status === HTTP_STATUS_SWITCHING_PROTOCOLS) throw new ERR_HTTP2_STATUS_101();
      if (status < 100 || status >= 200) throw new ERR_HTTP2_INVALID_INFO_STATUS(headers[HTTP2_HEADER_STATUS]);
    }
    const list = buildNgHeaderString(headers, assertValidResponsePseudoHeader);
    this[kInfoHeaders] ??= [];
    ArrayPrototypePush(this[kInfoHeaders], headers);
    const ret = this[kHandle].info(list);
    if (ret < 0) this.destroy(new NghttpError(ret));
  }

  respondWithFD(fd, headers, options) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    options = { ...options };
    const fs = require('fs');
    if (fd !== null && typeof fd === 'object' && typeof fd.fd === 'number') fd = fd.fd;
    validateUint32(fd, 'fd');
    headers = processResponseHeaders(headers, options, this[kSession]);
    const status = headers[HTTP2_HEADER_STATUS];
    if (status === HTTP_STATUS_NO_CONTENT || status === HTTP_STATUS_RESET_CONTENT ||
        status === HTTP_STATUS_NOT_MODIFIED) {
      throw new ERR_HTTP2_PAYLOAD_FORBIDDEN(status);
    }
    let stat;
    try {
      stat = fs.fstatSync(fd);
    } catch (error) {
      this.destroy(error);
      return;
    }
    const offset = options.offset ?? 0;
    let length = options.length ?? -1;
    if (!stat.isFile()) {
      if (options.offset !== undefined || options.length !== undefined)
        throw new ERR_HTTP2_SEND_FILE_NOSEEK();
    } else {
      // Nothing is left past the end of the file.
      const available = MathMax(stat.size - offset, 0);
      length = length < 0 ? available : MathMin(length, available);
      headers[HTTP2_HEADER_CONTENT_LENGTH] ??= length;
    }
    if (typeof options.statCheck === 'function' &&
        FunctionPrototypeCall(options.statCheck, this, stat, headers, options) === false) {
      return;
    }
    this.respond(headers, { waitForTrailers: options.waitForTrailers });
    if (this[kState].flags & STREAM_FLAGS_HEAD_REQUEST) return;
    // An empty range has nothing to read: a read stream cannot even name
    // its end.
    if (length === 0) {
      this.end();
      return;
    }
    const stream = fs.createReadStream(null, {
      fd, autoClose: false, start: offset,
      end: length >= 0 ? offset + length - 1 : undefined,
    });
    stream.on('error', (error) => this.destroy(error));
    // A peer that goes stops the reading too; the descriptor's owner closes it.
    this[kFileReader] = stream;
    this.once('close', () => stream.destroy());
    stream.pipe(this);
  }

  respondWithFile(path, headers, options) {
    if (this.destroyed || this.closed) throw new ERR_HTTP2_INVALID_STREAM();
    if (this.headersSent) throw new ERR_HTTP2_HEADERS_SENT();
    options = { ...options };
    const fs = require('fs');
    let fd;
    try {
      fd = fs.openSync(path, 'r');
    } catch (error) {
      if (typeof options.onError === 'function') {
        options.onError(error);
        return;
      }
      this.destroy(error);
      return;
    }
    let stat;
    try {
      stat = fs.fstatSync(fd);
    } catch (error) {
      fs.closeSync(fd);
      this.destroy(error);
      return;
    }
    if (stat.isDirectory()) {
      fs.closeSync(fd);
      const error = new ERR_HTTP2_SEND_FILE();
      if (typeof options.onError === 'function') options.onError(error);
      else this.destroy(error);
      return;
    }
    this.once('close', () => {
      // Closed once no read of the file is in flight.
      const reader = this[kFileReader];
      if (reader === undefined || reader.closed) fs.close(fd, () => {});
      else reader.once('close', () => fs.close(fd, () => {}));
    });
    this.respondWithFD(fd, headers, options);
  }
}

// The writable half's default encoding; a lazy one's is the default.
function defaultEncoding(stream) {
  return lazyOwner(stream) !== undefined ? 'utf8' : stream._writableState.defaultEncoding;
}

defineLazyState(ServerHttp2Stream.prototype, kDuplexState);

function processResponseHeaders(headers, options, session) {
  headers = ObjectAssign(ObjectCreate(null), headers);
  if (headers[HTTP2_HEADER_STATUS] == null) {
    headers[HTTP2_HEADER_STATUS] = HTTP_STATUS_OK;
  } else {
    const status = headers[HTTP2_HEADER_STATUS] |= 0;
    if (status === HTTP_STATUS_SWITCHING_PROTOCOLS) throw new ERR_HTTP2_STATUS_101();
    if (status < 200 || status > 599) {
      if (status >= HTTP_STATUS_CONTINUE && status < 200) throw new ERR_HTTP2_INFO_STATUS_NOT_ALLOWED();
      throw new ERR_HTTP2_STATUS_INVALID(headers[HTTP2_HEADER_STATUS]);
    }
  }
  if (options.sendDate !== false && headers[HTTP2_HEADER_DATE] == null)
    headers[HTTP2_HEADER_DATE] = utcDate();
  return headers;
}

class ClientHttp2Stream extends Http2Stream {
  constructor(session, handle, id, options) {
    super(session, options);
    this[kState].flags |= STREAM_FLAGS_HEADERS_SENT;
    if (id !== undefined) this[kInit](id, handle);
    this.on('headers', (headers) => {
      if (headers[HTTP2_HEADER_STATUS] === HTTP_STATUS_CONTINUE) this.emit('continue');
    });
  }

  [kProceed]() {}
}

// --- Servers.


function sessionOnStream(stream, headers, flags, rawHeaders) {
  const server = this[kServer];
  if (server !== undefined) server.emit('stream', stream, headers, flags, rawHeaders);
}

function sessionOnPriority(stream, parent, weight, exclusive) {
  const server = this[kServer];
  if (server !== undefined) server.emit('priority', stream, parent, weight, exclusive);
}

function sessionOnError(error) {
  const server = this[kServer];
  if (server !== undefined && server.listenerCount('sessionError') > 0) {
    server.emit('sessionError', error, this);
  }
}

function sessionOnTimeout() {
  if (this.destroyed || this.closed) return;
  const server = this[kServer];
  if (server === undefined || !server.emit('timeout', this)) this.destroy();
}

// A socket that speaks no protocol we serve: the listener may take it;
// unless it ends it, it is closed after unknownProtocolTimeout.
function unknownProtocol(server, socket) {
  if (server.emit('unknownProtocol', socket)) {
    const timer = setTimeout(() => {
      socket.destroy();
    }, server[kOptions].unknownProtocolTimeout);
    timer.unref();
    socket.once('close', () => clearTimeout(timer));
    return;
  }
  socket.destroy();
}

function connectionListener(socket) {
  const options = this[kOptions];
  if (socket.alpnProtocol === false || socket.alpnProtocol === 'http/1.1') {
    if (options.allowHTTP1 === true) {
      const { _connectionListener } = require('_http_server');
      return FunctionPrototypeCall(_connectionListener, this, socket);
    }
    unknownProtocol(this, socket);
    return;
  }
  if (socket.encrypted && socket.alpnProtocol !== 'h2') {
    unknownProtocol(this, socket);
    return;
  }
  const session = new ServerHttp2Session(options, socket, this);
  session.on('stream', sessionOnStream);
  session.on('error', sessionOnError);
  session.on('priority', sessionOnPriority);
  session[kNativeFields] !== undefined && (session[kNativeFields][kSessionPriorityListenerCount] = 0);
  if (this.timeout) session.setTimeout(this.timeout, sessionOnTimeout);
  socket[kServer] = this;
  this.emit('session', session);
}

function initializeOptions(options) {
  if (options !== undefined && options !== null) validateObject(options, 'options');
  options = { ...options };
  if (options.settings !== undefined) validateSettings(options.settings, 'options.settings');
  if (options.maxSessionInvalidFrames !== undefined)
    validateUint32(options.maxSessionInvalidFrames, 'maxSessionInvalidFrames');
  if (options.maxSessionRejectedStreams !== undefined)
    validateUint32(options.maxSessionRejectedStreams, 'maxSessionRejectedStreams');
  if (options.unknownProtocolTimeout !== undefined)
    validateUint32(options.unknownProtocolTimeout, 'unknownProtocolTimeout');
  else options.unknownProtocolTimeout = 10000;
  const numeric = ['maxDeflateDynamicTableSize', 'maxReservedRemoteStreams',
                   'maxSendHeaderBlockLength', 'peerMaxConcurrentStreams',
                   'paddingStrategy', 'maxHeaderListPairs', 'maxOutstandingPings',
                   'maxOutstandingSettings', 'maxSessionMemory', 'maxSettings',
                   'streamResetRate', 'streamResetBurst'];
  for (let i = 0; i < numeric.length; i++) {
    if (options[numeric[i]] !== undefined) validateUint32(options[numeric[i]], `options.${numeric[i]}`);
  }
  if (options.maxSessionMemory !== undefined && options.maxSessionMemory < 1)
    throw new ERR_OUT_OF_RANGE('options.maxSessionMemory', '>= 1', options.maxSessionMemory);
  if (options.remoteCustomSettings !== undefined) {
    if (!ArrayIsArray(options.remoteCustomSettings))
      throw new ERR_INVALID_ARG_TYPE('options.remoteCustomSettings', 'Array', options.remoteCustomSettings);
    if (options.remoteCustomSettings.length > 10)
      throw new ERR_INVALID_ARG_VALUE('options.remoteCustomSettings', options.remoteCustomSettings,
                                      'holds more than 10 identifiers');
    for (let i = 0; i < options.remoteCustomSettings.length; i++)
      validateUint32(options.remoteCustomSettings[i], `options.remoteCustomSettings[${i}]`);
  }
  return options;
}

function setupCompat(event) {
  if (event === 'request') {
    this.removeListener('newListener', setupCompat);
    const { onServerStream, Http2ServerRequest, Http2ServerResponse } =
      require('internal/http2/compat');
    this.on('stream', FunctionPrototypeBind(onServerStream, this,
                                            this[kOptions].Http2ServerRequest ?? Http2ServerRequest,
                                            this[kOptions].Http2ServerResponse ?? Http2ServerResponse));
  }
}

function serverSetTimeout(msecs, callback) {
  validateNumber(msecs, 'msecs', 0);
  this.timeout = msecs;
  if (callback !== undefined) {
    validateFunction(callback, 'callback');
    this.on('timeout', callback);
  }
  return this;
}

function serverUpdateSettings(settings) {
  validateSettings(settings);
  this[kOptions].settings = { ...this[kOptions].settings, ...settings };
}

class Http2Server extends net.Server {
  constructor(options, requestListener) {
    options = initializeOptions(options);
    super(options, connectionListener);
    this[kOptions] = options;
    this[kSessions] = new SafeSet();
    this.timeout = 0;
    this.on('newListener', setupCompat);
    if (typeof requestListener === 'function') this.on('request', requestListener);
  }

  setTimeout(msecs, callback) { return FunctionPrototypeCall(serverSetTimeout, this, msecs, callback); }
  updateSettings(settings) { FunctionPrototypeCall(serverUpdateSettings, this, settings); }
}

function initializeTLSOptions(options, servername) {
  options = initializeOptions(options);
  options.ALPNProtocols = ['h2'];
  if (options.allowHTTP1 === true) ArrayPrototypePush(options.ALPNProtocols, 'http/1.1');
  if (servername !== undefined && !options.servername) options.servername = servername;
  return options;
}

function onErrorSecureServerSession(error, socket) {
  if (!this.emit('clientError', error, socket)) socket.destroy(error);
}

class Http2SecureServer extends lazyTls().Server {
  constructor(options, requestListener) {
    options = initializeTLSOptions(options);
    super(options, connectionListener);
    this[kOptions] = options;
    this[kSessions] = new SafeSet();
    this.timeout = 0;
    this.on('newListener', setupCompat);
    if (options.allowHTTP1 === true) {
      const { storeHTTPOptions, setupConnectionsTracking, kConnections } = require('_http_server');
      const { ConnectionsList } = internalBinding('http_parser');
      storeHTTPOptions(this, options);
      this[kConnections] = new ConnectionsList();
      this.on('listening', setupConnectionsTracking);
      this.headersTimeout = 60000;
      this.requestTimeout = 300000;
    }
    if (typeof requestListener === 'function') this.on('request', requestListener);
    this.on('tlsClientError', onErrorSecureServerSession);
  }

  setTimeout(msecs, callback) { return FunctionPrototypeCall(serverSetTimeout, this, msecs, callback); }
  updateSettings(settings) { FunctionPrototypeCall(serverUpdateSettings, this, settings); }
}

function createServer(options, handler) {
  if (typeof options === 'function') {
    handler = options;
    options = {};
  }
  return new Http2Server(options, handler);
}

function createSecureServer(options, handler) {
  if (typeof options === 'function') {
    handler = options;
    options = {};
  }
  return new Http2SecureServer(options, handler);
}

function connect(authority, options, listener) {
  if (typeof options === 'function') {
    listener = options;
    options = undefined;
  }
  if (options !== undefined) validateObject(options, 'options');
  options = { ...options };
  if (typeof authority === 'string') authority = new URL(authority);
  else if (authority === null || typeof authority !== 'object')
    throw new ERR_INVALID_ARG_TYPE('authority', ['string', 'URL'], authority);
  const protocol = authority.protocol || options.protocol || 'https:';
  const port = `${authority.port !== '' && authority.port !== undefined ?
    authority.port : (protocol === 'http:' ? 80 : 443)}`;
  let host = 'localhost';
  if (authority.hostname) {
    host = authority.hostname;
    if (host[0] === '[') host = StringPrototypeSlice(host, 1, -1);
  } else if (authority.host) {
    host = authority.host;
  }
  options = initializeOptions(options);

  let socket;
  if (typeof options.createConnection === 'function') {
    socket = options.createConnection(authority, options);
  } else {
    switch (protocol) {
      case 'http:':
        socket = net.connect({ ...options, port, host });
        break;
      case 'https:':
        socket = lazyTls().connect(port, host, initializeTLSOptions(
          options, net.isIP(host) ? undefined : host));
        break;
      default:
        throw new ERR_HTTP2_UNSUPPORTED_PROTOCOL(protocol);
    }
  }

  const session = new ClientHttp2Session(options, socket);
  const defaultPort = protocol === 'http:' ? '80' : '443';
  const authorityHost = options.servername || (net.isIPv6(host) ? `[${host}]` : host);
  session[kAuthority] = port === defaultPort ? authorityHost : `${authorityHost}:${port}`;
  session[kProtocol] = protocol;
  if (typeof listener === 'function') session.once('connect', listener);
  return session;
}

// Runs the server side of HTTP/2 on a socket that is already connected.
function performServerHandshake(socket, options = {}) {
  return new ServerHttp2Session(initializeOptions(options), socket, undefined);
}

module.exports = {
  Http2Session,
  performServerHandshake,
  Http2Stream,
  ServerHttp2Session,
  ClientHttp2Session,
  ServerHttp2Stream,
  ClientHttp2Stream,
  Http2Server,
  Http2SecureServer,
  connect,
  constants: binding.constants,
  createServer,
  createSecureServer,
  getDefaultSettings,
  kSocket,
  kSession,
  kState,
  kHandle,
  kSentHeaders,
  kRequest,
  kProxySocket,
  sensitiveHeaders: kSensitiveHeaders,
};
