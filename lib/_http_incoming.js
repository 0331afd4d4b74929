'use strict';

const {
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  ReflectApply,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const { Readable, finished } = require('stream');
const {
  async_hook_fields,
  constants: { kTotals },
} = internalBinding('async_wrap');
const { ticksQueued } = require('internal/process/task_queues');

const kHeaders = Symbol('kHeaders');
const kHeadersDistinct = Symbol('kHeadersDistinct');
const kHeadersCount = Symbol('kHeadersCount');
const kTrailers = Symbol('kTrailers');
const kTrailersDistinct = Symbol('kTrailersDistinct');
const kTrailersCount = Symbol('kTrailersCount');
// The count of queued ticks right after the message's latest own tick was
// queued, or -1 once that tick runs: while the count stays the same, that
// tick is the last one queued.
const kOwnTickAt = Symbol('kOwnTickAt');
// What that tick runs next when a finished response joined it.
const kJoinedHow = Symbol('kJoinedHow');
const kJoinedThen = Symbol('kJoinedThen');
const kJoinedArg = Symbol('kJoinedArg');
// The count of queued ticks right after the message's 'end' tick was.
const kEndTickAt = Symbol('kEndTickAt');

// Flow control of a socket whose reads feed a parser: stop and restart the
// handle itself, since the socket's own readable side sees no data.
function readStart(socket) {
  const handle = socket?._handle;
  if (handle && !handle.reading && !socket.destroyed && !socket._paused) {
    handle.reading = true;
    handle.readStart();
  }
}

function readStop(socket) {
  const handle = socket?._handle;
  if (handle && handle.reading) {
    handle.reading = false;
    handle.readStop();
  }
}

/** One received request (server side) or response (client side). */
function IncomingMessage(socket) {
  let streamOptions;
  if (socket) {
    streamOptions = { highWaterMark: socket.readableHighWaterMark };
  }
  ReflectApply(Readable, this, [streamOptions]);

  this._readableState.readingMore = true;

  this.socket = socket;
  this.httpVersionMajor = null;
  this.httpVersionMinor = null;
  this.httpVersion = null;
  this.complete = false;
  this[kHeaders] = null;
  this[kHeadersCount] = 0;
  this.rawHeaders = [];
  this[kTrailers] = null;
  this[kTrailersCount] = 0;
  this.rawTrailers = [];
  this.joinDuplicateHeaders = false;
  this.aborted = false;
  this.upgrade = null;

  // Request side.
  this.url = '';
  this.method = null;

  // Response side.
  this.statusCode = null;
  this.statusMessage = null;
  this.client = socket;

  this._consuming = false;
  // The body is being thrown away (nobody reads it).
  this._dumped = false;
  this[kOwnTickAt] = -1;
  this[kJoinedHow] = 0;
  this[kJoinedThen] = null;
  this[kJoinedArg] = null;
  this[kEndTickAt] = -1;
}
ObjectSetPrototypeOf(IncomingMessage.prototype, Readable.prototype);
ObjectSetPrototypeOf(IncomingMessage, Readable);

ObjectDefineProperty(IncomingMessage.prototype, 'connection', {
  __proto__: null,
  get() { return this.socket; },
  set(value) { this.socket = value; },
});

// The header objects are built from the raw lists on first use.
function lazyHeaders(kCache, kDistinct, rawKey, joined) {
  return {
    __proto__: null,
    get() {
      const cacheKey = joined ? kCache : kDistinct;
      if (!this[cacheKey]) {
        const out = {};
        const raw = this[rawKey];
        for (let n = 0; n + 1 < raw.length; n += 2) {
          if (joined) {
            this._addHeaderLine(raw[n], raw[n + 1], out);
          } else {
            addDistinctLine(raw[n], raw[n + 1], out);
          }
        }
        this[cacheKey] = out;
      }
      return this[cacheKey];
    },
    set(value) { this[joined ? kCache : kDistinct] = value; },
  };
}

ObjectDefineProperty(IncomingMessage.prototype, 'headers',
                     lazyHeaders(kHeaders, kHeadersDistinct, 'rawHeaders', true));
ObjectDefineProperty(IncomingMessage.prototype, 'headersDistinct',
                     lazyHeaders(kHeaders, kHeadersDistinct, 'rawHeaders', false));
ObjectDefineProperty(IncomingMessage.prototype, 'trailers',
                     lazyHeaders(kTrailers, kTrailersDistinct, 'rawTrailers', true));
ObjectDefineProperty(IncomingMessage.prototype, 'trailersDistinct',
                     lazyHeaders(kTrailers, kTrailersDistinct, 'rawTrailers', false));

IncomingMessage.prototype.setTimeout = function setTimeout(msecs, callback) {
  if (callback) this.on('timeout', callback);
  this.socket.setTimeout(msecs);
  return this;
};

IncomingMessage.prototype._read = function _read(n) {
  if (!this._consuming) {
    this._readableState.readingMore = false;
    this._consuming = true;
  }
  // The parser pushes the body as it arrives; let it go on reading.
  if (this.socket?.readable) readStart(this.socket);
};

IncomingMessage.prototype._destroy = function _destroy(err, cb) {
  if (!this.readableEnded || !this.complete) {
    this.aborted = true;
    this.emit('aborted');
  }
  // A message cut off before its end leaves the connection unusable.
  if (this.socket && !this.socket.destroyed && this.aborted) {
    this.socket.destroy(err);
    const cleanup = finished(this.socket, (e) => {
      if (e?.code === 'ERR_STREAM_PREMATURE_CLOSE') e = null;
      cleanup();
      process.nextTick(onError, this, e || err, cb);
    });
  } else {
    process.nextTick(onError, this, err, cb);
  }
};

function onError(self, error, cb) {
  // An error nobody listens for would crash the process; the message's
  // owner learns of it through its own events.
  if (self.listenerCount('error') === 0) {
    cb();
  } else {
    cb(error);
  }
}

IncomingMessage.prototype._addHeaderLines = function _addHeaderLines(headers, n) {
  if (!headers?.length) return;
  let dest;
  if (this.complete) {
    this.rawTrailers = headers;
    this[kTrailersCount] = n;
    dest = this[kTrailers];
  } else {
    this.rawHeaders = headers;
    this[kHeadersCount] = n;
    dest = this[kHeaders];
  }
  // Only fill a header object someone already asked for.
  if (dest) {
    for (let i = 0; i < n; i += 2) this._addHeaderLine(headers[i], headers[i + 1], dest);
  }
};

// How a repeated field combines: 0 keeps the first, 1 collects an array,
// 2 joins with "; ", anything else joins with ", ".
function duplicateRule(lowered) {
  switch (lowered) {
    case 'content-type': case 'content-length': case 'user-agent':
    case 'referer': case 'host': case 'authorization':
    case 'proxy-authorization': case 'if-modified-since':
    case 'if-unmodified-since': case 'from': case 'location':
    case 'max-forwards': case 'retry-after': case 'etag':
    case 'last-modified': case 'server': case 'age': case 'expires':
      return 0;
    case 'set-cookie':
      return 1;
    case 'cookie':
      return 2;
  }
  return 3;
}

IncomingMessage.prototype._addHeaderLine = function _addHeaderLine(field, value, dest) {
  const name = StringPrototypeToLowerCase(field);
  const rule = duplicateRule(name);
  if (rule === 1) {
    if (dest[name] !== undefined) dest[name].push(value);
    else dest[name] = [value];
  } else if (dest[name] === undefined) {
    dest[name] = value;
  } else if (this.joinDuplicateHeaders && rule !== 2) {
    dest[name] += ', ' + value;
  } else if (rule === 2) {
    dest[name] += '; ' + value;
  } else if (rule === 3) {
    dest[name] += ', ' + value;
  }
};

function addDistinctLine(field, value, dest) {
  const name = StringPrototypeToLowerCase(field);
  if (dest[name] === undefined) dest[name] = [value];
  else dest[name].push(value);
}

IncomingMessage.prototype._dump = function _dump() {
  if (!this._dumped) {
    this._dumped = true;
    // The body is not wanted: drop it as it arrives.
    this.removeAllListeners('data');
    this.resume();
  }
};

// The methods a message runs as built; one that user code replaced may
// want to see every step of the stream's end.
const builtinEmit = IncomingMessage.prototype.emit;
const builtinRead = IncomingMessage.prototype.read;
const builtinDestroy = IncomingMessage.prototype.destroy;
const builtinInnerDestroy = IncomingMessage.prototype._destroy;

// Whether anything outside the runtime could see the events of a message:
// a listener, a replaced method, or an async hook that sees its ticks.
function isWatched(msg) {
  return msg._eventsCount !== 0 || async_hook_fields[kTotals] !== 0 ||
    msg.emit !== builtinEmit || msg.read !== builtinRead ||
    msg.destroy !== builtinDestroy || msg._destroy !== builtinInnerDestroy;
}

/**
 * Ends a request that nobody reads or watches once its response has
 * finished, in place of dumping it. Dumping runs the stream's resume, read,
 * 'end', destroy and 'close' steps over five ticks; with nobody to see the
 * events, all they change is the stream's state. Here that state is set
 * where the resume, the 'end' and the destroy would have set it, and each
 * step runs the stream's own code instead when code started watching in
 * the meantime. The caller queues the resume step (resumeUnwatched).
 * @returns {number} 0 when the message must be dumped; else what to hand
 *   to resumeUnwatched
 */
function endUnwatched(msg, then, arg) {
  const state = msg._readableState;
  if (isWatched(msg) || !msg.complete || !state.ended || state.length !== 0 ||
      state.flowing !== null || state.destroyed || state.errored ||
      state.endScheduled || state.endEmitted || state.resumeScheduled ||
      state.pipes.length !== 0 || msg._consuming) {
    return 0;
  }
  msg._dumped = true;
  // What resume() sets.
  state.flowing = true;
  state.paused = false;
  state.resumeScheduled = true;
  // A 'readable' tick still due reads the flowing stream to its end, and
  // the 'end' that read schedules is ours to bring.
  if (!state.emittedReadable) return kEndNotOurs;
  state.endScheduled = true;
  if (msg[kOwnTickAt] === ticksQueued()) {
    // The message's own 'readable' tick is the last one queued: the
    // resume step would come right after it, so that tick runs it, and
    // then `then(msg, how, arg, lastAt)`.
    msg[kJoinedHow] = kEndIsOurs;
    msg[kJoinedThen] = then;
    msg[kJoinedArg] = arg;
    return kJoined;
  }
  return kEndIsOurs;
}

const kEndNotOurs = 1;
const kEndIsOurs = 2;
const kJoined = 3;

/**
 * push(null) for a message that nobody watches: the same state, with its
 * 'readable' tick one of ours that a finished response can join.
 * @returns {boolean} false when push(null) must run
 */
function pushEndUnwatched(msg) {
  const state = msg._readableState;
  if (isWatched(msg) || !state.sync || state.ended || state.emittedReadable ||
      state.decoder !== null) {
    return false;
  }
  state.reading = false;
  state.ended = true;
  state.needReadable = false;
  state.emittedReadable = true;
  process.nextTick(readableUnwatched, msg);
  msg[kOwnTickAt] = ticksQueued();
  return true;
}

// The 'readable' tick of the stream, then what joined it.
function readableUnwatched(msg) {
  const lastAt = ownTickLastAt(msg);
  if (msg[kJoinedThen] === null) {
    emitReadableUnwatched(msg);
    return;
  }
  try {
    emitReadableUnwatched(msg);
  } finally {
    const then = msg[kJoinedThen];
    const how = msg[kJoinedHow];
    const arg = msg[kJoinedArg];
    msg[kJoinedHow] = 0;
    msg[kJoinedThen] = null;
    msg[kJoinedArg] = null;
    then(msg, how, arg, lastAt);
  }
}

function emitReadableUnwatched(msg) {
  const state = msg._readableState;
  if (!state.destroyed && !state.errored && (state.length || state.ended)) {
    msg.emit('readable');
    state.emittedReadable = false;
  }
  state.needReadable = !state.flowing && !state.ended &&
    state.length <= state.highWaterMark;
  while (state.flowing && msg.read() !== null);
}

/**
 * The tick of resume() for a message endUnwatched() took.
 * @returns {boolean} whether the 'end' step is due (see stepEndUnwatched)
 */
function resumeUnwatched(msg, how) {
  const state = msg._readableState;
  let endIsOurs = how === kEndIsOurs;
  state.resumeScheduled = false;
  if (isWatched(msg)) {
    // What resume()'s tick does.
    if (!state.reading) msg.read(0);
    msg.emit('resume');
    if (state.flowing) msg.read();
    if (state.flowing && !state.reading) msg.read(0);
  } else if (!endIsOurs && !state.endScheduled && !state.endEmitted && state.ended &&
             state.length === 0) {
    // That tick's read of the ended stream would schedule the 'end' now.
    state.endScheduled = true;
    endIsOurs = true;
  }
  return endIsOurs;
}

/**
 * After resumeUnwatched() said so: queues the 'end' step, or runs it now
 * when the running tick was the last one queued at `lastAt` and no tick
 * was queued since, so that the step's tick would be the next.
 */
function stepEndUnwatched(msg, lastAt) {
  const state = msg._readableState;
  if (lastAt !== -1 && lastAt === ticksQueued() && !isWatched(msg)) {
    msg[kEndTickAt] = lastAt;
    endUnwatchedNow(msg, state);
  } else {
    process.nextTick(endUnwatchedNow, msg, state);
    msg[kEndTickAt] = ticksQueued();
  }
}

/** Marks the tick just queued for `msg` as its own (see kOwnTickAt). */
function markOwnTick(msg) {
  msg[kOwnTickAt] = ticksQueued();
}

/**
 * From the running own tick of `msg`: the count of queued ticks at which
 * it was the last one queued, or -1.
 */
function ownTickLastAt(msg) {
  const at = msg[kOwnTickAt];
  msg[kOwnTickAt] = -1;
  return at === ticksQueued() ? at : -1;
}

function endUnwatchedNow(msg, state) {
  state.endScheduled = false;
  if (state.errored || state.closeEmitted || state.endEmitted || state.length !== 0) return;
  state.endEmitted = true;
  if (isWatched(msg)) {
    msg.emit('end');
    if (state.autoDestroy) msg.destroy();
  } else if (!state.destroyed) {
    // The automatic destroy; its close comes a tick later, or now when
    // that tick would be the next one: none was queued since this one.
    state.destroyed = true;
    if (msg[kEndTickAt] === ticksQueued()) {
      closeUnwatched(msg, state);
    } else {
      process.nextTick(closeUnwatched, msg, state);
    }
  }
}

function closeUnwatched(msg, state) {
  state.closed = true;
  if (isWatched(msg)) {
    process.nextTick(emitCloseUnwatched, msg, state);
  } else {
    state.closeEmitted = true;
  }
}

function emitCloseUnwatched(msg, state) {
  state.closeEmitted = true;
  if (state.emitClose) msg.emit('close');
}

module.exports = {
  IncomingMessage,
  endUnwatched,
  kJoined,
  markOwnTick,
  ownTickLastAt,
  pushEndUnwatched,
  resumeUnwatched,
  stepEndUnwatched,
  readStart,
  readStop,
};
