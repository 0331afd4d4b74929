'use strict';

// The first script of every realm. It builds the realm's internal loaders:
// - process.binding() and process._linkedBinding(): binding loaders that
//   user code can reach (legacy, and bindings an embedder linked in);
// - internalBinding(): the private binding loader;
// - BuiltinModule and the internal require that every other built-in
//   receives;
// - process.moduleLoadList: each binding and built-in module loaded, in
//   load order.
// It is not a module: other built-ins reach its exports by requiring its
// own id. Parameters: process, getLinkedBinding, getInternalBinding,
// primordials.

/* global process, getLinkedBinding, getInternalBinding, primordials */

const {
  ArrayFrom,
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  Error,
  ObjectDefineProperty,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ObjectSetPrototypeOf,
  SafeSet,
  SetIteratorPrototypeNext,
  SetPrototypeValues,
  String,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  TypeError,
} = primordials;

// Set below, after bootstrapping; recorded here so every load shows. The
// lists this script fills while a start runs grow by index rather than
// through ArrayPrototypePush: a call into the interpreter (and an arguments
// object) for each of the start's 150 entries.
const moduleLoadList = [];
ObjectDefineProperty(process, 'moduleLoadList', {
  __proto__: null,
  value: moduleLoadList,
  configurable: true,
  enumerable: true,
  writable: false,
});

// Internal bindings that process.binding() hands out directly.
const processBindingAllowList = new SafeSet([
  'buffer',
  'cares_wrap',
  'config',
  'constants',
  'contextify',
  'fs',
  'fs_event_wrap',
  'icu',
  'inspector',
  'js_stream',
  'os',
  'pipe_wrap',
  'process_wrap',
  'spawn_sync',
  'stream_wrap',
  'tcp_wrap',
  'tls_wrap',
  'tty_wrap',
  'udp_wrap',
  'uv',
  'zlib',
]);

// Names process.binding() answers through legacy wrappers.
const legacyWrapperList = new SafeSet([
  'natives',
  'util',
]);

// Public ids that users can load only with the "vorn:" scheme.
const schemelessBlockList = new SafeSet([
  'ffi',
  'sea',
  'sqlite',
  'quic',
  'test',
  'test/reporters',
  'vfs',
]);

// Public ids users cannot load until pre-execution enables them.
const experimentalModuleList = new SafeSet([
  'ffi',
  'quic',
  'sqlite',
  'stream/iter',
  'vfs',
  'zlib/iter',
]);

// process.binding() and process._linkedBinding() share one cache, filled
// only by process._linkedBinding().
{
  const bindingObj = { __proto__: null };

  process.binding = function binding(module) {
    module = String(module);
    // Bindings linked in by an embedder stay reachable through the legacy
    // loader once loaded.
    if (bindingObj[module] !== undefined) return bindingObj[module];
    if (legacyWrapperList.has(module)) {
      return requireBuiltin('internal/legacy/processbinding')[module]();
    }
    if (processBindingAllowList.has(module)) {
      return internalBinding(module);
    }
    throw new Error(`No such module: ${module}`);
  };

  process._linkedBinding = function _linkedBinding(module) {
    module = String(module);
    let mod = bindingObj[module];
    if (typeof mod !== 'object') {
      mod = getLinkedBinding(module);
      bindingObj[module] = mod;
    }
    return mod;
  };
}

// The private binding loader, with its own cache. The name is not converted:
// only built-in code calls it.
let internalBinding;
{
  const bindingObj = { __proto__: null };
  internalBinding = function internalBinding(module) {
    let mod = bindingObj[module];
    if (typeof mod !== 'object') {
      mod = getInternalBinding(module);
      bindingObj[module] = mod;
      moduleLoadList[moduleLoadList.length] = `Internal Binding ${module}`;
    }
    return mod;
  };
}

const selfId = 'internal/bootstrap/realm';
const {
  builtinIds,
  publicBuiltinIds: publicIds,
  compileFunction,
  setInternalLoaders,
} = internalBinding('builtins');

const { ModuleWrap } = internalBinding('module_wrap');
ObjectSetPrototypeOf(ModuleWrap.prototype, null);

const getOwn = (target, property, receiver) => {
  return ObjectPrototypeHasOwnProperty(target, property) ?
    target[property] :
    receiver;
};

// The id lists. This runs for every realm, in the interpreter, where each
// step costs far more than in native code: only the public ids (a fifth of
// them) are sorted here, and the BuiltinModule of an id is made when it is
// first looked up.
const publicBuiltinIds = [];
// The ids user code may load, with and without the "vorn:" scheme.
let canBeRequiredByUsersList = new SafeSet();
let canBeRequiredByUsersWithoutSchemeList = new SafeSet();
for (let i = 0; i < publicIds.length; i++) {
  const id = publicIds[i];
  if (!experimentalModuleList.has(id)) {
    publicBuiltinIds[publicBuiltinIds.length] = id;
    canBeRequiredByUsersList.add(id);
    if (!schemelessBlockList.has(id)) canBeRequiredByUsersWithoutSchemeList.add(id);
  }
}
// The BuiltinModule of each id looked up so far.
const builtinModules = { __proto__: null };

const kSchemePrefix = 'vorn:';

/**
 * One built-in module: its exports and load state, and the ES-module
 * facade made for importers on demand.
 */
class BuiltinModule {
  /**
   * Every built-in id, each with its instance (made on first lookup: making
   * all of them cost more than the rest of this script). Never grows.
   * @type {{ get(id: string): BuiltinModule|undefined, has(id: string): boolean }}
   */
  static map = {
    __proto__: null,
    get(id) {
      const mod = builtinModules[id];
      if (mod !== undefined || !ArrayPrototypeIncludes(builtinIds, id)) return mod;
      return (builtinModules[id] = new BuiltinModule(id));
    },
    has(id) {
      return builtinModules[id] !== undefined || ArrayPrototypeIncludes(builtinIds, id);
    },
  };

  constructor(id) {
    this.filename = `${id}.js`;
    this.id = id;
    this.exports = {};
    this.loaded = false;
    this.loading = false;
    // The ES-module facade, made on demand.
    this.module = undefined;
    // Export names offered to ES-module importers.
    this.exportKeys = undefined;
    // Functions waiting for the first load (whenLoaded).
    this.loadWaiters = undefined;
  }

  /**
   * Calls `fn` with the exports of `id` once it has loaded (now, if it
   * has): set-up that belongs to a module loaded on first use.
   */
  static whenLoaded(id, fn) {
    const mod = BuiltinModule.map.get(id);
    if (mod.loaded) {
      fn(mod.exports);
    } else {
      mod.loadWaiters ??= [];
      ArrayPrototypePush(mod.loadWaiters, fn);
    }
  }

  /** Lets users load `id` (and without the scheme unless it is scheme-only). */
  static allowRequireByUsers(id) {
    if (id === selfId) {
      // No code of the runtime should ever ask for this.
      throw new Error(`Should not allow ${id}`);
    }
    canBeRequiredByUsersList.add(id);
    if (!schemelessBlockList.has(id)) {
      canBeRequiredByUsersWithoutSchemeList.add(id);
    }
  }

  /** Replaces both allow-lists by those of `ids` that qualify. */
  static setRealmAllowRequireByUsers(ids) {
    canBeRequiredByUsersList = new SafeSet(
      ArrayPrototypeFilter(ids, (id) => ArrayPrototypeIncludes(publicBuiltinIds, id)),
    );
    canBeRequiredByUsersWithoutSchemeList = new SafeSet(
      ArrayPrototypeFilter(ids, (id) => !schemelessBlockList.has(id)),
    );
  }

  /** Makes every internal id loadable by users (--expose-internals). */
  static exposeInternals() {
    for (let i = 0; i < builtinIds.length; i++) {
      const id = builtinIds[i];
      if (id !== selfId && StringPrototypeStartsWith(id, 'internal/')) {
        BuiltinModule.allowRequireByUsers(id);
      }
    }
  }

  static exists(id) {
    return BuiltinModule.map.has(id);
  }

  static canBeRequiredByUsers(id) {
    return canBeRequiredByUsersList.has(id);
  }

  static canBeRequiredWithoutScheme(id) {
    return canBeRequiredByUsersWithoutSchemeList.has(id);
  }

  /**
   * The id a user request names, or undefined when users may not load it.
   * @param {string} id
   * @returns {string|undefined}
   */
  static normalizeRequirableId(id) {
    if (StringPrototypeStartsWith(id, kSchemePrefix)) {
      const normalizedId = StringPrototypeSlice(id, kSchemePrefix.length);
      if (BuiltinModule.canBeRequiredByUsers(normalizedId)) {
        return normalizedId;
      }
    } else if (BuiltinModule.canBeRequiredWithoutScheme(id)) {
      return id;
    }
    return undefined;
  }

  static isBuiltin(id) {
    return BuiltinModule.canBeRequiredWithoutScheme(id) || (
      typeof id === 'string' &&
        StringPrototypeStartsWith(id, kSchemePrefix) &&
        BuiltinModule.canBeRequiredByUsers(
          StringPrototypeSlice(id, kSchemePrefix.length)));
  }

  static getSchemeOnlyModuleNames() {
    return ArrayFrom(schemelessBlockList);
  }

  static getAllBuiltinModuleIds() {
    // Through the set's own iterator: a safe set's steps are two calls into
    // the interpreter each, for every id of every start.
    const allBuiltins = [];
    const ids = SetPrototypeValues(canBeRequiredByUsersWithoutSchemeList);
    let step;
    while (!(step = SetIteratorPrototypeNext(ids)).done) {
      allBuiltins[allBuiltins.length] = step.value;
    }
    for (const id of schemelessBlockList) {
      ArrayPrototypePush(allBuiltins, `${kSchemePrefix}${id}`);
    }
    return allBuiltins;
  }

  // For the user-facing loaders.
  compileForPublicLoader() {
    if (!BuiltinModule.canBeRequiredByUsers(this.id)) {
      // No code of the runtime should ever ask for this.
      throw new Error(`Should not compile ${this.id} for public use`);
    }
    this.compileForInternalLoader();
    if (this.exportKeys === undefined) {
      // Exposed internals never run their getters for importers.
      this.exportKeys = StringPrototypeStartsWith(this.id, 'internal/') ?
        [] : ObjectKeys(this.exports);
    }
    return this.exports;
  }

  getESMFacade() {
    if (this.module) return this.module;
    const exportKeys = ArrayPrototypeSlice(this.exportKeys);
    if (!ArrayPrototypeIncludes(exportKeys, 'default')) {
      ArrayPrototypePush(exportKeys, 'default');
    }
    const url = `${kSchemePrefix}${this.id}`;
    const builtin = this;
    this.module = new ModuleWrap(
      url, undefined, exportKeys,
      function() {
        builtin.syncExports();
        this.setExport('default', builtin.exports);
      });
    // Capture the exports now.
    this.module.instantiate();
    this.module.evaluate(-1, false);
    return this.module;
  }

  // Copies the current named exports into the facade. Only own properties
  // are read, so an inherited getter never runs.
  syncExports() {
    const names = this.exportKeys;
    if (this.module) {
      for (let i = 0; i < names.length; i++) {
        const exportName = names[i];
        if (exportName === 'default') continue;
        this.module.setExport(exportName,
                              getOwn(this.exports, exportName, undefined));
      }
    }
  }

  compileForInternalLoader() {
    if (this.loaded || this.loading) {
      // A circular require gets the partial exports.
      return this.exports;
    }

    const id = this.id;
    this.loading = true;

    try {
      const requireFn = StringPrototypeStartsWith(this.id, 'internal/deps/') ?
        requireWithFallbackInDeps : requireBuiltin;

      const fn = compileFunction(id);
      // Arguments must match the function kind's parameters.
      fn(this.exports, requireFn, this, process, internalBinding, primordials);

      this.loaded = true;
    } finally {
      this.loading = false;
    }
    const waiters = this.loadWaiters;
    if (waiters !== undefined) {
      this.loadWaiters = undefined;
      for (let i = 0; i < waiters.length; i++) waiters[i](this.exports);
    }

    moduleLoadList[moduleLoadList.length] = `NativeModule ${id}`;
    return this.exports;
  }
}

// What requiring selfId yields.
const loaderExports = {
  internalBinding,
  BuiltinModule,
  require: requireBuiltin,
};

/**
 * The internal require: the exports of a built-in, loading it once.
 * @param {string} id
 */
function requireBuiltin(id) {
  if (id === selfId) {
    return loaderExports;
  }

  const mod = BuiltinModule.map.get(id);
  // The errors module may not be loaded yet: a plain TypeError.
  if (!mod) throw new TypeError(`Missing internal module '${id}'`);
  return mod.compileForInternalLoader();
}

// Packaged dependency code requires its siblings by package-relative names.
function requireWithFallbackInDeps(request) {
  if (StringPrototypeStartsWith(request, kSchemePrefix)) {
    request = StringPrototypeSlice(request, kSchemePrefix.length);
  } else if (!BuiltinModule.map.has(request)) {
    request = `internal/deps/${request}`;
  }
  return requireBuiltin(request);
}

// The native side passes these to every later bootstrap and main script.
setInternalLoaders(internalBinding, requireBuiltin);

// Stack-trace hooks, last: they need the errors module.
{
  const {
    setPrepareStackTraceCallback,
    setEnhanceStackForFatalException,
  } = internalBinding('errors');
  const {
    prepareStackTraceCallback,
    ErrorPrepareStackTrace,
    fatalExceptionStackEnhancers: {
      beforeInspector,
      afterInspector,
    },
  } = requireBuiltin('internal/errors');
  setPrepareStackTraceCallback(prepareStackTraceCallback);
  setEnhanceStackForFatalException(beforeInspector, afterInspector);
  ObjectDefineProperty(primordials.Error, 'prepareStackTrace', {
    __proto__: null,
    writable: true,
    enumerable: false,
    configurable: true,
    value: ErrorPrepareStackTrace,
  });
}
