'use strict';

// Network instrumentation of the HTTP/2 client: while a front end has the
// Network domain enabled, each client stream reports its request, response,
// body and end as Network events.

const {
  ArrayPrototypePush,
  FunctionPrototypeCall,
  ObjectKeys,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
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
  parseContentType,
  toBytes,
} = require('internal/inspector/network');

const state = { enabled: false };

// Headers without the pseudo-headers, which the request line and status
// already carry.
function plainHeaders(headers) {
  const result = { __proto__: null };
  const names = ObjectKeys(headers);
  for (let i = 0; i < names.length; i++) {
    if (!StringPrototypeStartsWith(names[i], ':')) result[names[i]] = headers[names[i]];
  }
  return headersToStrings(result);
}

// The session calls this for every stream it opens as a client.
function onClientStreamCreated(stream, headers, endStream) {
  const requestId = getNextRequestId();
  const url = `${headers[':scheme']}://${headers[':authority']}${headers[':path'] ?? ''}`;
  const method = headers[':method'];
  emitNetworkEvent('requestWillBeSent', {
    requestId,
    timestamp: getMonotonicTime(),
    wallTime: getWallTime(),
    charset: 'utf-8',
    request: { url, method, headers: plainHeaders(headers), hasPostData: !endStream },
  });

  if (!endStream) {
    const { write, end } = stream;
    stream.write = function(chunk, encoding, callback) {
      emitDataSent(requestId, chunk, encoding);
      return FunctionPrototypeCall(write, this, chunk, encoding, callback);
    };
    stream.end = function(chunk, encoding, callback) {
      if (typeof chunk !== 'function') emitDataSent(requestId, chunk, encoding);
      return FunctionPrototypeCall(end, this, chunk, encoding, callback);
    };
    stream.once('finish', () => emitNetworkEvent('dataSent', { requestId, finished: true }));
  }

  // Body chunks can be pushed before the response event runs (it is
  // emitted on the next tick): they wait for it, to keep the order.
  let responded = false;
  let ended = false;
  let pending = [];
  const report = (event) => {
    if (responded) event();
    else ArrayPrototypePush(pending, event);
  };
  stream.prependListener('response', (responseHeaders) => {
    const { mimeType, charset } = parseContentType(responseHeaders['content-type']);
    emitNetworkEvent('responseReceived', {
      requestId,
      timestamp: getMonotonicTime(),
      type: 'Other',
      response: {
        url,
        status: responseHeaders[':status'],
        statusText: '',
        headers: plainHeaders(responseHeaders),
        mimeType,
        charset: StringPrototypeToLowerCase(charset),
      },
    });
    responded = true;
    const events = pending;
    pending = [];
    for (let i = 0; i < events.length; i++) events[i]();
  });
  const push = stream.push;
  stream.push = function(chunk, encoding) {
    if (chunk === null) {
      if (!ended) {
        ended = true;
        report(() => emitNetworkEvent('loadingFinished', {
          requestId, timestamp: getMonotonicTime(),
        }));
      }
    } else {
      const data = toBytes(chunk, encoding);
      if (data !== null) {
        report(() => emitNetworkEvent('dataReceived', {
          requestId,
          timestamp: getMonotonicTime(),
          dataLength: TypedArrayPrototypeGetByteLength(data),
          encodedDataLength: TypedArrayPrototypeGetByteLength(data),
          data,
        }));
      }
    }
    return FunctionPrototypeCall(push, this, chunk, encoding);
  };
  stream.on(errorMonitor, (err) => {
    if (ended) return;
    ended = true;
    pending = [];
    emitNetworkEvent('loadingFailed', {
      requestId,
      timestamp: getMonotonicTime(),
      type: 'Other',
      errorText: err?.message ?? 'Stream failed',
    });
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
  onClientStreamCreated,
  state,
};
