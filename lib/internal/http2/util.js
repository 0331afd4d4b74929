'use strict';

// Helpers of the HTTP/2 modules: settings and options through the binding's
// shared buffers, header lists in both directions, and the state getters.

const {
  ArrayBuffer,
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  DataView,
  Error,
  MathMax,
  Number,
  NumberIsInteger,
  ObjectCreate,
  ObjectKeys,
  SafeMap,
  SafeSet,
  String,
  StringPrototypeCharCodeAt,
  StringPrototypeToLowerCase,
  Symbol,
  Uint8Array,
} = primordials;

const binding = internalBinding('http2');
const {
  codes: {
    ERR_HTTP2_HEADER_SINGLE_VALUE,
    ERR_HTTP2_INVALID_CONNECTION_HEADERS,
    ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH,
    ERR_HTTP2_INVALID_PSEUDOHEADER,
    ERR_HTTP2_INVALID_SETTING_VALUE,
    ERR_HTTP2_TOO_MANY_CUSTOM_SETTINGS,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_CHAR,
    ERR_INVALID_HTTP_TOKEN,
  },
  hideStackFrames,
} = require('internal/errors');
const { validateObject } = require('internal/validators');
const { checkInvalidHeaderChar, checkIsHttpToken } = require('internal/http');

const kSensitiveHeaders = Symbol('sensitiveHeaders');
const kSocket = Symbol('socket');
const kProxySocket = Symbol('proxySocket');
const kRequest = Symbol('request');

const {
  NGHTTP2_NV_FLAG_NONE,
  NGHTTP2_NV_FLAG_NO_INDEX,
  NGHTTP2_SESSION_CLIENT,
  NGHTTP2_SESSION_SERVER,
  HTTP2_HEADER_STATUS,
  HTTP2_HEADER_METHOD,
  HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_SCHEME,
  HTTP2_HEADER_PATH,
  HTTP2_HEADER_PROTOCOL,
  MAX_MAX_FRAME_SIZE,
  MIN_MAX_FRAME_SIZE,
  MAX_INITIAL_WINDOW_SIZE,
} = binding.constants;

const MAX_ADDITIONAL_SETTINGS = 10;

// Index names of the shared buffers, in buffer order.
const IDX_SETTINGS_HEADER_TABLE_SIZE = 0;
const IDX_SETTINGS_ENABLE_PUSH = 1;
const IDX_SETTINGS_INITIAL_WINDOW_SIZE = 2;
const IDX_SETTINGS_MAX_FRAME_SIZE = 3;
const IDX_SETTINGS_MAX_CONCURRENT_STREAMS = 4;
const IDX_SETTINGS_MAX_HEADER_LIST_SIZE = 5;
const IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL = 6;
const IDX_SETTINGS_FLAGS = 7;
const IDX_SETTINGS_CUSTOM_COUNT = 8;

const IDX_SESSION_STATE_EFFECTIVE_LOCAL_WINDOW_SIZE = 0;
const IDX_SESSION_STATE_EFFECTIVE_RECV_DATA_LENGTH = 1;
const IDX_SESSION_STATE_NEXT_STREAM_ID = 2;
const IDX_SESSION_STATE_LOCAL_WINDOW_SIZE = 3;
const IDX_SESSION_STATE_LAST_PROC_STREAM_ID = 4;
const IDX_SESSION_STATE_REMOTE_WINDOW_SIZE = 5;
const IDX_SESSION_STATE_OUTBOUND_QUEUE_SIZE = 6;
const IDX_SESSION_STATE_HD_DEFLATE_DYNAMIC_TABLE_SIZE = 7;
const IDX_SESSION_STATE_HD_INFLATE_DYNAMIC_TABLE_SIZE = 8;

const IDX_STREAM_STATE = 0;
const IDX_STREAM_STATE_WEIGHT = 1;
const IDX_STREAM_STATE_SUM_DEPENDENCY_WEIGHT = 2;
const IDX_STREAM_STATE_LOCAL_CLOSE = 3;
const IDX_STREAM_STATE_REMOTE_CLOSE = 4;
const IDX_STREAM_STATE_LOCAL_WINDOW_SIZE = 5;

const IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE = 0;
const IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS = 1;
const IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH = 2;
const IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS = 3;
const IDX_OPTIONS_PADDING_STRATEGY = 4;
const IDX_OPTIONS_MAX_HEADER_LIST_PAIRS = 5;
const IDX_OPTIONS_MAX_OUTSTANDING_PINGS = 6;
const IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS = 7;
const IDX_OPTIONS_MAX_SESSION_MEMORY = 8;
const IDX_OPTIONS_MAX_SETTINGS = 9;
const IDX_OPTIONS_STREAM_RESET_RATE = 10;
const IDX_OPTIONS_STREAM_RESET_BURST = 11;
const IDX_OPTIONS_STRICT_HTTP_FIELD_WHITESPACE_VALIDATION = 12;
const IDX_OPTIONS_FLAGS = 13;

const kValidPseudoHeaders = new SafeSet([
  HTTP2_HEADER_STATUS, HTTP2_HEADER_METHOD, HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_SCHEME, HTTP2_HEADER_PATH, HTTP2_HEADER_PROTOCOL,
]);

// Headers that may appear only once in a block.
const kSingleValueHeaders = new SafeSet([
  HTTP2_HEADER_STATUS, HTTP2_HEADER_METHOD, HTTP2_HEADER_AUTHORITY,
  HTTP2_HEADER_SCHEME, HTTP2_HEADER_PATH, HTTP2_HEADER_PROTOCOL,
  'access-control-allow-credentials', 'access-control-max-age',
  'access-control-request-method', 'age', 'authorization', 'content-encoding',
  'content-language', 'content-length', 'content-location', 'content-md5',
  'content-range', 'content-type', 'date', 'dnt', 'etag', 'expires', 'from',
  'host', 'if-match', 'if-modified-since', 'if-none-match', 'if-range',
  'if-unmodified-since', 'last-modified', 'location', 'max-forwards',
  'proxy-authorization', 'range', 'referer', 'retry-after', 'tk',
  'upgrade-insecure-requests', 'user-agent', 'x-content-type-options',
]);

// HTTP/1 connection headers have no meaning in HTTP/2.
const kConnectionHeaders = new SafeSet([
  'connection', 'upgrade', 'http2-settings', 'te', 'transfer-encoding',
  'proxy-connection', 'keep-alive',
]);

// Headers that must never enter the compression table.
const kNeverIndex = new SafeSet(['authorization', 'proxy-authorization']);

function isPseudoHeader(name) {
  return StringPrototypeCharCodeAt(name, 0) === 58;  // ':'
}

const assertValidPseudoHeader = hideStackFrames((name) => {
  if (!kValidPseudoHeaders.has(name))
    throw new ERR_HTTP2_INVALID_PSEUDOHEADER(name);
});

// Builds the [text, count] list the binding reads: name NUL value NUL flag.
// What the checks found for a header name, by the name as the script
// spelled it; a response mostly repeats the names of the one before.
// Bounded, as names may come from anywhere the script took them.
const kNameInfo = new SafeMap();
const kNameInfoMax = 1000;

function headerNameInfo(key) {
  let info = kNameInfo.get(key);
  if (info !== undefined) return info;
  const name = StringPrototypeToLowerCase(key);
  const pseudo = name[0] === ':';
  if (!pseudo && !checkIsHttpToken(name))
    throw new ERR_INVALID_HTTP_TOKEN('Header name', name);
  info = {
    name,
    pseudo,
    lower: name === key,
    neverIndex: kNeverIndex.has(name),
    single: kSingleValueHeaders.has(name),
    connection: kConnectionHeaders.has(name),
    // The last plain value packed under this name, and its entry: answers
    // mostly repeat their values, so each is checked and packed once.
    lastValue: undefined,
    lastEntry: '',
  };
  if (kNameInfo.size < kNameInfoMax) kNameInfo.set(key, info);
  return info;
}

// Values longer than this are packed anew each time, so that the names
// remembered hold little.
const kMaxRememberedValue = 256;

// One `name NUL value NUL flag` entry. NUL separates the entries the
// binding reads, so no value may hold one (nor CR or LF).
function packedEntry(info, name, value, flagChar) {
  if (value === info.lastValue && flagChar === '\x00') return info.lastEntry;
  const text = info.pseudo ? `${value}` : String(value);
  if (checkInvalidHeaderChar(text)) throw new ERR_INVALID_CHAR('header content', name);
  const entry = `${name}\0${text}\0${flagChar}`;
  if (flagChar === '\x00' && text.length <= kMaxRememberedValue &&
      (typeof value === 'string' || typeof value === 'number')) {
    info.lastValue = value;
    info.lastEntry = entry;
  }
  return entry;
}

function buildNgHeaderString(headers, assertValuePseudoHeader = assertValidPseudoHeader) {
  let pseudo = '';
  let regular = '';
  let count = 0;
  const keys = ObjectKeys(headers);
  // Two keys can only name the same header when one is not in lower case.
  let singles;
  let mixedCase = false;
  let neverIndex = headers[kSensitiveHeaders];
  if (neverIndex !== undefined && !ArrayIsArray(neverIndex))
    throw new ERR_INVALID_ARG_TYPE('headers[http2.sensitiveHeaders]', 'Array', neverIndex);
  if (neverIndex !== undefined) {
    const lower = new SafeSet();
    for (let i = 0; i < neverIndex.length; i++)
      lower.add(StringPrototypeToLowerCase(String(neverIndex[i])));
    neverIndex = lower;
  }
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    let value = headers[key];
    if (value === undefined || key === '') continue;
    const info = headerNameInfo(key);
    const name = info.name;
    const flagChar = (info.neverIndex || neverIndex?.has(name)) ? '\x01' : '\x00';
    if (info.pseudo) {
      assertValuePseudoHeader(name);
      if (ArrayIsArray(value)) {
        if (value.length !== 1) throw new ERR_HTTP2_HEADER_SINGLE_VALUE(name);
        value = value[0];
      }
      pseudo += packedEntry(info, name, value, flagChar);
      count++;
      continue;
    }
    if (info.connection) {
      if (name !== 'te' || String(value) !== 'trailers')
        throw new ERR_HTTP2_INVALID_CONNECTION_HEADERS(name);
    }
    if (ArrayIsArray(value)) {
      if (value.length > 1 && info.single)
        throw new ERR_HTTP2_HEADER_SINGLE_VALUE(name);
      for (let j = 0; j < value.length; j++) {
        const item = String(value[j]);
        if (checkInvalidHeaderChar(item)) throw new ERR_INVALID_CHAR('header content', name);
        regular += `${name}\0${item}\0${flagChar}`;
        count++;
      }
      continue;
    }
    if (info.single) {
      if (!info.lower) mixedCase = true;
      if (singles === undefined) {
        singles = [name];
      } else {
        if (mixedCase && ArrayPrototypeIncludes(singles, name))
          throw new ERR_HTTP2_HEADER_SINGLE_VALUE(name);
        ArrayPrototypePush(singles, name);
      }
    }
    regular += packedEntry(info, name, value, flagChar);
    count++;
  }
  return [pseudo + regular, count];
}

// A received block ([name, value, name, value, ...]) as a header object.
// Repeated names gather into arrays; cookies join with '; ' and other
// list-valued names with ', ', except set-cookie, which stays an array.
function toHeaderObject(list, sensitive) {
  const obj = ObjectCreate(null);
  for (let i = 0; i < list.length; i += 2) {
    const name = list[i];
    let value = list[i + 1];
    if (name === HTTP2_HEADER_STATUS) value = Number(value);
    const existing = obj[name];
    if (existing === undefined) {
      obj[name] = name === 'set-cookie' ? [value] : value;
    } else if (!kSingleValueHeaders.has(name)) {
      if (name === 'set-cookie') {
        ArrayPrototypePush(existing, value);
      } else if (name === 'cookie') {
        obj[name] = `${existing}; ${value}`;
      } else {
        obj[name] = `${existing}, ${value}`;
      }
    }
  }
  obj[kSensitiveHeaders] = sensitive;
  return obj;
}

// --- Settings.

function getDefaultSettings() {
  const buffer = binding.settingsBuffer;
  binding.refreshDefaultSettings();
  return settingsFromBuffer(buffer, buffer[IDX_SETTINGS_FLAGS]);
}

function settingsFromBuffer(buffer, flags = 0x7f) {
  const settings = {};
  if (flags & (1 << IDX_SETTINGS_HEADER_TABLE_SIZE))
    settings.headerTableSize = buffer[IDX_SETTINGS_HEADER_TABLE_SIZE];
  if (flags & (1 << IDX_SETTINGS_ENABLE_PUSH))
    settings.enablePush = buffer[IDX_SETTINGS_ENABLE_PUSH] === 1;
  if (flags & (1 << IDX_SETTINGS_INITIAL_WINDOW_SIZE))
    settings.initialWindowSize = buffer[IDX_SETTINGS_INITIAL_WINDOW_SIZE];
  if (flags & (1 << IDX_SETTINGS_MAX_FRAME_SIZE))
    settings.maxFrameSize = buffer[IDX_SETTINGS_MAX_FRAME_SIZE];
  if (flags & (1 << IDX_SETTINGS_MAX_CONCURRENT_STREAMS))
    settings.maxConcurrentStreams = buffer[IDX_SETTINGS_MAX_CONCURRENT_STREAMS];
  if (flags & (1 << IDX_SETTINGS_MAX_HEADER_LIST_SIZE)) {
    settings.maxHeaderListSize = settings.maxHeaderSize =
      buffer[IDX_SETTINGS_MAX_HEADER_LIST_SIZE];
  }
  if (flags & (1 << IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL)) {
    settings.enableConnectProtocol =
      buffer[IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL] === 1;
  }
  const custom = buffer[IDX_SETTINGS_CUSTOM_COUNT];
  if (custom > 0) {
    settings.customSettings = {};
    for (let k = 0; k < custom && k < MAX_ADDITIONAL_SETTINGS; k++)
      settings.customSettings[buffer[9 + 2 * k]] = buffer[10 + 2 * k];
  }
  return settings;
}

// The live settings of a session (`local` or the peer's).
function getSettings(handle, local) {
  if (local) handle.localSettings(); else handle.remoteSettings();
  return settingsFromBuffer(binding.settingsBuffer);
}

const kSettingRanges = [
  // name, index, min, max, boolean
  ['headerTableSize', IDX_SETTINGS_HEADER_TABLE_SIZE, 0, 2 ** 32 - 1, false],
  ['enablePush', IDX_SETTINGS_ENABLE_PUSH, 0, 1, true],
  ['initialWindowSize', IDX_SETTINGS_INITIAL_WINDOW_SIZE, 0, MAX_INITIAL_WINDOW_SIZE, false],
  ['maxFrameSize', IDX_SETTINGS_MAX_FRAME_SIZE, MIN_MAX_FRAME_SIZE, MAX_MAX_FRAME_SIZE, false],
  ['maxConcurrentStreams', IDX_SETTINGS_MAX_CONCURRENT_STREAMS, 0, 2 ** 32 - 1, false],
  ['maxHeaderListSize', IDX_SETTINGS_MAX_HEADER_LIST_SIZE, 0, 2 ** 32 - 1, false],
  ['enableConnectProtocol', IDX_SETTINGS_ENABLE_CONNECT_PROTOCOL, 0, 1, true],
];

// Checks a settings object and throws the coded error of its first bad
// value; nothing is written.
function validateSettings(settings, name = 'settings') {
  validateObject(settings, name);
  for (let i = 0; i < kSettingRanges.length; i++) {
    const { 0: key, 2: min, 3: max, 4: isBoolean } = kSettingRanges[i];
    let value = settings[key];
    if (key === 'maxHeaderListSize' && value === undefined) value = settings.maxHeaderSize;
    if (value === undefined) continue;
    if (isBoolean) {
      if (typeof value !== 'boolean')
        throw new ERR_HTTP2_INVALID_SETTING_VALUE(key, value);
      continue;
    }
    if (typeof value !== 'number' || !NumberIsInteger(value) || value < min || value > max)
      throw new ERR_HTTP2_INVALID_SETTING_VALUE(key, value);
  }
  const custom = settings.customSettings;
  if (custom !== undefined) {
    validateObject(custom, `${name}.customSettings`);
    const ids = ObjectKeys(custom);
    if (ids.length > MAX_ADDITIONAL_SETTINGS) throw new ERR_HTTP2_TOO_MANY_CUSTOM_SETTINGS();
    for (let i = 0; i < ids.length; i++) {
      const id = Number(ids[i]);
      const value = custom[ids[i]];
      if (!NumberIsInteger(id) || id < 0 || id > 0xffff)
        throw new ERR_HTTP2_INVALID_SETTING_VALUE('customSettings.id', ids[i]);
      if (typeof value !== 'number' || !NumberIsInteger(value) || value < 0 || value > 2 ** 32 - 1)
        throw new ERR_HTTP2_INVALID_SETTING_VALUE(`customSettings.${ids[i]}`, value);
    }
  }
}

// Writes a (validated) settings object into the shared buffer.
function updateSettingsBuffer(settings) {
  const buffer = binding.settingsBuffer;
  let flags = 0;
  for (let i = 0; i < kSettingRanges.length; i++) {
    const { 0: key, 1: index, 4: isBoolean } = kSettingRanges[i];
    let value = settings[key];
    if (key === 'maxHeaderListSize' && value === undefined) value = settings.maxHeaderSize;
    if (value === undefined) continue;
    flags |= 1 << index;
    buffer[index] = isBoolean ? Number(value) : value;
  }
  let count = 0;
  const custom = settings.customSettings;
  if (custom !== undefined) {
    const ids = ObjectKeys(custom);
    for (let i = 0; i < ids.length && count < MAX_ADDITIONAL_SETTINGS; i++) {
      buffer[9 + 2 * count] = Number(ids[i]);
      buffer[10 + 2 * count] = custom[ids[i]];
      count++;
    }
  }
  buffer[IDX_SETTINGS_CUSTOM_COUNT] = count;
  buffer[IDX_SETTINGS_FLAGS] = flags;
}

// Writes the custom identifiers a session accepts from its peer.
function updateRemoteCustomSettings(ids) {
  const buffer = binding.settingsBuffer;
  let count = 0;
  if (ArrayIsArray(ids)) {
    for (let i = 0; i < ids.length && count < MAX_ADDITIONAL_SETTINGS; i++) {
      buffer[9 + 2 * count] = ids[i];
      buffer[10 + 2 * count] = 0;
      count++;
    }
  }
  buffer[IDX_SETTINGS_CUSTOM_COUNT] = count;
}

function getPackedSettings(settings = getDefaultSettings()) {
  validateSettings(settings);
  updateSettingsBuffer(settings);
  return binding.packSettings();
}

function getUnpackedSettings(buf, options = {}) {
  if (!(buf instanceof Uint8Array) && !(buf instanceof DataView) && !(buf instanceof ArrayBuffer)) {
    throw new ERR_INVALID_ARG_TYPE('buf', ['Buffer', 'TypedArray', 'DataView'], buf);
  }
  const bytes = buf instanceof ArrayBuffer ? new Uint8Array(buf) :
    new Uint8Array(buf.buffer, buf.byteOffset, buf.byteLength);
  if (bytes.length % 6 !== 0) throw new ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH();
  const settings = {};
  for (let offset = 0; offset < bytes.length; offset += 6) {
    const id = (bytes[offset] << 8) | bytes[offset + 1];
    const value = ((bytes[offset + 2] << 24) >>> 0) + (bytes[offset + 3] << 16) +
      (bytes[offset + 4] << 8) + bytes[offset + 5];
    switch (id) {
      case 1: settings.headerTableSize = value; break;
      case 2: settings.enablePush = value !== 0; break;
      case 3: settings.maxConcurrentStreams = value; break;
      case 4: settings.initialWindowSize = value; break;
      case 5: settings.maxFrameSize = value; break;
      case 6: settings.maxHeaderListSize = settings.maxHeaderSize = value; break;
      case 8: settings.enableConnectProtocol = value !== 0; break;
      default:
        settings.customSettings ??= {};
        settings.customSettings[id] = value;
    }
  }
  if (options != null && options.validate) validateSettings(settings);
  return settings;
}

// --- Session options.

function setOption(buffer, index, value) {
  buffer[index] = value;
  buffer[IDX_OPTIONS_FLAGS] |= (1 << index);
}

function updateOptionsBuffer(options) {
  const buffer = binding.optionsBuffer;
  buffer[IDX_OPTIONS_FLAGS] = 0;
  const numeric = [
    ['maxDeflateDynamicTableSize', IDX_OPTIONS_MAX_DEFLATE_DYNAMIC_TABLE_SIZE],
    ['maxReservedRemoteStreams', IDX_OPTIONS_MAX_RESERVED_REMOTE_STREAMS],
    ['maxSendHeaderBlockLength', IDX_OPTIONS_MAX_SEND_HEADER_BLOCK_LENGTH],
    ['peerMaxConcurrentStreams', IDX_OPTIONS_PEER_MAX_CONCURRENT_STREAMS],
    ['paddingStrategy', IDX_OPTIONS_PADDING_STRATEGY],
    ['maxHeaderListPairs', IDX_OPTIONS_MAX_HEADER_LIST_PAIRS],
    ['maxOutstandingPings', IDX_OPTIONS_MAX_OUTSTANDING_PINGS],
    ['maxOutstandingSettings', IDX_OPTIONS_MAX_OUTSTANDING_SETTINGS],
    ['maxSessionMemory', IDX_OPTIONS_MAX_SESSION_MEMORY],
    ['maxSettings', IDX_OPTIONS_MAX_SETTINGS],
    ['streamResetRate', IDX_OPTIONS_STREAM_RESET_RATE],
    ['streamResetBurst', IDX_OPTIONS_STREAM_RESET_BURST],
  ];
  for (let i = 0; i < numeric.length; i++) {
    const value = options[numeric[i][0]];
    if (typeof value === 'number') setOption(buffer, numeric[i][1], MathMax(0, value));
  }
  if (options.maxHeaderListPairs !== undefined) {
    // Each pair counts; four more leave room for the pseudo-headers.
    setOption(buffer, IDX_OPTIONS_MAX_HEADER_LIST_PAIRS, MathMax(1, options.maxHeaderListPairs));
  }
  if (typeof options.strictFieldWhitespaceValidation === 'boolean') {
    setOption(buffer, IDX_OPTIONS_STRICT_HTTP_FIELD_WHITESPACE_VALIDATION,
              options.strictFieldWhitespaceValidation ? 0 : 1);
  }
}

function getSessionState(handle) {
  handle.refreshState();
  const b = binding.sessionState;
  return {
    effectiveLocalWindowSize: b[IDX_SESSION_STATE_EFFECTIVE_LOCAL_WINDOW_SIZE],
    effectiveRecvDataLength: b[IDX_SESSION_STATE_EFFECTIVE_RECV_DATA_LENGTH],
    nextStreamID: b[IDX_SESSION_STATE_NEXT_STREAM_ID],
    localWindowSize: b[IDX_SESSION_STATE_LOCAL_WINDOW_SIZE],
    lastProcStreamID: b[IDX_SESSION_STATE_LAST_PROC_STREAM_ID],
    remoteWindowSize: b[IDX_SESSION_STATE_REMOTE_WINDOW_SIZE],
    outboundQueueSize: b[IDX_SESSION_STATE_OUTBOUND_QUEUE_SIZE],
    deflateDynamicTableSize: b[IDX_SESSION_STATE_HD_DEFLATE_DYNAMIC_TABLE_SIZE],
    inflateDynamicTableSize: b[IDX_SESSION_STATE_HD_INFLATE_DYNAMIC_TABLE_SIZE],
  };
}

function getStreamState(handle) {
  handle.refreshState();
  const b = binding.streamState;
  return {
    state: b[IDX_STREAM_STATE],
    weight: b[IDX_STREAM_STATE_WEIGHT],
    sumDependencyWeight: b[IDX_STREAM_STATE_SUM_DEPENDENCY_WEIGHT],
    localClose: b[IDX_STREAM_STATE_LOCAL_CLOSE],
    remoteClose: b[IDX_STREAM_STATE_REMOTE_CLOSE],
    localWindowSize: b[IDX_STREAM_STATE_LOCAL_WINDOW_SIZE],
  };
}

function sessionName(type) {
  switch (type) {
    case NGHTTP2_SESSION_CLIENT: return 'client';
    case NGHTTP2_SESSION_SERVER: return 'server';
    default: return '<invalid>';
  }
}

// A library error code as a script error.
class NghttpError extends Error {
  constructor(code, customCode) {
    super(customCode ? undefined : binding.nghttp2ErrorString(code));
    this.code = customCode || 'ERR_HTTP2_ERROR';
    this.name = 'Error';
    this.errno = code;
    if (customCode) {
      const { codes } = require('internal/errors');
      const Ctor = codes[customCode];
      if (Ctor !== undefined) this.message = new Ctor().message;
    }
  }

  toString() {
    return `${this.name} [${this.code}]: ${this.message}`;
  }
}

// Requests whose methods carry no body end with their headers; CONNECT and
// the others keep their side open for what the program writes.
function isPayloadMeaningless(method) {
  return method === 'GET' || method === 'HEAD' || method === 'DELETE';
}

module.exports = {
  MAX_ADDITIONAL_SETTINGS,
  NghttpError,
  assertValidPseudoHeader,
  buildNgHeaderString,
  getDefaultSettings,
  getPackedSettings,
  getSessionState,
  getSettings,
  getStreamState,
  getUnpackedSettings,
  isPayloadMeaningless,
  isPseudoHeader,
  kProxySocket,
  kRequest,
  kSensitiveHeaders,
  kSocket,
  kConnectionHeaders,
  sessionName,
  toHeaderObject,
  updateOptionsBuffer,
  updateRemoteCustomSettings,
  updateSettingsBuffer,
  validateSettings,
};
