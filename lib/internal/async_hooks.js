'use strict';

// The script half of async hooks: the registry of enabled hooks, the shared
// counters the native side reads, the async id stack and the emit functions
// that the native side (through `nativeHooks`) and script resources call.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  ErrorCaptureStackTrace,
  FunctionPrototypeBind,
  ObjectPrototypeHasOwnProperty,
  ObjectDefineProperty,
  ReflectApply,
  Symbol,
} = primordials;

const async_wrap = internalBinding('async_wrap');
const { setCallbackTrampoline } = async_wrap;

// Counters of enabled hooks per kind, plus kTotals, kCheck, kStackLength
// and kUsesExecutionAsyncResource; shared with native code.
const { async_hook_fields } = async_wrap;
// Execution id, trigger id, id counter and default trigger id; shared.
const { async_id_fields } = async_wrap;
// Resources of the running callbacks that native code pushed.
const { execution_async_resources } = async_wrap;
const {
  kInit, kBefore, kAfter, kDestroy, kTotals, kPromiseResolve,
  kCheck, kExecutionAsyncId, kAsyncIdCounter, kTriggerAsyncId,
  kDefaultTriggerAsyncId, kStackLength, kUsesExecutionAsyncResource,
} = async_wrap.constants;

// Resources pushed by script (native ones live in execution_async_resources).
const execution_async_resources_js = [];

// The hooks and the snapshot of them that emits iterate over; a hook added
// while emitting takes effect for the next event.
const active_hooks = {
  array: [],
  call_depth: 0,
  tmp_array: null,
  tmp_fields: null,
};

const { registerDestroyHook } = async_wrap;
const { enqueueMicrotask } = internalBinding('task_queue');
const { resource_symbol, owner_symbol } = internalBinding('symbols');

// Each hook object stores its callbacks under these.
const async_id_symbol = Symbol('asyncId');
const trigger_async_id_symbol = Symbol('triggerAsyncId');
const init_symbol = Symbol('init');
const before_symbol = Symbol('before');
const after_symbol = Symbol('after');
const destroy_symbol = Symbol('destroy');
const promise_resolve_symbol = Symbol('promiseResolve');
const emitBeforeNative = emitHookFactory(before_symbol, 'emitBeforeNative');
const emitAfterNative = emitHookFactory(after_symbol, 'emitAfterNative');
const emitDestroyNative = emitHookFactory(destroy_symbol, 'emitDestroyNative');
const emitPromiseResolveNative =
    emitHookFactory(promise_resolve_symbol, 'emitPromiseResolveNative');

let domain_cb;
function useDomainTrampoline(fn) {
  domain_cb = fn;
}

// Native callbacks go through this, so the resource of the running
// callback is known to executionAsyncResource().
function callbackTrampoline(asyncId, resource, cb, ...args) {
  const index = async_hook_fields[kStackLength] - 1;
  execution_async_resources[index] = resource;

  if (asyncId !== 0 && hasHooks(kBefore))
    emitBeforeNative(asyncId);

  let result;
  if (asyncId === 0 && typeof domain_cb === 'function') {
    ArrayPrototypePush(args, cb);
    result = ReflectApply(domain_cb, this, args);
  } else {
    result = ReflectApply(cb, this, args);
  }

  if (asyncId !== 0 && hasHooks(kAfter))
    emitAfterNative(asyncId);

  execution_async_resources[index] = undefined;
  return result;
}

setCallbackTrampoline(callbackTrampoline);

const topLevelResource = {};

function executionAsyncResource() {
  // Native code can then skip pushing resources it would never hand out.
  async_hook_fields[kUsesExecutionAsyncResource] = 1;

  const index = async_hook_fields[kStackLength] - 1;
  if (index === -1) return topLevelResource;
  const resource = execution_async_resources_js[index] ||
    execution_async_resources[index];
  return lookupPublicResource(resource);
}

function inspectExceptionValue(e) {
  const { inspect } = require('internal/util/inspect');
  return { message: inspect(e) };
}

// A hook that throws ends the process: the hooks are in an unknown state.
function fatalError(e) {
  if (typeof e?.stack === 'string') {
    process._rawDebug(e.stack);
  } else {
    const o = inspectExceptionValue(e);
    ErrorCaptureStackTrace(o, fatalError);
    process._rawDebug(o.stack);
  }

  const { getOptionValue } = require('internal/options');
  if (getOptionValue('--abort-on-uncaught-exception')) {
    process.abort();
  }
  process.exit(1);
}

function lookupPublicResource(resource) {
  if (typeof resource !== 'object' || resource === null) return resource;
  // Wrappers carry the object users know under owner_symbol.
  const publicResource = resource[resource_symbol];
  if (publicResource !== undefined) {
    return publicResource;
  }
  return resource;
}

// Called by native code when a resource is created (through nativeHooks).
function emitInitNative(asyncId, type, triggerAsyncId, resource) {
  active_hooks.call_depth += 1;
  resource = lookupPublicResource(resource);
  // A hook removed while emitting keeps receiving until the emit ends.
  try {
    for (let i = 0; i < active_hooks.array.length; i++) {
      if (typeof active_hooks.array[i][init_symbol] === 'function') {
        active_hooks.array[i][init_symbol](
          asyncId, type, triggerAsyncId,
          resource,
        );
      }
    }
  } catch (e) {
    fatalError(e);
  } finally {
    active_hooks.call_depth -= 1;
  }

  if (active_hooks.call_depth === 0 && active_hooks.tmp_array !== null) {
    restoreActiveHooks();
  }
}

function emitHook(symbol, asyncId) {
  active_hooks.call_depth += 1;
  try {
    for (let i = 0; i < active_hooks.array.length; i++) {
      if (typeof active_hooks.array[i][symbol] === 'function') {
        active_hooks.array[i][symbol](asyncId);
      }
    }
  } catch (e) {
    fatalError(e);
  } finally {
    active_hooks.call_depth -= 1;
  }

  if (active_hooks.call_depth === 0 && active_hooks.tmp_array !== null) {
    restoreActiveHooks();
  }
}

function emitHookFactory(symbol, name) {
  const fn = FunctionPrototypeBind(emitHook, undefined, symbol);
  // Named for stack traces.
  ObjectDefineProperty(fn, 'name', {
    __proto__: null,
    value: name,
  });
  return fn;
}

// The snapshot the running emit iterates over stays; the new array is used
// from the next emit on.
function getHookArrays() {
  if (active_hooks.call_depth === 0)
    return [active_hooks.array, async_hook_fields];
  if (active_hooks.tmp_array === null)
    storeActiveHooks();
  return [active_hooks.tmp_array, active_hooks.tmp_fields];
}

function storeActiveHooks() {
  active_hooks.tmp_array = ArrayPrototypeSlice(active_hooks.array);
  // Only the counters of kinds are copied; the rest stay live.
  active_hooks.tmp_fields = [
    async_hook_fields[kInit],
    async_hook_fields[kBefore],
    async_hook_fields[kAfter],
    async_hook_fields[kDestroy],
    async_hook_fields[kPromiseResolve],
  ];
}

function copyHooks(destination, source) {
  destination[kInit] = source[kInit];
  destination[kBefore] = source[kBefore];
  destination[kAfter] = source[kAfter];
  destination[kDestroy] = source[kDestroy];
  destination[kPromiseResolve] = source[kPromiseResolve];
}

function restoreActiveHooks() {
  active_hooks.array = active_hooks.tmp_array;
  copyHooks(async_hook_fields, active_hooks.tmp_fields);

  active_hooks.tmp_array = null;
  active_hooks.tmp_fields = null;
}

// Promise hooks are installed in the engine only while some hook needs
// them; the adapter may not support them, in which case promises are not
// tracked.
let wantPromiseHook = false;
function trackPromise(promise, parent) {
  if (promise[async_id_symbol]) {
    return;
  }
  // Fast path: the parent's ids are already there.
  const asyncId = promise[async_id_symbol] = newAsyncId();
  promise[trigger_async_id_symbol] = parent ? getOrSetAsyncId(parent) :
    getDefaultTriggerAsyncId();
  return asyncId;
}

function promiseInitHook(promise, parent) {
  trackPromise(promise, parent);
  const asyncId = promise[async_id_symbol];
  const triggerAsyncId = promise[trigger_async_id_symbol];
  emitInitScript(asyncId, 'PROMISE', triggerAsyncId, promise);
}

function promiseInitHookWithDestroyTracking(promise, parent) {
  promiseInitHook(promise, parent);
  destroyTracking(promise, parent);
}

function destroyTracking(promise, parent) {
  trackPromise(promise, parent);
  const asyncId = promise[async_id_symbol];
  registerDestroyHook(promise, asyncId);
}

function promiseBeforeHook(promise) {
  trackPromise(promise, null);
  const asyncId = promise[async_id_symbol];
  const triggerId = promise[trigger_async_id_symbol];
  emitBeforeScript(asyncId, triggerId, promise);
}

function promiseAfterHook(promise) {
  trackPromise(promise, null);
  const asyncId = promise[async_id_symbol];
  if (hasHooks(kAfter)) {
    emitAfterNative(asyncId);
  }
  if (asyncId === executionAsyncId()) {
    // A promise resolved synchronously inside a callback of its own chain
    // may already have popped its level; only pop what is ours.
    popAsyncContext(asyncId);
  }
}

function promiseResolveHook(promise) {
  trackPromise(promise, null);
  const asyncId = promise[async_id_symbol];
  emitPromiseResolveNative(asyncId);
}

let stopPromiseHook;
function updatePromiseHookMode() {
  wantPromiseHook = true;
  let initHook;
  if (initHooksExist()) {
    initHook = destroyHooksExist() ? promiseInitHookWithDestroyTracking :
      promiseInitHook;
  } else if (destroyHooksExist()) {
    initHook = destroyTracking;
  }
  if (stopPromiseHook) stopPromiseHook();
  const promiseHooks = require('internal/promise_hooks');
  stopPromiseHook = promiseHooks.createHook({
    init: initHook,
    before: promiseBeforeHook,
    after: promiseAfterHook,
    settled: promiseResolveHooksExist() ? promiseResolveHook : undefined,
  });
}

function disablePromiseHookIfNecessary() {
  if (!wantPromiseHook) return;
  wantPromiseHook = false;
  if (stopPromiseHook) {
    stopPromiseHook();
    stopPromiseHook = undefined;
  }
}

// Ids and the stack.

// Returns the id of the resource, giving it one when it has none yet.
function getOrSetAsyncId(object) {
  if (ObjectPrototypeHasOwnProperty(object, async_id_symbol)) {
    return object[async_id_symbol];
  }

  return object[async_id_symbol] = newAsyncId();
}

// The trigger id for a resource made now: the default one when a scope
// set it, else the running resource's id.
function getDefaultTriggerAsyncId() {
  const defaultTriggerAsyncId = async_id_fields[kDefaultTriggerAsyncId];
  // A negative value means none is set.
  if (defaultTriggerAsyncId < 0)
    return async_id_fields[kExecutionAsyncId];
  return defaultTriggerAsyncId;
}

function clearDefaultTriggerAsyncId() {
  async_id_fields[kDefaultTriggerAsyncId] = -1;
}

/**
 * Runs `block(...args)` with `triggerAsyncId` as the default trigger id of
 * every resource it creates.
 */
function defaultTriggerAsyncIdScope(triggerAsyncId, block, ...args) {
  if (triggerAsyncId === undefined)
    return ReflectApply(block, null, args);
  const oldDefaultTriggerAsyncId = async_id_fields[kDefaultTriggerAsyncId];
  async_id_fields[kDefaultTriggerAsyncId] = triggerAsyncId;

  try {
    return ReflectApply(block, null, args);
  } finally {
    async_id_fields[kDefaultTriggerAsyncId] = oldDefaultTriggerAsyncId;
  }
}

function hasHooks(key) {
  return async_hook_fields[key] > 0;
}

function enabledHooksExist() {
  return hasHooks(kCheck);
}

function initHooksExist() {
  return hasHooks(kInit);
}

function afterHooksExist() {
  return hasHooks(kAfter);
}

function destroyHooksExist() {
  return hasHooks(kDestroy);
}

// Whether anything watches the async life of resources: a hook of any kind
// or a caller of executionAsyncResource().
function asyncLifeWatched() {
  return async_hook_fields[kTotals] !== 0 ||
    async_hook_fields[kUsesExecutionAsyncResource] !== 0;
}

function promiseResolveHooksExist() {
  return hasHooks(kPromiseResolve);
}

function emitInitScript(asyncId, type, triggerAsyncId, resource) {
  // Short circuit: no hook, nothing to do.
  if (!hasHooks(kInit))
    return;

  if (triggerAsyncId === null) {
    triggerAsyncId = getDefaultTriggerAsyncId();
  }

  emitInitNative(asyncId, type, triggerAsyncId, resource);
}

function emitBeforeScript(asyncId, triggerAsyncId, resource) {
  pushAsyncContext(asyncId, triggerAsyncId, resource);

  if (hasHooks(kBefore))
    emitBeforeNative(asyncId);
}

function emitAfterScript(asyncId) {
  if (hasHooks(kAfter))
    emitAfterNative(asyncId);

  popAsyncContext(asyncId);
}

function emitDestroyScript(asyncId) {
  // Ids 0 and below are never destroyed.
  if (hasHooks(kDestroy) && asyncId > 0)
    async_wrap.queueDestroyAsyncId(asyncId);
}

function hasAsyncIdStack() {
  return hasHooks(kStackLength);
}

// The script side of the native stack: the stack itself lives natively
// (async_ids_stack) and grows there.
function pushAsyncContext(asyncId, triggerAsyncId, resource) {
  const offset = async_hook_fields[kStackLength];
  execution_async_resources_js[offset] = resource;
  if (offset * 2 >= async_wrap.async_ids_stack.length)
    return async_wrap.pushAsyncContext(asyncId, triggerAsyncId);
  async_wrap.async_ids_stack[offset * 2] = async_id_fields[kExecutionAsyncId];
  async_wrap.async_ids_stack[offset * 2 + 1] = async_id_fields[kTriggerAsyncId];
  async_hook_fields[kStackLength]++;
  async_id_fields[kExecutionAsyncId] = asyncId;
  async_id_fields[kTriggerAsyncId] = triggerAsyncId;
}

function popAsyncContext(asyncId) {
  const stackLength = async_hook_fields[kStackLength];
  if (stackLength === 0) return false;

  if (enabledHooksExist() && async_id_fields[kExecutionAsyncId] !== asyncId) {
    // Native code checks the ids and reports the mismatch fatally.
    return async_wrap.popAsyncContext(asyncId);
  }

  const offset = stackLength - 1;
  async_id_fields[kExecutionAsyncId] = async_wrap.async_ids_stack[2 * offset];
  async_id_fields[kTriggerAsyncId] = async_wrap.async_ids_stack[2 * offset + 1];
  // Every tick and callback passes here: drop the top without a call.
  // Shrinking the array would free its storage and the next push make it
  // again, so the top slot is only cleared unless slots lie above it.
  const pushed = execution_async_resources_js.length;
  if (pushed > offset + 1) {
    execution_async_resources_js.length = offset;
  } else if (pushed === offset + 1) {
    execution_async_resources_js[offset] = undefined;
  }
  async_hook_fields[kStackLength] = offset;
  return offset > 0;
}

function executionAsyncId() {
  return async_id_fields[kExecutionAsyncId];
}

function triggerAsyncId() {
  return async_id_fields[kTriggerAsyncId];
}

function newAsyncId() {
  return ++async_id_fields[kAsyncIdCounter];
}

function clearAsyncIdStack() {
  async_id_fields[kExecutionAsyncId] = 0;
  async_id_fields[kTriggerAsyncId] = 0;
  async_hook_fields[kStackLength] = 0;
  execution_async_resources_js.length = 0;
  async_wrap.clearAsyncIdStack();
}

// Registry of hooks, for the public module.

function enableHooks() {
  async_hook_fields[kCheck] += 1;
}

function disableHooks() {
  async_hook_fields[kCheck] -= 1;
  // Promise tracking stops with the last hook that wanted it.
  if (async_hook_fields[kTotals] === 0) disablePromiseHookIfNecessary();
}

function updatePromiseHooks() {
  if (async_hook_fields[kInit] > 0 || async_hook_fields[kBefore] > 0 ||
      async_hook_fields[kAfter] > 0 || async_hook_fields[kDestroy] > 0 ||
      async_hook_fields[kPromiseResolve] > 0) {
    // Promise tracking needs engine promise hooks; without them promises
    // simply carry no async context.
    try {
      updatePromiseHookMode();
    } catch {
      wantPromiseHook = false;
    }
  } else {
    disablePromiseHookIfNecessary();
  }
}

/**
 * Registers `hook` (an object with `init`, `before`, `after`, `destroy`
 * and `promiseResolve` stored under the module's symbols) and returns
 * whether it was new.
 */
function addHook(hook) {
  const { 0: hooks_array, 1: hook_fields } = getHookArrays();
  if (ArrayPrototypeIndexOf(hooks_array, hook) !== -1) return false;

  const prevTotals = hook_fields[kTotals];
  hook_fields[kTotals] = hook_fields[kInit] += +!!hook[init_symbol];
  hook_fields[kTotals] += hook_fields[kBefore] += +!!hook[before_symbol];
  hook_fields[kTotals] += hook_fields[kAfter] += +!!hook[after_symbol];
  hook_fields[kTotals] += hook_fields[kDestroy] += +!!hook[destroy_symbol];
  hook_fields[kTotals] +=
    hook_fields[kPromiseResolve] += +!!hook[promise_resolve_symbol];
  ArrayPrototypePush(hooks_array, hook);

  if (prevTotals === 0 && hook_fields[kTotals] > 0) {
    enableHooks();
  }
  updatePromiseHooks();
  return true;
}

function removeHook(hook) {
  const { 0: hooks_array, 1: hook_fields } = getHookArrays();
  const index = ArrayPrototypeIndexOf(hooks_array, hook);
  if (index === -1) return false;

  const prevTotals = hook_fields[kTotals];
  hook_fields[kTotals] = hook_fields[kInit] -= +!!hook[init_symbol];
  hook_fields[kTotals] += hook_fields[kBefore] -= +!!hook[before_symbol];
  hook_fields[kTotals] += hook_fields[kAfter] -= +!!hook[after_symbol];
  hook_fields[kTotals] += hook_fields[kDestroy] -= +!!hook[destroy_symbol];
  hook_fields[kTotals] +=
    hook_fields[kPromiseResolve] -= +!!hook[promise_resolve_symbol];
  ArrayPrototypeSplice(hooks_array, index, 1);

  if (prevTotals > 0 && hook_fields[kTotals] === 0) {
    disableHooks();
  }
  updatePromiseHooks();
  return true;
}

// Native resources that finished their callback while hooks are off skip
// the destroy emit; this queues one for a resource made by script.
function registerDestroyHookForResource(resource, asyncId) {
  registerDestroyHook(resource, asyncId);
}

// Runs `fn` once the current microtasks ran (used by promise tracking).
function afterMicrotasks(fn) {
  enqueueMicrotask(fn);
}

module.exports = {
  executionAsyncId,
  triggerAsyncId,
  // Private API
  getHookArrays,
  symbols: {
    async_id_symbol, trigger_async_id_symbol,
    init_symbol, before_symbol, after_symbol, destroy_symbol,
    promise_resolve_symbol, owner_symbol,
  },
  constants: {
    kInit, kBefore, kAfter, kDestroy, kTotals, kPromiseResolve,
  },
  addHook,
  removeHook,
  enableHooks,
  disableHooks,
  updatePromiseHookMode,
  clearDefaultTriggerAsyncId,
  clearAsyncIdStack,
  hasAsyncIdStack,
  executionAsyncResource,
  // Internal Embedder API
  newAsyncId,
  getOrSetAsyncId,
  getDefaultTriggerAsyncId,
  defaultTriggerAsyncIdScope,
  enabledHooksExist,
  initHooksExist,
  afterHooksExist,
  destroyHooksExist,
  asyncLifeWatched,
  registerDestroyHook: registerDestroyHookForResource,
  afterMicrotasks,
  emitInit: emitInitScript,
  emitBefore: emitBeforeScript,
  emitAfter: emitAfterScript,
  emitDestroy: emitDestroyScript,
  pushAsyncContext,
  popAsyncContext,
  useDomainTrampoline,
  // The functions native code calls; handed over by the bootstrap.
  nativeHooks: {
    init: emitInitNative,
    before: emitBeforeNative,
    after: emitAfterNative,
    destroy: emitDestroyNative,
    promise_resolve: emitPromiseResolveNative,
  },
  asyncWrap: {
    Providers: async_wrap.Providers,
  },
};
