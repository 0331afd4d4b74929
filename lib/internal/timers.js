'use strict';

// Script timers. Timeouts with the same duration share one list, in start
// order; the lists sit in a priority queue by expiry. The environment has one
// native timer, armed for the earliest list; when it fires it calls
// processTimers, which runs the due timers and answers the next expiry
// (negative when no remaining timer keeps the loop alive, 0 when none is
// left). Immediates are one list run by processImmediate each loop turn.

const {
  MathMax,
  NumberIsFinite,
  NumberMIN_SAFE_INTEGER,
  ReflectApply,
  SafeMap,
  Symbol,
  SymbolToPrimitive,
} = primordials;

const binding = internalBinding('timers');
const {
  scheduleTimer,
  toggleTimerRef,
  getLibuvNow,
  immediateInfo,
  timeoutInfo,
  toggleImmediateRef,
} = binding;

const { validateFunction, validateNumber } = require('internal/validators');
const {
  destroyHooksExist,
  emitAfter,
  emitBefore,
  emitDestroy,
  emitInit,
  getDefaultTriggerAsyncId,
  initHooksExist,
  newAsyncId,
  symbols: { async_id_symbol, trigger_async_id_symbol },
} = require('internal/async_hooks');
const AsyncContextFrame = require('internal/async_context_frame');

const async_context_frame = Symbol('asyncContextFrame');

// Every timer and immediate is an async resource of its own: its callback
// runs under its id, triggered by whatever was running when it was made.
function initAsyncResource(resource, type) {
  const asyncId = resource[async_id_symbol] = newAsyncId();
  const triggerAsyncId = resource[trigger_async_id_symbol] = getDefaultTriggerAsyncId();
  // The callback later runs with the async context current now.
  resource[async_context_frame] = AsyncContextFrame.current();
  if (initHooksExist()) emitInit(asyncId, type, triggerAsyncId, resource);
}

function destroyAsyncResource(resource) {
  if (destroyHooksExist()) emitDestroy(resource[async_id_symbol]);
}

// Indices of the shared immediate counters.
const kCount = 0;
const kRefCount = 1;
const kHasOutstanding = 2;

// Timeouts of 2^31-1 ms or more (about 24.8 days) fire after 1 ms instead.
const TIMEOUT_MAX = 2 ** 31 - 1;

const kRefed = Symbol('refed');
const kHasPrimitive = Symbol('kHasPrimitive');

let timerListId = NumberMIN_SAFE_INTEGER;
let nextTimerId = 1;

// The earliest expiry reported to the native timer.
let nextExpiry = Infinity;

const timerListMap = { __proto__: null };

// Binary min-heap of timer lists by (expiry, id).
const timerListQueue = {
  heap: [null],
  size: 0,
  compare(a, b) {
    const diff = a.expiry - b.expiry;
    return diff === 0 ? a.id - b.id : diff;
  },
  setPos(list, pos) { list.priorityQueuePosition = pos; },
  peek() { return this.size === 0 ? null : this.heap[1]; },
  insert(list) {
    const heap = this.heap;
    let pos = ++this.size;
    while (pos > 1) {
      const parent = heap[pos >> 1];
      if (this.compare(parent, list) <= 0) break;
      heap[pos] = parent;
      this.setPos(parent, pos);
      pos >>= 1;
    }
    heap[pos] = list;
    this.setPos(list, pos);
  },
  percolateDown(pos) {
    const heap = this.heap;
    const size = this.size;
    const item = heap[pos];
    while (pos * 2 <= size) {
      let child = pos * 2;
      if (child + 1 <= size && this.compare(heap[child + 1], heap[child]) < 0) child++;
      if (this.compare(item, heap[child]) <= 0) break;
      heap[pos] = heap[child];
      this.setPos(heap[pos], pos);
      pos = child;
    }
    heap[pos] = item;
    this.setPos(item, pos);
  },
  percolateUp(pos) {
    const heap = this.heap;
    const item = heap[pos];
    while (pos > 1) {
      const parent = heap[pos >> 1];
      if (this.compare(parent, item) <= 0) break;
      heap[pos] = parent;
      this.setPos(parent, pos);
      pos >>= 1;
    }
    heap[pos] = item;
    this.setPos(item, pos);
  },
  removeAt(pos) {
    const heap = this.heap;
    const size = --this.size;
    heap[pos] = heap[size + 1];
    heap[size + 1] = undefined;
    if (size > 0 && pos <= size) {
      this.setPos(heap[pos], pos);
      if (pos > 1 && this.compare(heap[pos >> 1], heap[pos]) > 0) this.percolateUp(pos);
      else this.percolateDown(pos);
    }
  },
  shift() {
    const top = this.heap[1];
    if (top === undefined || this.size === 0) return undefined;
    this.removeAt(1);
    return top;
  },
};

// Circular doubly linked list helpers; a list object is its own sentinel.
function initList(list) {
  list._idleNext = list;
  list._idlePrev = list;
}

function peekList(list) {
  if (list._idlePrev === list) return null;
  return list._idlePrev;
}

function removeFromList(item) {
  if (item._idleNext) item._idleNext._idlePrev = item._idlePrev;
  if (item._idlePrev) item._idlePrev._idleNext = item._idleNext;
  item._idleNext = null;
  item._idlePrev = null;
}

function appendToList(list, item) {
  if (item._idleNext || item._idlePrev) removeFromList(item);
  item._idleNext = list._idleNext;
  list._idleNext._idlePrev = item;
  item._idlePrev = list;
  list._idleNext = item;
}

function isListEmpty(list) {
  return list._idleNext === list;
}

function TimersList(expiry, msecs) {
  this._idleNext = this;
  this._idlePrev = this;
  this.expiry = expiry;
  this.id = timerListId++;
  this.msecs = msecs;
  this.priorityQueuePosition = null;
}

function incRefCount() {
  if (timeoutInfo[0]++ === 0) toggleTimerRef(true);
}

function decRefCount() {
  if (--timeoutInfo[0] === 0) toggleTimerRef(false);
}

/** A pending setTimeout/setInterval. */
class Timeout {
  constructor(callback, after, args, isRepeat, isRefed) {
    after *= 1;
    if (!(after >= 1 && after <= TIMEOUT_MAX)) {
      if (after > TIMEOUT_MAX && typeof process?.emitWarning === 'function') {
        process.emitWarning(`${after} does not fit into a 32-bit signed integer.` +
                            '\nTimeout duration was set to 1.', 'TimeoutOverflowWarning');
      }
      after = 1;
    }
    this._idleTimeout = after;
    this._idlePrev = this;
    this._idleNext = this;
    this._idleStart = null;
    this._onTimeout = callback;
    this._timerArgs = args;
    this._repeat = isRepeat ? after : null;
    this._destroyed = false;
    this[kHasPrimitive] = false;
    this._timerId = nextTimerId++;
    if (isRefed) incRefCount();
    this[kRefed] = isRefed;
    initAsyncResource(this, 'Timeout');
  }

  /** Restarts the timer's countdown with the same duration. */
  refresh() {
    if (this[kRefed]) active(this);
    else unrefActive(this);
    return this;
  }

  unref() {
    if (this[kRefed]) {
      this[kRefed] = false;
      if (!this._destroyed) decRefCount();
    }
    return this;
  }

  ref() {
    if (!this[kRefed]) {
      this[kRefed] = true;
      if (!this._destroyed) incRefCount();
    }
    return this;
  }

  hasRef() {
    return this[kRefed];
  }

  close() {
    clearTimeoutInternal(this);
    return this;
  }

  [SymbolToPrimitive]() {
    this[kHasPrimitive] = true;
    knownTimersById.set(this._timerId, this);
    return this._timerId;
  }
}

// Timeouts converted to numbers, so clearTimeout(number) finds them.
const knownTimersById = new SafeMap();

function insertGuarded(item, refed, start) {
  const msecs = item._idleTimeout;
  if (msecs < 0 || msecs === undefined) return;
  insert(item, msecs, start);
  const isDestroyed = item._destroyed;
  if (isDestroyed || !item[kRefed] !== !refed) {
    if (isDestroyed) {
      // A cleared timer that is restarted counts again.
      if (refed) incRefCount();
      item._destroyed = false;
    } else if (refed) {
      incRefCount();
    } else {
      decRefCount();
    }
  }
  item[kRefed] = refed;
}

/** Puts the item (back) on its duration's list, starting now or at `start`. */
function insert(item, msecs, start = getLibuvNow()) {
  if (!NumberIsFinite(msecs)) return;
  item._idleStart = start;
  let list = timerListMap[msecs];
  if (list === undefined) {
    const expiry = start + msecs;
    timerListMap[msecs] = list = new TimersList(expiry, msecs);
    timerListQueue.insert(list);
    if (nextExpiry > expiry) {
      scheduleTimer(msecs);
      nextExpiry = expiry;
    }
  }
  appendToList(list, item);
}

function active(item) {
  insertGuarded(item, true);
}

function unrefActive(item) {
  insertGuarded(item, false);
}

function unenroll(item) {
  if (item._destroyed) return;
  item._destroyed = true;
  if (item[async_id_symbol] !== undefined) destroyAsyncResource(item);
  if (item[kHasPrimitive]) knownTimersById.delete(item._timerId);
  if (item[kRefed]) decRefCount();
  item[kRefed] = null;
  const list = timerListMap[item._idleTimeout];
  if (item._idleNext !== null && item._idlePrev !== null && item._idleNext !== item) {
    removeFromList(item);
    if (list !== undefined && isListEmpty(list)) {
      timerListQueue.removeAt(list.priorityQueuePosition);
      delete timerListMap[list.msecs];
    }
  }
  item._idleTimeout = -1;
}

// An idle timer its owner stops and starts again per use (a keep-alive
// connection's, per request) stays on its list while stopped: starting it
// again moves it to the list's end instead of making a timer and a list.
// Reached by its list while stopped, it is dropped like a cleared one.
// With async hooks watching, each use is a timer of its own, as before.
function disarmTimeout(timer) {
  if (initHooksExist() || destroyHooksExist()) {
    clearTimeoutInternal(timer);
    return;
  }
  timer._onTimeout = null;
  if (timer[kRefed]) {
    decRefCount();
    timer[kRefed] = false;
  }
}

/** Starts a timer disarmTimeout stopped; false when it has to be made anew. */
function rearmTimeout(timer, callback, msecs) {
  if (timer._destroyed || timer._idleNext === null ||
      timer._idleTimeout !== msecs || timer._repeat !== null ||
      initHooksExist() || destroyHooksExist()) {
    return false;
  }
  timer._onTimeout = callback;
  timer._timerArgs = undefined;
  initAsyncResource(timer, 'Timeout');
  insert(timer, msecs);
  return true;
}

function clearTimeoutInternal(timer) {
  if (timer && timer._onTimeout) {
    timer._onTimeout = null;
    unenroll(timer);
    return;
  }
  if (typeof timer === 'number' || typeof timer === 'string') {
    const timerInstance = knownTimersById.get(+timer);
    if (timerInstance !== undefined) {
      timerInstance._idleTimeout = -1;
      clearTimeoutInternal(timerInstance);
    }
  }
}

/** Immediates in scheduling order (doubly linked, not circular). */
class ImmediateList {
  constructor() {
    this.head = null;
    this.tail = null;
  }

  append(item) {
    if (this.tail !== null) {
      this.tail._idleNext = item;
      item._idlePrev = this.tail;
    } else {
      this.head = item;
    }
    this.tail = item;
  }

  remove(item) {
    if (item._idleNext) item._idleNext._idlePrev = item._idlePrev;
    if (item._idlePrev) item._idlePrev._idleNext = item._idleNext;
    if (item === this.head) this.head = item._idleNext;
    if (item === this.tail) this.tail = item._idlePrev;
    item._idleNext = null;
    item._idlePrev = null;
  }
}

const immediateQueue = new ImmediateList();
// Immediates left over when one threw: they run first next time.
const outstandingQueue = new ImmediateList();

/** A pending setImmediate. */
class Immediate {
  constructor(callback, args) {
    this._idleNext = null;
    this._idlePrev = null;
    this._onImmediate = callback;
    this._argv = args;
    this._destroyed = false;
    this[kRefed] = false;
    this.ref();
    immediateInfo[kCount]++;
    immediateQueue.append(this);
    initAsyncResource(this, 'Immediate');
  }

  ref() {
    if (this[kRefed] === false) {
      this[kRefed] = true;
      if (immediateInfo[kRefCount]++ === 0) toggleImmediateRef(true);
    }
    return this;
  }

  unref() {
    if (this[kRefed] === true) {
      this[kRefed] = false;
      if (--immediateInfo[kRefCount] === 0) toggleImmediateRef(false);
    }
    return this;
  }

  hasRef() {
    return !!this[kRefed];
  }
}

function clearImmediateInternal(immediate) {
  if (!immediate || immediate._destroyed) return;
  immediateInfo[kCount]--;
  immediate._destroyed = true;
  if (immediate[kRefed] && --immediateInfo[kRefCount] === 0) toggleImmediateRef(false);
  immediate[kRefed] = null;
  immediate._onImmediate = null;
  immediateQueue.remove(immediate);
  destroyAsyncResource(immediate);
}

/** The two callbacks the environment's handles call. */
// `setTopLevelCleanup` is the uncaught-exception handler's (see
// internal/process/execution); without one, nothing finishes a callback
// that throws.
function getTimerCallbacks(runNextTicks, setTopLevelCleanup = noCleanup) {

  // The callbacks run in no try block: a rethrow would put what they throw
  // at the rethrow (this engine records one as a new throw). What must
  // follow a callback that throws runs in the uncaught-exception handler:
  // these hold the callback that runs and what finishing it needs.
  let runningImmediate = null;
  let immediateFrame;
  let runningTimer = null;
  let timerFrame;
  let timerStart;

  function finishImmediate() {
    const immediate = runningImmediate;
    if (immediate === null) return;
    runningImmediate = null;
    immediate._onImmediate = null;
    AsyncContextFrame.set(immediateFrame);
    destroyAsyncResource(immediate);
    emitAfter(immediate[async_id_symbol]);
    outstandingQueue.head = immediate._idleNext;
  }

  function finishTimer() {
    const timer = runningTimer;
    if (timer === null) return;
    runningTimer = null;
    AsyncContextFrame.set(timerFrame);
    if (timer._repeat && timer._idleTimeout !== -1) {
      timer._idleTimeout = timer._repeat;
      insert(timer, timer._idleTimeout, timerStart);
    } else if (!timer._idleNext && !timer._idlePrev && !timer._destroyed) {
      timer._destroyed = true;
      if (timer[kHasPrimitive]) knownTimersById.delete(timer._timerId);
      if (timer[kRefed]) timeoutInfo[0]--;
      destroyAsyncResource(timer);
    }
    emitAfter(timer[async_id_symbol]);
  }

  function processImmediate() {
    const queue = outstandingQueue.head !== null ? outstandingQueue : immediateQueue;
    let immediate = queue.head;
    // Immediates added while these run wait for the next turn.
    if (queue !== outstandingQueue) {
      queue.head = queue.tail = null;
      immediateInfo[kHasOutstanding] = 1;
    }
    let prevImmediate;
    let ranAtLeastOneImmediate = false;
    while (immediate !== null) {
      if (ranAtLeastOneImmediate) runNextTicks();
      else ranAtLeastOneImmediate = true;
      // Cleared by an earlier immediate of this turn.
      if (immediate._destroyed) {
        outstandingQueue.head = immediate = prevImmediate._idleNext;
        continue;
      }
      immediate._destroyed = true;
      immediateInfo[kCount]--;
      if (immediate[kRefed]) immediateInfo[kRefCount]--;
      immediate[kRefed] = null;
      prevImmediate = immediate;
      emitBefore(immediate[async_id_symbol], immediate[trigger_async_id_symbol], immediate);
      immediateFrame = AsyncContextFrame.exchange(immediate[async_context_frame]);
      runningImmediate = immediate;
      const outer = setTopLevelCleanup(finishImmediate);
      const argv = immediate._argv;
      if (!argv) immediate._onImmediate();
      else ReflectApply(immediate._onImmediate, immediate, argv);
      setTopLevelCleanup(outer);
      finishImmediate();
      immediate = outstandingQueue.head;
    }
    if (queue === outstandingQueue) outstandingQueue.head = null;
    immediateInfo[kHasOutstanding] = 0;
  }

  function processTimers(now) {
    nextExpiry = Infinity;
    let list;
    let ranAtLeastOneList = false;
    while ((list = timerListQueue.peek()) !== null) {
      if (list.expiry > now) {
        nextExpiry = list.expiry;
        return timeoutInfo[0] > 0 ? nextExpiry : -nextExpiry;
      }
      if (ranAtLeastOneList) runNextTicks();
      else ranAtLeastOneList = true;
      listOnTimeout(list, now);
    }
    return 0;
  }

  function listOnTimeout(list, now) {
    const msecs = list.msecs;
    let ranAtLeastOneTimer = false;
    let timer;
    while ((timer = peekList(list)) !== null) {
      const diff = now - timer._idleStart;
      // Not yet due: the list waits for its first timer.
      if (diff < msecs) {
        list.expiry = MathMax(timer._idleStart + msecs, now + 1);
        list.id = timerListId++;
        timerListQueue.percolateDown(1);
        return;
      }
      if (ranAtLeastOneTimer) {
        runNextTicks();
        // A tick may have changed the clock's meaning of "due".
        now = getLibuvNow();
      } else {
        ranAtLeastOneTimer = true;
      }
      removeFromList(timer);
      if (!timer._onTimeout) {
        if (!timer._destroyed) {
          timer._destroyed = true;
          if (timer[kRefed]) timeoutInfo[0]--;
        }
        continue;
      }
      emitBefore(timer[async_id_symbol], timer[trigger_async_id_symbol], timer);
      timerStart = timer._repeat ? getLibuvNow() : undefined;
      timerFrame = AsyncContextFrame.exchange(timer[async_context_frame]);
      runningTimer = timer;
      const outer = setTopLevelCleanup(finishTimer);
      const args = timer._timerArgs;
      if (args === undefined) timer._onTimeout();
      else ReflectApply(timer._onTimeout, timer, args);
      setTopLevelCleanup(outer);
      finishTimer();
    }
    // The list is empty now: drop it, unless a callback already replaced it.
    if (list === timerListMap[msecs]) {
      delete timerListMap[msecs];
      timerListQueue.shift();
    }
  }

  return { processImmediate, processTimers };
}

function noCleanup() {
  return null;
}

/** Validates a timer delay given to the promise and callback APIs. */
function getTimerDuration(msecs, name) {
  validateNumber(msecs, name);
  if (msecs < 0 || !NumberIsFinite(msecs)) return 1;
  return msecs;
}

module.exports = {
  Immediate,
  Timeout,
  TIMEOUT_MAX,
  active,
  clearImmediateInternal,
  clearTimeoutInternal,
  decRefCount,
  disarmTimeout,
  getTimerCallbacks,
  getTimerDuration,
  immediateInfo,
  immediateInfoFields: { kCount, kRefCount, kHasOutstanding },
  immediateQueue,
  incRefCount,
  initList,
  insert,
  kRefed,
  knownTimersById,
  timerListMap,
  timerListQueue,
  timeoutInfo,
  rearmTimeout,
  unenroll,
  unrefActive,
  validateTimerCallback: (callback) => validateFunction(callback, 'callback'),
};
