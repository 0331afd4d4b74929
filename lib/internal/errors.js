'use strict';

// Coded errors raised by the built-in scripts. Each code has one message
// (a template with %s/%d/%j/%i or a function) and one base class; the error
// carries the code in `code` and prints as "Name [CODE]: message".

const {
  AggregateError,
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  Error,
  ErrorCaptureStackTrace,
  JSONStringify,
  MapPrototypeGet,
  MathAbs,
  NumberIsInteger,
  ObjectDefineProperties,
  ObjectKeys,
  RangeError,
  ReflectApply,
  RegExpPrototypeExec,
  String,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeRepeat,
  StringPrototypeReplace,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  Symbol,
  SyntaxError,
  TypeError,
  URIError,
  WeakMapPrototypeDelete,
  WeakMapPrototypeGet,
  WeakMapPrototypeSet,
  hardenRegExp,
} = primordials;

const codes = {};

const kIsCodedError = Symbol('kIsCodedError');

let inspectModule;
// inspect is loaded on first use: errors is required by inspect itself.
function lazyInspect(value, options) {
  if (inspectModule === undefined) inspectModule = require('internal/util/inspect');
  return inspectModule.inspect(value, options);
}

// Hardened: a message is formatted wherever an error is raised, also after
// a program has replaced RegExp.prototype.exec.
const kDirectiveRegExp = hardenRegExp(/%[sdijo%]/g);

function formatTemplate(template, args) {
  let index = 0;
  const text = StringPrototypeReplace(template, kDirectiveRegExp, (directive) => {
    if (directive === '%%') return '%';
    const value = args[index++];
    switch (directive) {
      case '%s':
        if (typeof value === 'string') return value;
        if (typeof value === 'bigint') return `${value}n`;
        if (typeof value === 'object' && value !== null) {
          return lazyInspect(value, { depth: 0, colors: false, compact: 3 });
        }
        return String(value);
      case '%d': return typeof value === 'bigint' ? `${value}n` : String(+value);
      case '%i': return typeof value === 'bigint' ? `${value}n` : String(parseInt(value, 10));
      case '%j': return JSONStringify(value);
      default: return lazyInspect(value);
    }
  });
  return text;
}

function getMessage(message, args, self) {
  if (typeof message === 'function') {
    return ReflectApply(message, self, args);
  }
  return formatTemplate(message, args);
}

// A coded error of class `Base`, made by the constructor `made` (left out
// of its stack).
function makeCodedError(made, Base, key, template, args) {
  const error = new Base();
  const message = getMessage(template, args, error);
  ObjectDefineProperties(error, {
    [kIsCodedError]: { __proto__: null, value: true, enumerable: false, configurable: true },
    message: { __proto__: null, value: message, enumerable: false, writable: true, configurable: true },
    toString: {
      __proto__: null,
      value() { return `${this.name} [${key}]: ${this.message}`; },
      enumerable: false, writable: true, configurable: true,
    },
  });
  ErrorCaptureStackTrace(error, made);
  error.code = key;
  return error;
}

function makeCodedErrorClass(Base, key, template) {
  return function CodedError(...args) {
    return makeCodedError(CodedError, Base, key, template, args);
  };
}

// Defines code `sym` with its message and base class; extra bases (up to
// two) become properties (codes.X.RangeError) for codes that can be of
// several kinds. Each start defines every code, so this does no more than
// it must: the message stays with the class, the class is made here rather
// than by a call, and no arguments object is made for the extra bases.
function E(sym, message, Base, other, another, more) {
  if (more !== undefined) throw new TypeError(`${sym}: at most two extra base classes`);
  const def = function CodedError(...args) {
    return makeCodedError(CodedError, Base, sym, message, args);
  };
  if (other !== undefined) {
    def[other.name] = makeCodedErrorClass(other, sym, message);
    if (another !== undefined) def[another.name] = makeCodedErrorClass(another, sym, message);
  }
  codes[sym] = def;
}

// Marks a function as an internal helper; the engine's stacks are kept as
// they are, so this only documents intent and passes the function through.
function hideStackFrames(fn) {
  return fn;
}

function addNumericalSeparator(text) {
  let res = '';
  let i = text.length;
  const start = text[0] === '-' ? 1 : 0;
  for (; i >= start + 4; i -= 3) res = `_${StringPrototypeSlice(text, i - 3, i)}${res}`;
  return `${StringPrototypeSlice(text, 0, i)}${res}`;
}

// "Received ..." part of type errors: the type, and the value where short.
function determineSpecificType(value) {
  if (value === null) return 'null';
  if (value === undefined) return 'undefined';
  const type = typeof value;
  switch (type) {
    case 'bigint': return `type bigint (${value}n)`;
    case 'number':
      if (value === 0) return 1 / value === -Infinity ? 'type number (-0)' : 'type number (0)';
      if (value !== value) return 'type number (NaN)';
      if (value === Infinity) return 'type number (Infinity)';
      if (value === -Infinity) return 'type number (-Infinity)';
      return `type number (${value})`;
    case 'boolean': return value ? 'type boolean (true)' : 'type boolean (false)';
    case 'symbol': return `type symbol (${String(value)})`;
    case 'function': return `function ${value.name}`;
    case 'object':
      if (value.constructor && 'name' in value.constructor) {
        return `an instance of ${value.constructor.name}`;
      }
      return `${lazyInspect(value, { depth: -1 })}`;
    case 'string': {
      let shown = value;
      if (shown.length > 28) shown = `${StringPrototypeSlice(shown, 0, 25)}...`;
      if (StringPrototypeIncludes(shown, "'") && !StringPrototypeIncludes(shown, '"')) {
        return `type string ("${shown}")`;
      }
      return `type string ('${StringPrototypeReplaceAll(shown, "'", "\\'")}')`;
    }
    default: return `type ${type}`;
  }
}

const kTypes = ['string', 'function', 'number', 'object', 'Function', 'Object',
                'boolean', 'bigint', 'symbol'];
const classRegExp = /^([A-Z][a-z0-9]*)+$/;

function formatList(array, type = 'and') {
  if (array.length < 3) return ArrayPrototypeJoin(array, ` ${type} `);
  return `${ArrayPrototypeJoin(ArrayPrototypeSlice(array, 0, -1), ', ')}, ${type} ${array[array.length - 1]}`;
}

function invalidArgTypeMessage(name, expected, actual) {
  if (!ArrayIsArray(expected)) expected = [expected];
  let msg = 'The ';
  if (StringPrototypeEndsWith(name, ' argument')) {
    msg += `${name} `;
  } else {
    const type = StringPrototypeIncludes(name, '.') ? 'property' : 'argument';
    msg += `"${name}" ${type} `;
  }
  msg += 'must be ';
  const types = [];
  const instances = [];
  const other = [];
  for (let i = 0; i < expected.length; i++) {
    const value = expected[i];
    if (ArrayPrototypeIncludes(kTypes, value)) {
      ArrayPrototypePush(types, StringPrototypeToLowerCase(value));
    } else if (RegExpPrototypeExec(classRegExp, value) !== null) {
      ArrayPrototypePush(instances, value);
    } else {
      ArrayPrototypePush(other, value);
    }
  }
  // "object" is implied by an instance list.
  if (instances.length > 0) {
    const pos = ArrayPrototypeIndexOf(types, 'object');
    if (pos !== -1) {
      ArrayPrototypeSplice(types, pos, 1);
      ArrayPrototypePush(instances, 'Object');
    }
  }
  if (types.length > 0) {
    if (types.length > 2) {
      const last = ArrayPrototypePop(types);
      msg += `one of type ${ArrayPrototypeJoin(types, ', ')}, or ${last}`;
    } else if (types.length === 2) {
      msg += `one of type ${types[0]} or ${types[1]}`;
    } else {
      msg += `of type ${types[0]}`;
    }
    if (instances.length > 0 || other.length > 0) msg += ' or ';
  }
  if (instances.length > 0) {
    if (instances.length > 2) {
      const last = ArrayPrototypePop(instances);
      msg += `an instance of ${ArrayPrototypeJoin(instances, ', ')}, or ${last}`;
    } else {
      msg += `an instance of ${instances[0]}`;
      if (instances.length === 2) msg += ` or ${instances[1]}`;
    }
    if (other.length > 0) msg += ' or ';
  }
  if (other.length > 0) {
    if (other.length > 2) {
      const last = ArrayPrototypePop(other);
      msg += `one of ${ArrayPrototypeJoin(other, ', ')}, or ${last}`;
    } else if (other.length === 2) {
      msg += `one of ${other[0]} or ${other[1]}`;
    } else {
      if (StringPrototypeToLowerCase(other[0]) !== other[0]) msg += 'an ';
      msg += `${other[0]}`;
    }
  }
  msg += `. Received ${determineSpecificType(actual)}`;
  return msg;
}

E('ERR_ASSERTION', '%s', Error);
E('ERR_ASYNC_CALLBACK', '%s must be a function', TypeError);
E('ERR_ASYNC_TYPE', 'Invalid name for async "type": %s', TypeError);
E('ERR_BUFFER_OUT_OF_BOUNDS', (name = undefined) => {
  if (name) return `"${name}" is outside of buffer bounds`;
  return 'Attempt to access memory outside buffer bounds';
}, RangeError);
E('ERR_ENCODING_INVALID_ENCODED_DATA', function(encoding, ret) {
  this.errno = ret;
  return `The encoded data was not valid for encoding ${encoding}`;
}, TypeError);
E('ERR_ENCODING_NOT_SUPPORTED', 'The "%s" encoding is not supported', RangeError);
E('ERR_INVALID_BUFFER_SIZE', 'Buffer size must be a multiple of %s', RangeError);
E('ERR_BUFFER_TOO_LARGE', 'Cannot create a Buffer larger than %s bytes', RangeError);
E('ERR_CONSTRUCT_CALL_REQUIRED', 'Class constructor %s cannot be invoked without `new`', TypeError);
E('ERR_EVENT_RECURSION', 'The event "%s" is already being dispatched', Error);
E('ERR_FALSY_VALUE_REJECTION', function(reason) {
  this.reason = reason;
  return 'Promise was rejected with falsy value';
}, Error);
E('ERR_ILLEGAL_CONSTRUCTOR', 'Illegal constructor', TypeError);
E('ERR_INTERNAL_ASSERTION', (message) => {
  const suffix = 'This is caused by either a bug in the runtime or incorrect usage ' +
    'of its internals.\nPlease report it with a reproduction.';
  return message === undefined ? suffix : `${message}\n${suffix}`;
}, Error);
E('ERR_INVALID_ARG_TYPE', invalidArgTypeMessage, TypeError);
E('ERR_INVALID_ASYNC_ID', 'Invalid %s value: %s', RangeError);
E('ERR_INVALID_ARG_VALUE', (name, value, reason = 'is invalid') => {
  let inspected = lazyInspect(value);
  if (inspected.length > 128) inspected = `${StringPrototypeSlice(inspected, 0, 128)}...`;
  const type = StringPrototypeIncludes(name, '.') ? 'property' : 'argument';
  return `The ${type} '${name}' ${reason}. Received ${inspected}`;
}, TypeError, RangeError);
E('ERR_INVALID_RETURN_VALUE', (input, name, value) => {
  const type = value?.constructor?.name ? `instance of ${value.constructor.name}`
                                        : `type ${typeof value}`;
  return `Expected ${input} to be returned from the "${name}" function but got ${type}.`;
}, TypeError, RangeError);
E('ERR_INVALID_STATE', 'Invalid state: %s', Error, TypeError, RangeError);
E('ERR_INVALID_THIS', 'Value of "this" must be of type %s', TypeError);
E('ERR_METHOD_NOT_IMPLEMENTED', 'The %s method is not implemented', Error);
E('ERR_MISSING_ARGS', (...args) => {
  let msg = 'The ';
  const wrapped = [];
  for (let i = 0; i < args.length; i++) {
    const a = args[i];
    ArrayPrototypePush(wrapped, ArrayIsArray(a) ? ArrayPrototypeJoin(a.map((x) => `"${x}"`), ' or ')
                                                : `"${a}"`);
  }
  switch (wrapped.length) {
    case 0: throw new codes.ERR_INTERNAL_ASSERTION('At least one arg needs to be specified');
    case 1: msg += `${wrapped[0]} argument`; break;
    case 2: msg += `${wrapped[0]} and ${wrapped[1]} arguments`; break;
    default:
      msg += `${ArrayPrototypeJoin(ArrayPrototypeSlice(wrapped, 0, -1), ', ')}, and ${wrapped[wrapped.length - 1]} arguments`;
  }
  return `${msg} must be specified`;
}, TypeError);
E('ERR_MULTIPLE_CALLBACK', 'Callback called multiple times', Error);
E('ERR_NO_CRYPTO', 'Vorn.js is not compiled with OpenSSL crypto support', Error);
E('ERR_NOT_IN_SINGLE_EXECUTABLE_APPLICATION',
  'Operation cannot be invoked when not in a single-executable application', Error);
E('ERR_NOT_SUPPORTED_YET', '%s is not supported yet', Error);
E('ERR_INVALID_REPL_KEYWORD', '"%s" is not a REPL command; .help lists them', TypeError);
// Test runner codes.
E('ERR_TEST_FAILURE', function(error, failureType) {
  this.failureType = failureType;
  this.cause = error;
  return error?.message ?? String(error);
}, Error);
E('ERR_OPERATION_FAILED', 'Operation failed: %s', Error, TypeError);
E('ERR_PERFORMANCE_INVALID_TIMESTAMP', '%d is not a valid timestamp', TypeError);
E('ERR_PERFORMANCE_MEASURE_INVALID_OPTIONS', '%s', TypeError);
E('ERR_OUT_OF_RANGE', (str, range, input, replaceDefaultBoolean = false) => {
  let msg = replaceDefaultBoolean ? str : `The value of "${str}" is out of range.`;
  let received;
  if (NumberIsInteger(input) && MathAbs(input) > 2 ** 32) {
    received = addNumericalSeparator(String(input));
  } else if (typeof input === 'bigint') {
    received = String(input);
    if (input > 2n ** 32n || input < -(2n ** 32n)) received = addNumericalSeparator(received);
    received += 'n';
  } else {
    received = lazyInspect(input);
  }
  msg += ` It must be ${range}. Received ${received}`;
  return msg;
}, RangeError);
E('ERR_SCRIPT_EXECUTION_INTERRUPTED', 'Script execution was interrupted by `SIGINT`', Error);
E('ERR_SOCKET_BAD_PORT', (name, port, allowZero = true) => {
  const operator = allowZero ? '>=' : '>';
  return `${name} should be ${operator} 0 and < 65536. Received ${determineSpecificType(port)}.`;
}, RangeError);
// Socket and terminal codes.
E('ERR_INVALID_ADDRESS_FAMILY', function(addressType, host, port) {
  this.host = host;
  this.port = port;
  return `Address family ${addressType} is not supported for ${host}:${port}`;
}, RangeError);
E('ERR_INVALID_FD', '"fd" must be a non-negative number: %s', RangeError);
E('ERR_INVALID_FD_TYPE', 'Descriptor type %s is not supported here', TypeError);
E('ERR_INVALID_HANDLE_TYPE', 'The handle is of a type that cannot be used here', TypeError);
E('ERR_INVALID_IP_ADDRESS', '%s is not an IP address', TypeError);
E('ERR_DNS_SET_SERVERS_FAILED', 'c-ares failed to set servers: "%s" [%s]', Error);
E('ERR_SERVER_ALREADY_LISTEN',
  'The server is already listening; close it before calling listen() again', Error);
E('ERR_SERVER_NOT_RUNNING', 'The server is not running', Error);
E('ERR_SOCKET_CLOSED', 'The socket is closed', Error);
E('ERR_SOCKET_CLOSED_BEFORE_CONNECTION',
  'The socket was closed before its connection was made', Error);
E('ERR_SOCKET_CONNECTION_TIMEOUT', 'The socket connection timed out', Error);
E('ERR_TLS_ALPN_CALLBACK_INVALID_RESULT', (value, protocols) => {
  return `ALPN callback returned a value (${value}) that did not match any ` +
    `client-offered protocol (${protocols})`;
}, TypeError);
E('ERR_TLS_ALPN_CALLBACK_WITH_PROTOCOLS',
  'The ALPNCallback and ALPNProtocols TLS options are mutually exclusive', TypeError);
E('ERR_TLS_CERT_ALTNAME_FORMAT', 'Invalid subject alternative name string', SyntaxError);
E('ERR_TLS_CERT_ALTNAME_INVALID', function(reason, host, cert) {
  this.reason = reason;
  this.host = host;
  this.cert = cert;
  return `Hostname/IP does not match certificate's altnames: ${reason}`;
}, Error);
E('ERR_TLS_DH_PARAM_SIZE', 'DH parameter size %s is less than 2048', Error);
E('ERR_TLS_HANDSHAKE_TIMEOUT', 'TLS handshake timeout', Error);
E('ERR_TLS_INVALID_CONTEXT', '%s must be a SecureContext', TypeError);
E('ERR_TLS_INVALID_PROTOCOL_VERSION', '%j is not a valid %s TLS protocol version', TypeError);
E('ERR_TLS_INVALID_STATE', 'TLS socket connection must be securely established', Error);
E('ERR_TLS_PROTOCOL_VERSION_CONFLICT',
  'TLS protocol version %j conflicts with secureProtocol %j', TypeError);
E('ERR_TLS_RENEGOTIATION_DISABLED',
  'TLS session renegotiation disabled for this socket', Error);
E('ERR_TLS_REQUIRED_SERVER_NAME',
  '"servername" is required parameter for Server.addContext', TypeError);
E('ERR_TLS_SESSION_ATTACK', 'TLS session renegotiation attack detected', Error);
E('ERR_TLS_SNI_FROM_SERVER', 'Cannot issue SNI from a TLS server-side socket', Error);
E('ERR_TTY_INIT_FAILED', function(ctx) {
  this.info = ctx;
  this.errno = ctx.errno;
  this.syscall = ctx.syscall;
  return `The terminal could not be opened: ${ctx.syscall} returned ${ctx.code} (${ctx.message})`;
}, Error);
E('ERR_SINGLE_EXECUTABLE_APPLICATION_ASSET_NOT_FOUND',
  'Cannot find asset %s for the single executable application', Error);
E('ERR_STRING_TOO_LONG', 'Cannot create a string longer than 0x%s characters', Error);
E('ERR_UNAVAILABLE_ON_PLATFORM', '%s is not available on this platform', Error);
E('ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET',
  '`process.setupUncaughtExceptionCapture()` was called while a capture callback was ' +
  'already active', Error);
E('ERR_UNHANDLED_ERROR', (err = undefined) => {
  const msg = 'Unhandled error.';
  if (err === undefined) return msg;
  return `${msg} (${lazyInspect(err)})`;
}, Error);
E('ERR_UNKNOWN_BUILTIN_MODULE', 'No such built-in module: %s', Error);
E('ERR_UNKNOWN_CREDENTIAL', '%s identifier does not exist: %s', Error);
E('ERR_UNKNOWN_ENCODING', 'Unknown encoding: %s', TypeError);
E('ERR_UNKNOWN_SIGNAL', 'Unknown signal: %s', TypeError);
E('ERR_USE_AFTER_CLOSE', '%s was closed', Error);
// Worker threads.
E('ERR_THREAD_MESSAGE_LISTENER_FAILED',
  'A listener of thread %d threw while handling the message', Error);
E('ERR_THREAD_MESSAGE_SAME_THREAD', 'A thread cannot post a message to itself', Error);
E('ERR_THREAD_MESSAGE_TIMEOUT', 'Thread %d did not take the message within %d ms', Error);
E('ERR_THREAD_MESSAGE_UNDELIVERED',
  'Thread %d does not exist or has no \'threadMessage\' listener', Error);
E('ERR_WORKER_INIT_FAILED', 'Worker initialization failure: %s', Error);
E('ERR_WORKER_INVALID_EXEC_ARGV', (errors, msg = 'invalid execArgv flags') =>
  `Initiated Worker with ${msg}: ${errors.join(', ')}`, Error);
E('ERR_WORKER_NOT_RUNNING', 'Worker instance not running', Error);
E('ERR_WORKER_OUT_OF_MEMORY', 'Worker terminated due to reaching memory limit: %s', Error);
E('ERR_WORKER_PATH', (filename) =>
  'The worker script or module filename must be an absolute path or a ' +
  'relative path starting with \'./\' or \'../\'.' +
  (filename.startsWith('file://') ? ' Wrap file:// URLs with `new URL`.' : '') +
  ` Received "${filename}"`, TypeError);
E('ERR_WORKER_UNSERIALIZABLE_ERROR', 'Serializing an uncaught exception failed', Error);
E('ERR_WORKER_UNSUPPORTED_OPERATION', '%s is not supported in workers', TypeError);
// Compression.
E('ERR_BROTLI_INVALID_PARAM', '%s is not a valid Brotli parameter', RangeError);
E('ERR_BUFFER_TOO_LARGE', 'Cannot create a Buffer larger than %s bytes', RangeError);
E('ERR_TRAILING_JUNK_AFTER_STREAM_END',
  'Trailing junk found after the end of the compressed stream', TypeError);
E('ERR_ZLIB_INITIALIZATION_FAILED', 'Initialization failed', Error);
E('ERR_ZSTD_INVALID_PARAM', '%s is not a valid zstd parameter', RangeError);
// Child process, IPC channel, datagram and file watcher codes.
E('ERR_CHILD_CLOSED_BEFORE_REPLY', 'The child closed before it replied', Error);
E('ERR_CHILD_PROCESS_IPC_REQUIRED',
  "A forked process needs an IPC channel: 'ipc' is missing from %s", Error);
E('ERR_CHILD_PROCESS_STDIO_MAXBUFFER', '%s maxBuffer length exceeded', RangeError);
E('ERR_FS_WATCHER_ALREADY_STARTED', 'The watcher has already been started', Error);
E('ERR_FS_WATCHER_NOT_STARTED', 'The watcher has not been started', Error);
E('ERR_IPC_CHANNEL_CLOSED', 'The IPC channel is closed', Error);
E('ERR_IPC_DISCONNECTED', 'The IPC channel is already disconnected', Error);
E('ERR_IPC_ONE_PIPE', 'A child process can have only one IPC pipe', Error);
E('ERR_IPC_SYNC_FORK', 'A synchronous child process cannot have an IPC channel', Error);
E('ERR_SOCKET_ALREADY_BOUND', 'The socket is already bound', Error);
E('ERR_SOCKET_BAD_BUFFER_SIZE', 'Buffer size must be a positive integer', TypeError);
E('ERR_SOCKET_BAD_TYPE', 'Bad socket type specified. Valid types are: udp4, udp6', TypeError);
E('ERR_SOCKET_BUFFER_SIZE', function(ctx) {
  this.info = ctx;
  this.errno = ctx.errno;
  this.syscall = ctx.syscall;
  return `Could not get or set buffer size: ${ctx.syscall} returned ${ctx.code} (${ctx.message})`;
}, Error);
E('ERR_SOCKET_DGRAM_IS_CONNECTED', 'The socket is already connected', Error);
E('ERR_SOCKET_DGRAM_NOT_CONNECTED', 'The socket is not connected', Error);
E('ERR_SOCKET_DGRAM_NOT_RUNNING', 'The socket is not running', Error);
// File-system codes. The copy and directory codes keep the messages the
// native copy helpers use, so both paths report alike.
E('ERR_DIR_CLOSED', 'Directory handle was closed', Error);
E('ERR_DIR_CONCURRENT_OPERATION',
  'Cannot do synchronous work on directory handle with concurrent asynchronous operations', Error);
E('ERR_FS_CP_DIR_TO_NON_DIR', 'Cannot overwrite non-directory %s with directory %s', Error);
E('ERR_FS_CP_EEXIST', '[ERR_FS_CP_EEXIST]: Target already exists: cp returned EEXIST (%s already exists)', Error);
E('ERR_FS_CP_EINVAL', '%s', Error);
E('ERR_FS_CP_FIFO_PIPE', 'Cannot copy a FIFO pipe: %s', Error);
E('ERR_FS_CP_NON_DIR_TO_DIR', 'Cannot overwrite directory %s with non-directory %s', Error);
E('ERR_FS_CP_SOCKET', 'Cannot copy a socket file: %s', Error);
E('ERR_FS_CP_SYMLINK_TO_SUBDIRECTORY', 'cannot overwrite %s with %s', Error);
E('ERR_FS_CP_UNKNOWN', 'Cannot copy an unknown file type: %s', Error);
E('ERR_FS_EISDIR', '%s', Error);
E('ERR_FS_FILE_TOO_LARGE', 'File size (%s) is greater than 2 GiB', RangeError);
E('ERR_FS_PIPE_TOO_LARGE', 'Cannot read %s: a pipe may give at most %s bytes', RangeError);
E('ERR_FS_INVALID_SYMLINK_TYPE',
  'Symlink type must be one of "dir", "file", or "junction". Received "%s"', Error);
E('ERR_INCOMPATIBLE_OPTION_PAIR',
  'Option "%s" cannot be used in combination with option "%s"', TypeError);
E('ERR_EVENTS_CAPTURE_REJECTIONS_UNSUPPORTED',
  'captureRejections is not supported by this EventEmitter', Error);
// HTTP.
E('ERR_HTTP_BODY_NOT_ALLOWED',
  'Adding content to this response is not allowed: its status or method has no body', Error);
E('ERR_HTTP_CONTENT_LENGTH_MISMATCH',
  'The body of %s byte(s) does not match the content-length header of %s byte(s)', Error);
E('ERR_HTTP_HEADERS_SENT', 'Cannot %s headers once they have been sent', Error);
E('ERR_HTTP_INVALID_HEADER_VALUE', 'Invalid value "%s" for header "%s"', TypeError);
E('ERR_HTTP_INVALID_STATUS_CODE', 'Invalid status code: %s', RangeError);
E('ERR_HTTP_REQUEST_TIMEOUT', 'Request timed out', Error);
E('ERR_HTTP_SOCKET_ASSIGNED', 'This response already has a socket assigned', Error);
E('ERR_HTTP_SOCKET_ENCODING', 'An HTTP socket must not have its encoding changed', Error);
E('ERR_HTTP_TRAILER_INVALID', 'Trailers are only allowed with chunked transfer encoding', Error);
// HTTP/2.
E('ERR_HTTP2_ALTSVC_INVALID_ORIGIN', 'An ALTSVC frame needs either an origin or a stream, not both', TypeError);
E('ERR_HTTP2_ALTSVC_LENGTH', 'An ALTSVC origin and value together may hold at most 16382 bytes', TypeError);
E('ERR_HTTP2_CONNECT_AUTHORITY', 'A CONNECT request needs an :authority header', TypeError);
E('ERR_HTTP2_CONNECT_PATH', 'A CONNECT request must not carry a :path header', TypeError);
E('ERR_HTTP2_CONNECT_SCHEME', 'A CONNECT request must not carry a :scheme header', TypeError);
E('ERR_HTTP2_ERROR', '%s', Error);
E('ERR_HTTP2_GOAWAY_SESSION', 'The peer sent GOAWAY: no new streams can be opened on this session', Error);
E('ERR_HTTP2_HEADERS_AFTER_RESPOND', 'Informational headers cannot follow the response headers', Error);
E('ERR_HTTP2_HEADERS_SENT', 'The response headers were already sent', Error);
E('ERR_HTTP2_HEADER_SINGLE_VALUE', 'The header "%s" takes a single value', TypeError);
E('ERR_HTTP2_INFO_STATUS_NOT_ALLOWED', 'A 1xx status cannot be a final response status', RangeError);
E('ERR_HTTP2_INVALID_CONNECTION_HEADERS', 'The connection-specific header "%s" is not allowed in HTTP/2', TypeError);
E('ERR_HTTP2_INVALID_HEADER_VALUE', 'The value "%s" is not valid for the header "%s"', TypeError);
E('ERR_HTTP2_INVALID_HEADERS', 'The header list is malformed', TypeError);
E('ERR_HTTP2_INVALID_INFO_STATUS', 'The informational status %s is outside 100-199', RangeError);
E('ERR_HTTP2_INVALID_ORIGIN', 'An ORIGIN entry must be a valid origin', TypeError);
E('ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH', 'A packed settings buffer is a whole number of 6-byte entries', RangeError);
E('ERR_HTTP2_INVALID_PSEUDOHEADER', 'The pseudo-header "%s" is unknown or misplaced', TypeError);
E('ERR_HTTP2_INVALID_SESSION', 'The HTTP/2 session is destroyed', Error);
E('ERR_HTTP2_INVALID_SETTING_VALUE', 'The setting "%s" cannot take the value %s', RangeError);
E('ERR_HTTP2_INVALID_STREAM', 'The HTTP/2 stream is destroyed', Error);
E('ERR_HTTP2_MAX_PENDING_SETTINGS_ACK', 'Too many SETTINGS frames wait for their acknowledgement', Error);
E('ERR_HTTP2_NESTED_PUSH', 'A pushed stream cannot push further streams', Error);
E('ERR_HTTP2_NO_MEM', 'The HTTP/2 library ran out of memory', Error);
E('ERR_HTTP2_NO_SOCKET_MANIPULATION', 'The socket of an HTTP/2 session cannot be read or written directly', Error);
E('ERR_HTTP2_ORIGIN_LENGTH', 'The ORIGIN entries together may hold at most 16382 bytes', TypeError);
E('ERR_HTTP2_OUT_OF_STREAMS', 'The session has used up its stream identifiers', Error);
E('ERR_HTTP2_PAYLOAD_FORBIDDEN', 'A response with status %s has no body', Error);
E('ERR_HTTP2_PING_CANCEL', 'The ping was cancelled', Error);
E('ERR_HTTP2_PING_LENGTH', 'A ping payload is exactly 8 bytes', RangeError);
E('ERR_HTTP2_PSEUDOHEADER_NOT_ALLOWED', 'Pseudo-headers cannot be set here', TypeError);
E('ERR_HTTP2_PUSH_DISABLED', 'The peer has turned server push off', Error);
E('ERR_HTTP2_SEND_FILE', 'Only regular files can be sent', Error);
E('ERR_HTTP2_SEND_FILE_NOSEEK', 'An offset or length needs a regular file', Error);
E('ERR_HTTP2_SESSION_ERROR', 'The session closed with error code %s', Error);
E('ERR_HTTP2_SETTINGS_CANCEL', 'The settings change was cancelled', Error);
E('ERR_HTTP2_SOCKET_BOUND', 'This socket already carries an HTTP/2 session', Error);
E('ERR_HTTP2_SOCKET_UNBOUND', 'The socket no longer belongs to the HTTP/2 session', Error);
E('ERR_HTTP2_STATUS_101', 'Status 101 does not exist in HTTP/2', Error);
E('ERR_HTTP2_STATUS_INVALID', 'The status code %s is not valid', RangeError);
E('ERR_HTTP2_STREAM_CANCEL', (error) => {
  let msg = 'The stream was cancelled before it opened';
  if (error && error.message) msg += `: ${error.message}`;
  return msg;
}, Error);
E('ERR_HTTP2_STREAM_ERROR', 'The stream closed with error code %s', Error);
E('ERR_HTTP2_STREAM_SELF_DEPENDENCY', 'A stream cannot depend on itself', Error);
E('ERR_HTTP2_TOO_MANY_CUSTOM_SETTINGS', 'At most 10 custom settings can be given', Error);
E('ERR_HTTP2_TOO_MANY_INVALID_FRAMES', 'The peer sent too many invalid frames', Error);
E('ERR_HTTP2_TRAILERS_ALREADY_SENT', 'The trailers were already sent', Error);
E('ERR_HTTP2_TRAILERS_NOT_READY', 'Trailers can only be sent after the "wantTrailers" event', Error);
E('ERR_HTTP2_UNSUPPORTED_PROTOCOL', 'The protocol "%s" is not supported', Error);
E('ERR_INVALID_CHAR', (name, field) => {
  return field === undefined ? `Invalid character in ${name}` :
    `Invalid character in ${name} ["${field}"]`;
}, TypeError);
E('ERR_INVALID_HTTP_TOKEN', '%s must be a valid HTTP token ["%s"]', TypeError);
E('ERR_INVALID_PROTOCOL', 'Protocol "%s" is not supported; expected "%s"', TypeError);
E('ERR_UNESCAPED_CHARACTERS', '%s contains unescaped characters', TypeError);
// Streams.
E('ERR_STREAM_ALREADY_FINISHED', 'Cannot call %s after a stream was finished', Error);
E('ERR_STREAM_CANNOT_PIPE', 'Cannot pipe, not readable', Error);
E('ERR_STREAM_DESTROYED', 'Cannot call %s after a stream was destroyed', Error);
E('ERR_STREAM_NULL_VALUES', 'May not write null values to stream', TypeError);
E('ERR_STREAM_PREMATURE_CLOSE', 'Premature close', Error);
E('ERR_STREAM_PUSH_AFTER_EOF', 'stream.push() after EOF', Error);
E('ERR_STREAM_UNABLE_TO_PIPE', 'Cannot pipe to a closed or destroyed stream', Error);
E('ERR_STREAM_UNSHIFT_AFTER_END_EVENT', 'stream.unshift() after end event', Error);
E('ERR_STREAM_WRAP', 'Stream has StringDecoder set or is in objectMode', Error);
E('ERR_STREAM_WRITE_AFTER_END', 'write after end', Error);
E('ERR_INVALID_CURSOR_POS', 'Cannot set cursor row without setting its column', TypeError);
// Start-up snapshots, unhandled rejections, events and URLs.
E('ERR_DUPLICATE_STARTUP_SNAPSHOT_MAIN_FUNCTION',
  'Deserialize main function is already configured.', Error);
E('ERR_NOT_BUILDING_SNAPSHOT',
  'Operation cannot be invoked when not building startup snapshot', Error);
E('ERR_NOT_SUPPORTED_IN_SNAPSHOT', '%s is not supported in startup snapshot', Error);
E('ERR_UNHANDLED_REJECTION', 'This error originated either by ' +
  'throwing inside of an async function without a catch block, ' +
  'or by rejecting a promise which was not handled with .catch().' +
  ' The promise rejected with the reason "%s".', Error);
E('ERR_INVALID_URL', function(input, base = null) {
  this.input = input;
  if (base != null) {
    this.base = base;
  }
  // Don't include URL in message (may contain sensitive data).
  return 'Invalid URL';
}, TypeError);
E('ERR_INVALID_URL_SCHEME', (expected) => {
  if (typeof expected === 'string') expected = [expected];
  const res = expected.length === 2 ?
    `one of scheme ${expected[0]} or ${expected[1]}` :
    `of scheme ${expected[0]}`;
  return `The URL must be ${res}`;
}, TypeError);
E('ERR_INVALID_FILE_URL_HOST', 'File URL host must be "localhost" or empty on %s', TypeError);
E('ERR_INVALID_FILE_URL_PATH', 'File URL path %s', TypeError);
E('ERR_INVALID_TUPLE', '%s must be an iterable %s tuple', TypeError);
E('ERR_ARG_NOT_ITERABLE', '%s must be iterable', TypeError);
E('ERR_INSPECTOR_NOT_AVAILABLE', 'Inspector is not available', Error);
E('ERR_INSPECTOR_ALREADY_ACTIVATED',
  'The debugger server is already running. Call inspector.close() first ' +
  'to open it with other settings', Error);
E('ERR_INSPECTOR_ALREADY_CONNECTED', '%s is already connected', Error);
E('ERR_INSPECTOR_CLOSED', 'The session was disconnected', Error);
E('ERR_INSPECTOR_COMMAND', 'Inspector error %d: %s', Error);
E('ERR_INSPECTOR_NOT_ACTIVE', 'No debugger server is running', Error);
E('ERR_INSPECTOR_NOT_CONNECTED', 'The session is not connected', Error);
E('ERR_INSPECTOR_NOT_WORKER', 'connectToMainThread() works only in a worker',
  Error);
E('ERR_WEBASSEMBLY_RESPONSE', 'WebAssembly response %s', TypeError);
// Crypto.
E('ERR_CRYPTO_HASH_FINALIZED', 'Digest already called', Error);
E('ERR_CRYPTO_HASH_UPDATE_FAILED', 'Hash update failed', Error);
E('ERR_CRYPTO_INVALID_DIGEST', 'Invalid digest: %s', TypeError);
E('ERR_CRYPTO_INVALID_KEYLEN', 'Invalid key length', RangeError);
E('ERR_CRYPTO_INVALID_STATE', 'Invalid state for operation %s', Error);
E('ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH', 'Input buffers must have the same byte length', RangeError);
E('ERR_CRYPTO_ECDH_INVALID_FORMAT', 'Invalid ECDH format: %s', TypeError);
E('ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY', 'Public key is not valid for specified curve', Error);
E('ERR_CRYPTO_INCOMPATIBLE_KEY', 'Incompatible %s: %s', Error);
E('ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS', 'The selected key encoding %s %s.', Error);
E('ERR_CRYPTO_INVALID_CURVE', 'Invalid EC curve name', TypeError);
E('ERR_CRYPTO_INVALID_JWK', 'Invalid JWK data', TypeError);
E('ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE', 'Invalid key object type %s, expected %s.', TypeError);
E('ERR_CRYPTO_INVALID_KEYPAIR', 'Invalid key pair', RangeError);
E('ERR_CRYPTO_INVALID_KEYTYPE', 'Invalid key type', RangeError);
E('ERR_CRYPTO_OPERATION_FAILED', '%s', Error);
E('ERR_CRYPTO_SIGN_KEY_REQUIRED', 'No key provided to sign', Error);
E('ERR_CRYPTO_UNKNOWN_DH_GROUP', 'Unknown DH group', Error);
E('ERR_CRYPTO_UNSUPPORTED_OPERATION', 'Unsupported crypto operation', Error);
E('ERR_MISSING_PASSPHRASE', 'Passphrase required for encrypted key', TypeError);
E('ERR_MISSING_OPTION', '%s is required', TypeError);
// ES module loading.
E('ERR_MODULE_NOT_A_FILE',
  'Cannot load %s as a module: it is not a regular file', Error);
E('ERR_MODULE_NOT_FOUND', function(path, base, exactUrl) {
  if (exactUrl) this.url = exactUrl;
  return `Cannot find ${exactUrl ? 'module' : 'package'} '${path}' imported from ${base}`;
}, Error);
E('ERR_UNSUPPORTED_DIR_IMPORT', function(path, base, exactUrl) {
  if (exactUrl) this.url = exactUrl;
  return `Directory import '${path}' is not supported ` +
    `resolving ES modules imported from ${base}`;
}, Error);
E('ERR_INVALID_MODULE_SPECIFIER', (request, reason, base = undefined) => {
  return `Invalid module "${request}" ${reason}${base ? ` imported from ${base}` : ''}`;
}, TypeError);
E('ERR_INVALID_PACKAGE_CONFIG', (path, base, message) => {
  return `Invalid package config ${path}${base ? ` while importing ${base}` : ''}${message ? `. ${message}` : ''}`;
}, Error);
E('ERR_INVALID_PACKAGE_TARGET', (pkgPath, key, target, isImport = false, base = undefined) => {
  const relatedError = typeof target === 'string' && !isImport &&
    target.length > 0 && target[0] !== '.' && target[0] !== '/';
  if (key === '.') {
    return `Invalid "exports" main target ${JSONStringify(target)} defined ` +
      `in the package config ${pkgPath}package.json${base ? ` imported from ${base}` : ''}` +
      `${relatedError ? '; targets must start with "./"' : ''}`;
  }
  return `Invalid "${isImport ? 'imports' : 'exports'}" target ${JSONStringify(target)} ` +
    `defined for '${key}' in the package config ${pkgPath}package.json` +
    `${base ? ` imported from ${base}` : ''}${relatedError ? '; targets must start with "./"' : ''}`;
}, Error);
E('ERR_PACKAGE_MAP_INVALID', (file, reason) => {
  return `Invalid package map ${file}: ${reason}`;
}, Error);
E('ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY', (name, importer, file, specifier, base) => {
  return `Package "${name}" is not a dependency of "${importer}" in the ` +
    `package map ${file}; cannot resolve "${specifier}" imported from ${base}`;
}, Error);
E('ERR_PACKAGE_PATH_NOT_EXPORTED', (pkgPath, subpath, base = undefined) => {
  if (subpath === '.') {
    return `No "exports" main defined in ${pkgPath}package.json${base ? ` imported from ${base}` : ''}`;
  }
  return `Package subpath '${subpath}' is not defined by "exports" in ` +
    `${pkgPath}package.json${base ? ` imported from ${base}` : ''}`;
}, Error);
E('ERR_PACKAGE_IMPORT_NOT_DEFINED', (specifier, packagePath, base) => {
  return `Package import specifier "${specifier}" is not defined` +
    `${packagePath ? ` in package ${packagePath}package.json` : ''} imported from ${base}`;
}, TypeError);
E('ERR_UNSUPPORTED_ESM_URL_SCHEME', (url, supported) => {
  let msg = `Only URLs with a scheme in: ${formatList(supported)} are supported by the default ESM loader`;
  msg += `. Received protocol '${url.protocol}'`;
  return msg;
}, Error);
E('ERR_UNKNOWN_FILE_EXTENSION', (ext, path, reason) =>
  `Unknown file extension "${ext}" for ${path}${reason === undefined ? '' : `; ${reason}`}`, TypeError);
E('ERR_TYPESCRIPT_IN_VORN_MODULES',
  'Types are not stripped from files under vorn_modules: %s', Error);
E('ERR_STRIP_TYPES_DISABLED',
  '%s is TypeScript, and type stripping is off (--no-strip-types)', Error);
E('ERR_UNKNOWN_MODULE_FORMAT', 'Unknown module format: %s for URL %s', RangeError);
E('ERR_IMPORT_ATTRIBUTE_MISSING',
  'Module "%s" needs an import attribute of "%s: %s"', TypeError);
E('ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE',
  'Module "%s" is not of type "%s"', TypeError);
E('ERR_IMPORT_ATTRIBUTE_UNSUPPORTED', (key, value, reason) =>
  `Import attribute "${key}" with value "${value}" is not supported${reason === undefined ? '' : `: ${reason}`}`,
  TypeError);
E('ERR_REQUIRE_ASYNC_MODULE', (filename, parentFilename) => {
  let message = 'require() cannot be used on an ESM graph with top-level await. ' +
    'Use import() instead. To see where the top-level await comes from, use ' +
    '--experimental-print-required-tla.';
  if (parentFilename) message += `\n  From ${parentFilename} `;
  if (filename) message += `\n  Requiring ${filename} `;
  return message;
}, Error);
E('ERR_REQUIRE_CYCLE_MODULE', '%s', Error);
E('ERR_LOADER_HOOK_STALLED',
  'The %s hook of a module.register() loader never settled', Error);
E('ERR_LOADER_THREAD_EXITED',
  'The loader thread of module.register() has ended (exit code %s)', Error);
E('ERR_INVALID_RETURN_PROPERTY_VALUE', (input, name, prop, value) => {
  return `Expected ${input} to be returned for the "${prop}" from the` +
    ` "${name}" hook but got ${determineSpecificType(value)}.`;
}, TypeError);
E('ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING',
  'A dynamic import callback was not specified.', TypeError);
E('ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING_FLAG',
  'A dynamic import callback was invoked without --experimental-vm-modules', TypeError);
E('ERR_VM_MODULE_STATUS', 'Module status %s', Error);
E('ERR_WASI_ALREADY_STARTED', 'WASI instance has already been started', Error);
E('ERR_VM_MODULE_NOT_MODULE', 'Provided module is not an instance of Module', Error);
E('ERR_VM_MODULE_DIFFERENT_CONTEXT',
  'Linked modules must use the same context', Error);
E('ERR_VM_MODULE_ALREADY_LINKED', 'Module has already been linked', Error);
E('ERR_VM_MODULE_LINK_FAILURE', '%s', Error);
E('ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA',
  'Cached data cannot be created for a module which has been evaluated', Error);

// util, querystring, assert and source-map codes.
E('ERR_INVALID_URI', 'URI malformed', URIError);
E('ERR_INVALID_MIME_SYNTAX', (production, str, invalidIndex) => {
  const at = invalidIndex !== -1 ? ` at ${invalidIndex}` : '';
  return `The MIME syntax for a ${production} in "${str}" is invalid` + at;
}, TypeError);
E('ERR_PARSE_ARGS_INVALID_OPTION_VALUE', '%s', TypeError);
E('ERR_PARSE_ARGS_UNKNOWN_OPTION', (option, allowPositionals) => {
  const suggestDashDash = allowPositionals ?
    `. To specify a positional argument starting with a '-', place it at the end of the command after '--', as in '-- ${JSONStringify(option)}` : '';
  return `Unknown option '${option}'${suggestDashDash}`;
}, TypeError);
E('ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL',
  "Unexpected argument '%s'. This command does not take positional arguments", TypeError);
E('ERR_DOMAIN_CALLBACK_NOT_AVAILABLE',
  'A callback was registered through process.setUncaughtExceptionCaptureCallback(), ' +
  'which is mutually exclusive with using the `domain` module', Error);

// An abort (AbortSignal, cancelled operation); `cause` holds the reason.
class AbortError extends Error {
  constructor(message = 'The operation was aborted', options = undefined) {
    super(message, options);
    this.code = 'ABORT_ERR';
    this.name = 'AbortError';
  }
}

let uvBinding;
function lazyUv() {
  if (uvBinding === undefined) {
    try {
      uvBinding = internalBinding('uv');
    } catch {
      uvBinding = null;
    }
  }
  return uvBinding;
}

// The libuv error name for a negative error number, e.g. -2 -> 'ENOENT'.
// Read from the error map: the binding's errname is deprecated for users
// and warns under --pending-deprecation.
let uvErrorNames;
function uvErrorName(err) {
  if (uvErrorNames === undefined) {
    const uv = lazyUv();
    uvErrorNames = uv !== null && typeof uv.getErrorMap === 'function' ?
      uv.getErrorMap() : null;
  }
  const entry = uvErrorNames === null ? undefined : MapPrototypeGet(uvErrorNames, err);
  if (entry !== undefined) return entry[0];
  return `Unknown system error ${err}`;
}

function uvErrorMessage(err) {
  const uv = lazyUv();
  if (uv !== null && typeof uv.getErrorMessage === 'function') {
    try {
      return uv.getErrorMessage(err);
    } catch {
      // Fall through.
    }
  }
  return uvErrorName(err);
}

// A system-call failure from a libuv result: "ENOENT: no such file or
// directory, open '/x'" with errno, code, syscall, path and dest.
function UVException(ctx) {
  const code = uvErrorName(ctx.errno);
  const desc = ctx.message || uvErrorMessage(ctx.errno);
  let message = `${code}: ${desc}, ${ctx.syscall}`;
  let path;
  let dest;
  if (ctx.path) {
    path = String(ctx.path);
    message += ` '${path}'`;
  }
  if (ctx.dest) {
    dest = String(ctx.dest);
    message += ` -> '${dest}'`;
  }
  const err = new Error(message);
  for (const prop of ObjectKeys(ctx)) {
    if (prop === 'message' || prop === 'path' || prop === 'dest') continue;
    err[prop] = ctx[prop];
  }
  err.code = code;
  if (path) err.path = path;
  if (dest) err.dest = dest;
  ErrorCaptureStackTrace(err, UVException);
  return err;
}

// Same from a libuv result number and the failing call.
function uvException(err, syscall, path, dest) {
  return UVException({ errno: err, syscall, path, dest });
}

// A libuv failure that is not tied to a path ("connect ECONNREFUSED").
function ErrnoException(err, syscall, original) {
  const code = uvErrorName(err);
  const message = original ? `${syscall} ${code} ${original}` : `${syscall} ${code}`;
  const ex = new Error(message);
  ex.errno = err;
  ex.code = code;
  ex.syscall = syscall;
  ErrorCaptureStackTrace(ex, ErrnoException);
  return ex;
}

// A network failure with address and port ("connect ECONNREFUSED 1.2.3.4:80").
function exceptionWithHostPort(err, syscall, address, port, additional) {
  const code = uvErrorName(err);
  let details = '';
  if (port && port > 0) details = ` ${address}:${port}`;
  else if (address) details = ` ${address}`;
  if (additional) details += ` - Local (${additional})`;
  const ex = new Error(`${syscall} ${code}${details}`);
  ex.errno = err;
  ex.code = code;
  ex.syscall = syscall;
  ex.address = address;
  if (port) ex.port = port;
  ErrorCaptureStackTrace(ex, exceptionWithHostPort);
  return ex;
}

// A plain Error with extra own properties, for failures that have no code
// of their own.
function plainErrorWithProps(message, props) {
  const err = new Error(message);
  for (const key of ObjectKeys(props)) err[key] = props[key];
  return err;
}

// The error of a connection the peer or this side reset.
function connResetException(message) {
  const err = new Error(message);
  err.code = 'ECONNRESET';
  return err;
}

function isErrorStackTraceLimitWritable() {
  const desc = primordials.ObjectGetOwnPropertyDescriptor(Error, 'stackTraceLimit');
  return desc === undefined || desc.writable === true || desc.set !== undefined;
}

// Stack traces. The engine calls prepareStackTraceCallback (through the
// errors binding) to turn an error and its call sites into `stack`; a user
// function on Error.prepareStackTrace takes over.
function defaultPrepareStackTrace(error, trace) {
  let errorString;
  try {
    errorString = primordials.ErrorPrototypeToString(error);
  } catch {
    errorString = '<error>';
  }
  if (sourceMapsPrepareStackTrace !== null) {
    return sourceMapsPrepareStackTrace(error, trace, errorString);
  }
  if (trace.length === 0) return errorString;
  return `${errorString}\n    at ${ArrayPrototypeJoin(trace, '\n    at ')}`;
}

// Set while source maps are enabled: formats frames at original positions.
let sourceMapsPrepareStackTrace = null;
function setSourceMapsPrepareStackTrace(fn) {
  sourceMapsPrepareStackTrace = fn;
}

function ErrorPrepareStackTrace(error, trace) {
  return defaultPrepareStackTrace(error, trace);
}

function prepareStackTraceCallback(globalThis, error, trace) {
  // A user override on the error's own realm wins.
  const userPrepare = globalThis?.Error?.prepareStackTrace;
  if (typeof userPrepare === 'function' &&
      userPrepare !== ErrorPrepareStackTrace) {
    return userPrepare(error, trace);
  }
  return defaultPrepareStackTrace(error, trace);
}

// A frame line of a stack: its location (path, URL or vorn:ID), line and
// column.
const kFrameLine = /^\s+at (?:.*? \()?(.+?):(\d+):(\d+)\)?$/;
const kMaxExcerptFile = 16 * 1024 * 1024;
// Hardened: a fatal report comes after whatever the program did to RegExp.
const kLineBreaks = hardenRegExp(/\r\n?|\n|\u2028|\u2029/);

function isRuntimeFrame(line) {
  const frame = RegExpPrototypeExec(kFrameLine, line);
  // The engine's own functions ("at Array.forEach (<anonymous>)") count
  // with the runtime's.
  return frame === null ? StringPrototypeIncludes(line, '(<anonymous>)') :
    StringPrototypeStartsWith(frame[1], 'vorn:');
}

// The stack as a user wants it in a fatal report: the frames the error
// went through in the runtime's own code before it reached the program's
// are left out (all of them when it never did).
function userStack(stack) {
  const lines = StringPrototypeSplit(stack, '\n');
  let first = 0;
  while (first < lines.length && !RegExpPrototypeExec(/^\s+at /, lines[first])) first++;
  let user = first;
  while (user < lines.length && isRuntimeFrame(lines[user])) user++;
  if (user === first) return stack;
  ArrayPrototypeSplice(lines, first, user - first);
  return ArrayPrototypeJoin(lines, '\n');
}

// The source line of a frame in a file, as an excerpt, or undefined.
function frameExcerpt(location, line, column) {
  let file = location;
  try {
    if (StringPrototypeStartsWith(location, 'file:')) file = require('internal/url').fileURLToPath(location);
    if (!StringPrototypeStartsWith(file, '/')) return undefined;
    const fs = require('fs');
    if (fs.statSync(file).size > kMaxExcerptFile) return undefined;
    const text = StringPrototypeSplit(fs.readFileSync(file, 'utf8'), kLineBreaks)[line - 1];
    if (text === undefined) return undefined;
    return `${location}:${line}\n${text}\n${StringPrototypeRepeat(' ', column - 1)}^\n`;
  } catch {
    return undefined;
  }
}

let arrowSymbol;
// An excerpt of the runtime's own code says nothing to the user: the
// program's line that called into it is shown instead, or none.
function pointAtTheProgram(error, stack) {
  arrowSymbol ??= internalBinding('util').privateSymbols.arrow_message_private_symbol;
  let arrow;
  try {
    // A private symbol is a weak map on this engine.
    arrow = WeakMapPrototypeGet(arrowSymbol, error);
  } catch {
    return;
  }
  if (typeof arrow !== 'string' || !StringPrototypeStartsWith(arrow, 'vorn:')) return;
  let excerpt;
  for (const line of StringPrototypeSplit(typeof stack === 'string' ? stack : '', '\n')) {
    if (!RegExpPrototypeExec(/^\s+at /, line) || isRuntimeFrame(line)) continue;
    const frame = RegExpPrototypeExec(kFrameLine, line);
    if (frame !== null) excerpt = frameExcerpt(frame[1], +frame[2], +frame[3]);
    break;
  }
  try {
    if (excerpt !== undefined) WeakMapPrototypeSet(arrowSymbol, error, excerpt);
    else WeakMapPrototypeDelete(arrowSymbol, error);
  } catch {
    // The excerpt stays as it was.
  }
}

// What a fatal report prints for an uncaught error: its stack before the
// inspector sees it, and the error with its extra properties after. Both
// show where the program was, not the runtime's own code.
const fatalExceptionStackEnhancers = {
  beforeInspector(error) {
    const stack = error?.stack;
    if (typeof stack !== 'string') return stack;
    pointAtTheProgram(error, stack);
    return userStack(stack);
  },
  afterInspector(error) {
    const originalStack = error?.stack;
    try {
      // Extra own properties (a code, a path) are worth showing.
      const text = lazyInspect(error, { colors: false, customInspect: false, depth: 5 });
      if (typeof originalStack === 'string' && StringPrototypeStartsWith(text, originalStack))
        return userStack(originalStack) + StringPrototypeSlice(text, originalStack.length);
      return text;
    } catch {
      return typeof originalStack === 'string' ? userStack(originalStack) : originalStack;
    }
  },
};

// Joins a new error to one already recorded: the first stays primary and
// both are kept, so neither is lost.
function aggregateTwoErrors(inner, outer) {
  if (inner && outer && inner !== outer) {
    if (ArrayIsArray(outer.errors)) {
      ArrayPrototypePush(outer.errors, inner);
      return outer;
    }
    const err = new AggregateError([outer, inner], outer.message);
    err.code = outer.code;
    return err;
  }
  return inner || outer;
}

function isCodedError(value) {
  return value !== null && typeof value === 'object' && value[kIsCodedError] === true;
}

module.exports = {
  AbortError,
  aggregateTwoErrors,
  ErrnoException,
  ErrorPrepareStackTrace,
  UVException,
  codes,
  connResetException,
  determineSpecificType,
  exceptionWithHostPort,
  fatalExceptionStackEnhancers,
  formatList,
  hideStackFrames,
  isCodedError,
  isErrorStackTraceLimitWritable,
  kIsCodedError,
  plainErrorWithProps,
  prepareStackTraceCallback,
  setSourceMapsPrepareStackTrace,
  uvErrorName,
  uvException,
};
