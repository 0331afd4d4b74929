'use strict';

const {
  ArrayPrototypeConcat,
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  MathMin,
  ObjectFreeze,
  Symbol,
} = primordials;
const { setImmediate } = require('timers');
const { checkInvalidHeaderChar, checkIsHttpToken } = require('internal/http');

const { methods, allMethods, HTTPParser } = internalBinding('http_parser');
const { getOptionValue } = require('internal/options');
const FreeList = require('internal/freelist');

// The incoming-message side needs streams; load it on first use.
let incomingModule;
function lazyIncoming() {
  incomingModule ??= require('_http_incoming');
  return incomingModule;
}

const kIncomingMessage = Symbol('IncomingMessage');
const kOnMessageBegin = HTTPParser.kOnMessageBegin | 0;
const kOnHeaders = HTTPParser.kOnHeaders | 0;
const kOnHeadersComplete = HTTPParser.kOnHeadersComplete | 0;
const kOnBody = HTTPParser.kOnBody | 0;
const kOnMessageComplete = HTTPParser.kOnMessageComplete | 0;
const kOnExecute = HTTPParser.kOnExecute | 0;
const kOnTimeout = HTTPParser.kOnTimeout | 0;
const kMessageDone = HTTPParser.kMessageDone | 0;
const kMessageDoneQuiet = HTTPParser.kMessageDoneQuiet | 0;
// What a parser holds of a header section that went out in batches, while
// none did (frozen: it is only ever replaced).
const kNoHeaderLines = ObjectFreeze([]);
// The owner's record of the connection a parser serves, for callbacks that
// every connection shares; cleared with the parser.
const kParserOwner = Symbol('kParserOwner');

// Header pairs kept per message unless the server or client says otherwise
// (names and values count separately).
const MAX_HEADER_PAIRS = 2000;

// Only called for sections longer than the parser holds at once, and for
// trailers: collect until the section ends.
function parserOnHeaders(headers, url) {
  if (this.maxHeaderPairs <= 0 ||
      this._headers.length < this.maxHeaderPairs) {
    this._headers = ArrayPrototypeConcat(this._headers, headers);
  }
  this._url += url;
}

function parserOnHeadersComplete(versionMajor, versionMinor, headers, method,
                                 url, statusCode, statusMessage, upgrade,
                                 shouldKeepAlive, messageEnds) {
  const parser = this;
  const { socket } = parser;

  if (headers === undefined) {
    headers = parser._headers;
    parser._headers = kNoHeaderLines;
  }
  if (url === undefined) {
    url = parser._url;
    parser._url = '';
  }

  // A server may bring its own IncomingMessage class.
  const ParserIncomingMessage = socket?.server?.[kIncomingMessage] ||
    lazyIncoming().IncomingMessage;
  const incoming = parser.incoming = new ParserIncomingMessage(socket);
  incoming.httpVersionMajor = versionMajor;
  incoming.httpVersionMinor = versionMinor;
  incoming.httpVersion = versionMajor === 1 && versionMinor === 1 ? '1.1' :
    `${versionMajor}.${versionMinor}`;
  incoming.joinDuplicateHeaders = socket?.server?.joinDuplicateHeaders ||
    parser.joinDuplicateHeaders;
  incoming.url = url;
  incoming.upgrade = upgrade;

  let n = headers.length;
  if (parser.maxHeaderPairs > 0) n = MathMin(n, parser.maxHeaderPairs);
  incoming._addHeaderLines(headers, n);

  if (typeof method === 'number') {
    incoming.method = allMethods[method];
  } else {
    incoming.statusCode = statusCode;
    incoming.statusMessage = statusMessage;
  }

  const ret = parser.onIncoming(incoming, shouldKeepAlive);
  // A request without a body ends here: finish it in this call, as the
  // parser would do next, instead of being called once more for it.
  if (messageEnds === true && ret === 0) {
    completeMessage(parser);
    // The owner may know the read's report has nothing to do; then the
    // parser does not call it unless more of the read reaches script.
    return parser.reportIsIdle !== null && parser.reportIsIdle() === true ?
      kMessageDoneQuiet : kMessageDone;
  }
  return ret;
}

function parserOnBody(b) {
  const stream = this.incoming;
  // The message may have been dumped or the socket taken over already.
  if (stream === null) return;
  if (!stream._dumped) {
    const ret = stream.push(b);
    if (!ret) lazyIncoming().readStop(this.socket);
  }
}

function parserOnMessageComplete() {
  completeMessage(this);
}

function completeMessage(parser) {
  const stream = parser.incoming;

  if (stream !== null) {
    stream.complete = true;
    // Trailers arrived through kOnHeaders.
    const headers = parser._headers;
    if (headers.length) {
      stream._addHeaderLines(headers, headers.length);
      parser._headers = kNoHeaderLines;
      parser._url = '';
    }
    // End of the body.
    stream.push(null);
  }

  // Keep reading: the next message of a keep-alive connection may come.
  lazyIncoming().readStart(parser.socket);
}

const parsers = new FreeList('parsers', 1000, function parsersCb() {
  const parser = new HTTPParser();
  cleanParser(parser);
  parser[kOnHeaders] = parserOnHeaders;
  parser[kOnHeadersComplete] = parserOnHeadersComplete;
  parser[kOnBody] = parserOnBody;
  parser[kOnMessageComplete] = parserOnMessageComplete;
  return parser;
});

function closeParserInstance(parser) { parser.close(); }

/**
 * Ends a parser's use: it stops reading its socket, leaves its connections
 * list and goes back to the pool, or is closed on a later turn when the pool
 * is full (closing now could free it under a running callback).
 */
function freeParser(parser, req, socket) {
  if (parser) {
    if (parser._consumed) parser.unconsume();
    cleanParser(parser);
    parser.remove();
    if (parsers.free(parser) === false) {
      setImmediate(closeParserInstance, parser);
    } else {
      // The async life of this use ends; a pooled parser starts a new one.
      parser.free();
    }
  }
  if (req) {
    req.parser = null;
  }
  if (socket) {
    socket.parser = null;
  }
}

function cleanParser(parser) {
  parser._headers = kNoHeaderLines;
  parser._url = '';
  parser.socket = null;
  parser.incoming = null;
  parser.outgoing = null;
  parser.maxHeaderPairs = MAX_HEADER_PAIRS;
  parser[kOnMessageBegin] = null;
  parser[kOnExecute] = null;
  parser[kOnTimeout] = null;
  parser._consumed = false;
  parser.onIncoming = null;
  parser.reportIsIdle = null;
  parser.joinDuplicateHeaders = null;
  parser[kParserOwner] = null;
}

/** Gives a parse error the bytes that caused it and a readable message. */
function prepareError(err, parser, rawPacket) {
  err.rawPacket = rawPacket || parser.getCurrentBuffer();
  if (typeof err.reason === 'string') {
    err.message = `Parse Error: ${err.reason}`;
  }
}

let warnedLenient = false;

/** Whether --insecure-http-parser asks for lenient parsing (warns once). */
function isLenient() {
  const lenient = getOptionValue('--insecure-http-parser');
  if (lenient && !warnedLenient) {
    warnedLenient = true;
    process.emitWarning('Using insecure HTTP parsing');
  }
  return lenient;
}

module.exports = {
  _checkInvalidHeaderChar: checkInvalidHeaderChar,
  _checkIsHttpToken: checkIsHttpToken,
  chunkExpression: /(?:^|\W)chunked(?:$|\W)/i,
  continueExpression: /(?:^|\W)100-continue(?:$|\W)/i,
  CRLF: '\r\n',
  freeParser,
  methods: ArrayPrototypeSort(ArrayPrototypeSlice(methods)),
  parsers,
  kIncomingMessage,
  kParserOwner,
  HTTPParser,
  isLenient,
  prepareError,
};
