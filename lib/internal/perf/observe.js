'use strict';

// The performance timeline: buffers of marks, measures and resource
// entries that getEntries() reads, and observers that are handed new
// entries of the types they watch, in batches after the current task.

const {
  ArrayIsArray,
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  ArrayPrototypePushApply,
  ArrayPrototypeSlice,
  ArrayPrototypeSort,
  ObjectDefineProperties,
  ObjectFreeze,
  SafeSet,
  Symbol,
  SymbolToStringTag,
} = primordials;

const {
  codes: { ERR_ILLEGAL_CONSTRUCTOR, ERR_INVALID_ARG_VALUE, ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const { kEnumerableProperty, customInspectSymbol: kInspect } = require('internal/util');
const { validateFunction, validateObject } = require('internal/validators');
const { createPerformanceVornEntry } = require('internal/perf/performance_entry');

const binding = internalBinding('performance');
const {
  observerCounts,
  constants: {
    VORN_PERFORMANCE_ENTRY_TYPE_GC,
    VORN_PERFORMANCE_ENTRY_TYPE_HTTP,
    VORN_PERFORMANCE_ENTRY_TYPE_HTTP2,
    VORN_PERFORMANCE_ENTRY_TYPE_NET,
    VORN_PERFORMANCE_ENTRY_TYPE_DNS,
  },
} = binding;

const kSupportedEntryTypes = ObjectFreeze([
  'dns', 'function', 'gc', 'http', 'http2', 'mark', 'measure', 'net', 'resource',
]);

// Types whose entries native code makes only while somebody observes.
function nativeTypeIndex(type) {
  switch (type) {
    case 'gc': return VORN_PERFORMANCE_ENTRY_TYPE_GC;
    case 'http': return VORN_PERFORMANCE_ENTRY_TYPE_HTTP;
    case 'http2': return VORN_PERFORMANCE_ENTRY_TYPE_HTTP2;
    case 'net': return VORN_PERFORMANCE_ENTRY_TYPE_NET;
    case 'dns': return VORN_PERFORMANCE_ENTRY_TYPE_DNS;
    default: return undefined;
  }
}

function countObserver(type, delta) {
  const index = nativeTypeIndex(type);
  if (index === undefined) return;
  const before = observerCounts[index];
  observerCounts[index] += delta;
  // Collections are tracked only while somebody observes them.
  if (index === VORN_PERFORMANCE_ENTRY_TYPE_GC) {
    if (before === 0 && observerCounts[index] > 0) binding.installGarbageCollectionTracking();
    else if (before > 0 && observerCounts[index] === 0) binding.removeGarbageCollectionTracking();
  }
}

let markEntryBuffer = [];
let measureEntryBuffer = [];
let resourceTimingBuffer = [];
let resourceTimingBufferSize = 250;

function bufferUserTiming(entry) {
  if (entry.entryType === 'mark') ArrayPrototypePush(markEntryBuffer, entry);
  else if (entry.entryType === 'measure') ArrayPrototypePush(measureEntryBuffer, entry);
}

function bufferResourceTiming(entry) {
  if (resourceTimingBuffer.length >= resourceTimingBufferSize) return;
  ArrayPrototypePush(resourceTimingBuffer, entry);
}

function setResourceTimingBufferSize(size) {
  resourceTimingBufferSize = size;
}

function clearEntriesFromBuffer(type, name) {
  const keep = (entry) => name !== undefined && entry.name !== name;
  if (type === 'mark') markEntryBuffer = ArrayPrototypeFilter(markEntryBuffer, keep);
  else if (type === 'measure') measureEntryBuffer = ArrayPrototypeFilter(measureEntryBuffer, keep);
  else if (type === 'resource') resourceTimingBuffer = ArrayPrototypeFilter(resourceTimingBuffer, keep);
}

function byStartTime(a, b) {
  return a.startTime - b.startTime;
}

function filterEntries(entries, name, type) {
  return ArrayPrototypeFilter(entries, (entry) =>
    (name === undefined || entry.name === name) &&
    (type === undefined || entry.entryType === type));
}

/** The buffered entries matching `name` and `type`, by start time. */
function filterBufferMapByNameAndType(name, type) {
  let entries;
  if (type === 'mark') entries = markEntryBuffer;
  else if (type === 'measure') entries = measureEntryBuffer;
  else if (type === 'resource') entries = resourceTimingBuffer;
  else if (type !== undefined) return [];
  else {
    entries = ArrayPrototypeSlice(markEntryBuffer);
    ArrayPrototypePushApply(entries, measureEntryBuffer);
    ArrayPrototypePushApply(entries, resourceTimingBuffer);
  }
  return ArrayPrototypeSort(filterEntries(entries, name, undefined), byStartTime);
}

const kEntries = Symbol('kEntries');

class PerformanceObserverEntryList {
  constructor(key = undefined, entries = undefined) {
    if (key !== kEntries) throw new ERR_ILLEGAL_CONSTRUCTOR();
    this[kEntries] = ArrayPrototypeSort(entries, byStartTime);
  }

  getEntries() {
    checkList(this);
    return ArrayPrototypeSlice(this[kEntries]);
  }

  getEntriesByType(type) {
    checkList(this);
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('type');
    return filterEntries(this[kEntries], undefined, `${type}`);
  }

  getEntriesByName(name, type = undefined) {
    checkList(this);
    if (arguments.length === 0) throw new ERR_MISSING_ARGS('name');
    return filterEntries(this[kEntries], `${name}`, type === undefined ? undefined : `${type}`);
  }

  [kInspect](depth, options, inspect) {
    if (depth < 0) return this;
    return `PerformanceObserverEntryList ${inspect(this[kEntries], options)}`;
  }
}

function checkList(self) {
  if (self?.[kEntries] === undefined) throw new ERR_INVALID_THIS('PerformanceObserverEntryList');
}

ObjectDefineProperties(PerformanceObserverEntryList.prototype, {
  getEntries: kEnumerableProperty,
  getEntriesByType: kEnumerableProperty,
  getEntriesByName: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceObserverEntryList' },
});

const kBuffer = Symbol('kBuffer');
const kCallback = Symbol('kCallback');
const kTypes = Symbol('kTypes');
const kMode = Symbol('kMode');
const kSingle = 1;
const kMultiple = 2;

const observers = new SafeSet();
const pending = new SafeSet();
let dispatchQueued = false;

let DOMException;
function lazyDOMException(message, name) {
  DOMException ??= internalBinding('messaging').DOMException;
  return new DOMException(message, name);
}

// Observers hear about new entries in one batch after the current task.
function queueDispatch() {
  if (dispatchQueued) return;
  dispatchQueued = true;
  setImmediate(() => {
    dispatchQueued = false;
    const list = [...pending];
    pending.clear();
    for (let i = 0; i < list.length; i++) list[i][kDispatch]();
  });
}

const kDispatch = Symbol('kDispatch');
const kMaybeBuffer = Symbol('kMaybeBuffer');

class PerformanceObserver {
  constructor(callback) {
    validateFunction(callback, 'callback');
    this[kBuffer] = [];
    this[kTypes] = new SafeSet();
    this[kMode] = undefined;
    this[kCallback] = callback;
  }

  static get supportedEntryTypes() {
    return kSupportedEntryTypes;
  }

  observe(options = { __proto__: null }) {
    validateObject(options, 'options');
    const { entryTypes, type, buffered } = options;
    if (entryTypes === undefined && type === undefined) {
      throw new ERR_MISSING_ARGS('options.entryTypes', 'options.type');
    }
    if (entryTypes != null && type != null) {
      throw new ERR_INVALID_ARG_VALUE('options.entryTypes', entryTypes,
                                      'options.entryTypes can not set with options.type together');
    }
    if (this[kMode] === kSingle && entryTypes !== undefined) {
      throw lazyDOMException('PerformanceObserver can not change to multiple observations',
                             'InvalidModificationError');
    }
    if (this[kMode] === kMultiple && type !== undefined) {
      throw lazyDOMException('PerformanceObserver can not change to single observation',
                             'InvalidModificationError');
    }

    if (entryTypes !== undefined) {
      if (!ArrayIsArray(entryTypes)) {
        throw new ERR_INVALID_ARG_VALUE('options.entryTypes', entryTypes, 'must be an array');
      }
      this[kMode] = kMultiple;
      for (const old of this[kTypes]) countObserver(old, -1);
      this[kTypes].clear();
      for (let i = 0; i < entryTypes.length; i++) {
        const t = entryTypes[i];
        if (ArrayPrototypeIncludes(kSupportedEntryTypes, t) && !this[kTypes].has(t)) {
          this[kTypes].add(t);
          countObserver(t, 1);
        }
      }
    } else {
      this[kMode] = kSingle;
      const t = `${type}`;
      if (!ArrayPrototypeIncludes(kSupportedEntryTypes, t)) return;
      if (!this[kTypes].has(t)) {
        this[kTypes].add(t);
        countObserver(t, 1);
      }
      if (buffered) {
        const entries = filterBufferMapByNameAndType(undefined, t);
        if (entries.length > 0) {
          ArrayPrototypePushApply(this[kBuffer], entries);
          pending.add(this);
          queueDispatch();
        }
      }
    }
    if (this[kTypes].size > 0) observers.add(this);
    else this.disconnect();
  }

  disconnect() {
    observers.delete(this);
    pending.delete(this);
    for (const t of this[kTypes]) countObserver(t, -1);
    this[kTypes].clear();
    this[kBuffer] = [];
    this[kMode] = undefined;
  }

  takeRecords() {
    const list = this[kBuffer];
    this[kBuffer] = [];
    return list;
  }

  [kMaybeBuffer](entry) {
    if (!this[kTypes].has(entry.entryType)) return;
    ArrayPrototypePush(this[kBuffer], entry);
    pending.add(this);
    queueDispatch();
  }

  [kDispatch]() {
    const entries = this.takeRecords();
    if (entries.length === 0) return;
    const callback = this[kCallback];
    callback(new PerformanceObserverEntryList(kEntries, entries), this);
  }

  [kInspect](depth, options, inspect) {
    if (depth < 0) return this;
    return `PerformanceObserver ${inspect({
      connected: observers.has(this),
      pending: pending.has(this),
      entryTypes: [...this[kTypes]],
      buffer: this[kBuffer],
    }, options)}`;
  }
}

ObjectDefineProperties(PerformanceObserver.prototype, {
  observe: kEnumerableProperty,
  disconnect: kEnumerableProperty,
  takeRecords: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'PerformanceObserver' },
});

/** Hands a new entry to every observer of its type. */
function enqueue(entry) {
  for (const observer of observers) observer[kMaybeBuffer](entry);
}

function hasObserver(type) {
  const index = nativeTypeIndex(type);
  if (index !== undefined) return observerCounts[index] > 0;
  for (const observer of observers) {
    if (observer[kTypes].has(type)) return true;
  }
  return false;
}

// Entries made natively, or by scripts through notify, arrive here.
function observerCallback(name, type, start, duration, detail) {
  enqueue(createPerformanceVornEntry(name, type, start, duration, detail));
}
binding.setupObservers(observerCallback);

module.exports = {
  PerformanceObserver,
  PerformanceObserverEntryList,
  bufferResourceTiming,
  bufferUserTiming,
  clearEntriesFromBuffer,
  enqueue,
  filterBufferMapByNameAndType,
  hasObserver,
  setResourceTimingBufferSize,
};
