'use strict';

// Synchronous customization hooks (module.registerHooks): resolve and load
// functions that run in this thread, in a chain from the last registered
// to the default step. Both require() and import go through the same
// chains, each with its own default steps and conditions.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  ObjectFreeze,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const {
  codes: {
    ERR_INVALID_RETURN_PROPERTY_VALUE,
    ERR_INVALID_RETURN_VALUE,
  },
} = require('internal/errors');
const { validateFunction, validateObject } = require('internal/validators');

const resolveHooks = [];
const loadHooks = [];

function removeFrom(list, fn) {
  if (fn === undefined) return;
  const index = ArrayPrototypeIndexOf(list, fn);
  if (index !== -1) ArrayPrototypeSplice(list, index, 1);
}

class ModuleHooks {
  #resolve;
  #load;
  constructor(resolve, load) {
    this.#resolve = resolve;
    this.#load = load;
  }

  deregister() {
    removeFrom(resolveHooks, this.#resolve);
    removeFrom(loadHooks, this.#load);
    this.#resolve = undefined;
    this.#load = undefined;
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
  if (resolve !== undefined) ArrayPrototypePush(resolveHooks, resolve);
  if (load !== undefined) ArrayPrototypePush(loadHooks, load);
  return new ModuleHooks(resolve, load);
}

// The loader thread's chains (module.register()): when there are some,
// they end this thread's chains in place of the default steps.
let threadProxy = null;
function setHooksProxy(proxy) { threadProxy = proxy; }

function hasResolveHooks() { return resolveHooks.length > 0; }
function hasLoadHooks() { return loadHooks.length > 0; }
function hasHooks() {
  return resolveHooks.length > 0 || loadHooks.length > 0 || threadProxy !== null;
}

// What crosses to the loader thread: plain data only.
function portableContext(context) {
  const copy = {
    __proto__: null,
    conditions: [...context.conditions],
    importAttributes: { __proto__: null, ...context.importAttributes },
  };
  if (context.parentURL !== undefined) copy.parentURL = context.parentURL;
  if ('format' in context) copy.format = context.format;
  return copy;
}

// A hook may pass a partial context on: what it leaves out stays as the
// caller gave it.
function mergeContext(base, next) {
  if (next === undefined || next === null || next === base) return base;
  validateObject(next, 'context');
  return { __proto__: null, ...base, ...next };
}

function checkResolveResult(result) {
  if (result === null || typeof result !== 'object') {
    throw new ERR_INVALID_RETURN_VALUE('an object', 'resolve', result);
  }
  if (typeof result.url !== 'string') {
    throw new ERR_INVALID_RETURN_PROPERTY_VALUE('a URL string', 'resolve', 'url',
                                                result.url);
  }
  const format = result.format;
  if (format !== undefined && format !== null && typeof format !== 'string') {
    throw new ERR_INVALID_RETURN_PROPERTY_VALUE('a string', 'resolve', 'format',
                                                format);
  }
}

/**
 * Runs the resolve chain. `context` has parentURL, conditions and
 * importAttributes; `defaultResolve(specifier, context)` ends the chain.
 * @returns {{url: string, format?: string}}
 */
function runResolveHooks(specifier, context, defaultResolve) {
  const hooks = resolveHooks;
  const step = (index, current) => (nextSpecifier, nextContext) => {
    const merged = mergeContext(current, nextContext);
    if (index < 0) return defaultResolve(`${nextSpecifier}`, merged);
    const result = hooks[index](nextSpecifier, merged, step(index - 1, merged));
    checkResolveResult(result);
    return result;
  };
  const result = step(hooks.length - 1, context)(specifier, context);
  return { __proto__: null, url: result.url, format: result.format ?? undefined };
}

let isArrayBufferView;
let isAnyArrayBuffer;
function checkSource(source) {
  if (source === null || source === undefined || typeof source === 'string') return;
  isArrayBufferView ??= require('internal/util/types').isArrayBufferView;
  isAnyArrayBuffer ??= require('internal/util/types').isAnyArrayBuffer;
  if (!isArrayBufferView(source) && !isAnyArrayBuffer(source)) {
    throw new ERR_INVALID_RETURN_PROPERTY_VALUE(
      'a string, an ArrayBuffer, or a TypedArray', 'load', 'source', source);
  }
}

/**
 * Runs the load chain. `context` has format, conditions and
 * importAttributes; `defaultLoad(url, context)` ends the chain.
 * @returns {{format: string, source: string|Uint8Array|null}}
 */
function checkLoadResult(result) {
  if (result === null || typeof result !== 'object') {
    throw new ERR_INVALID_RETURN_VALUE('an object', 'load', result);
  }
  checkSource(result.source);
}

function runLoadHooks(url, context, defaultLoad) {
  const hooks = loadHooks;
  const step = (index, current) => (nextURL, nextContext) => {
    const merged = mergeContext(current, nextContext);
    if (index < 0) return defaultLoad(`${nextURL}`, merged);
    const result = hooks[index](nextURL, merged, step(index - 1, merged));
    checkLoadResult(result);
    return result;
  };
  const result = step(hooks.length - 1, context)(url, context);
  let { format, source } = result;
  if (typeof format !== 'string') {
    throw new ERR_INVALID_RETURN_PROPERTY_VALUE('a string', 'load', 'format', format);
  }
  if (format === 'commonjs-ambiguous') format = 'commonjs';
  if (source !== null && source !== undefined && typeof source !== 'string' &&
      format !== 'wasm') {
    source = require('buffer').Buffer.from(source).toString('utf8');
  }
  return { __proto__: null, format, source };
}

// ---------------------------------------------------------------------------
// require(): the default steps and the conditions it reports to hooks.

let cjsLoader;
function lazyCJS() {
  cjsLoader ??= require('internal/modules/cjs/loader');
  return cjsLoader;
}

function requireConditions() {
  const { cjsConditions } = require('internal/modules/helpers');
  const extra = require('internal/options').getOptionValue('--conditions') ?? [];
  return [...cjsConditions, ...extra];
}

const kFileFormats = {
  '__proto__': null,
  '.cjs': 'commonjs',
  '.cts': 'commonjs-typescript',
  '.json': 'json',
  '.mjs': 'module',
  '.mts': 'module-typescript',
  '.vorn': 'addon',
  '.wasm': 'wasm',
};

// The format require() gives a file: any other extension runs as
// CommonJS, and ".js" and ".ts" follow the nearest package.json "type".
function formatOfFile(filename) {
  const ext = require('path').extname(filename);
  if (kFileFormats[ext] !== undefined) return kFileFormats[ext];
  if (ext !== '.js' && ext !== '.ts') return 'commonjs';
  const isModule = require('internal/modules/package_json_reader')
    .getNearestParentPackageJSONType(filename) === 'module';
  if (ext === '.ts') return isModule ? 'module-typescript' : 'commonjs-typescript';
  return isModule ? 'module' : 'commonjs';
}

function moduleAt(filename) {
  const { Module } = lazyCJS();
  const module = new Module(filename, null);
  module.filename = filename;
  module.paths = Module._vornModulePaths(require('path').dirname(filename));
  return module;
}

function defaultResolveForRequire(specifier, context, parent, isMain, parentURL) {
  const { Module } = lazyCJS();
  const { BuiltinModule } = require('internal/bootstrap/realm');
  const { fileURLToPath, pathToFileURL } = require('internal/url');
  if (StringPrototypeStartsWith(specifier, 'vorn:')) {
    const id = StringPrototypeSlice(specifier, 5);
    if (!BuiltinModule.canBeRequiredByUsers(id)) {
      throw require('internal/modules/helpers').unknownBuiltin(specifier);
    }
    return { __proto__: null, url: specifier, format: 'builtin' };
  }
  if (StringPrototypeStartsWith(specifier, 'file:')) specifier = fileURLToPath(specifier);
  let from = parent;
  if (context.parentURL !== parentURL && typeof context.parentURL === 'string' &&
      StringPrototypeStartsWith(context.parentURL, 'file:')) {
    from = moduleAt(fileURLToPath(context.parentURL));
  }
  const filename = Module._resolveFilename(specifier, from, isMain);
  if (BuiltinModule.canBeRequiredWithoutScheme(filename)) {
    return { __proto__: null, url: `vorn:${filename}`, format: 'builtin' };
  }
  return { __proto__: null, url: pathToFileURL(filename).href, format: formatOfFile(filename) };
}

/** The resolve step of require(), through the hooks. */
function resolveForRequire(request, parent, isMain) {
  const { pathToFileURL } = require('internal/url');
  const parentURL = typeof parent?.filename === 'string' ?
    pathToFileURL(parent.filename).href : undefined;
  const context = {
    __proto__: null,
    conditions: requireConditions(),
    importAttributes: { __proto__: null },
    parentURL,
  };
  const proxy = threadProxy;
  const fallback = proxy !== null ?
    (specifier, ctx) => proxy.resolveForRequire(specifier, portableContext(ctx)) :
    (specifier, ctx) => defaultResolveForRequire(specifier, ctx, parent, isMain, parentURL);
  if (resolveHooks.length === 0 && proxy === null) return fallback(request, context);
  return runResolveHooks(request, context, fallback);
}

function defaultLoadForRequire(url, context) {
  let format = context.format;
  if (format === 'builtin' || StringPrototypeStartsWith(url, 'vorn:')) {
    return { __proto__: null, format: 'builtin', source: null };
  }
  if (StringPrototypeStartsWith(url, 'file:')) {
    const filename = require('internal/url').fileURLToPath(url);
    format ??= formatOfFile(filename);
    if (format === 'addon') return { __proto__: null, format, source: null };
    const { readRegularFileSync } = require('internal/fs/utils');
    const source = format === 'wasm' ? readRegularFileSync(filename) :
      readRegularFileSync(filename, 'utf8');
    return { __proto__: null, format, source };
  }
  // data: URLs as import reads them; other schemes fail there.
  return require('internal/modules/esm/load').defaultLoad(url, format);
}

/** The load step of require(), through the hooks. */
function loadForRequire(url, format) {
  const context = {
    __proto__: null,
    conditions: requireConditions(),
    format,
    importAttributes: { __proto__: null },
  };
  const proxy = threadProxy;
  if (proxy !== null) {
    return runLoadHooks(url, context, (nextURL, ctx) =>
      proxy.loadForRequire(nextURL, portableContext(ctx)));
  }
  if (loadHooks.length === 0) return defaultLoadForRequire(url, context);
  return runLoadHooks(url, context, defaultLoadForRequire);
}

module.exports = ObjectFreeze({
  __proto__: null,
  checkLoadResult,
  checkResolveResult,
  defaultLoadForRequire,
  defaultResolveForRequire,
  hasHooks,
  hasLoadHooks,
  hasResolveHooks,
  loadForRequire,
  mergeContext,
  portableContext,
  registerHooks,
  resolveForRequire,
  runLoadHooks,
  runResolveHooks,
  setHooksProxy,
});
