'use strict';

// Preparing a bootstrapped realm for user code: everything that depends on
// options, arguments or environment variables, which the bootstrap scripts
// must not read.

const {
  FunctionPrototypeCall,
  NumberParseInt,
  ObjectDefineProperty,
  ObjectFreeze,
  ReflectApply,
  StringPrototypeStartsWith,
  WeakMapPrototypeSet,
  globalThis,
} = primordials;

const { getOptionValue } = require('internal/options');

/**
 * For the main thread. Returns the main entry: the first script argument,
 * resolved to an absolute path when `expandArgv1` is set.
 */
function prepareMainThreadExecution(expandArgv1 = false, initializeModules = true) {
  return prepareExecution({
    expandArgv1,
    initializeModules,
    isMainThread: true,
  });
}

function prepareWorkerThreadExecution() {
  prepareExecution({
    expandArgv1: false,
    initializeModules: false,
    isMainThread: false,
  });
}

function prepareShadowRealmExecution() {
  // Same as the main thread, but the entry script is left as given and no
  // loader-hook worker or preloads apply.
  patchProcessObject(false);
  setupDebugEnv();
  initializeModuleLoaders({
    shouldSpawnLoaderHookWorker: false,
    shouldPreloadModules: false,
  });
  setupShadowRealm();
  const {
    privateSymbols: { host_defined_option_symbol },
  } = internalBinding('util');
  const {
    vm_dynamic_import_default_internal,
  } = internalBinding('symbols');
  // A private symbol is a weak map on this engine.
  WeakMapPrototypeSet(host_defined_option_symbol, globalThis,
                      vm_dynamic_import_default_internal);
}

// A start-up snapshot's entry script prepares the realm before the main
// script does: the second preparation only adds what its caller asks for
// on top, never the set-up itself again.
let executionPrepared = false;
let modulesInitialized = false;

function prepareExecution(options) {
  const { expandArgv1, initializeModules, isMainThread } = options;

  if (executionPrepared) {
    const mainEntry = expandArgv1 ? expandMainEntry() : undefined;
    if (initializeModules && !modulesInitialized) {
      modulesInitialized = true;
      initializeModuleLoaders({
        shouldSpawnLoaderHookWorker: true,
        shouldPreloadModules: true,
      });
      if (isMainThread) setupWatchModeReporting();
    }
    return mainEntry;
  }
  executionPrepared = true;

  const mainEntry = patchProcessObject(expandArgv1);
  setupWarningHandler();
  setupDebugEnv();
  setupPermission();
  setupSQLite();
  setupFFI();
  setupStreamIter();
  setupWebStorage();
  setupNetworkInspection();
  setupInspectorAsyncHook();

  if (isMainThread) {
    // Warning switches come from the options unless already set.
    process.noDeprecation ??= getOptionValue('--no-deprecation');
    process.throwDeprecation ??= getOptionValue('--throw-deprecation');
    process.traceDeprecation ??= getOptionValue('--trace-deprecation');
    process.traceProcessWarnings ??= getOptionValue('--trace-warnings');
    setupTraceSigint();
    setupChildProcessIpcChannel();
    setupReportSignal();
  }
  setupHeapSnapshots(isMainThread);
  setupNavigator();
  setupShadowRealm();
  setupWebSocketAndEventSource();
  setupSourceMaps();
  setupCoverage();
  if (getOptionValue('--experimental-vfs')) {
    require('internal/vfs/setup').setupVirtualFileSystem();
  }

  if (initializeModules) {
    modulesInitialized = true;
    initializeModuleLoaders({
      shouldSpawnLoaderHookWorker: true,
      shouldPreloadModules: true,
    });
    if (isMainThread) setupWatchModeReporting();
  }
  // Last, so the runtime's own set-up may still touch the built-ins.
  if (getOptionValue('--frozen-intrinsics')) {
    process.emitWarning('The --frozen-intrinsics flag is experimental', 'ExperimentalWarning');
    require('internal/freeze_intrinsics')();
  }
  return mainEntry;
}

// Coverage files go to the directory VORN_V8_COVERAGE names, resolved
// now: the program may change its working directory later.
function setupCoverage() {
  const dir = process.env.VORN_V8_COVERAGE;
  if (typeof dir !== 'string' || dir === '') return;
  const { setCoverageDirectory, setSourceMapCacheGetter } = internalBinding('profiler');
  setCoverageDirectory(require('path').resolve(dir));
  // Each file lists the source maps found so far, when there are any.
  setSourceMapCacheGetter(() =>
    require('internal/source_map/source_map_cache').sourceMapCacheToObject());
}

function setupSourceMaps() {
  if (!getOptionValue('--enable-source-maps')) return;
  require('internal/source_map/source_map_cache').setSourceMapsSupport(true, {
    __proto__: null,
    vornModules: true,
    generatedCode: true,
  });
}

// Heap snapshots on a signal (main thread only: signals are the
// process's) and near the heap limit (each thread its own heap).
function setupHeapSnapshots(isMainThread) {
  const limit = getOptionValue('--heapsnapshot-near-heap-limit');
  if (limit > 0) {
    internalBinding('v8').setHeapSnapshotNearHeapLimit(
      limit > 0xffffffff ? 0xffffffff : limit);
  }
  const signal = getOptionValue('--heapsnapshot-signal');
  if (!isMainThread || !signal) return;
  require('internal/validators').validateSignalName(signal, '--heapsnapshot-signal');
  const dir = getOptionValue('--diagnostic-dir');
  process.on(signal, () => {
    internalBinding('heap_utils').writeHeapSnapshotToDirectory(dir);
  });
}

// A diagnostic report on the report signal, when --report-on-signal asks.
function setupReportSignal() {
  if (getOptionValue('--report-on-signal')) {
    require('internal/process/report').addSignalHandler();
  }
}

// The global navigator, unless --no-experimental-global-navigator.
function setupShadowRealm() {
  if (!getOptionValue('--experimental-shadow-realm')) return;
  const { exposeLazyInterfaces } = require('internal/util');
  exposeLazyInterfaces(globalThis, 'internal/vm', ['ShadowRealm']);
}

function setupNavigator() {
  if (!getOptionValue('--experimental-global-navigator')) return;
  const {
    defineReplaceableLazyAttribute,
    exposeLazyInterfaces,
  } = require('internal/util');
  exposeLazyInterfaces(globalThis, 'internal/navigator', ['Navigator']);
  defineReplaceableLazyAttribute(globalThis, 'internal/navigator', ['navigator'], false);
}

// WebSocket unless --no-experimental-websocket; EventSource only with
// --experimental-eventsource.
function setupWebSocketAndEventSource() {
  const names = [];
  if (getOptionValue('--experimental-websocket')) names.push('WebSocket');
  if (getOptionValue('--experimental-eventsource')) names.push('EventSource');
  if (names.length === 0) return;
  const { exposeLazyInterfaces } = require('internal/util');
  exposeLazyInterfaces(globalThis, 'internal/deps/fennick/fennick', names);
}

// Run by watch mode, the program tells its parent each file it loads, so
// an edit to any of them restarts it.
function setupWatchModeReporting() {
  if (process.env.VORN_WATCH_REPORT_DEPENDENCIES !== '1' || typeof process.send !== 'function') return;
  delete process.env.VORN_WATCH_REPORT_DEPENDENCIES;
  const report = (filename) => {
    if (process.connected) process.send({ 'watch:require': [filename] });
  };
  const { Module } = require('internal/modules/cjs/loader');
  const load = Module.prototype.load;
  Module.prototype.load = function(filename) {
    report(filename);
    return FunctionPrototypeCall(load, this, filename);
  };
  // Files reached by `import` are read through the module loader's load
  // step (once per URL); CommonJS ones among them come through both paths.
  const { ModuleLoader } = require('internal/modules/esm/loader');
  const { fileURLToPath } = require('internal/url');
  const loadModule = ModuleLoader.prototype.load;
  ModuleLoader.prototype.load = function(url, formatHint) {
    if (StringPrototypeStartsWith(url, 'file:')) report(fileURLToPath(url));
    return FunctionPrototypeCall(loadModule, this, url, formatHint);
  };
}

// A forked child finds its channel to the parent in the environment.
function setupChildProcessIpcChannel() {
  const fdText = process.env.VORN_IPC_FD;
  if (fdText === undefined) return;
  const fd = NumberParseInt(fdText, 10);
  const serialization = process.env.VORN_IPC_SERIALIZATION || 'json';
  delete process.env.VORN_IPC_FD;
  delete process.env.VORN_IPC_SERIALIZATION;
  if (!(fd >= 0)) return;
  const clusterUtils = require('internal/cluster/utils');
  clusterUtils.takeWorkerIdFromEnv();
  require('child_process')._forkChild(fd, serialization);
  if (clusterUtils.isClusterWorker()) require('cluster')._setupWorker();
}

// vorn:sqlite is loadable unless --no-experimental-sqlite turned it off.
function setupSQLite() {
  if (!getOptionValue('--experimental-sqlite')) return;
  const { BuiltinModule } = require('internal/bootstrap/realm');
  BuiltinModule.allowRequireByUsers('sqlite');
}

// vorn:ffi loads only with --experimental-ffi.
function setupFFI() {
  if (!getOptionValue('--experimental-ffi')) return;
  const { BuiltinModule } = require('internal/bootstrap/realm');
  BuiltinModule.allowRequireByUsers('ffi');
  require('internal/buffer').pinSmallBuffersForForeignCode();
}

// stream/iter and zlib/iter load only with --experimental-stream-iter.
function setupStreamIter() {
  if (!getOptionValue('--experimental-stream-iter')) return;
  const { BuiltinModule } = require('internal/bootstrap/realm');
  BuiltinModule.allowRequireByUsers('stream/iter');
  BuiltinModule.allowRequireByUsers('zlib/iter');
}

// A debugger asking for async call stacks switches the task hook on. Its
// module loads then (and registers its own functions in place of these).
function setupInspectorAsyncHook() {
  if (!internalBinding('config').hasInspector) return;
  internalBinding('inspector').registerAsyncHook(
    () => require('internal/inspector_async_hook').enable(),
    () => require('internal/inspector_async_hook').disable());
}

// Network.enable from a front end switches the client instrumentation on.
function setupNetworkInspection() {
  if (!getOptionValue('--experimental-network-inspection')) return;
  if (!internalBinding('config').hasInspector) return;
  const { enable, disable } = require('internal/inspector_network_tracking');
  internalBinding('inspector').setupNetworkTracking(enable, disable);
}

// localStorage, sessionStorage and Storage, loaded on first read.
function setupWebStorage() {
  if (!getOptionValue('--experimental-webstorage')) return;
  const {
    defineReplaceableLazyAttribute,
    exposeLazyInterfaces,
  } = require('internal/util');
  exposeLazyInterfaces(globalThis, 'internal/webstorage', ['Storage']);
  defineReplaceableLazyAttribute(globalThis, 'internal/webstorage', [
    'localStorage', 'sessionStorage',
  ]);
}

function setupTraceSigint() {
  if (getOptionValue('--trace-sigint')) {
    require('internal/util/trace_sigint').setTraceSigInt(true);
  }
}

// process.permission exists only while the permission model is on.
function setupPermission() {
  // The model's module loads only when it is on.
  if (!getOptionValue('--permission') && !getOptionValue('--permission-audit')) return;
  const permission = require('internal/process/permission');
  ObjectDefineProperty(process, 'permission', {
    __proto__: null,
    enumerable: true,
    configurable: false,
    writable: false,
    value: ObjectFreeze({ has: permission.has, drop: permission.drop }),
  });
}

// Completes the process object with what depends on the run: argv,
// execArgv, pid, title, execPath and friends.
function patchProcessObject(expandArgv1) {
  const binding = internalBinding('process_methods');
  binding.patchProcessObject(process);

  // argv0 keeps what the user typed; execPath replaces it in argv.
  ObjectDefineProperty(process, 'argv0', {
    __proto__: null,
    enumerable: true,
    configurable: false,
    value: process.argv[0],
  });
  process.exitCode = undefined;
  process._exiting = false;
  process.argv[0] = process.execPath;

  return expandArgv1 ? expandMainEntry() : undefined;
}

// Expands process.argv[1] into a full path and returns it. With
// --entry-url the argument is a URL, resolved against the working
// directory's; the URL is returned, and argv[1] names its file.
function expandMainEntry() {
  let mainEntry;
  if (process.argv[1] && getOptionValue('--entry-url')) {
    const { URL, pathToFileURL, fileURLToPath } = require('internal/url');
    let url;
    try {
      url = new URL(process.argv[1], pathToFileURL(`${process.cwd()}/`));
    } catch {
      // Not a URL, or no working directory: the loader reports it.
      return process.argv[1];
    }
    if (url.protocol === 'file:') process.argv[1] = fileURLToPath(url);
    return url.href;
  }
  if (process.argv[1] && !StringPrototypeStartsWith(process.argv[1], '-')) {
    const path = require('path');
    try {
      mainEntry = path.resolve(process.argv[1]);
      process.argv[1] = mainEntry;
    } catch {
      // The working directory is gone: keep the argument as given.
    }
  }
  return mainEntry;
}

function setupWarningHandler() {
  const { onWarning } = require('internal/process/warning');
  if (getOptionValue('--warnings')) {
    process.on('warning', onWarning);
  }
}

function setupDebugEnv() {
  // Read now, as the program may change its environment; the debug log
  // module itself loads with its first user.
  const debugEnv = process.env.VORN_DEBUG;
  const { BuiltinModule } = require('internal/bootstrap/realm');
  BuiltinModule.whenLoaded('internal/util/debuglog',
                           (debuglog) => debuglog.initializeDebugEnv(debugEnv));
  if (getOptionValue('--expose-internals')) {
    require('internal/bootstrap/realm').BuiltinModule.exposeInternals();
  }
}

// The realm's ES module hooks stand in until the first import(),
// import.meta or import.meta.resolve, which loads the real ones (and they
// replace these).
function initializeESMOnFirstUse() {
  const {
    setImportModuleDynamicallyCallback,
    setInitializeImportMetaObjectCallback,
    setImportMetaResolveInitializer,
  } = internalBinding('module_wrap');
  function esmUtils() {
    const utils = require('internal/modules/esm/utils');
    utils.initializeESM();
    return utils;
  }
  setImportModuleDynamicallyCallback(function importModuleDynamically(...args) {
    return ReflectApply(esmUtils().importModuleDynamicallyCallback, undefined, args);
  });
  setInitializeImportMetaObjectCallback(function initializeImportMeta(...args) {
    return ReflectApply(esmUtils().initializeImportMetaObject, undefined, args);
  });
  setImportMetaResolveInitializer(function createImportMetaResolve(...args) {
    return ReflectApply(esmUtils().createImportMetaResolve, undefined, args);
  });
}

function initializeModuleLoaders(options) {
  const { initializeCJS } = require('internal/modules/cjs/loader');
  initializeCJS();
  initializeESMOnFirstUse();
  if (getOptionValue('--experimental-package-map')) {
    require('internal/modules/package_map').initializePackageMap();
  }
  if (options.shouldPreloadModules) {
    const preloadModules = getOptionValue('--require');
    if (preloadModules.length > 0) {
      const { takePipedEntry } = require('internal/modules/helpers');
      for (let i = 0; i < preloadModules.length; i++) takePipedEntry(preloadModules[i], true);
      const { Module: CJSLoader } = require('internal/modules/cjs/loader');
      CJSLoader._preloadModules(preloadModules);
    }
  }
}

// The bootstrap milestone; from here on user code runs, at the engine's
// usual warm-up thresholds. Loading the main module keeps bootstrap's
// thresholds (`untilUserCode`): the module loader ends them just before the
// module's own code runs.
function markBootstrapComplete(untilUserCode = false) {
  const processMethods = internalBinding('process_methods');
  processMethods.markBootstrapComplete();
  if (!untilUserCode) processMethods.endStartUpTiering();
}

module.exports = {
  initializeModuleLoaders,
  markBootstrapComplete,
  patchProcessObject,
  prepareMainThreadExecution,
  prepareShadowRealmExecution,
  prepareWorkerThreadExecution,
};
