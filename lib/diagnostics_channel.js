'use strict';

// Named publish/subscribe channels for diagnostics. A channel with no
// subscribers costs one check to publish to; tracing channels group the
// five channels around one operation (start, end, asyncStart, asyncEnd,
// error).

const {
  ArrayPrototypeAt,
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  ObjectDefineProperty,
  PromisePrototypeThen,
  PromiseReject,
  ReflectApply,
  SafeMap,
  SafeSet,
  SafeWeakRef,
  Symbol,
  SymbolHasInstance,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const { validateFunction } = require('internal/validators');

let triggerUncaughtException;
// A subscriber that throws must not stop the others or the publisher: its
// error is raised on its own, after the current operation.
function reportSubscriberError(err) {
  triggerUncaughtException ??= internalBinding('errors').triggerUncaughtException;
  process.nextTick(() => triggerUncaughtException(err, false));
}

// Channels are held weakly so an unused name costs nothing; one with
// subscribers or stores stays alive through `activeChannels`.
const channels = new SafeMap();
const activeChannels = new SafeSet();

const kSubscribers = Symbol('subscribers');
const kStores = Symbol('stores');
const kName = Symbol('name');
// The slot of a channel that native code publishes to, in the binding's
// shared subscriber counts; undefined for channels only scripts use.
const kIndex = Symbol('index');

const binding = internalBinding('diagnostics_channel');

function countSubscribers(channel) {
  const index = channel[kIndex];
  if (index === undefined) return;
  // Read afresh: native code replaces the array when it grows.
  binding.subscribers[index] = channel[kSubscribers].length + channel[kStores].size;
}

function updateActive(channel) {
  const active = channel[kSubscribers].length > 0 || channel[kStores].size > 0;
  if (active) activeChannels.add(channel);
  else activeChannels.delete(channel);
  countSubscribers(channel);
}

function defaultTransform(data) {
  return data;
}

function wrapStoreRun(store, data, next, transform) {
  return () => {
    let context;
    try {
      context = transform(data);
    } catch (err) {
      reportSubscriberError(err);
      return next();
    }
    return store.run(context, next);
  };
}

class Channel {
  constructor(name) {
    this[kSubscribers] = [];
    this[kStores] = new SafeMap();
    this[kName] = name;
    this[kIndex] = undefined;
  }

  static [SymbolHasInstance](instance) {
    return instance != null && typeof instance === 'object' && kSubscribers in instance;
  }

  /** @type {string|symbol} */
  get name() {
    return this[kName];
  }

  get hasSubscribers() {
    return this[kSubscribers].length > 0 || this[kStores].size > 0;
  }

  subscribe(subscription) {
    validateFunction(subscription, 'subscription');
    // Copy on write: a publish in progress keeps the list it started with.
    const subscribers = ArrayPrototypeSlice(this[kSubscribers]);
    ArrayPrototypePush(subscribers, subscription);
    this[kSubscribers] = subscribers;
    updateActive(this);
  }

  unsubscribe(subscription) {
    const index = ArrayPrototypeIndexOf(this[kSubscribers], subscription);
    if (index === -1) return false;
    const subscribers = ArrayPrototypeSlice(this[kSubscribers]);
    ArrayPrototypeSplice(subscribers, index, 1);
    this[kSubscribers] = subscribers;
    updateActive(this);
    return true;
  }

  /** While `runStores` runs, `store` holds `transform(data)`. */
  bindStore(store, transform = defaultTransform) {
    validateFunction(transform, 'transform');
    this[kStores].set(store, transform);
    updateActive(this);
  }

  unbindStore(store) {
    if (!this[kStores].has(store)) return false;
    this[kStores].delete(store);
    updateActive(this);
    return true;
  }

  publish(data) {
    const subscribers = this[kSubscribers];
    for (let i = 0; i < subscribers.length; i++) {
      try {
        const onMessage = subscribers[i];
        onMessage(data, this[kName]);
      } catch (err) {
        reportSubscriberError(err);
      }
    }
  }

  /** Enters every bound store, publishes `data`, then calls `fn`. */
  runStores(data, fn, thisArg, ...args) {
    let run = () => {
      this.publish(data);
      return ReflectApply(fn, thisArg, args);
    };
    for (const { 0: store, 1: transform } of this[kStores]) {
      run = wrapStoreRun(store, data, run, transform);
    }
    return run();
  }
}

function validateChannelName(name) {
  if (typeof name !== 'string' && typeof name !== 'symbol') {
    throw new ERR_INVALID_ARG_TYPE('channel', ['string', 'symbol'], name);
  }
}

/** The channel named `name`; the same object while anyone holds it. */
function channel(name) {
  const ref = channels.get(name);
  const existing = ref?.deref();
  if (existing !== undefined) return existing;
  validateChannelName(name);
  const created = new Channel(name);
  channels.set(name, new SafeWeakRef(created));
  return created;
}

// Native publishers get the script channel of their name; from then on its
// subscriber count is kept where native code can read it.
binding.linkNativeChannel((name, index) => {
  const linked = channel(name);
  linked[kIndex] = index;
  countSubscribers(linked);
  return linked;
});

function subscribe(name, subscription) {
  channel(name).subscribe(subscription);
}

function unsubscribe(name, subscription) {
  const ref = channels.get(name);
  const existing = ref?.deref();
  if (existing === undefined) return false;
  return existing.unsubscribe(subscription);
}

function hasSubscribers(name) {
  const existing = channels.get(name)?.deref();
  return existing !== undefined && existing.hasSubscribers;
}

const traceEvents = ['start', 'end', 'asyncStart', 'asyncEnd', 'error'];

class TracingChannel {
  constructor(nameOrChannels) {
    for (let i = 0; i < traceEvents.length; i++) {
      const event = traceEvents[i];
      let value;
      if (typeof nameOrChannels === 'string') {
        value = channel(`tracing:${nameOrChannels}:${event}`);
      } else if (nameOrChannels !== null && typeof nameOrChannels === 'object') {
        value = nameOrChannels[event];
        if (!(value instanceof Channel)) {
          throw new ERR_INVALID_ARG_TYPE(`nameOrChannels.${event}`, 'Channel', value);
        }
      } else {
        throw new ERR_INVALID_ARG_TYPE('nameOrChannels',
                                       ['string', 'object', 'TracingChannel'],
                                       nameOrChannels);
      }
      ObjectDefineProperty(this, event, {
        __proto__: null, value, enumerable: true, configurable: false, writable: false,
      });
    }
  }

  get hasSubscribers() {
    return this.start.hasSubscribers || this.end.hasSubscribers ||
      this.asyncStart.hasSubscribers || this.asyncEnd.hasSubscribers ||
      this.error.hasSubscribers;
  }

  subscribe(handlers) {
    for (let i = 0; i < traceEvents.length; i++) {
      const event = traceEvents[i];
      if (handlers[event]) this[event].subscribe(handlers[event]);
    }
  }

  unsubscribe(handlers) {
    let done = true;
    for (let i = 0; i < traceEvents.length; i++) {
      const event = traceEvents[i];
      if (handlers[event] && !this[event].unsubscribe(handlers[event])) done = false;
    }
    return done;
  }

  traceSync(fn, context = {}, thisArg, ...args) {
    if (!this.hasSubscribers) return ReflectApply(fn, thisArg, args);
    const { start, end, error } = this;
    return start.runStores(context, () => {
      try {
        const result = ReflectApply(fn, thisArg, args);
        context.result = result;
        return result;
      } catch (err) {
        context.error = err;
        error.publish(context);
        throw err;
      } finally {
        end.publish(context);
      }
    });
  }

  tracePromise(fn, context = {}, thisArg, ...args) {
    if (!this.hasSubscribers) return ReflectApply(fn, thisArg, args);
    const { start, end, asyncStart, asyncEnd, error } = this;

    function reject(err) {
      context.error = err;
      error.publish(context);
      asyncStart.publish(context);
      asyncEnd.publish(context);
      return PromiseReject(err);
    }

    function resolve(result) {
      context.result = result;
      asyncStart.publish(context);
      asyncEnd.publish(context);
      return result;
    }

    return start.runStores(context, () => {
      try {
        const result = ReflectApply(fn, thisArg, args);
        // A function that returns no thenable ends synchronously.
        if (result === null || (typeof result !== 'object' && typeof result !== 'function') ||
            typeof result.then !== 'function') {
          context.result = result;
          return result;
        }
        return PromisePrototypeThen(result, resolve, reject);
      } catch (err) {
        context.error = err;
        error.publish(context);
        throw err;
      } finally {
        end.publish(context);
      }
    });
  }

  traceCallback(fn, position = -1, context = {}, thisArg, ...args) {
    if (!this.hasSubscribers) return ReflectApply(fn, thisArg, args);
    const { start, end, asyncStart, asyncEnd, error } = this;
    const callback = ArrayPrototypeAt(args, position);
    validateFunction(callback, 'callback');

    function wrappedCallback(err, res) {
      if (err) {
        context.error = err;
        error.publish(context);
      } else {
        context.result = res;
      }
      return asyncStart.runStores(context, () => {
        try {
          return ReflectApply(callback, this, arguments);
        } finally {
          asyncEnd.publish(context);
        }
      });
    }
    ArrayPrototypeSplice(args, position, 1, wrappedCallback);

    return start.runStores(context, () => {
      try {
        return ReflectApply(fn, thisArg, args);
      } catch (err) {
        context.error = err;
        error.publish(context);
        throw err;
      } finally {
        end.publish(context);
      }
    });
  }
}

function tracingChannel(nameOrChannels) {
  return new TracingChannel(nameOrChannels);
}

module.exports = {
  channel,
  hasSubscribers,
  subscribe,
  tracingChannel,
  unsubscribe,
  Channel,
};
