'use strict';

// The principal realm's main bootstrap, run after internal/bootstrap/realm:
// makes `process` an event emitter with its core methods and properties,
// installs `global`, `process` and `Buffer` on the global object, and wires
// the per-environment callbacks (async hooks, timers, immediates, ticks,
// warnings, source maps, uncaught exceptions).
//
// It reads no option, argument or environment variable and starts no
// asynchronous work: what depends on run-time state is installed as a
// getter or function that reads it later.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  FunctionPrototypeCall,
  JSONParse,
  Number,
  NumberIsNaN,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectGetPrototypeOf,
  ObjectGetOwnPropertyDescriptor,
  ObjectKeys,
  ObjectSetPrototypeOf,
  PromisePrototypeThen,
  PromiseResolve,
  ReflectApply,
  SymbolToStringTag,
  WeakMapPrototypeGet,
  globalThis,
} = primordials;

const config = internalBinding('config');
const internalTimers = require('internal/timers');
const { defineOperation } = require('internal/util');
const {
  validateInteger,
} = require('internal/validators');
const {
  constants: {
    kExitCode,
    kExiting,
    kHasExitCode,
  },
  privateSymbols: {
    exit_info_private_symbol,
  },
} = internalBinding('util');

setupProcessObject();
setupGlobalProxy();
setupBuffer();
setupWebAssemblyKeepAlive();

process.domain = null;

// process._exiting and process.exitCode live in the environment's exit-info
// array, which native code reads at exit.
{
  // Private symbols are weak maps on this engine: they are read through
  // the weak-map methods, never used as property keys.
  const fields = WeakMapPrototypeGet(exit_info_private_symbol, process);

  ObjectDefineProperty(process, '_exiting', {
    __proto__: null,
    get() {
      return fields[kExiting] === 1;
    },
    set(value) {
      fields[kExiting] = value ? 1 : 0;
    },
    enumerable: true,
    configurable: true,
  });

  ObjectDefineProperty(process, 'exitCode', {
    __proto__: null,
    get() {
      return fields[kHasExitCode] ? fields[kExitCode] : undefined;
    },
    set(code) {
      if (code !== null && code !== undefined) {
        let value = code;
        if (typeof code === 'string' && code !== '' &&
          NumberIsNaN((value = +code))) {
          value = code;
        }
        validateInteger(value, 'code');
        fields[kExitCode] = value;
        fields[kHasExitCode] = 1;
      } else {
        fields[kHasExitCode] = 0;
      }
      process._exiting = false;
    },
    enumerable: true,
    configurable: false,
  });
}

// process.config: the build configuration, frozen all the way down. Frozen
// after parsing, children first, calling into script once per object: a
// reviver would cost a call and a redefinition for each of its several
// hundred values.
{
  const { config: configText } = internalBinding('builtins');
  const freeze = (object) => {
    const keys = ObjectKeys(object);
    for (let i = 0; i < keys.length; i++) {
      const value = object[keys[i]];
      if (typeof value === 'object' && value !== null) freeze(value);
    }
    return ObjectFreeze(object);
  };
  const frozen = freeze(JSONParse(configText));
  ObjectDefineProperty(process, 'config', {
    __proto__: null,
    enumerable: true,
    configurable: true,
    writable: false,
    value: frozen,
  });
}

// Native code calls this when it recreates a script transferable; the
// transfer helpers load with the first message that needs them.
internalBinding('messaging').setDeserializerCreateObjectFunction(
  (deserializeInfo) =>
    require('internal/worker/js_transferable').createDeserializedObject(deserializeInfo));

// Methods for every thread.
{
  const rawMethods = internalBinding('process_methods');
  const perThreadSetup = require('internal/process/per_thread');
  process.dlopen = rawMethods.dlopen;
  process.uptime = rawMethods.uptime;
  process._getActiveRequests = rawMethods._getActiveRequests;
  process._getActiveHandles = rawMethods._getActiveHandles;
  process.getActiveResourcesInfo = rawMethods.getActiveResourcesInfo;
  process.reallyExit = rawMethods.reallyExit;
  process._kill = rawMethods._kill;
  process.constrainedMemory = rawMethods.constrainedMemory;
  process.availableMemory = rawMethods.availableMemory;

  const wrapped = perThreadSetup.wrapProcessMethods(rawMethods);
  process.loadEnvFile = wrapped.loadEnvFile;
  process._rawDebug = wrapped._rawDebug;
  process.cpuUsage = wrapped.cpuUsage;
  process.threadCpuUsage = wrapped.threadCpuUsage;
  process.resourceUsage = wrapped.resourceUsage;
  process.memoryUsage = wrapped.memoryUsage;
  process.kill = wrapped.kill;
  process.exit = wrapped.exit;
  process.execve = wrapped.execve;
  process.ref = perThreadSetup.ref;
  process.unref = perThreadSetup.unref;
  process.hrtime = perThreadSetup.hrtime;
  process.hrtime.bigint = perThreadSetup.hrtimeBigInt;

  let finalizationInstance;
  ObjectDefineProperty(process, 'finalization', {
    __proto__: null,
    get() {
      if (finalizationInstance !== undefined) return finalizationInstance;
      const { createFinalization } = require('internal/process/finalization');
      finalizationInstance = createFinalization();
      return finalizationInstance;
    },
    set(value) {
      finalizationInstance = value;
    },
    enumerable: true,
    configurable: true,
  });

  ObjectDefineProperty(process, 'report', {
    __proto__: null,
    get() {
      return require('internal/process/report').report;
    },
    enumerable: true,
    configurable: true,
  });

  process.openStdin = function() {
    process.stdin.resume();
    return process.stdin;
  };
}

// POSIX credentials readers.
{
  const credentials = internalBinding('credentials');
  if (credentials.implementsPosixCredentials) {
    process.getuid = credentials.getuid;
    process.geteuid = credentials.geteuid;
    process.getgid = credentials.getgid;
    process.getegid = credentials.getegid;
    process.getgroups = credentials.getgroups;
  }
}

// Early, so no user code can replace the hooks first.
{
  const { nativeHooks } = require('internal/async_hooks');
  internalBinding('async_wrap').setupHooks(nativeHooks);
}

const timers = require('timers');
defineOperation(globalThis, 'clearImmediate', timers.clearImmediate);
defineOperation(globalThis, 'setImmediate', timers.setImmediate);

{
  const { setTraceCategoryStateUpdateHandler } = internalBinding('trace_events');
  const { toggleTraceCategoryState } = require('internal/process/per_thread');
  setTraceCategoryStateUpdateHandler(toggleTraceCategoryState);
}

// Built on first read, or replaced for good by a write.
{
  const { buildAllowedFlags } = require('internal/process/per_thread');
  ObjectDefineProperty(process, 'allowedVornEnvironmentFlags', {
    __proto__: null,
    get() {
      const flags = buildAllowedFlags();
      process.allowedVornEnvironmentFlags = flags;
      return process.allowedVornEnvironmentFlags;
    },
    set(value) {
      ObjectDefineProperty(this, 'allowedVornEnvironmentFlags', {
        __proto__: null,
        value,
        configurable: true,
        enumerable: true,
        writable: true,
      });
    },
    enumerable: true,
    configurable: true,
  });
}

// process.features.
{
  const { hasCachedBuiltins } = internalBinding('builtins');
  const { getOptionValue } = require('internal/options');
  const hasOpenSSL = config.hasOpenSSL;
  const features = {
    inspector: config.hasInspector,
    debug: config.isDebugBuild,
    uv: true,
    ipv6: true,
    tls_alpn: hasOpenSSL,
    tls_sni: hasOpenSSL,
    tls_ocsp: hasOpenSSL,
    tls: hasOpenSSL,
    openssl_is_boringssl: config.openSSLIsBoringSSL,
    get cached_builtins() {
      return hasCachedBuiltins();
    },
    get require_module() {
      return getOptionValue('--require-module');
    },
    get quic() {
      const variables = process.config.variables || {};
      return !!variables.vorn_use_quic &&
        !config.openSSLIsBoringSSL &&
        getOptionValue('--experimental-quic') &&
        Number(variables.openssl_version) >= 810549279;
    },
  };

  // Undecided until first read: the option is not readable while the
  // bootstrap runs.
  let typescriptMode = (process.config.variables || {}).vorn_use_sabrel ?
    undefined : false;
  ObjectDefineProperty(features, 'typescript', {
    __proto__: null,
    get() {
      if (typescriptMode === undefined) {
        typescriptMode = getOptionValue('--strip-types') ? 'strip' : false;
      }
      return typescriptMode;
    },
    enumerable: true,
    configurable: true,
  });

  ObjectDefineProperty(process, 'features', {
    __proto__: null,
    enumerable: true,
    writable: false,
    configurable: false,
    value: features,
  });
}

// The global uncaught-exception handler and the capture callbacks.
{
  const {
    createOnGlobalUncaughtException,
    setUncaughtExceptionCaptureCallback,
    addUncaughtExceptionCaptureCallback,
    hasUncaughtExceptionCaptureCallback,
  } = require('internal/process/execution');
  process._fatalException = createOnGlobalUncaughtException();
  process.setUncaughtExceptionCaptureCallback =
    setUncaughtExceptionCaptureCallback;
  process.addUncaughtExceptionCaptureCallback =
    addUncaughtExceptionCaptureCallback;
  process.hasUncaughtExceptionCaptureCallback =
    hasUncaughtExceptionCaptureCallback;
}

{
  const { emitWarning, emitWarningSync } = require('internal/process/warning');
  process.emitWarning = emitWarning;
  internalBinding('process_methods').setEmitWarningSync(emitWarningSync);
}

// The first 'threadMessage' listener opens this thread's inbox for
// messages addressed to its thread id.
process.on('newListener', function openThreadInbox(event) {
  if (event === 'threadMessage') require('internal/worker/messaging').openInbox();
});

// Ticks and timers last, so that everything above ran synchronously: a
// tick or timer scheduled before this point would never run.
{
  // Callbacks that throw are finished by the uncaught-exception handler.
  const { setTopLevelCleanup } = require('internal/process/execution');
  const { nextTick, runNextTicks } =
    require('internal/process/task_queues').setupTaskQueue(setTopLevelCleanup);
  process.nextTick = nextTick;
  // Used to emulate a tick manually in user land.
  process._tickCallback = runNextTicks;

  const { getTimerCallbacks } = internalTimers;
  const { setupTimers } = internalBinding('timers');
  const { processImmediate, processTimers } =
    getTimerCallbacks(runNextTicks, setTopLevelCleanup);
  // Called by the environment's immediate and timer handles.
  setupTimers(processImmediate, processTimers);
}

// Source-map support starts off; its module loads when something turns it
// on (or asks for maps), and until then the answer is "off".
{
  const sourceMapCacheId = 'internal/source_map/source_map_cache';
  const { BuiltinModule } = require('internal/bootstrap/realm');
  let sourceMapCache;
  BuiltinModule.whenLoaded(sourceMapCacheId, (cache) => { sourceMapCache = cache; });
  ObjectDefineProperty(process, 'sourceMapsEnabled', {
    __proto__: null,
    enumerable: true,
    configurable: true,
    get() {
      return sourceMapCache !== undefined && sourceMapCache.getSourceMapsSupport().enabled;
    },
  });
  process.setSourceMapsEnabled = function setSourceMapsEnabled(value) {
    require(sourceMapCacheId).setSourceMapsSupport(value, {
      __proto__: null,
      vornModules: value,
      generatedCode: value,
    });
  };
  // Called by native code for code made by eval or new Function, only while
  // support is on.
  internalBinding('errors').setMaybeCacheGeneratedSourceMap(
    function maybeCacheGeneratedSourceMap(content) {
      require(sourceMapCacheId).maybeCacheGeneratedSourceMap(content);
    });
}

{
  const { getBuiltinModule } = require('internal/modules/helpers');
  process.getBuiltinModule = getBuiltinModule;
}

function setupProcessObject() {
  const EventEmitter = require('events');
  const origProcProto = ObjectGetPrototypeOf(process);
  ObjectSetPrototypeOf(origProcProto, EventEmitter.prototype);
  FunctionPrototypeCall(EventEmitter, process);
  ObjectDefineProperty(process, SymbolToStringTag, {
    __proto__: null,
    enumerable: false,
    writable: true,
    configurable: false,
    value: 'process',
  });

  defineLegacyGlobal('process', process);
}

// `process` and `Buffer`: assignable, deletable and not enumerable, like
// any legacy global. A data property rather than a getter and setter over a
// variable: the engine reads a bare global name through a getter on its
// slow path (over 100 ns a read), a data property at full speed.
function defineLegacyGlobal(name, value) {
  ObjectDefineProperty(globalThis, name, {
    __proto__: null,
    value,
    writable: true,
    enumerable: false,
    configurable: true,
  });
}

function setupGlobalProxy() {
  ObjectDefineProperty(globalThis, SymbolToStringTag, {
    __proto__: null,
    writable: false,
    enumerable: false,
    configurable: true,
    value: 'global',
  });
  globalThis.global = globalThis;
}

function setupBuffer() {
  const {
    Buffer,
  } = require('buffer');
  const bufferBinding = internalBinding('buffer');

  // From here on native code can make buffers.
  bufferBinding.setBufferPrototype(Buffer.prototype);
  delete bufferBinding.setBufferPrototype;

  defineLegacyGlobal('Buffer', Buffer);
}

// The engine compiles WebAssembly on helper threads the event loop cannot
// see: while an asynchronous compile or instantiation is pending it keeps
// the loop alive, so the process does not end before the promise settles.
function setupWebAssemblyKeepAlive() {
  const wasm = globalThis.WebAssembly;
  if (wasm === undefined) return;
  const { refEngineWork } = internalBinding('wasm_web_api');
  const names = ['compile', 'instantiate', 'compileStreaming', 'instantiateStreaming'];
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    const descriptor = ObjectGetOwnPropertyDescriptor(wasm, name);
    if (typeof descriptor?.value !== 'function') continue;
    const original = descriptor.value;
    // The streaming forms compile once their source has arrived: a source
    // that never comes keeps nothing alive.
    const streaming = i >= 2;
    // The caller gets a promise that settles as the engine's does; the
    // engine's own is not marked as handled, so unhandled rejections stay
    // visible.
    const wrapper = {
      [name](...args) {
        const promise = ReflectApply(original, this, args);
        let state = 'waiting';
        const hold = () => {
          if (state !== 'waiting') return;
          state = 'held';
          refEngineWork(1);
        };
        const release = () => {
          if (state === 'held') refEngineWork(-1);
          state = 'settled';
        };
        if (streaming) {
          PromisePrototypeThen(PromiseResolve(args[0]), hold, release);
        } else {
          hold();
        }
        return PromisePrototypeThen(promise, (value) => {
          release();
          return value;
        }, (error) => {
          release();
          throw error;
        });
      },
    }[name];
    ObjectDefineProperty(wrapper, 'length', { __proto__: null, value: original.length });
    descriptor.value = wrapper;
    ObjectDefineProperty(wasm, name, descriptor);
  }
}
