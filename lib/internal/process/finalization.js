'use strict';

// process.finalization: callbacks run when an object is collected or, at
// the latest, when the process exits (or, for registerBeforeExit, when it
// is about to exit). The object is held weakly; the callback gets it back.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  SafeFinalizationRegistry,
  SafeWeakRef,
} = primordials;

const {
  validateObject,
  validateFunction,
  kValidateObjectAllowArray,
  kValidateObjectAllowFunction,
} = require('internal/validators');

// Any object, array or function can be registered.
const kValidateObjectAllowObjects =
  kValidateObjectAllowArray | kValidateObjectAllowFunction;

let warned = false;
function emitExperimentalWarning() {
  if (warned) return;
  warned = true;
  process.emitWarning(
    'process.finalization is an experimental feature and might change at any time',
    'ExperimentalWarning');
}

const kEvents = ['exit', 'beforeExit'];

function createFinalization() {
  // Made on first registration, dropped when nothing is registered.
  let registry = null;

  const refs = {
    __proto__: null,
    exit: [],
    beforeExit: [],
  };

  const functions = {
    __proto__: null,
    exit: onExit,
    beforeExit: onBeforeExit,
  };

  function install(event) {
    if (refs[event].length > 0) {
      return;
    }

    process.on(event, functions[event]);
  }

  function uninstall(event) {
    if (refs[event].length > 0) {
      return;
    }

    process.removeListener(event, functions[event]);

    if (refs.exit.length === 0 && refs.beforeExit.length === 0) {
      registry = null;
    }
  }

  function onExit() {
    callRefsToFree('exit');
  }

  function onBeforeExit() {
    callRefsToFree('beforeExit');
  }

  function callRefsToFree(event) {
    const list = refs[event];
    for (let i = 0; i < list.length; i++) {
      const ref = list[i];
      const obj = ref.deref();
      const fn = ref.fn;

      // Collection may already have taken it.
      if (obj !== undefined) {
        fn(obj, event);
      }
    }
  }

  function clear(ref) {
    for (const event of kEvents) {
      const index = ArrayPrototypeIndexOf(refs[event], ref);
      if (index === -1) continue;
      ArrayPrototypeSplice(refs[event], index, 1);
      uninstall(event);
    }
  }

  function _register(event, obj, fn) {
    install(event);

    const ref = new SafeWeakRef(obj);
    ref.fn = fn;

    registry ||= new SafeFinalizationRegistry(clear);
    registry.register(obj, ref, obj);

    ArrayPrototypePush(refs[event], ref);
  }

  /**
   * Runs `fn(obj, 'exit')` when the process exits, unless `obj` was
   * collected before.
   * @param {object} obj
   * @param {Function} fn
   */
  function register(obj, fn) {
    emitExperimentalWarning('process.finalization.register');
    validateObject(obj, 'obj', kValidateObjectAllowObjects);
    validateFunction(fn, 'fn');

    _register('exit', obj, fn);
  }

  /**
   * Runs `fn(obj, 'beforeExit')` when the process is about to exit, unless
   * `obj` was collected before.
   * @param {object} obj
   * @param {Function} fn
   */
  function registerBeforeExit(obj, fn) {
    emitExperimentalWarning('process.finalization.registerBeforeExit');
    validateObject(obj, 'obj', kValidateObjectAllowObjects);
    validateFunction(fn, 'fn');

    _register('beforeExit', obj, fn);
  }

  /**
   * Forgets every callback registered for `obj`.
   * @param {object} obj
   */
  function unregister(obj) {
    emitExperimentalWarning('process.finalization.unregister');
    if (!registry) return;
    registry.unregister(obj);
    for (const event of kEvents) {
      refs[event] = ArrayPrototypeFilter(refs[event], (ref) => {
        const target = ref.deref();
        return target !== undefined && target !== obj;
      });
      uninstall(event);
    }
  }

  return {
    register,
    registerBeforeExit,
    unregister,
  };
}

module.exports = {
  createFinalization,
};
