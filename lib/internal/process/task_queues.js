'use strict';

// process.nextTick and queueMicrotask. Ticks run after the current
// operation, before promise reactions; the native callback scope calls the
// registered tick processor when the shared flag says ticks are pending.
// Also deferred operations: the steps a runtime object owes while nobody
// can see it, run only once someone looks (see deferOp below).

const {
  ArrayPrototypePush,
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
  asyncLifeWatched,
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

// Indices of the shared tick fields.
const kHasTickScheduled = 0;
const kHasRejectionToWarn = 1;
// How many times the queue was found empty where ticks run (native code
// counts the callback scopes that close without ticks).
const kDrainCount = 2;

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
    while ((tock = takeTick()) !== null || countDrain()) {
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
  // Deferred operations of the last microtasks would have run here.
  tickInfo[kDrainCount]++;
  setTopLevelCleanup(outer);
  setHasTickScheduled(false);
  tickInfo[kHasRejectionToWarn] = 0;
}

// The queue is empty: a deferred tick would have run by now. Always false,
// so that it can end the loop that found the queue empty.
function countDrain() {
  tickInfo[kDrainCount]++;
  return false;
}

/** Schedules `callback(...args)` to run after the current operation. */
function nextTick(callback, ...args) {
  validateFunction(callback, 'callback');
  if (process._exiting) return;
  if (settledTicks !== null) {
    // Part of a deferred operation's steps, which run to their end now.
    ArrayPrototypePush(settledTicks, callback, args, AsyncContextFrame.current());
    return;
  }
  // What was deferred before this tick comes before it.
  if (deferred.length !== 0) runDeferredOfThisDrain();
  queueTick(callback, args.length === 0 ? undefined : args, AsyncContextFrame.current());
}

function queueTick(callback, args, frame) {
  if (head === queue.length) setHasTickScheduled(true);
  // A tick is an async resource: it runs under an id of its own, in the
  // async context current when it was queued.
  const tock = {
    callback,
    args,
    asyncId: newAsyncId(),
    triggerAsyncId: getDefaultTriggerAsyncId(),
    frame,
  };
  if (initHooksExist()) emitInit(tock.asyncId, 'TickObject', tock.triggerAsyncId, tock);
  queue[queue.length] = tock;
}

/** Runs ticks now when any are queued; else only the microtasks. */
function runNextTicks() {
  if (!hasTickScheduled() && !hasRejectionToWarn()) {
    tickInfo[kDrainCount]++;
    runMicrotasks();
  }
  if (!hasTickScheduled() && !hasRejectionToWarn()) {
    tickInfo[kDrainCount]++;
    return;
  }
  processTicksAndRejections();
}

// Deferred operations.
//
// A runtime object that nobody can see yet (an HTTP request or stream no
// code has touched) still owes the steps its full self would take: calls
// that would run now and ticks they would queue. Such an object is an
// owner: it records each step (deferOp) instead of building the state the
// step needs, and once someone looks at it (realizeOwner, from the
// object's own accessors) it builds that state and runs what it recorded,
// each step at the place in the tick queue where it would have run:
// - While the queue has not drained since a step was recorded, and no tick
//   was queued after it, the queue holds just what was queued before the
//   step: running the step now queues its ticks where they would have
//   gone. nextTick() keeps this true: it runs the recorded steps of this
//   drain first (realizing their owners), so no tick ever lands after one.
// - Once the queue has drained (kDrainCount moved on), the step and every
//   tick it queued, and every tick those queued, would have run before
//   anything that runs now. Run to their end right away, they leave the
//   state they would have left, seen by nobody in between (whoever looked
//   would have realized the owner then).
// While async hooks watch, nothing is deferred: the hooks would see the
// ticks' ids and resources at other times.
//
// An owner is an object of the owning module (never the object script
// sees) with:
//   real          false until realized
//   ops           null, or the recorded steps: drain, op, arg, frame, ...
//   next          index of the first step in `ops` not yet run
//   makeReal()    builds the state the object had when it was made
//   runOp(op, arg) takes one recorded step on that state
// A step must change only its object (and queue ticks): whatever the rest
// of the runtime needs at once happens when the step is recorded.

// The steps of the current drain, in the order they were recorded: owner,
// index of the step in its `ops`. Steps must not record or realize the
// steps of other owners.
let deferred = [];
let deferredDrain = -1;
// While a step of a past drain runs to its end: the ticks it queued.
let settledTicks = null;

/**
 * Records a step of `owner`.
 * @returns {boolean} false when it cannot wait: then the caller realizes
 *   the owner and takes the step itself
 */
function deferOp(owner, op, arg) {
  if (owner.real || asyncLifeWatched() || settledTicks !== null) return false;
  const drain = tickInfo[kDrainCount];
  if (drain !== deferredDrain) {
    // Steps kept from an earlier drain are their owners' to settle.
    if (deferred.length !== 0) deferred = [];
    deferredDrain = drain;
  }
  owner.ops ??= [];
  const at = owner.ops.length;
  ArrayPrototypePush(owner.ops, drain, op, arg, AsyncContextFrame.current());
  ArrayPrototypePush(deferred, owner, at);
  return true;
}

/** Builds the real state of `owner` and runs every step it recorded. */
function realizeOwner(owner) {
  if (owner.real) return;
  // This drain's steps of any owner first, in their order: they may come
  // before this owner's.
  if (deferred.length !== 0) runDeferredOfThisDrain();
  if (owner.real) return;
  owner.real = true;
  owner.makeReal();
  if (owner.ops !== null) runOwnerOps(owner, owner.ops.length);
}

function runDeferredOfThisDrain() {
  const list = deferred;
  deferred = [];
  // Kept from a past drain: each owner settles its own when realized.
  if (deferredDrain !== tickInfo[kDrainCount]) return;
  for (let i = 0; i < list.length; i += 2) {
    const owner = list[i];
    if (!owner.real) {
      owner.real = true;
      owner.makeReal();
    }
    runOwnerOps(owner, list[i + 1] + 4);
  }
}

// Runs the owner's recorded steps before `end` (an index into its ops).
function runOwnerOps(owner, end) {
  const ops = owner.ops;
  const drain = tickInfo[kDrainCount];
  while (owner.next < end) {
    const at = owner.next;
    owner.next = at + 4;
    const frame = AsyncContextFrame.exchange(ops[at + 3]);
    try {
      if (ops[at] === drain) owner.runOp(ops[at + 1], ops[at + 2]);
      else settle(owner, ops[at + 1], ops[at + 2]);
    } finally {
      AsyncContextFrame.set(frame);
    }
  }
  if (owner.next === ops.length) {
    owner.ops = null;
    owner.next = 0;
  }
}

// Takes a step of a past drain with the ticks it queues, and theirs, in
// queue order, before returning.
function settle(owner, op, arg) {
  const outer = settledTicks;
  const ticks = settledTicks = [];
  try {
    owner.runOp(op, arg);
    for (let i = 0; i < ticks.length; i += 3) {
      const before = AsyncContextFrame.exchange(ticks[i + 2]);
      try {
        ReflectApply(ticks[i], undefined, ticks[i + 1]);
      } finally {
        AsyncContextFrame.set(before);
      }
    }
  } finally {
    settledTicks = outer;
  }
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
  deferOp,
  drainAfterHandledException,
  nextTick,
  realizeOwner,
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
