'use strict';

// Async-hook events as trace events: while the "vorn.async_hooks" category
// is enabled, every resource's init, before, after and destroy is recorded
// as a nestable asynchronous trace event pair. The native side tells
// scripts when the category's state changes (toggleTraceCategoryState).

const {
  ObjectKeys,
  SafeMap,
  SafeSet,
  Symbol,
  StringPrototypeCharCodeAt,
} = primordials;

let trace;
let isTraceCategoryEnabled;
let usePerfetto;
let async_wrap;
function lazyBindings() {
  if (trace === undefined) {
    ({ trace, isTraceCategoryEnabled, usePerfetto } =
      internalBinding('trace_events'));
    async_wrap = internalBinding('async_wrap');
  }
}

// Phase letters of nestable asynchronous begin and end events.
const kBeforeEvent = StringPrototypeCharCodeAt('b', 0);
const kEndEvent = StringPrototypeCharCodeAt('e', 0);
const kTraceInstant = StringPrototypeCharCodeAt('n', 0);

const kEnabled = Symbol('enabled');

function createHook() {
  lazyBindings();
  // Resource types that are traced natively; scripts skip those.
  const nativeProviders = new SafeSet(ObjectKeys(async_wrap.Providers));
  const typeMemory = new SafeMap();
  const category = usePerfetto ? 'async_hooks' : 'vorn,vorn.async_hooks';

  // Trace events are only recorded for script resources: native ones are
  // traced by the native side.
  const hook = {
    init(asyncId, type, triggerAsyncId, resource) {
      if (nativeProviders.has(type)) return;

      typeMemory.set(asyncId, type);
      trace(kBeforeEvent, category,
            type, asyncId,
            {
              triggerAsyncId,
              executionAsyncId: async_wrap.async_id_fields[
                async_wrap.constants.kExecutionAsyncId],
            });
    },

    before(asyncId) {
      const type = typeMemory.get(asyncId);
      if (type === undefined) return;

      trace(kBeforeEvent, category, `${type}_CALLBACK`, asyncId);
    },

    after(asyncId) {
      const type = typeMemory.get(asyncId);
      if (type === undefined) return;

      trace(kEndEvent, category, `${type}_CALLBACK`, asyncId);
    },

    destroy(asyncId) {
      const type = typeMemory.get(asyncId);
      if (type === undefined) return;

      trace(kEndEvent, category, type, asyncId);

      // Cleanup asyncId to type map
      typeMemory.delete(asyncId);
    },
  };

  let asyncHook;
  return {
    [kEnabled]: false,
    enable() {
      if (this[kEnabled]) return;
      this[kEnabled] = true;
      asyncHook ??= require('async_hooks').createHook(hook);
      asyncHook.enable();
    },
    disable() {
      if (!this[kEnabled]) return;
      this[kEnabled] = false;
      asyncHook.disable();
      typeMemory.clear();
    },
  };
}

module.exports = {
  createHook,
  // The category whose state decides whether the hook runs.
  isEnabled() {
    lazyBindings();
    return isTraceCategoryEnabled('vorn.async_hooks');
  },
  kTraceInstant,
};
