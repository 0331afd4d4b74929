'use strict';

// The main script of the loader thread: it keeps the chains of hooks that
// module.register() adds and answers the requests of the thread that
// registered them. That thread posts one request at a time and sleeps on
// the shared lock until the answer is on the port (see esm/hooks).

const {
  AtomicsAdd,
  AtomicsNotify,
  AtomicsStore,
  Error,
  FunctionPrototypeCall,
  PromisePrototypeThen,
  PromiseReject,
} = primordials;

const { workerState } = require('internal/worker');
const { serializeError } = require('internal/error_serdes');
const {
  codes: { ERR_LOADER_HOOK_STALLED },
} = require('internal/errors');
const {
  Hooks,
  kLockSequence,
  kLockState,
  kStateExited,
  setThreadHooks,
} = require('internal/modules/esm/hooks');

const { lock, port } = workerState.workerData;

// When this thread ends, the other one hears of it, with the error that
// ended it, instead of sleeping for ever; set up first, so that a failure
// while this thread starts is heard of too.
let fatalError;
const fatalException = process._fatalException;
process._fatalException = function loaderFatalException(error, fromPromise) {
  fatalError = error;
  return FunctionPrototypeCall(fatalException, this, error, fromPromise);
};
const reallyExit = process.reallyExit;
process.reallyExit = function loaderThreadExit(code) {
  const message = fatalError !== undefined ?
    errorReply(-1, fatalError) : { id: -1 };
  message.exitCode = code;
  port.postMessage(message);
  AtomicsStore(lock, kLockState, kStateExited);
  wake();
  return FunctionPrototypeCall(reallyExit, this, code);
};

const hooks = new Hooks();
setThreadHooks(hooks);

// The request being answered: { id, method } or null.
let current = null;

function wake() {
  AtomicsAdd(lock, kLockSequence, 1);
  AtomicsNotify(lock, kLockSequence);
}

function errorReply(id, error) {
  let serialized;
  try {
    serialized = serializeError(error);
  } catch {
    serialized = serializeError(new Error(`${error}`));
  }
  return { id, error: serialized };
}

function answer(request, reply) {
  if (current !== request) return;  // already failed as stalled
  current = null;
  // While idle the loop lives for the next request.
  port.ref();
  try {
    port.postMessage(reply);
  } catch (error) {
    // A hook gave something that cannot travel between threads.
    port.postMessage(errorReply(reply.id, error));
  }
  wake();
}

port.on('message', (request) => {
  const { id, method, args } = request;
  current = request;
  // A hook whose promise never settles leaves the loop with nothing to do;
  // 'beforeExit' then fails the request instead of the other thread
  // sleeping for ever.
  port.unref();
  let promise;
  try {
    promise = hooks[method](...args);
  } catch (error) {
    promise = PromiseReject(error);
  }
  PromisePrototypeThen(promise,
                       (value) => answer(request, { id, value }),
                       (error) => answer(request, errorReply(id, error)));
});

process.on('beforeExit', () => {
  if (current === null) return;
  answer(current, errorReply(current.id, new ERR_LOADER_HOOK_STALLED(current.method)));
});

// What hooks write must reach the other thread before its answer does, and
// it cannot acknowledge anything while it sleeps: each write is done once
// it is posted.
for (const stream of [process.stdout, process.stderr]) {
  const writev = stream._writev;
  stream._writev = function(chunks, callback) {
    FunctionPrototypeCall(writev, this, chunks, () => {});
    callback();
  };
}

// Ready: the registering thread waits for this before its first request.
wake();
