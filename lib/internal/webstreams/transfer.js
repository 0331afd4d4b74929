'use strict';

// Moving web streams to another thread (or through structuredClone). The
// stream stays where it is and is piped through a message channel; the
// other side gets a stream of the same kind over the channel's second port.
// Chunks travel as { type, value } messages: the reading side asks for
// each chunk with a 'pull', so the writing side never runs ahead of the
// reader by more than its own queue.

const {
  FunctionPrototypeCall,
} = primordials;

const {
  kState,
  createDeferredPromise,
  lazyDOMException,
  setPromiseHandled,
} = require('internal/webstreams/util');
const { markTransferMode } = require('internal/worker/js_transferable');

let io;
function lazyIo() {
  io ??= require('internal/worker/io');
  return io;
}

const kModule = 'internal/webstreams/transfer';

function dataCloneError(message) {
  return lazyDOMException(message, 'DataCloneError');
}

function post(port, type, value) {
  port.postMessage({ type, value });
}

// Posts a message; when the value cannot be cloned, the other side is told
// so with the clone error, which is also thrown here.
function postHandlingError(port, type, value) {
  try {
    post(port, type, value);
  } catch (err) {
    try {
      post(port, 'error', err);
    } catch {
      // The channel is gone: nothing more to tell.
    }
    throw err;
  }
}

function isMessage(data) {
  return data !== null && typeof data === 'object' && typeof data.type === 'string';
}

// Wires the port events both ends share: our messages go to `onMessage`
// while the stream is open; a message that cannot be deserialized, or the
// other end going away (its thread ended) without closing the stream, fails
// it. A received end does not hold its thread until it waits for the other.
function watchPort(port, received, isFinished, fail, onMessage, what) {
  port.on('message', (data) => {
    if (isFinished() || !isMessage(data)) return;
    onMessage(data);
  });
  port.on('messageerror', () => {
    const error = dataCloneError(`A ${what} of the transferred stream could not be deserialized`);
    try {
      post(port, 'error', error);
    } catch {
      // The channel is gone.
    }
    fail(error);
  });
  port.on('close', () => {
    fail(dataCloneError('The other end of the transferred stream was closed'));
  });
  if (received) port.unref();
}

// The reading end: a stream whose chunks arrive over `port`. The end a
// sender pipes from keeps its thread alive until the stream ends, as the
// receiver may ask for more at any time. A received stream (`received`)
// keeps its thread alive only while a pull waits for its answer, so a
// stream that arrived and is never read does not hold the receiver.
function setUpReadable(stream, port, received) {
  const { initReadableStream } = require('internal/webstreams/readablestream');
  let controller;
  let finished = false;
  const finish = () => {
    finished = true;
    port.close();
  };
  const fail = (error) => {
    if (finished) return;
    finish();
    FunctionPrototypeCall(controller.error, controller, error);
  };
  watchPort(port, received, () => finished, fail, (data) => {
    switch (data.type) {
      case 'chunk':
        if (received) port.unref();
        try {
          FunctionPrototypeCall(controller.enqueue, controller, data.value);
        } catch {
          // Closed or errored here already: the chunk has no reader.
        }
        break;
      case 'close':
        finish();
        try {
          FunctionPrototypeCall(controller.close, controller);
        } catch {
          // Already closed.
        }
        break;
      case 'error':
        fail(data.value);
        break;
    }
  }, 'chunk');
  initReadableStream(stream, {
    start(c) { controller = c; },
    pull() {
      if (finished) return;
      if (received) port.ref();
      post(port, 'pull', undefined);
    },
    cancel(reason) {
      if (finished) return;
      try {
        postHandlingError(port, 'error', reason);
      } finally {
        finish();
      }
    },
  }, { highWaterMark: 0, size: () => 1 });
}

// The writing end: a stream whose chunks leave over `port`, each once the
// reading end has asked for one. The end a sender pipes into keeps its
// thread alive until the stream ends; a received stream (`received`) only
// while a write waits for the reading end's request.
function setUpWritable(stream, port, received) {
  const { initWritableStream } = require('internal/webstreams/writablestream');
  let controller;
  let finished = false;
  let failure;
  // Pending until the reading end asks for a chunk; undefined while a
  // request is there to be served.
  let backpressure = createDeferredPromise();
  const releaseBackpressure = () => {
    if (backpressure !== undefined) {
      backpressure.resolve();
      backpressure = undefined;
    }
  };
  const finish = () => {
    finished = true;
    port.close();
  };
  const fail = (error) => {
    if (finished) return;
    failure = error;
    finish();
    releaseBackpressure();
    FunctionPrototypeCall(controller.error, controller, error);
  };
  watchPort(port, received, () => finished, fail, (data) => {
    if (data.type === 'pull') {
      releaseBackpressure();
    } else if (data.type === 'error') {
      fail(data.value);
    }
  }, 'message');
  initWritableStream(stream, {
    start(c) { controller = c; },
    async write(chunk) {
      if (backpressure !== undefined) {
        if (received) port.ref();
        try {
          await backpressure.promise;
        } finally {
          if (received && !finished) port.unref();
        }
      }
      if (finished) throw failure;
      backpressure = createDeferredPromise();
      try {
        postHandlingError(port, 'chunk', chunk);
      } catch (err) {
        failure = err;
        finish();
        throw err;
      }
    },
    close() {
      if (finished) return;
      post(port, 'close', undefined);
      finish();
    },
    abort(reason) {
      if (finished) return;
      try {
        postHandlingError(port, 'error', reason);
      } finally {
        finish();
      }
    },
  }, { highWaterMark: 1, size: () => 1 });
}

// The channel a transfer uses is made when the messaging layer asks for the
// objects that travel along, before the stream itself is transferred.
function openChannel(stream, kind) {
  const s = stream[kState];
  if (s.transferChannel !== undefined) {
    // Left over from a transfer that failed later on.
    s.transferChannel.port1.close();
    s.transferChannel.port2.close();
  }
  s.transferChannel = new (lazyIo().MessageChannel)();
  return [s.transferChannel.port2];
}

function takeChannel(stream) {
  const s = stream[kState];
  const channel = s.transferChannel;
  s.transferChannel = undefined;
  return channel;
}

function transferReadable(stream, pipeTo) {
  const { WritableStream } = require('internal/webstreams/writablestream');
  const { port1, port2 } = takeChannel(stream);
  const writable = new WritableStream();
  setUpWritable(writable, port1, false);
  setPromiseHandled(pipeTo(stream, writable, {}));
  return { data: { port: port2 }, deserializeInfo: `${kModule}:TransferredReadableStream` };
}

function transferWritable(stream, pipeTo) {
  const { ReadableStream } = require('internal/webstreams/readablestream');
  const { port1, port2 } = takeChannel(stream);
  const readable = new ReadableStream();
  setUpReadable(readable, port1, false);
  setPromiseHandled(pipeTo(readable, stream, {}));
  return { data: { port: port2 }, deserializeInfo: `${kModule}:TransferredWritableStream` };
}

// Empty objects of the right class that the messaging layer fills through
// their deserialize method.
function TransferredReadableStream() {
  markTransferMode(this, false, true);
}

function TransferredWritableStream() {
  markTransferMode(this, false, true);
}

function TransferredTransformStream() {
  markTransferMode(this, false, true);
}

function setUpPrototypes() {
  TransferredReadableStream.prototype =
    require('internal/webstreams/readablestream').ReadableStream.prototype;
  TransferredWritableStream.prototype =
    require('internal/webstreams/writablestream').WritableStream.prototype;
  TransferredTransformStream.prototype =
    require('internal/webstreams/transformstream').TransformStream.prototype;
}
setUpPrototypes();

module.exports = {
  TransferredReadableStream,
  TransferredTransformStream,
  TransferredWritableStream,
  dataCloneError,
  openChannel,
  setUpReadable,
  setUpWritable,
  transferReadable,
  transferWritable,
};
