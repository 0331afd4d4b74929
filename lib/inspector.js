'use strict';

// The debugger of this process: opening and closing its server, waiting for
// a front end, and sessions that scripts hold with their own inspector.

const {
  JSONParse,
  JSONStringify,
  SafeMap,
  Symbol,
  SymbolDispose,
  TypeError,
} = primordials;

const {
  ERR_INSPECTOR_ALREADY_ACTIVATED,
  ERR_INSPECTOR_ALREADY_CONNECTED,
  ERR_INSPECTOR_CLOSED,
  ERR_INSPECTOR_COMMAND,
  ERR_INSPECTOR_NOT_AVAILABLE,
  ERR_INSPECTOR_NOT_ACTIVE,
  ERR_INSPECTOR_NOT_CONNECTED,
  ERR_INSPECTOR_NOT_WORKER,
  ERR_INVALID_ARG_VALUE,
} = require('internal/errors').codes;

const { hasInspector } = internalBinding('config');
if (!hasInspector)
  throw new ERR_INSPECTOR_NOT_AVAILABLE();

const EventEmitter = require('events');
const { queueMicrotask } = require('internal/process/task_queues');
const {
  validateFunction,
  validateInt32,
  validateObject,
  validateString,
} = require('internal/validators');
const { isMainThread } = require('worker_threads');
// What a session's Debugger.setAsyncCallStackDepth switches on, loaded
// now: a script compiled during a session's command delays its answers.
require('internal/promise_hooks');

const {
  Connection,
  MainThreadConnection,
  open,
  url,
  isEnabled,
  waitForDebugger,
  console,
  emitProtocolEvent,
} = internalBinding('inspector');

const connectionSymbol = Symbol('connectionProperty');
const messageCallbacksSymbol = Symbol('inspector.Session.messageCallbacks');
const nextIdSymbol = Symbol('inspector.Session.nextId');
const onMessageSymbol = Symbol('inspector.Session.onMessage');

/**
 * A session with this process's inspector. Answers come through the
 * callback given to post(); events are emitted by method name and as
 * 'inspectorNotification'.
 */
class Session extends EventEmitter {
  constructor() {
    super();
    this[connectionSymbol] = null;
    this[nextIdSymbol] = 1;
    this[messageCallbacksSymbol] = new SafeMap();
  }

  /** Connects to this environment's inspector. */
  connect() {
    if (this[connectionSymbol])
      throw new ERR_INSPECTOR_ALREADY_CONNECTED('The inspector session');
    this[connectionSymbol] =
      new Connection((message) => this[onMessageSymbol](message));
  }

  /** From a worker: connects to the main thread's inspector. */
  connectToMainThread() {
    if (isMainThread)
      throw new ERR_INSPECTOR_NOT_WORKER();
    if (this[connectionSymbol])
      throw new ERR_INSPECTOR_ALREADY_CONNECTED('The inspector session');
    if (MainThreadConnection === undefined)
      throw new ERR_INSPECTOR_NOT_AVAILABLE();
    this[connectionSymbol] =
      new MainThreadConnection(
        (message) => queueMicrotask(() => this[onMessageSymbol](message)));
  }

  [onMessageSymbol](message) {
    const parsed = JSONParse(message);
    try {
      if (parsed.id) {
        const callback = this[messageCallbacksSymbol].get(parsed.id);
        this[messageCallbacksSymbol].delete(parsed.id);
        if (callback) {
          if (parsed.error) {
            return callback(
              new ERR_INSPECTOR_COMMAND(parsed.error.code,
                                        parsed.error.message));
          }
          callback(null, parsed.result);
        }
      } else {
        this.emit(parsed.method, parsed);
        this.emit('inspectorNotification', parsed);
      }
    } catch (error) {
      process.emitWarning(error);
    }
  }

  /**
   * Sends a protocol command; the callback gets (error, result).
   */
  post(method, params, callback) {
    validateString(method, 'method');
    if (!callback && typeof params === 'function') {
      callback = params;
      params = null;
    }
    // Only null and undefined mean none: other falsy values are no params.
    if (params !== undefined && params !== null) {
      validateObject(params, 'params');
    }
    if (callback !== undefined && callback !== null) {
      validateFunction(callback, 'callback');
    }
    if (!this[connectionSymbol]) {
      throw new ERR_INSPECTOR_NOT_CONNECTED();
    }
    const id = this[nextIdSymbol];
    const message = { id, method };
    if (params) {
      message.params = params;
    }
    let text;
    try {
      text = JSONStringify(message);
    } catch (error) {
      // BigInts and cycles have no JSON form; what a toJSON of the
      // caller's throws goes back as it is.
      if (!(error instanceof TypeError)) throw error;
      throw new ERR_INVALID_ARG_VALUE('params', params,
                                      `cannot be sent as JSON (${error.message})`);
    }
    this[nextIdSymbol]++;
    if (callback) {
      this[messageCallbacksSymbol].set(id, callback);
    }
    this[connectionSymbol].dispatch(text);
  }

  /** Ends the session; pending callbacks get ERR_INSPECTOR_CLOSED. */
  disconnect() {
    if (!this[connectionSymbol])
      return;
    this[connectionSymbol].disconnect();
    this[connectionSymbol] = null;
    const remainingCallbacks = this[messageCallbacksSymbol].values();
    for (const callback of remainingCallbacks) {
      process.nextTick(callback, new ERR_INSPECTOR_CLOSED());
    }
    this[messageCallbacksSymbol].clear();
    this[nextIdSymbol] = 1;
  }
}

/**
 * Starts the debugger server; the result closes it again when disposed.
 */
function inspectorOpen(port, host, wait) {
  if (isEnabled()) {
    throw new ERR_INSPECTOR_ALREADY_ACTIVATED();
  }
  // inspectorOpen() was called without arguments: keep the configured port
  // and host.
  if (port !== undefined) {
    validateInt32(port, 'port', 0, 65535);
  }
  if (host !== undefined) {
    validateString(host, 'host');
  }
  open(port, host);
  if (wait)
    waitForDebugger();

  return { __proto__: null, [SymbolDispose]() { process._debugEnd(); } };
}

/**
 * Blocks until a debugger front end lets the program run.
 */
function inspectorWaitForDebugger() {
  if (!waitForDebugger())
    throw new ERR_INSPECTOR_NOT_ACTIVE();
}

function broadcastToFrontend(eventName, params) {
  validateString(eventName, 'eventName');
  if (params !== undefined && params !== null) {
    validateObject(params, 'params');
  }
  emitProtocolEvent(eventName, params ?? {});
}

const Network = {
  requestWillBeSent: (params) =>
    broadcastToFrontend('Network.requestWillBeSent', params),
  responseReceived: (params) =>
    broadcastToFrontend('Network.responseReceived', params),
  loadingFinished: (params) =>
    broadcastToFrontend('Network.loadingFinished', params),
  loadingFailed: (params) =>
    broadcastToFrontend('Network.loadingFailed', params),
  dataReceived: (params) =>
    broadcastToFrontend('Network.dataReceived', params),
  dataSent: (params) =>
    broadcastToFrontend('Network.dataSent', params),
  webSocketCreated: (params) =>
    broadcastToFrontend('Network.webSocketCreated', params),
  webSocketClosed: (params) =>
    broadcastToFrontend('Network.webSocketClosed', params),
  webSocketHandshakeResponseReceived: (params) =>
    broadcastToFrontend('Network.webSocketHandshakeResponseReceived', params),
};

const DOMStorage = {
  domStorageItemAdded: (params) =>
    broadcastToFrontend('DOMStorage.domStorageItemAdded', params),
  domStorageItemRemoved: (params) =>
    broadcastToFrontend('DOMStorage.domStorageItemRemoved', params),
  domStorageItemUpdated: (params) =>
    broadcastToFrontend('DOMStorage.domStorageItemUpdated', params),
  domStorageItemsCleared: (params) =>
    broadcastToFrontend('DOMStorage.domStorageItemsCleared', params),
  registerStorage: (params) =>
    broadcastToFrontend('DOMStorage.registerStorage', params),
};

const NetworkResources = {
  put: require('internal/inspector/network_resources').put,
};

module.exports = {
  open: inspectorOpen,
  close: process._debugEnd,
  url,
  waitForDebugger: inspectorWaitForDebugger,
  console,
  Session,
  Network,
  NetworkResources,
  DOMStorage,
};
