'use strict';

// The debugger client's connection: finds the target's WebSocket address
// through its /json/list document and speaks the protocol over a WebSocket
// of its own (text frames, client side), on a plain TCP socket.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  Error,
  JSONParse,
  JSONStringify,
  MathFloor,
  MathRandom,
  Promise,
  RegExpPrototypeExec,
  SafeMap,
  StringPrototypeIncludes,
  StringPrototypeSplit,
  StringPrototypeToLowerCase,
} = primordials;

const { Buffer } = require('buffer');
const EventEmitter = require('events');
const net = require('net');
const { createHash } = require('crypto');

const kGuid = '258EAFA5-E914-47DA-95CA-C5AB0DC85B11';
// A target that sends more than this in one message (or one HTTP head) is
// cut off rather than allowed to grow our memory without end.
const kMaxMessage = 256 * 1024 * 1024;
const kMaxHead = 64 * 1024;
const kAnswerTimeout = 10000;

const kOpText = 1;
const kOpClose = 8;
const kOpPing = 9;
const kOpPong = 10;

class ConnectionError extends Error {
  constructor(message, code) {
    super(message);
    this.code = code || 'ERR_DEBUGGER_CONNECTION';
  }
}

function randomBytes(n) {
  const bytes = Buffer.allocUnsafe(n);
  for (let i = 0; i < n; i++) bytes[i] = MathFloor(MathRandom() * 256);
  return bytes;
}

function encodeFrame(opcode, payload) {
  const mask = randomBytes(4);
  let head;
  if (payload.length < 126) {
    head = Buffer.from([0x80 | opcode, 0x80 | payload.length]);
  } else if (payload.length < 65536) {
    head = Buffer.from([0x80 | opcode, 0x80 | 126, payload.length >> 8, payload.length & 255]);
  } else {
    head = Buffer.alloc(10);
    head[0] = 0x80 | opcode;
    head[1] = 0x80 | 127;
    head.writeUInt32BE(MathFloor(payload.length / 0x100000000), 2);
    head.writeUInt32BE(payload.length >>> 0, 6);
  }
  const masked = Buffer.allocUnsafe(payload.length);
  for (let i = 0; i < payload.length; i++) masked[i] = payload[i] ^ mask[i & 3];
  return Buffer.concat([head, mask, masked]);
}

// One HTTP/1.1 exchange on a fresh socket; resolves with
// {status, headers, body, socket} once the head (and, unless `keepOpen`,
// the whole body) has arrived.
function httpExchange(host, port, request, keepOpen) {
  return new Promise((resolve, reject) => {
    const socket = net.connect({ host, port });
    let data = Buffer.alloc(0);
    let head;
    let settled = false;
    const fail = (err) => {
      if (settled) return;
      settled = true;
      socket.destroy();
      reject(err);
    };
    const finish = () => {
      if (settled) return;
      settled = true;
      socket.setTimeout(0);
      socket.removeAllListeners('data');
      socket.removeAllListeners('end');
      socket.removeAllListeners('close');
      socket.removeAllListeners('error');
      if (!keepOpen) {
        socket.on('error', () => {});
        socket.destroy();
      }
      resolve({ ...head, body: data, socket });
    };
    // The answer may be complete when the peer resets the connection.
    const bodyComplete = () => head !== undefined &&
      (head.length === undefined || data.length >= head.length);
    socket.on('error', (err) => {
      if (bodyComplete()) return finish();
      const failure = new ConnectionError(`Cannot connect to ${host}:${port}: ${err.message}`,
                                          'ERR_DEBUGGER_STARTUP_ERROR');
      // Nobody listening (yet): worth another try.
      failure.refused = err.code === 'ECONNREFUSED';
      fail(failure);
    });
    socket.on('connect', () => socket.write(request));
    // A peer that never answers is not a debugger.
    socket.setTimeout(kAnswerTimeout, () => fail(new ConnectionError(
      `${host}:${port} did not answer as a debugger`, 'ERR_DEBUGGER_STARTUP_ERROR')));
    socket.on('data', (chunk) => {
      data = Buffer.concat([data, chunk]);
      if (head === undefined) {
        const end = data.indexOf('\r\n\r\n');
        if (end === -1) {
          if (data.length > kMaxHead) fail(new ConnectionError('The target sent an oversized HTTP head'));
          return;
        }
        const lines = StringPrototypeSplit(data.toString('latin1', 0, end), '\r\n');
        const status = RegExpPrototypeExec(/^HTTP\/1\.[01] (\d{3})/, lines[0]);
        if (status === null) return fail(new ConnectionError('The target answered something that is not HTTP'));
        const headers = { __proto__: null };
        for (let i = 1; i < lines.length; i++) {
          const colon = lines[i].indexOf(':');
          if (colon > 0) headers[StringPrototypeToLowerCase(lines[i].slice(0, colon))] = lines[i].slice(colon + 1).trim();
        }
        const length = RegExpPrototypeExec(/^\d+$/, headers['content-length'] || '') ? +headers['content-length'] : undefined;
        head = { status: +status[1], headers, length };
        data = data.subarray(end + 4);
        if (keepOpen) return finish();
      }
      if (data.length > kMaxMessage) return fail(new ConnectionError('The target sent an oversized answer'));
      if (head.length !== undefined && data.length >= head.length) finish();
    });
    const ended = () => {
      if (head === undefined) return fail(new ConnectionError(`${host}:${port} closed the connection without answering`,
                                                              'ERR_DEBUGGER_STARTUP_ERROR'));
      finish();
    };
    socket.on('end', ended);
    socket.on('close', ended);
  });
}

/**
 * A protocol session with one target. Emits each event by its method name
 * (with its params), and 'close' once when the connection ends.
 */
class Client extends EventEmitter {
  constructor() {
    super();
    this.socket = null;
    this.nextId = 1;
    this.pending = new SafeMap();
    this.buffer = Buffer.alloc(0);
    this.fragments = [];
    this.fragmentLength = 0;
  }

  /** Finds the target at host:port and opens its WebSocket. */
  async connect(port, host) {
    const list = await httpExchange(host, port,
                                    `GET /json/list HTTP/1.1\r\nHost: ${host}:${port}\r\nConnection: close\r\n\r\n`);
    let targets;
    try {
      targets = JSONParse(list.body.toString());
    } catch {
      throw new ConnectionError(`${host}:${port} is not a debugger endpoint`, 'ERR_DEBUGGER_STARTUP_ERROR');
    }
    const target = ArrayIsArray(targets) ? targets[0] : undefined;
    const url = target && target.webSocketDebuggerUrl;
    const match = typeof url === 'string' && RegExpPrototypeExec(/^ws:\/\/[^/]+(\/.*)$/, url);
    if (!match) throw new ConnectionError(`${host}:${port} lists no debugger target`, 'ERR_DEBUGGER_STARTUP_ERROR');
    const key = randomBytes(16).toString('base64');
    const answer = await httpExchange(host, port,
                                      `GET ${match[1]} HTTP/1.1\r\nHost: ${host}:${port}\r\n` +
                                      'Upgrade: websocket\r\nConnection: Upgrade\r\n' +
                                      `Sec-WebSocket-Key: ${key}\r\nSec-WebSocket-Version: 13\r\n\r\n`, true);
    const expected = createHash('sha1').update(key + kGuid).digest('base64');
    if (answer.status !== 101 || answer.headers['sec-websocket-accept'] !== expected) {
      answer.socket.destroy();
      throw new ConnectionError(`The target at ${host}:${port} refused the WebSocket (status ${answer.status})`,
                                'ERR_DEBUGGER_STARTUP_ERROR');
    }
    this.socket = answer.socket;
    this.socket.setNoDelay(true);
    this.socket.on('data', (chunk) => this.onData(chunk));
    this.socket.on('error', () => this.onClose());
    this.socket.on('close', () => this.onClose());
    if (answer.body.length > 0) this.onData(answer.body);
  }

  /** Sends one command; resolves with its result or rejects with its error. */
  callMethod(method, params) {
    return new Promise((resolve, reject) => {
      if (this.socket === null) {
        reject(new ConnectionError('Not connected to a target'));
        return;
      }
      const id = this.nextId++;
      this.pending.set(id, { resolve, reject, method });
      this.socket.write(encodeFrame(kOpText, Buffer.from(JSONStringify({ id, method, params }))));
    });
  }

  reset() {
    if (this.socket !== null) {
      this.socket.removeAllListeners();
      this.socket.on('error', () => {});
      this.socket.destroy();
      this.socket = null;
    }
    this.failPending();
    this.buffer = Buffer.alloc(0);
    this.fragments = [];
    this.fragmentLength = 0;
  }

  failPending() {
    const pending = this.pending;
    this.pending = new SafeMap();
    for (const { reject, method } of pending.values())
      reject(new ConnectionError(`The connection closed before ${method} was answered`));
  }

  onClose() {
    if (this.socket === null) return;
    this.reset();
    this.emit('close');
  }

  protocolFault(what) {
    this.socket.destroy(new ConnectionError(what));
  }

  onData(chunk) {
    this.buffer = this.buffer.length === 0 ? chunk : Buffer.concat([this.buffer, chunk]);
    while (this.socket !== null && this.buffer.length >= 2) {
      const first = this.buffer[0];
      const second = this.buffer[1];
      if (second & 0x80) return this.protocolFault('The target sent a masked frame');
      let length = second & 0x7f;
      let at = 2;
      if (length === 126) {
        if (this.buffer.length < 4) return;
        length = this.buffer.readUInt16BE(2);
        at = 4;
      } else if (length === 127) {
        if (this.buffer.length < 10) return;
        length = this.buffer.readUInt32BE(2) * 0x100000000 + this.buffer.readUInt32BE(6);
        at = 10;
      }
      if (length + this.fragmentLength > kMaxMessage) return this.protocolFault('The target sent an oversized message');
      if (this.buffer.length < at + length) return;
      const payload = this.buffer.subarray(at, at + length);
      this.buffer = this.buffer.subarray(at + length);
      const opcode = first & 0x0f;
      if (opcode === kOpClose) {
        this.onClose();
        return;
      }
      if (opcode === kOpPing) {
        this.socket.write(encodeFrame(kOpPong, payload));
        continue;
      }
      if (opcode === kOpPong) continue;
      ArrayPrototypePush(this.fragments, payload);
      this.fragmentLength += length;
      if (!(first & 0x80)) continue;
      const text = Buffer.concat(this.fragments).toString();
      this.fragments = [];
      this.fragmentLength = 0;
      this.onMessage(text);
    }
  }

  onMessage(text) {
    let message;
    try {
      message = JSONParse(text);
    } catch {
      return;
    }
    if (message === null || typeof message !== 'object') return;
    if (message.id !== undefined) {
      const call = this.pending.get(message.id);
      if (call === undefined) return;
      this.pending.delete(message.id);
      if (message.error) {
        const err = new Error(message.error.message || 'Protocol error');
        err.code = message.error.code;
        err.data = message.error.data;
        call.reject(err);
      } else {
        call.resolve(message.result || {});
      }
      return;
    }
    if (typeof message.method === 'string') this.emit(message.method, message.params || {});
  }
}

function isHostPort(text) {
  return StringPrototypeIncludes(text, ':') && RegExpPrototypeExec(/^(\[[^\]]+\]|[^:/]+):(\d+)$/, text) !== null;
}

module.exports = { Client, ConnectionError, isHostPort };
