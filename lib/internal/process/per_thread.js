'use strict';

// Process methods shared by every thread: script-side wrappers over the
// process_methods binding (argument checks, result shapes), hrtime, and
// the set of options allowed in VORN_OPTIONS.

const {
  ArrayPrototypeEvery,
  ArrayPrototypeForEach,
  ArrayPrototypeIncludes,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  BigUint64Array,
  Float64Array,
  FunctionPrototypeCall,
  NumberMAX_SAFE_INTEGER,
  ObjectDefineProperty,
  ObjectFreeze,
  ReflectApply,
  RegExpPrototypeExec,
  Set,
  StringPrototypeCharCodeAt,
  StringPrototypeEndsWith,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  Symbol,
  SymbolIterator,
  hardenRegExp,
} = primordials;

const {
  ErrnoException,
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_OUT_OF_RANGE,
    ERR_UNKNOWN_SIGNAL,
  },
} = require('internal/errors');
const {
  validateArray,
  validateNumber,
  validateObject,
  validateString,
} = require('internal/validators');

const constants = internalBinding('constants').os.signals;

const kInternal = Symbol('internal properties');

const binding = internalBinding('process_methods');

// The hrtime buffer: three 32-bit words the binding writes into, read here
// as [seconds high, seconds low, nanoseconds] or as one 64-bit count.
let hrValues;
let hrBigintValues;

function refreshHrtimeBuffer() {
  hrValues = binding.hrtimeBuffer;
  // Only the first 64 bits are used by hrtime.bigint().
  hrBigintValues = new BigUint64Array(binding.hrtimeBuffer.buffer, 0, 1);
}

refreshHrtimeBuffer();

function hrtime(time) {
  binding.hrtime();

  if (time !== undefined) {
    validateArray(time, 'time');
    if (time.length !== 2) {
      throw new ERR_OUT_OF_RANGE('time', 2, time.length);
    }

    const sec = (hrValues[0] * 0x100000000 + hrValues[1]) - time[0];
    const nsec = hrValues[2] - time[1];
    const needsBorrow = nsec < 0;
    return [needsBorrow ? sec - 1 : sec, needsBorrow ? nsec + 1e9 : nsec];
  }

  return [
    hrValues[0] * 0x100000000 + hrValues[1],
    hrValues[2],
  ];
}

function hrtimeBigInt() {
  binding.hrtimeBigInt();
  return hrBigintValues[0];
}

// Script-side process methods over the raw binding functions.
// Standard output and error streams over a pipe, socket or terminal.
// process.exit() ends the run without turning the loop again, so what they
// still hold is written out first, blocking: libuv's queued tail, then the
// chunks the stream buffers behind it, in order.
const exitFlushedStdio = [];

function flushStdioOnExit(stream, fd) {
  ArrayPrototypePush(exitFlushedStdio, [stream, fd]);
}

function flushStdioForExit() {
  if (exitFlushedStdio.length === 0) return;
  binding.flushStdioWrites();
  const { writeSync } = require('fs');
  const { Buffer } = require('buffer');
  for (const { 0: stream, 1: fd } of exitFlushedStdio) {
    const state = stream._writableState;
    if (stream.destroyed || state == null) continue;
    try {
      for (let n = state.bufferedIndex; n < state.buffered.length; n++) {
        const { chunk, encoding } = state.buffered[n];
        writeSync(fd, typeof chunk === 'string' ? Buffer.from(chunk, encoding) : chunk);
      }
    } catch {
      // The reader is gone: nothing more can reach it.
    }
  }
}

function wrapProcessMethods(binding) {
  const {
    cpuUsage: _cpuUsage,
    threadCpuUsage: _threadCpuUsage,
    memoryUsage: _memoryUsage,
    rss,
    resourceUsage: _resourceUsage,
    loadEnvFile: _loadEnvFile,
    execve: _execve,
  } = binding;

  function _rawDebug(...args) {
    const { format } = require('internal/util/inspect');
    binding._rawDebug(ReflectApply(format, null, args));
  }

  // process.cpuUsage and process.threadCpuUsage: the same checks and
  // difference over the process's or the calling thread's counters.
  function makeCpuUsage(read) {
    const values = new Float64Array(2);
    return function cpuUsage(prevValue) {
      // If a previous value was passed in, ensure it has the correct shape.
      if (prevValue) {
        if (!previousValueIsValid(prevValue.user)) {
          validateObject(prevValue, 'prevValue');

          validateNumber(prevValue.user, 'prevValue.user');
          throw new ERR_INVALID_ARG_VALUE.RangeError('prevValue.user',
                                                     prevValue.user);
        }

        if (!previousValueIsValid(prevValue.system)) {
          validateNumber(prevValue.system, 'prevValue.system');
          throw new ERR_INVALID_ARG_VALUE.RangeError('prevValue.system',
                                                     prevValue.system);
        }
      }

      // Call the native function to get the current values.
      read(values);

      // If a previous value was passed in, return diff of current from
      // previous.
      if (prevValue) {
        return {
          user: values[0] - prevValue.user,
          system: values[1] - prevValue.system,
        };
      }

      // If no previous value passed in, return current value.
      return {
        user: values[0],
        system: values[1],
      };
    };
  }

  // Replace the native functions with JS versions that call them.
  const cpuUsage = makeCpuUsage(_cpuUsage);
  const threadCpuUsage = makeCpuUsage(_threadCpuUsage);
  ObjectDefineProperty(threadCpuUsage, 'name', {
    __proto__: null, configurable: true, value: 'threadCpuUsage',
  });

  // A previous CPU value must be a non-negative safe number.
  function previousValueIsValid(num) {
    return typeof num === 'number' &&
        num <= NumberMAX_SAFE_INTEGER &&
        num >= 0;
  }

  const memValues = new Float64Array(5);
  function memoryUsage() {
    _memoryUsage(memValues);
    return {
      rss: memValues[0],
      heapTotal: memValues[1],
      heapUsed: memValues[2],
      external: memValues[3],
      arrayBuffers: memValues[4],
    };
  }

  memoryUsage.rss = rss;

  function exit(code) {
    // Setting exitCode clears the exiting flag, so it is read first: an
    // exit() from inside an exit listener must not emit 'exit' again.
    const alreadyExiting = process._exiting;
    if (arguments.length !== 0) {
      process.exitCode = code;
    }

    process._exiting = true;
    if (!alreadyExiting) {
      process.emit('exit', process.exitCode || 0);
    }
    flushStdioForExit();
    // Native code runs the at-exit callbacks and ends the process with the
    // exit code the exit-info fields hold.
    process.reallyExit(process.exitCode || 0);
  }

  function kill(pid, sig) {
    let err;

    // eslint-disable-next-line eqeqeq
    if (pid != (pid | 0)) {
      throw new ERR_INVALID_ARG_TYPE('pid', 'number', pid);
    }

    // Preserve null signal
    if (sig === (sig | 0)) {
      // Through process._kill, so that a replaced _kill is honoured.
      err = process._kill(pid, sig);
    } else {
      sig = sig || 'SIGTERM';
      if (constants[sig]) {
        err = process._kill(pid, constants[sig]);
      } else {
        throw new ERR_UNKNOWN_SIGNAL(sig);
      }
    }

    if (err)
      throw new ErrnoException(err, 'kill');

    return true;
  }

  const resourceValues = new Float64Array(16);
  function resourceUsage() {
    _resourceUsage(resourceValues);
    return {
      userCPUTime: resourceValues[0],
      systemCPUTime: resourceValues[1],
      maxRSS: resourceValues[2],
      sharedMemorySize: resourceValues[3],
      unsharedDataSize: resourceValues[4],
      unsharedStackSize: resourceValues[5],
      minorPageFault: resourceValues[6],
      majorPageFault: resourceValues[7],
      swappedOut: resourceValues[8],
      fsRead: resourceValues[9],
      fsWrite: resourceValues[10],
      ipcSent: resourceValues[11],
      ipcReceived: resourceValues[12],
      signalsCount: resourceValues[13],
      voluntaryContextSwitches: resourceValues[14],
      involuntaryContextSwitches: resourceValues[15],
    };
  }

  function execve(execPath, args = [], env) {
    validateString(execPath, 'execPath');
    validateArray(args, 'args');
    for (let i = 0; i < args.length; i++) {
      const arg = args[i];
      if (typeof arg !== 'string' || StringPrototypeIncludesNul(arg)) {
        throw new ERR_INVALID_ARG_VALUE(`args[${i}]`, arg,
                                        'must be a string without null bytes');
      }
    }

    const envArray = [];
    if (env !== undefined) {
      validateObject(env, 'env');
      for (const key in env) {
        const value = env[key];
        if (typeof value !== 'string' ||
            StringPrototypeIncludesNul(key) || StringPrototypeIncludesNul(value)) {
          throw new ERR_INVALID_ARG_VALUE(
            'env', env, 'must be an object with string keys and values without null bytes');
        }
        ArrayPrototypePush(envArray, `${key}=${value}`);
      }
    }

    // Anything still buffered would be lost with the process image.
    _execve(execPath, args, envArray);
  }

  function loadEnvFile(path = undefined) {
    if (path != null) {
      validateString(path, 'path');
      _loadEnvFile(path);
    } else {
      _loadEnvFile();
    }
  }

  return {
    _rawDebug,
    cpuUsage,
    threadCpuUsage,
    resourceUsage,
    memoryUsage,
    kill,
    exit,
    execve,
    loadEnvFile,
  };
}

function StringPrototypeIncludesNul(string) {
  for (let i = 0; i < string.length; i++) {
    if (StringPrototypeCharCodeAt(string, i) === 0) return true;
  }
  return false;
}

const replaceUnderscoresRegex = hardenRegExp(/_/g);
const leadingDashesRegex = hardenRegExp(/^--?/);
const trailingValuesRegex = hardenRegExp(/=.*$/);

// The options VORN_OPTIONS may carry, from the options binding's tables.
function buildAllowedFlags() {
  const {
    envSettings: { kAllowedInEnvvar },
    types: { kBoolean },
  } = internalBinding('options');
  const { getCLIOptionsInfo } = internalBinding('options');
  const { options, aliases } = getCLIOptionsInfo();

  const allowedVornEnvironmentFlags = [];
  for (const { 0: name, 1: info } of options) {
    if (info.envVarSettings === kAllowedInEnvvar) {
      ArrayPrototypePush(allowedVornEnvironmentFlags, name);
      if (info.type === kBoolean) {
        const negatedName = `--no-${StringPrototypeSlice(name, 2)}`;
        ArrayPrototypePush(allowedVornEnvironmentFlags, negatedName);
      }
    }
  }

  function isAccepted(to) {
    if (!StringPrototypeStartsWith(to, '-') || to === '--') return true;
    const recursiveExpansion = aliases.get(to);
    if (recursiveExpansion) {
      if (recursiveExpansion[0] === to)
        ArrayPrototypeSplice(recursiveExpansion, 0, 1);
      return ArrayPrototypeEvery(recursiveExpansion, isAccepted);
    }
    return options.get(to).envVarSettings === kAllowedInEnvvar;
  }
  for (const { 0: from, 1: expansion } of aliases) {
    if (ArrayPrototypeEvery(expansion, isAccepted)) {
      let canonical = from;
      if (StringPrototypeEndsWith(canonical, '='))
        canonical = StringPrototypeSlice(canonical, 0, canonical.length - 1);
      if (StringPrototypeEndsWith(canonical, ' <arg>'))
        canonical = StringPrototypeSlice(canonical, 0, canonical.length - 4);
      ArrayPrototypePush(allowedVornEnvironmentFlags, canonical);
    }
  }

  const trimLeadingDashes =
    (flag) => StringPrototypeReplace(flag, leadingDashesRegex, '');

  // Save these for comparison against flags provided to
  // process.allowedVornEnvironmentFlags.has() which lack leading dashes.
  const vornFlags = ArrayPrototypeMap(allowedVornEnvironmentFlags,
                                      trimLeadingDashes);

  class VornEnvironmentFlagsSet extends Set {
    constructor(array) {
      super();
      this[kInternal] = { array };
    }

    add() {
      // Read-only: keeps the Set interface.
      return this;
    }

    delete() {
      // Read-only: keeps the Set interface.
      return false;
    }

    clear() {
      // Read-only: keeps the Set interface.
    }

    has(key) {
      // Accepts a flag with or without its leading dashes, with
      // underscores for dashes, and ignores a value after '='.
      if (typeof key === 'string') {
        key = StringPrototypeReplace(key, replaceUnderscoresRegex, '-');
        if (RegExpPrototypeExec(leadingDashesRegex, key) !== null) {
          key = StringPrototypeReplace(key, trailingValuesRegex, '');
          return ArrayPrototypeIncludes(this[kInternal].array, key);
        }
        return ArrayPrototypeIncludes(vornFlags, key);
      }
      return false;
    }

    entries() {
      this[kInternal].set ??=
        new Set(this[kInternal].array);
      return this[kInternal].set.entries();
    }

    forEach(callback, thisArg = undefined) {
      ArrayPrototypeForEach(
        this[kInternal].array,
        (v) => ReflectApply(callback, thisArg, [v, v, this]),
      );
    }

    get size() {
      return this[kInternal].array.length;
    }

    values() {
      this[kInternal].set ??=
        new Set(this[kInternal].array);
      return this[kInternal].set.values();
    }
  }
  const flagSetValues = VornEnvironmentFlagsSet.prototype.values;
  VornEnvironmentFlagsSet.prototype.keys = flagSetValues;
  VornEnvironmentFlagsSet.prototype[SymbolIterator] = flagSetValues;

  ObjectFreeze(VornEnvironmentFlagsSet.prototype.constructor);
  ObjectFreeze(VornEnvironmentFlagsSet.prototype);

  return ObjectFreeze(new VornEnvironmentFlagsSet(
    allowedVornEnvironmentFlags,
  ));
}

// Async-hook trace events: the hook is loaded only once their category is
// enabled, and follows the category's state.
let traceEventsAsyncHook;
function toggleTraceCategoryState(asyncHooksEnabled) {
  if (asyncHooksEnabled) {
    if (!traceEventsAsyncHook) {
      traceEventsAsyncHook =
        require('internal/trace_events_async_hooks').createHook();
    }
    traceEventsAsyncHook.enable();
  } else if (traceEventsAsyncHook) {
    traceEventsAsyncHook.disable();
  }
}

const { arch, platform, version } = process;

// process.ref(x) / process.unref(x): whatever keeps x's work alive.
function ref(maybeRefable) {
  if (maybeRefable == null) return;
  const fn = maybeRefable.ref;
  if (typeof fn === 'function') FunctionPrototypeCall(fn, maybeRefable);
}

function unref(maybeRefable) {
  if (maybeRefable == null) return;
  const fn = maybeRefable.unref;
  if (typeof fn === 'function') FunctionPrototypeCall(fn, maybeRefable);
}

module.exports = {
  flushStdioOnExit,
  buildAllowedFlags,
  wrapProcessMethods,
  hrtime,
  hrtimeBigInt,
  refreshHrtimeBuffer,
  toggleTraceCategoryState,
  ref,
  unref,
  arch,
  platform,
  version,
};
