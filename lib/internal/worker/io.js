'use strict';

// Message ports as scripts see them: event targets that also take
// emitter-style listeners (`port.on('message', (value) => ...)`), plus
// MessageChannel, BroadcastChannel and the helpers of worker_threads.

const {
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  ObjectDefineProperties,
  ObjectGetPrototypeOf,
  ObjectSetPrototypeOf,
  ReflectApply,
  SafeMap,
  Symbol,
  SymbolFor,
  SymbolToStringTag,
  WeakMapPrototypeHas,
} = primordials;

const {
  MessagePort,
  MessageChannel,
  broadcastChannel,
  drainMessagePort,
  moveMessagePortToContext,
  receiveMessageOnPort: receiveMessageOnPort_,
  stopMessagePort,
  DOMException,
} = internalBinding('messaging');
const {
  oninit: onInitSymbol,
  handle_onclose: handleOnCloseSymbol,
  no_message_symbol: noMessageSymbol,
} = internalBinding('symbols');
const {
  privateSymbols: { untransferable_object_private_symbol },
} = internalBinding('util');
const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const {
  Event,
  EventTarget,
  initEventTarget,
  kEvents,
} = require('internal/event_target');
const { markAsUntransferable } = require('internal/buffer');
const { markTransferMode } = require('internal/worker/js_transferable');

const kHybridDispatch = SymbolFor('vidoze.internal.kHybridDispatch');
const kCurrentlyReceivingPorts =
  SymbolFor('vidoze.internal.kCurrentlyReceivingPorts');
const kListeners = Symbol('kListeners');
const kHandlers = Symbol('kHandlers');
const kMessageListenerCount = Symbol('kMessageListenerCount');
const kHandle = Symbol('kHandle');
const kName = Symbol('kName');
const kDataListener = Symbol('kDataListener');

let MessageEvent;
function lazyMessageEvent() {
  MessageEvent ??= require('internal/deps/fennick/fennick').MessageEvent;
  return MessageEvent;
}

// The handle methods come from the native chain, which the port leaves for
// the event-target one.
const handleProto = ObjectGetPrototypeOf(MessagePort.prototype);
const { close: handleClose, ref: handleRef, unref: handleUnref, hasRef } =
  handleProto;
ObjectSetPrototypeOf(MessagePort.prototype, EventTarget.prototype);

function isMessageType(type) {
  return type === 'message' || type === 'messageerror';
}

// A port keeps its thread alive only while someone listens for messages.
function messageListenerAdded(port) {
  if (port[kMessageListenerCount]++ === 0) {
    FunctionPrototypeCall(handleRef, port);
    port.start();
  }
}

function messageListenerRemoved(port) {
  if (--port[kMessageListenerCount] === 0)
    FunctionPrototypeCall(handleUnref, port);
}

function onClose() {
  this.dispatchEvent(new Event('close'));
}

MessagePort.prototype[onInitSymbol] = function oninit() {
  initEventTarget(this);
  this[kListeners] = new SafeMap();
  this[kHandlers] = { __proto__: null };
  this[kMessageListenerCount] = 0;
  this[handleOnCloseSymbol] = onClose;
  FunctionPrototypeCall(handleUnref, this);
};

MessagePort.prototype[kHybridDispatch] = function dispatch(data, type) {
  // Only emitter-style listeners: they get the data alone, so no event
  // object is built. The order, once-listeners, listeners removed during
  // the dispatch and throwing listeners behave as in a dispatched event.
  const list = this[kEvents]?.get(type);
  if (list !== undefined && onlyDataListeners(list)) {
    const count = list.length;
    const snapshot = count === 1 ? list : ArrayPrototypeSlice(list);
    for (let i = 0; i < count; i++) {
      const record = snapshot[i];
      if (record.removed) continue;
      try {
        record.listener[kDataListener](data);
      } catch (err) {
        process.nextTick(() => { throw err; });
      }
    }
    return;
  }
  const Ctor = lazyMessageEvent();
  const ports = this[kCurrentlyReceivingPorts];
  this.dispatchEvent(new Ctor(type, { data, ports: ports ?? [] }));
};

const eventTargetAdd = EventTarget.prototype.addEventListener;
const eventTargetRemove = EventTarget.prototype.removeEventListener;

function countedListeners(port, type) {
  const list = port[kEvents]?.get(type);
  return list === undefined ? 0 : list.length;
}

function addEventListener(type, listener, options) {
  const before = countedListeners(this, type);
  ReflectApply(eventTargetAdd, this, arguments);
  if (isMessageType(type) && countedListeners(this, type) > before)
    messageListenerAdded(this);
}

function removeEventListener(type, listener, options) {
  const before = countedListeners(this, type);
  ReflectApply(eventTargetRemove, this, arguments);
  if (isMessageType(type) && countedListeners(this, type) < before)
    messageListenerRemoved(this);
}

// Emitter-style listeners get the message itself, not the event.
function wrapListener(port, type, listener, once) {
  const withData = (data) => {
    if (once) port.removeListener(type, listener);
    if (isMessageType(type)) return FunctionPrototypeCall(listener, port, data);
    return FunctionPrototypeCall(listener, port);
  };
  const wrapper = (event) => withData(event.data);
  wrapper.listener = listener;
  wrapper[kDataListener] = withData;
  return wrapper;
}

function onlyDataListeners(list) {
  if (list.length === 0) return false;
  for (let i = 0; i < list.length; i++) {
    const record = list[i];
    if (record.once || record.capture || typeof record.listener !== 'function' ||
        record.listener[kDataListener] === undefined) {
      return false;
    }
  }
  return true;
}

function on(type, listener, once = false) {
  if (typeof listener !== 'function')
    throw new ERR_INVALID_ARG_TYPE('listener', 'Function', listener);
  let list = this[kListeners].get(type);
  if (list === undefined) {
    list = [];
    this[kListeners].set(type, list);
  }
  const wrapper = wrapListener(this, type, listener, once);
  ArrayPrototypePush(list, wrapper);
  FunctionPrototypeCall(addEventListener, this, type, wrapper);
  return this;
}

function removeListener(type, listener) {
  const list = this[kListeners].get(type);
  if (list === undefined) return this;
  for (let i = list.length - 1; i >= 0; i--) {
    if (list[i].listener === listener) {
      const wrapper = list[i];
      ArrayPrototypeSplice(list, i, 1);
      FunctionPrototypeCall(removeEventListener, this, type, wrapper);
      break;
    }
  }
  return this;
}

// onmessage and onmessageerror: one listener each, replaced on assignment.
function handlerAttribute(type) {
  return {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() { return this[kHandlers]?.[type]?.handler ?? null; },
    set(handler) {
      const handlers = this[kHandlers];
      const previous = handlers[type];
      if (previous !== undefined) {
        FunctionPrototypeCall(removeEventListener, this, type, previous.wrapper);
        handlers[type] = undefined;
      }
      if (typeof handler === 'function') {
        const wrapper = (event) => FunctionPrototypeCall(handler, this, event);
        handlers[type] = { handler, wrapper };
        FunctionPrototypeCall(addEventListener, this, type, wrapper);
      }
    },
  };
}

ObjectDefineProperties(MessagePort.prototype, {
  addEventListener: { __proto__: null, configurable: true, writable: true, value: addEventListener },
  removeEventListener: { __proto__: null, configurable: true, writable: true, value: removeEventListener },
  on: { __proto__: null, configurable: true, writable: true, value: on },
  addListener: { __proto__: null, configurable: true, writable: true, value: on },
  once: {
    __proto__: null, configurable: true, writable: true,
    value: function once(type, listener) { return FunctionPrototypeCall(on, this, type, listener, true); },
  },
  off: { __proto__: null, configurable: true, writable: true, value: removeListener },
  removeListener: { __proto__: null, configurable: true, writable: true, value: removeListener },
  removeAllListeners: {
    __proto__: null, configurable: true, writable: true,
    value: function removeAllListeners(type) {
      for (const { 0: key, 1: list } of this[kListeners]) {
        if (type !== undefined && key !== type) continue;
        while (list.length > 0) FunctionPrototypeCall(removeListener, this, key, list[0].listener);
      }
      return this;
    },
  },
  listenerCount: {
    __proto__: null, configurable: true, writable: true,
    value: function listenerCount(type) { return this[kListeners].get(type)?.length ?? 0; },
  },
  emit: {
    __proto__: null, configurable: true, writable: true,
    value: function emit(type, ...args) {
      const list = this[kListeners].get(type);
      if (list === undefined || list.length === 0) return false;
      const Ctor = lazyMessageEvent();
      this.dispatchEvent(isMessageType(type) ?
        new Ctor(type, { data: args[0] }) : new Event(type));
      return true;
    },
  },
  close: {
    __proto__: null, configurable: true, writable: true,
    value: function close(callback) {
      if (typeof callback === 'function') this.once('close', callback);
      FunctionPrototypeCall(handleClose, this);
    },
  },
  ref: { __proto__: null, configurable: true, writable: true, value: handleRef },
  unref: { __proto__: null, configurable: true, writable: true, value: handleUnref },
  hasRef: {
    __proto__: null, configurable: true, writable: true,
    value: function() { return !!FunctionPrototypeCall(hasRef, this); },
  },
  onmessage: handlerAttribute('message'),
  onmessageerror: handlerAttribute('messageerror'),
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'MessagePort' },
});

function receiveMessageOnPort(port) {
  const message = receiveMessageOnPort_(port?.[kHandle] ?? port);
  if (message === noMessageSymbol) return undefined;
  return { message };
}

function isBroadcastChannel(value) {
  return value?.[kHandle] !== undefined || value?.[kName] !== undefined;
}

class BroadcastChannel extends EventTarget {
  constructor(name) {
    if (arguments.length === 0)
      throw new ERR_MISSING_ARGS('name');
    super();
    this[kName] = `${name}`;
    this[kHandle] = broadcastChannel(this[kName]);
    this[kHandlers] = { __proto__: null };
    this[kHandle].on('message', (data) => {
      this.dispatchEvent(new (lazyMessageEvent())('message', { data }));
    });
    this[kHandle].on('messageerror', (error) => {
      this.dispatchEvent(new (lazyMessageEvent())('messageerror', { data: error }));
    });
  }

  get name() {
    if (!isBroadcastChannel(this)) throw new ERR_INVALID_THIS('BroadcastChannel');
    return this[kName];
  }

  close() {
    if (!isBroadcastChannel(this)) throw new ERR_INVALID_THIS('BroadcastChannel');
    if (this[kHandle] === undefined) return;
    this[kHandle].removeAllListeners();
    this[kHandle].close();
    this[kHandle] = undefined;
  }

  postMessage(message) {
    if (!isBroadcastChannel(this)) throw new ERR_INVALID_THIS('BroadcastChannel');
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('message');
    if (this[kHandle] === undefined)
      throw new DOMException('BroadcastChannel is closed.', 'InvalidStateError');
    if (this[kHandle].postMessage(message) === undefined)
      throw new DOMException('Message could not be posted.');
  }

  ref() {
    this[kHandle]?.ref();
    return this;
  }

  unref() {
    this[kHandle]?.unref();
    return this;
  }
}

function broadcastHandler(type) {
  return {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() { return this[kHandlers]?.[type]?.handler ?? null; },
    set(handler) {
      const previous = this[kHandlers][type];
      if (previous !== undefined) this.removeEventListener(type, previous.wrapper);
      this[kHandlers][type] = undefined;
      if (typeof handler === 'function') {
        const wrapper = (event) => FunctionPrototypeCall(handler, this, event);
        this[kHandlers][type] = { handler, wrapper };
        this.addEventListener(type, wrapper);
      }
    },
  };
}

ObjectDefineProperties(BroadcastChannel.prototype, {
  name: { __proto__: null, enumerable: true },
  close: { __proto__: null, enumerable: true },
  postMessage: { __proto__: null, enumerable: true },
  onmessage: broadcastHandler('message'),
  onmessageerror: broadcastHandler('messageerror'),
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'BroadcastChannel' },
});

// Standard streams between a worker and its parent: what one side writes
// travels as messages on the internal port and is pushed into a readable on
// the other side. A writable's callbacks wait until the reader asks for
// more, so a slow reader holds a fast writer back.
const kPort = Symbol('kPort');
const kStdioName = Symbol('kStdioName');
const kWritableCallbacks = Symbol('kWritableCallbacks');
const kStartedReading = Symbol('kStartedReading');
const kStdioWantsMoreDataCallback = Symbol('kStdioWantsMoreDataCallback');
const kKeepsAlive = Symbol('kKeepsAlive');

const messageTypes = {
  UP_AND_RUNNING: 'upAndRunning',
  COULD_NOT_SERIALIZE_ERROR: 'couldNotSerializeError',
  ERROR_MESSAGE: 'errorMessage',
  STDIO_PAYLOAD: 'stdioPayload',
  STDIO_WANTS_MORE_DATA: 'stdioWantsMoreData',
  LOAD_SCRIPT: 'loadScript',
};

let streamModule;
function lazyStream() {
  streamModule ??= require('stream');
  return streamModule;
}

// `keepsAlive`: while the reader waits for the other side, the port holds
// the loop open (a worker reading its stdin lives until the parent ends it).
function createReadableStdio(port, name, keepsAlive = false) {
  const { Readable } = lazyStream();
  const stream = new Readable();
  stream[kPort] = port;
  stream[kStdioName] = name;
  stream[kStartedReading] = false;
  stream[kKeepsAlive] = keepsAlive;
  stream._read = function() {
    if (this[kStartedReading]) return;
    this[kStartedReading] = true;
    if (this[kKeepsAlive] && this[kPort][kWaitingStreams]++ === 0) this[kPort].ref();
    this[kPort].postMessage({ type: messageTypes.STDIO_WANTS_MORE_DATA,
                              stream: this[kStdioName] });
  };
  return stream;
}

function pushStdioPayload(stream, chunks) {
  if (stream[kStartedReading] && stream[kKeepsAlive] &&
      --stream[kPort][kWaitingStreams] === 0) {
    stream[kPort].unref();
  }
  stream[kStartedReading] = false;
  for (const { chunk, encoding } of chunks) stream.push(chunk, encoding);
}

function createWritableStdio(port, name) {
  const { Writable } = lazyStream();
  const stream = new Writable({ decodeStrings: false });
  stream[kPort] = port;
  stream[kStdioName] = name;
  stream[kWritableCallbacks] = [];
  stream._writev = function(chunks, cb) {
    this[kPort].postMessage({
      type: messageTypes.STDIO_PAYLOAD,
      stream: this[kStdioName],
      chunks: chunks.map(({ chunk, encoding }) => ({ chunk, encoding })),
    });
    ArrayPrototypePush(this[kWritableCallbacks], cb);
    if (this[kPort][kWaitingStreams]++ === 0) this[kPort].ref();
  };
  stream._final = function(cb) {
    this[kPort].postMessage({
      type: messageTypes.STDIO_PAYLOAD,
      stream: this[kStdioName],
      chunks: [{ chunk: null, encoding: '' }],
    });
    cb();
  };
  stream[kStdioWantsMoreDataCallback] = function() {
    const cbs = this[kWritableCallbacks];
    this[kWritableCallbacks] = [];
    for (const cb of cbs) cb();
    if ((this[kPort][kWaitingStreams] -= cbs.length) === 0) this[kPort].unref();
  };
  return stream;
}

const kWaitingStreams = Symbol('kWaitingStreams');

// The worker's process.stdin, stdout and stderr, talking to the parent
// over the environment's port.
function createWorkerStdio() {
  const port = getEnvMessagePortLazy();
  port[kWaitingStreams] = 0;
  return {
    stdin: createReadableStdio(port, 'stdin', true),
    stdout: createWritableStdio(port, 'stdout'),
    stderr: createWritableStdio(port, 'stderr'),
  };
}

let envMessagePort;
// The environment's port is made natively before this module loads, so it
// missed the set-up every other port gets at construction.
function getEnvMessagePortLazy() {
  if (envMessagePort === undefined) {
    envMessagePort = internalBinding('worker').getEnvMessagePort();
    if (envMessagePort !== undefined && envMessagePort[kListeners] === undefined)
      FunctionPrototypeCall(MessagePort.prototype[onInitSymbol], envMessagePort);
  }
  return envMessagePort;
}

function isMarkedAsUntransferable(obj) {
  if ((typeof obj !== 'object' && typeof obj !== 'function') || obj === null)
    return false;
  return WeakMapPrototypeHas(untransferable_object_private_symbol, obj);
}

function markAsUncloneable(obj) {
  if ((typeof obj !== 'object' && typeof obj !== 'function') || obj === null)
    return;
  markTransferMode(obj, false, false);
}

module.exports = {
  BroadcastChannel,
  MessageChannel,
  MessagePort,
  drainMessagePort,
  isMarkedAsUntransferable,
  markAsUncloneable,
  markAsUntransferable,
  moveMessagePortToContext,
  receiveMessageOnPort,
  stopMessagePort,
  kIncomingMessage: kHybridDispatch,
  kStdioWantsMoreDataCallback,
  kWaitingStreams,
  createReadableStdio,
  createWorkerStdio,
  createWritableStdio,
  getEnvMessagePort: getEnvMessagePortLazy,
  messageTypes,
  pushStdioPayload,
};
