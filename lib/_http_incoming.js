'use strict';

const {
  ObjectDefineProperty,
  ObjectSetPrototypeOf,
  ReflectApply,
  StringPrototypeToLowerCase,
  Symbol,
} = primordials;

const { Readable, finished } = require('stream');
const { destroyCalled } = require('internal/streams/destroy');

const kHeaders = Symbol('kHeaders');
const kHeadersDistinct = Symbol('kHeadersDistinct');
const kHeadersCount = Symbol('kHeadersCount');
const kTrailers = Symbol('kTrailers');
const kTrailersDistinct = Symbol('kTrailersDistinct');
const kTrailersCount = Symbol('kTrailersCount');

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
  if (this.socket && !destroyCalled(this.socket) && this.aborted) {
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

module.exports = {
  IncomingMessage,
  readStart,
  readStop,
};
