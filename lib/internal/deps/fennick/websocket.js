'use strict';

// The WebSocket client: the opening handshake over the http modules, then
// frames read from and written to the upgraded socket.

const {
  ArrayBufferIsView,
  ArrayFrom,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  FunctionPrototypeCall,
  MathFloor,
  MathMin,
  ObjectDefineProperties,
  ObjectDefineProperty,
  PromiseResolve,
  SafeSet,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  Symbol,
  SymbolToStringTag,
  TypedArrayPrototypeGetBuffer,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeGetByteOffset,
  TypedArrayPrototypeGetLength,
  TypedArrayPrototypeSet,
  TypedArrayPrototypeSubarray,
  Uint8Array,
} = primordials;

const { Buffer } = require('buffer');
const { FastBuffer } = require('internal/buffer');
const { setTimeout, clearTimeout } = require('timers');
const { Blob, isBlob } = require('internal/blob');
const { URL } = require('internal/url');
const { TextDecoder } = require('internal/encoding');
const { Event, EventTarget } = require('internal/event_target');
const { isAnyArrayBuffer } = require('internal/util/types');
const { checkIsHttpToken } = require('internal/http');
const { kEnumerableProperty } = require('internal/util');
const { kResourceType: kInspectorResourceType } = require('internal/inspector/network');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const {
  copyBytes,
  domException,
  encoder,
  kState,
} = require('internal/deps/fennick/util');
const { CloseEvent, ErrorEvent, MessageEvent } = require('internal/deps/fennick/events');

const kWebSocketGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
const kOpcodes = { continuation: 0, text: 1, binary: 2, close: 8, ping: 9, pong: 10 };
// Longest message kept in memory; a bigger one closes with 1009.
const kMaxMessage = 64 * 1024 * 1024;
// How long a closing handshake may wait for the server.
const kCloseTimeout = 30000;

// The bytes received and not yet parsed, kept as the chunks that came in:
// a frame's bytes are joined once, when all of them are there, so a large
// frame arriving in many reads costs time linear in its size.
class ReceiveQueue {
  constructor() {
    this.chunks = [];
    this.first = 0;  // index of the first chunk still held
    this.offset = 0;  // bytes of that chunk already taken
    this.length = 0;
  }

  push(chunk) {
    const length = TypedArrayPrototypeGetLength(chunk);
    if (length === 0) return;
    ArrayPrototypePush(this.chunks, chunk);
    this.length += length;
  }

  clear() {
    this.chunks = [];
    this.first = 0;
    this.offset = 0;
    this.length = 0;
  }

  /** The byte at `index` from the front; the caller checks the length. */
  byteAt(index) {
    let i = this.first;
    index += this.offset;
    while (index >= TypedArrayPrototypeGetLength(this.chunks[i])) {
      index -= TypedArrayPrototypeGetLength(this.chunks[i]);
      i++;
    }
    return this.chunks[i][index];
  }

  /** Takes `size` bytes off the front (size <= length). */
  take(size) {
    const head = this.chunks[this.first];
    let result;
    if (TypedArrayPrototypeGetLength(head) - this.offset >= size) {
      result = new FastBuffer(TypedArrayPrototypeGetBuffer(head),
                              TypedArrayPrototypeGetByteOffset(head) + this.offset, size);
      this.offset += size;
    } else {
      result = Buffer.allocUnsafe(size);
      let filled = 0;
      while (filled < size) {
        const chunk = this.chunks[this.first];
        const count = MathMin(TypedArrayPrototypeGetLength(chunk) - this.offset, size - filled);
        TypedArrayPrototypeSet(result,
                               TypedArrayPrototypeSubarray(chunk, this.offset, this.offset + count),
                               filled);
        filled += count;
        this.offset += count;
        if (this.offset === TypedArrayPrototypeGetLength(chunk)) {
          this.first++;
          this.offset = 0;
        }
      }
    }
    if (this.first < this.chunks.length &&
        this.offset === TypedArrayPrototypeGetLength(this.chunks[this.first])) {
      this.first++;
      this.offset = 0;
    }
    this.length -= size;
    // Drops the chunks already read now and then, not on every take.
    if (this.first > 64 || this.first === this.chunks.length) {
      this.chunks = ArrayPrototypeSlice(this.chunks, this.first);
      this.first = 0;
    }
    return result;
  }
}

function defineEventHandler(klass, name) {
  const key = Symbol(`on${name}`);
  ObjectDefineProperty(klass.prototype, `on${name}`, {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() { return this[key]?.handler ?? null; },
    set(handler) {
      if (this[key] !== undefined) this.removeEventListener(name, this[key].listener);
      if (typeof handler !== 'function') {
        this[key] = undefined;
        return;
      }
      const listener = (event) => FunctionPrototypeCall(this[key].handler, this, event);
      this[key] = { handler, listener };
      this.addEventListener(name, listener);
    },
  });
}

function encodeFrame(opcode, payload) {
  const length = TypedArrayPrototypeGetByteLength(payload);
  const headerLength = 2 + (length > 65535 ? 8 : length > 125 ? 2 : 0) + 4;
  const frame = Buffer.allocUnsafe(headerLength + length);
  frame[0] = 0x80 | opcode;
  let offset = 2;
  if (length > 65535) {
    frame[1] = 0x80 | 127;
    frame.writeUInt32BE(MathFloor(length / 2 ** 32), 2);
    frame.writeUInt32BE(length >>> 0, 6);
    offset = 10;
  } else if (length > 125) {
    frame[1] = 0x80 | 126;
    frame.writeUInt16BE(length, 2);
    offset = 4;
  } else {
    frame[1] = 0x80 | length;
  }
  // Client frames are masked with a fresh random key.
  const mask = require('crypto').randomBytes(4);
  TypedArrayPrototypeSet(frame, mask, offset);
  offset += 4;
  for (let i = 0; i < length; i++) frame[offset + i] = payload[i] ^ mask[i & 3];
  return frame;
}

class WebSocket extends EventTarget {
  /**
   * @param {string|URL} url ws:, wss:, http: or https:
   * @param {string|string[]} [protocols]
   */
  constructor(url, protocols = []) {
    super();
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('url');
    let parsed;
    try {
      parsed = new URL(`${url}`);
    } catch (err) {
      throw domException(`Invalid URL: ${url}`, 'SyntaxError');
    }
    if (parsed.protocol === 'http:') parsed.protocol = 'ws:';
    else if (parsed.protocol === 'https:') parsed.protocol = 'wss:';
    if (parsed.protocol !== 'ws:' && parsed.protocol !== 'wss:') {
      throw domException(`The URL's scheme must be ws or wss, not ${parsed.protocol}`, 'SyntaxError');
    }
    if (parsed.hash !== '') throw domException('The URL has a fragment', 'SyntaxError');
    // A sequence is the caller's to iterate; a lone string is not.
    protocols = typeof protocols === 'string' ? [protocols] :
      ArrayPrototypeMap(ArrayFrom(protocols), (p) => `${p}`);
    const seen = new SafeSet();
    for (let i = 0; i < protocols.length; i++) {
      const protocol = protocols[i];
      if (!checkIsHttpToken(protocol) || seen.has(protocol)) {
        throw domException(`Invalid subprotocol '${protocol}'`, 'SyntaxError');
      }
      seen.add(protocol);
    }
    this[kState] = {
      url: parsed, readyState: 0, protocol: '', extensions: '', binaryType: 'blob',
      bufferedAmount: 0, socket: null, request: null, buffer: null, fragments: null,
      fragmentOpcode: 0, fragmentSize: 0, closeSent: false, closeReceived: null,
      sending: PromiseResolve(), pendingSends: 0, closeTimer: null,
    };
    connectWebSocket(this, protocols);
  }

  get url() { return webSocketState(this).url.href; }
  get readyState() { return webSocketState(this).readyState; }
  get bufferedAmount() { return webSocketState(this).bufferedAmount; }
  get extensions() { return webSocketState(this).extensions; }
  get protocol() { return webSocketState(this).protocol; }
  get binaryType() { return webSocketState(this).binaryType; }
  set binaryType(type) {
    if (type === 'blob' || type === 'arraybuffer') webSocketState(this).binaryType = type;
  }

  /** Sends text, bytes or a Blob; frames keep the order of the calls. */
  send(data) {
    const state = webSocketState(this);
    if (arguments.length < 1) throw new ERR_MISSING_ARGS('data');
    if (state.readyState === 0) throw domException('Still in CONNECTING state.', 'InvalidStateError');
    let opcode = kOpcodes.binary;
    let payload;
    if (typeof data === 'string') {
      opcode = kOpcodes.text;
      payload = encoder.encode(data);
    } else if (isBlob(data)) {
      payload = data;
    } else if (isAnyArrayBuffer(data) || ArrayBufferIsView(data)) {
      payload = copyBytes(data);
    } else {
      opcode = kOpcodes.text;
      payload = encoder.encode(`${data}`);
    }
    const size = isBlob(payload) ? payload.size : TypedArrayPrototypeGetByteLength(payload);
    state.bufferedAmount += size;
    if (state.readyState !== 1) return;
    if (!isBlob(payload) && state.pendingSends === 0) {
      writeFrame(state, opcode, payload, size);
      return;
    }
    // A Blob is read first; later sends wait behind it.
    state.pendingSends++;
    state.sending = sendAfter(state, state.sending, opcode, payload, size);
  }

  /** Starts the closing handshake. */
  close(code = undefined, reason = undefined) {
    const state = webSocketState(this);
    if (code !== undefined) {
      code = +code;
      if (code !== 1000 && !(code >= 3000 && code <= 4999)) {
        throw domException(`invalid code '${code}'`, 'InvalidAccessError');
      }
    }
    let reasonBytes = new Uint8Array(0);
    if (reason !== undefined) {
      reasonBytes = encoder.encode(`${reason}`);
      if (TypedArrayPrototypeGetByteLength(reasonBytes) > 123) {
        throw domException('The close reason is longer than 123 bytes', 'SyntaxError');
      }
    }
    if (state.readyState >= 2) return;
    if (state.readyState === 0) {
      failWebSocket(this, 'closed before the connection was made');
      return;
    }
    state.readyState = 2;
    sendClose(state, code, reasonBytes);
  }
}

function webSocketState(value) {
  const state = value?.[kState];
  if (state === undefined || !(value instanceof WebSocket)) throw new ERR_INVALID_THIS('WebSocket');
  return state;
}

// Sends once `previous` is done. Awaited rather than chained with then(): a
// promise resolved with another looks up that one's `then`, which user code
// may have replaced.
async function sendAfter(state, previous, opcode, payload, size) {
  await previous;
  const bytes = isBlob(payload) ? await payload.bytes() : payload;
  state.pendingSends--;
  if (state.readyState === 1) writeFrame(state, opcode, bytes, size);
}

function writeFrame(state, opcode, payload, size) {
  state.socket.write(encodeFrame(opcode, payload), () => {
    state.bufferedAmount -= size;
  });
}

function sendClose(state, code, reasonBytes) {
  if (state.closeSent) return;
  state.closeSent = true;
  let payload = new Uint8Array(0);
  if (code !== undefined) {
    payload = new Uint8Array(2 + TypedArrayPrototypeGetByteLength(reasonBytes));
    payload[0] = code >> 8;
    payload[1] = code & 0xff;
    TypedArrayPrototypeSet(payload, reasonBytes, 2);
  }
  state.socket.write(encodeFrame(kOpcodes.close, payload));
  // A server that never answers does not hold the socket forever.
  state.closeTimer = setTimeout(() => state.socket.destroy(), kCloseTimeout);
  state.closeTimer.unref?.();
}

function connectWebSocket(ws, protocols) {
  const state = ws[kState];
  const { url } = state;
  const secure = url.protocol === 'wss:';
  const mod = secure ? require('https') : require('http');
  const crypto = require('crypto');
  const key = crypto.randomBytes(16).toString('base64');
  const headers = {
    __proto__: null,
    'Upgrade': 'websocket',
    'Connection': 'Upgrade',
    'Sec-WebSocket-Key': key,
    'Sec-WebSocket-Version': '13',
  };
  if (protocols.length > 0) headers['Sec-WebSocket-Protocol'] = ArrayPrototypeJoin(protocols, ', ');
  let hostname = url.hostname;
  if (StringPrototypeStartsWith(hostname, '[')) hostname = StringPrototypeSlice(hostname, 1, -1);
  const request = mod.request({
    hostname, port: url.port || undefined, path: `${url.pathname}${url.search}`,
    headers, agent: false, [kInspectorResourceType]: 'WebSocket',
  });
  state.request = request;
  request.on('error', (err) => failWebSocket(ws, err.message));
  request.on('response', (res) => {
    res.resume();
    failWebSocket(ws, `Unexpected server response: ${res.statusCode}`);
  });
  request.on('upgrade', (res, socket, head) => {
    state.request = null;
    const accept = crypto.createHash('sha1').update(key + kWebSocketGuid).digest('base64');
    const upgrade = StringPrototypeToLowerCase(res.headers.upgrade ?? '');
    const connection = StringPrototypeToLowerCase(res.headers.connection ?? '');
    const protocol = res.headers['sec-websocket-protocol'];
    let problem = null;
    if (res.statusCode !== 101) problem = `Unexpected server response: ${res.statusCode}`;
    else if (upgrade !== 'websocket') problem = 'Invalid Upgrade header';
    else if (!ArrayPrototypeIncludes(ArrayPrototypeMap(StringPrototypeSplit(connection, ','), StringPrototypeTrim), 'upgrade')) problem = 'Invalid Connection header';
    else if (res.headers['sec-websocket-accept'] !== accept) problem = 'Invalid Sec-WebSocket-Accept header';
    else if (protocol !== undefined && !ArrayPrototypeIncludes(protocols, protocol)) problem = 'Server sent an unrequested subprotocol';
    else if (res.headers['sec-websocket-extensions'] !== undefined) problem = 'Server sent an unrequested extension';
    if (problem !== null) {
      socket.destroy();
      failWebSocket(ws, problem);
      return;
    }
    state.socket = socket;
    state.protocol = protocol ?? '';
    state.readyState = 1;
    state.buffer = new ReceiveQueue();
    state.buffer.push(Buffer.from(head));
    socket.setNoDelay?.(true);
    socket.on('data', (chunk) => {
      // After a protocol fault the rest of the stream means nothing.
      if (state.failure !== undefined) return;
      state.buffer.push(chunk);
      readFrames(ws);
    });
    socket.on('close', () => onSocketClose(ws));
    socket.on('error', () => {});
    ws.dispatchEvent(new Event('open'));
    if (state.buffer.length > 0) readFrames(ws);
  });
  request.end();
}

function failWebSocket(ws, message) {
  const state = ws[kState];
  if (state.readyState === 3) return;
  state.request?.destroy();
  state.socket?.destroy();
  state.readyState = 3;
  state.failure = message;
  ws.dispatchEvent(new ErrorEvent('error', { message }));
  ws.dispatchEvent(new CloseEvent('close', { wasClean: false, code: 1006, reason: '' }));
}

// Closes with `code` after a protocol fault of the server.
function protocolError(ws, code, message) {
  const state = ws[kState];
  state.failure = message;
  state.readyState = 2;
  sendClose(state, code, encoder.encode(message));
  state.socket.end();
  state.buffer.clear();
}

function onSocketClose(ws) {
  const state = ws[kState];
  if (state.closeTimer !== null) clearTimeout(state.closeTimer);
  if (state.readyState === 3) return;
  state.readyState = 3;
  const received = state.closeReceived;
  if (received === null || state.failure !== undefined) {
    ws.dispatchEvent(new ErrorEvent('error', { message: state.failure ?? 'connection lost' }));
  }
  ws.dispatchEvent(new CloseEvent('close', {
    wasClean: received !== null && state.failure === undefined,
    code: received?.code ?? 1006,
    reason: received?.reason ?? '',
  }));
}

function readFrames(ws) {
  const state = ws[kState];
  const buffer = state.buffer;
  // Big-endian number of `size` bytes from `at`.
  const number = (at, size) => {
    let value = 0;
    for (let i = 0; i < size; i++) value = value * 256 + buffer.byteAt(at + i);
    return value;
  };
  while (state.readyState !== 3 && state.failure === undefined && buffer.length >= 2) {
    const first = buffer.byteAt(0);
    const second = buffer.byteAt(1);
    const fin = (first & 0x80) !== 0;
    const opcode = first & 0x0f;
    const masked = (second & 0x80) !== 0;
    let length = second & 0x7f;
    let offset = 2;
    if ((first & 0x70) !== 0) return protocolError(ws, 1002, 'reserved bits set');
    if (masked) return protocolError(ws, 1002, 'server frames must not be masked');
    if (length === 126) {
      if (buffer.length < 4) return;
      length = number(2, 2);
      offset = 4;
    } else if (length === 127) {
      if (buffer.length < 10) return;
      const high = number(2, 4);
      if (high > 0x1fffff) return protocolError(ws, 1009, 'frame too large');
      length = high * 2 ** 32 + number(6, 4);
      offset = 10;
    }
    const isControl = opcode >= 8;
    if (isControl && (!fin || length > 125)) return protocolError(ws, 1002, 'invalid control frame');
    if (length > kMaxMessage || state.fragmentSize + length > kMaxMessage) {
      return protocolError(ws, 1009, 'message too big');
    }
    if (buffer.length < offset + length) return;
    buffer.take(offset);
    const payload = length === 0 ? Buffer.alloc(0) : buffer.take(length);
    if (isControl) {
      handleControl(ws, opcode, payload);
      continue;
    }
    if (opcode === kOpcodes.continuation) {
      if (state.fragments === null) return protocolError(ws, 1002, 'unexpected continuation frame');
    } else if (opcode === kOpcodes.text || opcode === kOpcodes.binary) {
      if (state.fragments !== null) return protocolError(ws, 1002, 'expected a continuation frame');
      state.fragments = [];
      state.fragmentSize = 0;
      state.fragmentOpcode = opcode;
    } else {
      return protocolError(ws, 1002, `unknown opcode ${opcode}`);
    }
    // A message in one frame is used as it is (it is delivered before the
    // next read); a fragment is kept as a copy of its own.
    const single = fin && state.fragments.length === 0;
    if (!single) ArrayPrototypePush(state.fragments, Buffer.from(payload));
    state.fragmentSize += length;
    if (!fin) continue;
    const message = single ? payload : Buffer.concat(state.fragments, state.fragmentSize);
    const messageOpcode = state.fragmentOpcode;
    state.fragments = null;
    state.fragmentSize = 0;
    if (state.readyState !== 1) continue;  // nothing is delivered after close()
    let data;
    if (messageOpcode === kOpcodes.text) {
      try {
        data = new TextDecoder('utf-8', { fatal: true }).decode(message);
      } catch {
        return protocolError(ws, 1007, 'invalid UTF-8 in a text message');
      }
    } else if (state.binaryType === 'arraybuffer') {
      data = TypedArrayPrototypeGetBuffer(copyBytes(message));
    } else {
      data = new Blob([message]);
    }
    ws.dispatchEvent(new MessageEvent('message', { data, origin: state.url.origin }));
  }
}

// 1004-1006 and 1015 are reserved, 1016-2999 unassigned, 5000 and up out
// of range.
function isValidCloseCode(code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

function handleControl(ws, opcode, payload) {
  const state = ws[kState];
  if (opcode === kOpcodes.ping) {
    if (!state.closeSent) state.socket.write(encodeFrame(kOpcodes.pong, payload));
    return;
  }
  if (opcode === kOpcodes.pong) return;
  // A close frame: answer it (once), then the server ends the connection.
  let code = 1005;
  let reason = '';
  const payloadLength = TypedArrayPrototypeGetLength(payload);
  if (payloadLength === 1) return protocolError(ws, 1002, 'invalid close frame');
  if (payloadLength >= 2) {
    code = payload.readUInt16BE(0);
    // Codes that may not travel in a close frame fail the connection.
    if (!isValidCloseCode(code)) return protocolError(ws, 1002, `invalid close code ${code}`);
    try {
      reason = new TextDecoder('utf-8', { fatal: true })
        .decode(TypedArrayPrototypeSubarray(payload, 2));
    } catch {
      return protocolError(ws, 1007, 'invalid UTF-8 in a close reason');
    }
  }
  state.closeReceived = { code, reason };
  if (!state.closeSent) {
    state.readyState = 2;
    sendClose(state, payloadLength >= 2 ? code : undefined,
              payloadLength >= 2 ? TypedArrayPrototypeSubarray(payload, 2) : new Uint8Array(0));
  }
  state.socket.end();
}

ObjectDefineProperties(WebSocket, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSING: { __proto__: null, enumerable: true, value: 2 },
  CLOSED: { __proto__: null, enumerable: true, value: 3 },
});
ObjectDefineProperties(WebSocket.prototype, {
  CONNECTING: { __proto__: null, enumerable: true, value: 0 },
  OPEN: { __proto__: null, enumerable: true, value: 1 },
  CLOSING: { __proto__: null, enumerable: true, value: 2 },
  CLOSED: { __proto__: null, enumerable: true, value: 3 },
  url: kEnumerableProperty,
  readyState: kEnumerableProperty,
  bufferedAmount: kEnumerableProperty,
  protocol: kEnumerableProperty,
  extensions: kEnumerableProperty,
  binaryType: kEnumerableProperty,
  send: kEnumerableProperty,
  close: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'WebSocket' },
});
defineEventHandler(WebSocket, 'open');
defineEventHandler(WebSocket, 'message');
defineEventHandler(WebSocket, 'error');
defineEventHandler(WebSocket, 'close');

module.exports = {
  WebSocket,
  defineEventHandler,
};
