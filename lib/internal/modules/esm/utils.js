'use strict';

// Realm-wide ES module hooks: dynamic import() and import.meta of every
// module and script route here by the id symbol their code was compiled
// with.

const {
  ObjectFreeze,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  SafeMap,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  Symbol,
} = primordials;

const {
  setImportModuleDynamicallyCallback,
  setInitializeImportMetaObjectCallback,
  setImportMetaResolveInitializer,
} = internalBinding('module_wrap');
const {
  source_text_module_default_hdo,
  embedder_module_hdo,
  vm_dynamic_import_default_internal,
  vm_dynamic_import_main_context_default,
  vm_dynamic_import_missing_flag,
  vm_dynamic_import_no_callback,
} = internalBinding('symbols');
const {
  codes: {
    ERR_UNKNOWN_BUILTIN_MODULE,
    ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING,
    ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING_FLAG,
  },
} = require('internal/errors');

// id symbol -> { importModuleDynamically, initializeImportMeta, referrer }
// for vm scripts and modules that bring their own callbacks.
const moduleRegistries = new SafeMap();
// URL -> compiled WebAssembly.Module of wasm modules being instantiated.
const wasmModules = new SafeMap();

/**
 * Routes import() and import.meta of code compiled with `idSymbol` to
 * `registry` ({ importModuleDynamically, initializeImportMeta, referrer }).
 */
function registerSymbol(idSymbol, registry) {
  moduleRegistries.set(idSymbol, registry);
}

let pathToFileURL;
/** The URL a referrer's resource name stands for. */
function referrerURL(referrerName) {
  if (typeof referrerName === 'string') {
    if (StringPrototypeStartsWith(referrerName, 'file:') ||
        StringPrototypeStartsWith(referrerName, 'data:') ||
        StringPrototypeStartsWith(referrerName, 'vorn:')) {
      return referrerName;
    }
    if (referrerName[0] === '/') {
      pathToFileURL ??= require('internal/url').pathToFileURL;
      return pathToFileURL(referrerName).href;
    }
  }
  pathToFileURL ??= require('internal/url').pathToFileURL;
  let cwd;
  try { cwd = process.cwd(); } catch { cwd = '/'; }
  return pathToFileURL(`${cwd}/`).href;
}

// The built-in module an embedded application's import or require names,
// with or without the "vorn:" scheme; anything else is refused.
function loadBuiltinForEmbedder(id) {
  const { BuiltinModule } = require('internal/bootstrap/realm');
  const normalizedId = BuiltinModule.normalizeRequirableId(`${id}`);
  if (normalizedId === undefined) {
    throw new ERR_UNKNOWN_BUILTIN_MODULE(id);
  }
  const mod = BuiltinModule.map.get(normalizedId);
  mod.compileForPublicLoader();
  return mod;
}

function defaultImportModuleDynamically(specifier, attributes, referrerName) {
  const { getOrInitializeCascadedLoader } = require('internal/modules/esm/loader');
  return getOrInitializeCascadedLoader().importModule(
    `${specifier}`, referrerURL(referrerName), attributes ?? { __proto__: null },
    false, true);
}

function importModuleDynamicallyCallback(referrerSymbol, specifier, phase,
                                         attributes, referrerName, contextSymbol) {
  if (referrerSymbol === vm_dynamic_import_missing_flag) {
    throw new ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING_FLAG();
  }
  if (referrerSymbol === vm_dynamic_import_no_callback) {
    throw new ERR_VM_DYNAMIC_IMPORT_CALLBACK_MISSING();
  }
  if (referrerSymbol === embedder_module_hdo) {
    // Embedded application code reaches built-in modules only.
    try {
      const facade = loadBuiltinForEmbedder(specifier).getESMFacade();
      return PromiseResolve(facade.getNamespace());
    } catch (error) {
      return PromiseReject(error);
    }
  }
  let registry = moduleRegistries.get(referrerSymbol);
  if (registry === undefined && typeof contextSymbol === 'symbol' &&
      vmScriptWithoutCallback(referrerSymbol)) {
    // A vm script or function without a callback of its own, run in a
    // context created with one.
    registry = moduleRegistries.get(contextSymbol);
  }
  if (registry !== undefined && registry.importModuleDynamically !== undefined) {
    // A user callback may answer with a vm.Module: import() gives its
    // namespace.
    return PromisePrototypeThen(
      PromiseResolve(registry.importModuleDynamically(specifier, registry.referrer,
                                                      attributes, phase)),
      namespaceOfVmModule);
  }
  // The default loader, the runtime's CommonJS functions, the main
  // context's scripts and anything else without callbacks of its own.
  return defaultImportModuleDynamically(specifier, attributes, referrerName);
}

// The id of vm scripts and functions compiled without a callback.
const kVmDefaultImportId = Symbol('vm_dynamic_import_default');
function vmScriptWithoutCallback(referrerSymbol) {
  return referrerSymbol === kVmDefaultImportId;
}

let vmModule;
function namespaceOfVmModule(result) {
  vmModule ??= require('internal/vm/module');
  if (result instanceof vmModule.Module) {
    if (result.status === 'errored') throw result.error;
    return result.namespace;
  }
  return result;
}

let fileURLToPath;
function initializeImportMetaObject(symbol, meta, wrap) {
  if (symbol === source_text_module_default_hdo ||
      symbol === embedder_module_hdo) {
    const url = wrap.url;
    if (StringPrototypeStartsWith(url, 'file:')) {
      fileURLToPath ??= require('internal/url').fileURLToPath;
      const filename = fileURLToPath(url);
      const slash = StringPrototypeLastIndexOf(filename, '/');
      meta.dirname = StringPrototypeSlice(filename, 0, slash);
      meta.filename = filename;
    }
    meta.main = wrap.isMain === true;
    meta.resolve = createImportMetaResolve(url);
    meta.url = url;
    const wasm = wasmModules.get(url);
    if (wasm !== undefined) {
      wasmModules.delete(url);
      meta.vornWasmInstantiate = (imports) =>
        new WebAssembly.Instance(wasm, imports);
    }
    return;
  }
  const registry = moduleRegistries.get(symbol);
  if (registry?.initializeImportMeta !== undefined) {
    registry.initializeImportMeta(meta, registry.referrer);
  }
}

/** import.meta.resolve of the module at `url`. */
function createImportMetaResolve(url) {
  return function resolve(specifier, parentURL = url) {
    const { getOrInitializeCascadedLoader } = require('internal/modules/esm/loader');
    try {
      return getOrInitializeCascadedLoader()
        .resolve(`${specifier}`, `${parentURL}`, { __proto__: null }).url;
    } catch (error) {
      // A file that is missing still has a URL.
      if ((error?.code === 'ERR_MODULE_NOT_FOUND' ||
           error?.code === 'ERR_UNSUPPORTED_DIR_IMPORT') && error.url) {
        return error.url;
      }
      throw error;
    }
  };
}

let initialized = false;

/** Installs the realm's ES module hooks once. */
function initializeESM(forceDefaultLoader = false) {
  if (initialized) return;
  initialized = true;
  setImportModuleDynamicallyCallback(importModuleDynamicallyCallback);
  setInitializeImportMetaObjectCallback(initializeImportMetaObject);
  setImportMetaResolveInitializer(createImportMetaResolve);
}

module.exports = ObjectFreeze({
  __proto__: null,
  kVmDefaultImportId,
  createImportMetaResolve,
  importModuleDynamicallyCallback,
  initializeESM,
  initializeImportMetaObject,
  loadBuiltinForEmbedder,
  moduleRegistries,
  registerSymbol,
  referrerURL,
  wasmModules,
  vm_dynamic_import_default_internal,
  vm_dynamic_import_main_context_default,
});
