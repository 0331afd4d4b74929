'use strict';

// process.nextTick and queueMicrotask. Ticks run after the current
// operation, before promise reactions; the native callback scope calls the
// registered tick processor when the shared flag says ticks are pending.

const {
  FunctionPrototypeCall,
  ReflectApply,
} = primordials;

const {
  tickInfo,
  runMicrotasks,
  setTickCallback,
  enqueueMicrotask,
} = internalBinding('task_queue');

const { validateFunction } = require('internal/validators');
const {
  destroyHooksExist,
  emitAfter,
  emitBefore,
  emitDestroy,
  emitInit,
  getDefaultTriggerAsyncId,
  initHooksExist,
  newAsyncId,
} = require('internal/async_hooks');
const AsyncContextFrame = require('internal/async_context_frame');

// Indices of the shared tick flags.
const kHasTickScheduled = 0;
const kHasRejectionToWarn = 1;

// A FIFO of tick records; the head index avoids shifting on every take.
let queue = [];
let head = 0;

function hasTickScheduled() {
  return tickInfo[kHasTickScheduled] === 1;
}

function setHasTickScheduled(value) {
  tickInfo[kHasTickScheduled] = value ? 1 : 0;
}

function hasRejectionToWarn() {
  return tickInfo[kHasRejectionToWarn] === 1;
}

const {
  listenForRejections,
  processPromiseRejections,
} = require('internal/process/promises');

function takeTick() {
  if (head === queue.length) return null;
  const tock = queue[head];
  queue[head++] = undefined;
  if (head === queue.length) {
    queue = [];
    head = 0;
  }
  return tock;
}

// The uncaught-exception handler's, given to setupTaskQueue (see
// internal/process/execution).
let setTopLevelCleanup = () => null;
// The tick whose callback runs, and the frame to go back to after it.
// Callbacks run in no try block, so that what they throw keeps its throw
// site (this engine records a rethrow as a new throw); finishing a tick
// that throws is left to the uncaught-exception handler.
let runningTick = null;
let tickFrame;

function finishTick() {
  const tock = runningTick;
  if (tock === null) return;
  runningTick = null;
  AsyncContextFrame.set(tickFrame);
  if (destroyHooksExist()) emitDestroy(tock.asyncId);
  emitAfter(tock.asyncId);
}

/** Runs every queued tick and then the microtasks, until both are empty. */
function processTicksAndRejections() {
  const outer = setTopLevelCleanup(finishTick);
  let tock;
  do {
    while ((tock = takeTick()) !== null) {
      const { callback, args } = tock;
      emitBefore(tock.asyncId, tock.triggerAsyncId, tock);
      tickFrame = AsyncContextFrame.exchange(tock.frame);
      runningTick = tock;
      if (args === undefined) {
        callback();
      } else {
        switch (args.length) {
          case 1: callback(args[0]); break;
          case 2: callback(args[0], args[1]); break;
          case 3: callback(args[0], args[1], args[2]); break;
          default: ReflectApply(callback, undefined, args);
        }
      }
      finishTick();
    }
    runMicrotasks();
  } while (head !== queue.length || processPromiseRejections());
  setTopLevelCleanup(outer);
  setHasTickScheduled(false);
  tickInfo[kHasRejectionToWarn] = 0;
}

/** Schedules `callback(...args)` to run after the current operation. */
function nextTick(callback, ...args) {
  validateFunction(callback, 'callback');
  if (process._exiting) return;
  if (head === queue.length) setHasTickScheduled(true);
  // A tick is an async resource: it runs under an id of its own, in the
  // async context current when it was queued.
  const tock = {
    callback,
    args: args.length === 0 ? undefined : args,
    asyncId: newAsyncId(),
    triggerAsyncId: getDefaultTriggerAsyncId(),
    frame: AsyncContextFrame.current(),
  };
  if (initHooksExist()) emitInit(tock.asyncId, 'TickObject', tock.triggerAsyncId, tock);
  queue[queue.length] = tock;
}

/** Runs ticks now when any are queued; else only the microtasks. */
function runNextTicks() {
  if (!hasTickScheduled() && !hasRejectionToWarn()) runMicrotasks();
  if (!hasTickScheduled() && !hasRejectionToWarn()) return;
  processTicksAndRejections();
}

function noop() {}

/**
 * Called once an uncaught exception was handled. A tick pass that threw
 * leaves its flag set and the rest of its queue behind, and the listeners
 * may have queued more: they run when the next callback scope closes, so
 * an immediate makes sure one comes even on an otherwise idle loop.
 */
function drainAfterHandledException() {
  if (!hasTickScheduled() && !hasRejectionToWarn()) return;
  require('timers').setImmediate(noop);
}

/** Queues `callback` on the microtask queue. */
function queueMicrotask(callback) {
  validateFunction(callback, 'callback');
  enqueueMicrotask(() => FunctionPrototypeCall(callback, undefined));
}

module.exports = {
  drainAfterHandledException,
  nextTick,
  processTicksAndRejections,
  queueMicrotask,
  runNextTicks,
  setupTaskQueue(cleanupSetter) {
    if (cleanupSetter !== undefined) setTopLevelCleanup = cleanupSetter;
    // Rejections are reported from here on, before any user code runs.
    listenForRejections();
    setTickCallback(processTicksAndRejections);
    return { nextTick, runNextTicks };
  },
};
