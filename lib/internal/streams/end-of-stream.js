'use strict';

// finished(): calls back once a stream is done (ended, finished, errored or
// closed), or with ERR_STREAM_PREMATURE_CLOSE when it closed before that.

const {
  Promise,
  PromisePrototypeThen,
  FunctionPrototypeApply,
  FunctionPrototypeCall,
} = primordials;

const {
  AbortError,
  codes: { ERR_INVALID_ARG_TYPE, ERR_STREAM_PREMATURE_CLOSE },
} = require('internal/errors');
const { kEmptyObject, once } = require('internal/util');
const {
  validateAbortSignal,
  validateBoolean,
  validateFunction,
  validateObject,
} = require('internal/validators');
const {
  isClosed,
  isNodeStream,
  isReadable,
  isReadableErrored,
  isReadableFinished,
  isReadableNodeStream,
  isReadableStream,
  isWritable,
  isWritableErrored,
  isWritableFinished,
  isWritableNodeStream,
  isWritableStream,
  kIsClosedPromise,
  willEmitClose: streamWillEmitClose,
} = require('internal/streams/utils');

const nop = () => {};

function isRequest(stream) {
  return stream.setHeader && typeof stream.abort === 'function';
}

/**
 * @param {Stream|ReadableStream|WritableStream} stream
 * @param {{ readable?: boolean, writable?: boolean, error?: boolean,
 *   signal?: AbortSignal, cleanup?: boolean }} [options]
 * @param {(err?: Error) => void} callback
 * @returns {() => void} removes the listeners finished() added
 */
function eos(stream, options, callback) {
  if (arguments.length === 2) {
    callback = options;
    options = kEmptyObject;
  } else if (options == null) {
    options = kEmptyObject;
  } else {
    validateObject(options, 'options');
  }
  validateFunction(callback, 'callback');
  validateAbortSignal(options.signal, 'options.signal');

  callback = once(callback);

  if (isReadableStream(stream) || isWritableStream(stream)) {
    return eosWeb(stream, options, callback);
  }
  if (!isNodeStream(stream)) {
    throw new ERR_INVALID_ARG_TYPE('stream', ['ReadableStream', 'WritableStream', 'Stream'],
                                   stream);
  }

  const readable = options.readable ?? isReadableNodeStream(stream);
  const writable = options.writable ?? isWritableNodeStream(stream);
  const wState = stream._writableState;
  const rState = stream._readableState;

  // When the stream emits 'close' after 'end'/'finish' itself, wait for it,
  // so the callback sees a fully closed stream.
  let willEmitClose = streamWillEmitClose(stream) &&
    isReadableNodeStream(stream) === readable &&
    isWritableNodeStream(stream) === writable;

  let writableFinished = isWritableFinished(stream, false);
  let readableFinished = isReadableFinished(stream, false);
  let closed = isClosed(stream);

  const onlegacyfinish = () => {
    if (!stream.writable) onfinish();
  };

  const onfinish = () => {
    writableFinished = true;
    if (stream.destroyed) willEmitClose = false;
    if (willEmitClose && (!stream.readable || readable)) return;
    if (!readable || readableFinished) FunctionPrototypeCall(callback, stream);
  };

  const onend = () => {
    readableFinished = true;
    if (stream.destroyed) willEmitClose = false;
    if (willEmitClose && (!stream.writable || writable)) return;
    if (!writable || writableFinished) FunctionPrototypeCall(callback, stream);
  };

  const onerror = (err) => {
    FunctionPrototypeCall(callback, stream, err);
  };

  const onclose = () => {
    closed = true;
    const errored = isWritableErrored(stream) || isReadableErrored(stream);
    if (errored && typeof errored !== 'boolean') {
      return FunctionPrototypeCall(callback, stream, errored);
    }
    if (readable && !readableFinished && isReadableNodeStream(stream, true)) {
      if (!isReadableFinished(stream, false)) {
        return FunctionPrototypeCall(callback, stream, new ERR_STREAM_PREMATURE_CLOSE());
      }
    }
    if (writable && !writableFinished) {
      if (!isWritableFinished(stream, false)) {
        return FunctionPrototypeCall(callback, stream, new ERR_STREAM_PREMATURE_CLOSE());
      }
    }
    FunctionPrototypeCall(callback, stream);
  };

  // For streams already done when finished() is called.
  const onclosed = () => {
    closed = true;
    const errored = isWritableErrored(stream) || isReadableErrored(stream);
    if (errored && typeof errored !== 'boolean') {
      return FunctionPrototypeCall(callback, stream, errored);
    }
    FunctionPrototypeCall(callback, stream);
  };

  const onrequest = () => {
    stream.req.on('finish', onfinish);
  };

  if (isRequest(stream)) {
    stream.on('complete', onfinish);
    if (!willEmitClose) stream.on('abort', onclose);
    if (stream.req) {
      onrequest();
    } else {
      stream.on('request', onrequest);
    }
  } else if (writable && !wState) {
    // An old-style writable without state tells its end through 'end'.
    stream.on('end', onlegacyfinish);
    stream.on('close', onlegacyfinish);
  }

  if (!willEmitClose && typeof stream.aborted === 'boolean') {
    stream.on('aborted', onclose);
  }

  stream.on('end', onend);
  stream.on('finish', onfinish);
  if (options.error !== false) stream.on('error', onerror);
  stream.on('close', onclose);

  if (closed) {
    process.nextTick(onclose);
  } else if (wState?.errorEmitted || rState?.errorEmitted) {
    if (!willEmitClose) process.nextTick(onclosed);
  } else if (!readable && (!willEmitClose || isReadable(stream)) &&
             (writableFinished || isWritable(stream) === false)) {
    process.nextTick(onclosed);
  } else if (!writable && (!willEmitClose || isWritable(stream)) &&
             (readableFinished || isReadable(stream) === false)) {
    process.nextTick(onclosed);
  } else if (rState && stream.req && stream.aborted) {
    process.nextTick(onclosed);
  }

  const cleanup = () => {
    callback = nop;
    stream.removeListener('aborted', onclose);
    stream.removeListener('complete', onfinish);
    stream.removeListener('abort', onclose);
    stream.removeListener('request', onrequest);
    if (stream.req) stream.req.removeListener('finish', onfinish);
    stream.removeListener('end', onlegacyfinish);
    stream.removeListener('close', onlegacyfinish);
    stream.removeListener('finish', onfinish);
    stream.removeListener('end', onend);
    stream.removeListener('error', onerror);
    stream.removeListener('close', onclose);
  };

  if (options.signal && !closed) {
    return watchSignal(stream, options.signal, cleanup, callback, (cb) => { callback = cb; });
  }
  return cleanup;
}

// Makes an abort of `signal` end the wait with an AbortError.
function watchSignal(stream, signal, cleanup, callback, setCallback) {
  const abort = () => {
    const endCallback = callback;
    cleanup();
    FunctionPrototypeCall(endCallback, stream, new AbortError(undefined, { cause: signal.reason }));
  };
  if (signal.aborted) {
    process.nextTick(abort);
    return cleanup;
  }
  signal.addEventListener('abort', abort, { once: true });
  const original = callback;
  setCallback(once(function(...args) {
    signal.removeEventListener('abort', abort);
    FunctionPrototypeApply(original, stream, args);
  }));
  return () => {
    signal.removeEventListener('abort', abort);
    cleanup();
  };
}

// finished() for web streams: their closed promise says it all.
function eosWeb(stream, options, callback) {
  let done = false;
  let abortCleanup = nop;
  if (options.signal) {
    const abort = () => {
      done = true;
      FunctionPrototypeCall(callback, stream, new AbortError(undefined, { cause: options.signal.reason }));
    };
    if (options.signal.aborted) {
      process.nextTick(abort);
    } else {
      options.signal.addEventListener('abort', abort, { once: true });
      abortCleanup = () => options.signal.removeEventListener('abort', abort);
    }
  }
  const resolverFn = (...args) => {
    abortCleanup();
    if (!done) process.nextTick(() => FunctionPrototypeApply(callback, stream, args));
  };
  const closedPromise = stream[kIsClosedPromise] ?? stream.closed;
  PromisePrototypeThen(closedPromise, resolverFn, resolverFn);
  return () => {
    done = true;
    abortCleanup();
  };
}

/**
 * The promise form: resolves when the stream is done, rejects with its error.
 * @returns {Promise<void>}
 */
function finished(stream, opts) {
  let autoCleanup = false;
  if (opts === null) opts = kEmptyObject;
  if (opts?.cleanup) {
    validateBoolean(opts.cleanup, 'cleanup');
    autoCleanup = opts.cleanup;
  }
  return new Promise((resolve, reject) => {
    const cleanup = eos(stream, opts, (err) => {
      if (autoCleanup) cleanup();
      if (err) {
        reject(err);
      } else {
        resolve();
      }
    });
  });
}

eos.finished = finished;

module.exports = eos;
module.exports.finished = finished;
