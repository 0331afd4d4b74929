'use strict';

// Network instrumentation of the WebSocket client: its opening handshake
// is an HTTP request, reported as webSocketCreated, the handshake answer
// and webSocketClosed rather than as an ordinary request. fetch() needs
// nothing here: its requests are reported by the HTTP client as 'Fetch'.

const { errorMonitor } = require('events');
const {
  emitNetworkEvent,
  getMonotonicTime,
  getNextRequestId,
  headersToStrings,
} = require('internal/inspector/network');

function onWebSocketRequest(req) {
  const requestId = getNextRequestId();
  const scheme = req.protocol === 'https:' ? 'wss:' : 'ws:';
  const host = req.getHeader('host') ?? req.host;
  emitNetworkEvent('webSocketCreated', { requestId, url: `${scheme}//${host}${req.path}` });
  let closed = false;
  const close = () => {
    if (closed) return;
    closed = true;
    emitNetworkEvent('webSocketClosed', { requestId, timestamp: getMonotonicTime() });
  };
  // The WebSocket client listens for both itself, so these listeners
  // change nothing about how the request is handled.
  req.prependListener('upgrade', (res, socket) => {
    emitNetworkEvent('webSocketHandshakeResponseReceived', {
      requestId,
      timestamp: getMonotonicTime(),
      response: {
        status: res.statusCode,
        statusText: res.statusMessage ?? '',
        headers: headersToStrings(res.headers),
      },
    });
    if (socket.destroyed) close();
    else socket.once('close', close);
  });
  req.prependListener('response', close);
  req.on(errorMonitor, close);
}

module.exports = {
  onWebSocketRequest,
};
