'use strict';

// Network instrumentation of the HTTP/1 client (http and https, and fetch
// through them): while a front end has the Network domain enabled, each
// client request reports its steps as Network events.

const {
  FunctionPrototypeCall,
  StringPrototypeToLowerCase,
  Symbol,
  TypedArrayPrototypeGetByteLength,
} = primordials;

const { errorMonitor } = require('events');
const {
  emitDataSent,
  emitNetworkEvent,
  getMonotonicTime,
  getNextRequestId,
  getWallTime,
  headersToStrings,
  kResourceType: kResourceTypeOption,
  parseContentType,
  toBytes,
} = require('internal/inspector/network');

const kRequestId = Symbol('kInspectorRequestId');
const kResourceType = Symbol('kInspectorRequestType');
const kFailed = Symbol('kInspectorFailed');

// Read by the client on every request: kept a plain flag.
const state = { enabled: false };

function requestUrl(req) {
  const host = req.getHeader('host') ?? req.host;
  return `${req.protocol}//${host}${req.path}`;
}

function hasBody(method) {
  return method !== 'GET' && method !== 'HEAD';
}

function loadingFailed(req, type, err) {
  // The request and its response may both fail: one event.
  if (req[kFailed]) return;
  req[kFailed] = true;
  const requestId = req[kRequestId];
  emitNetworkEvent('loadingFailed', {
    requestId,
    timestamp: getMonotonicTime(),
    type,
    errorText: err?.message ?? 'Request failed',
  });
}

// The client calls this at the end of the ClientRequest constructor.
function onClientRequestCreated(req, options) {
  const type = options?.[kResourceTypeOption] ?? 'Other';
  if (type === 'WebSocket') {
    require('internal/inspector/network_fennick').onWebSocketRequest(req);
    return;
  }
  const requestId = getNextRequestId();
  req[kRequestId] = requestId;
  req[kResourceType] = type;
  const withBody = hasBody(req.method);
  emitNetworkEvent('requestWillBeSent', {
    requestId,
    timestamp: getMonotonicTime(),
    wallTime: getWallTime(),
    charset: 'utf-8',
    request: {
      url: requestUrl(req),
      method: req.method,
      headers: headersToStrings(req.getHeaders()),
      hasPostData: withBody,
    },
  });

  if (withBody) {
    // The body as the program writes it; instance methods, so other
    // requests pay nothing.
    const { write, end } = req;
    req.write = function(chunk, encoding, callback) {
      emitDataSent(requestId, chunk, encoding);
      return FunctionPrototypeCall(write, this, chunk, encoding, callback);
    };
    req.end = function(chunk, encoding, callback) {
      if (typeof chunk !== 'function') emitDataSent(requestId, chunk, encoding);
      return FunctionPrototypeCall(end, this, chunk, encoding, callback);
    };
    req.once('finish', () => emitNetworkEvent('dataSent', { requestId, finished: true }));
  }
  // A monitor: the request's own error handling stays as it was.
  req.on(errorMonitor, (err) => {
    if (req.res === null || req.res === undefined || !req.res.complete)
      loadingFailed(req, type, err);
  });
}

// The client calls this before it hands a response to the program.
function onClientResponse(req, res) {
  const requestId = req[kRequestId];
  if (requestId === undefined) return;
  const type = req[kResourceType] ?? 'Other';
  const { mimeType, charset } = parseContentType(res.headers['content-type']);
  emitNetworkEvent('responseReceived', {
    requestId,
    timestamp: getMonotonicTime(),
    type,
    response: {
      url: requestUrl(req),
      status: res.statusCode,
      statusText: res.statusMessage ?? '',
      headers: headersToStrings(res.headers),
      mimeType,
      charset: StringPrototypeToLowerCase(charset),
    },
  });
  // The body as it arrives from the parser, whether or not the program
  // reads it.
  const push = res.push;
  res.push = function(chunk, encoding) {
    if (chunk === null) {
      emitNetworkEvent('loadingFinished', { requestId, timestamp: getMonotonicTime() });
    } else {
      const data = toBytes(chunk, encoding);
      if (data !== null) {
        emitNetworkEvent('dataReceived', {
          requestId,
          timestamp: getMonotonicTime(),
          dataLength: TypedArrayPrototypeGetByteLength(data),
          encodedDataLength: TypedArrayPrototypeGetByteLength(data),
          data,
        });
      }
    }
    return FunctionPrototypeCall(push, this, chunk, encoding);
  };
  res.on('aborted', () => {
    if (!res.complete) loadingFailed(req, type, { message: 'aborted' });
  });
}

function enable() {
  state.enabled = true;
}

function disable() {
  state.enabled = false;
}

module.exports = {
  disable,
  enable,
  onClientRequestCreated,
  onClientResponse,
  state,
};
