'use strict';

// Synchronous customization hooks (module.registerHooks): resolve and load
// functions that run in this thread, in a chain from the last registered
// to the default step, for modules loaded through the ES module loader.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  ObjectFreeze,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_RETURN_PROPERTY_VALUE,
    ERR_INVALID_RETURN_VALUE,
  },
} = require('internal/errors');
const { validateFunction, validateObject } = require('internal/validators');

function getLoader() {
  const { getOrInitializeCascadedLoader } = require('internal/modules/esm/loader');
  return getOrInitializeCascadedLoader();
}

class ModuleHooks {
  constructor(resolve, load) {
    this.resolve = resolve;
    this.load = load;
  }

  deregister() {
    const loader = getLoader();
    for (const list of [loader.resolveHooks, loader.loadHooks]) {
      for (const fn of [this.resolve, this.load]) {
        const index = fn === undefined ? -1 : ArrayPrototypeIndexOf(list, fn);
        if (index !== -1) ArrayPrototypeSplice(list, index, 1);
      }
    }
  }
}

/**
 * module.registerHooks({ resolve, load }): adds hooks to the chains.
 * @returns {ModuleHooks} a handle whose deregister() removes them
 */
function registerHooks(hooks) {
  validateObject(hooks, 'hooks');
  const { resolve, load } = hooks;
  if (resolve !== undefined) validateFunction(resolve, 'hooks.resolve');
  if (load !== undefined) validateFunction(load, 'hooks.load');
  require('internal/modules/esm/utils').initializeESM();
  const loader = getLoader();
  if (resolve !== undefined) ArrayPrototypePush(loader.resolveHooks, resolve);
  if (load !== undefined) ArrayPrototypePush(loader.loadHooks, load);
  return new ModuleHooks(resolve, load);
}

function checkResolveResult(result, name) {
  if (result === null || typeof result !== 'object') {
    throw new ERR_INVALID_RETURN_VALUE('an object', name, result);
  }
  if (typeof result.url !== 'string') {
    throw new ERR_INVALID_RETURN_PROPERTY_VALUE('a URL string', name, 'url',
                                                result.url);
  }
}

function runResolveHooks(loader, specifier, parentURL, attributes) {
  const { defaultResolve } = require('internal/modules/esm/resolve');
  const hooks = loader.resolveHooks;
  const step = (index) => (nextSpecifier, context = { __proto__: null }) => {
    if (index < 0) {
      return defaultResolve(nextSpecifier, {
        __proto__: null,
        parentURL: context.parentURL ?? parentURL,
        conditions: context.conditions,
      });
    }
    const result = hooks[index](nextSpecifier, {
      __proto__: null,
      conditions: context.conditions ?? ['vorn', 'import', 'module-sync', 'default'],
      importAttributes: context.importAttributes ?? attributes,
      parentURL: context.parentURL ?? parentURL,
    }, step(index - 1));
    checkResolveResult(result, 'resolve');
    return result;
  };
  return step(hooks.length - 1)(specifier, { __proto__: null, parentURL });
}

function runLoadHooks(loader, url, formatHint) {
  const { defaultLoad } = require('internal/modules/esm/loader');
  const hooks = loader.loadHooks;
  const step = (index) => (nextURL, context = { __proto__: null }) => {
    if (index < 0) return defaultLoad(nextURL, context.format ?? formatHint);
    const result = hooks[index](nextURL, {
      __proto__: null,
      conditions: ['vorn', 'import', 'module-sync', 'default'],
      format: context.format ?? formatHint,
      importAttributes: context.importAttributes ?? { __proto__: null },
    }, step(index - 1));
    if (result === null || typeof result !== 'object') {
      throw new ERR_INVALID_RETURN_VALUE('an object', 'load', result);
    }
    return result;
  };
  const result = step(hooks.length - 1)(url, { __proto__: null, format: formatHint });
  let { format, source } = result;
  if (typeof format !== 'string') {
    throw new ERR_INVALID_RETURN_PROPERTY_VALUE('a string', 'load', 'format', format);
  }
  if (format === 'commonjs-ambiguous') format = 'commonjs';
  if (source !== null && source !== undefined && typeof source !== 'string' &&
      !require('internal/util/types').isArrayBufferView(source) &&
      !require('internal/util/types').isAnyArrayBuffer(source)) {
    throw new ERR_INVALID_ARG_TYPE('source', ['string', 'ArrayBuffer', 'TypedArray'], source);
  }
  if (source !== null && source !== undefined && typeof source !== 'string' &&
      format !== 'wasm') {
    source = require('buffer').Buffer.from(source).toString('utf8');
  }
  return { format, source };
}

module.exports = ObjectFreeze({
  __proto__: null,
  registerHooks,
  runLoadHooks,
  runResolveHooks,
});
