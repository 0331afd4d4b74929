'use strict';

// The Worker class over the binding "worker", and the per-thread state that
// worker_threads hands out (isMainThread, parentPort, workerData, the
// environment data).

const {
  ArrayIsArray,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  Float64Array,
  FunctionPrototypeCall,
  NumberMAX_SAFE_INTEGER,
  ObjectPrototypeHasOwnProperty,
  Promise,
  PromiseResolve,
  SafeMap,
  String,
  StringPrototypeStartsWith,
  Symbol,
  SymbolFor,
  Uint8Array,
} = primordials;

const EventEmitter = require('events');
const path = require('path');
const { environmentEntries } = require('internal/util');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_THIS,
    ERR_OPERATION_FAILED,
    ERR_WORKER_INVALID_EXEC_ARGV,
    ERR_WORKER_NOT_RUNNING,
    ERR_WORKER_PATH,
    ERR_WORKER_UNSERIALIZABLE_ERROR,
  },
  codes: errorCodes,
} = require('internal/errors');
const {
  validateArray,
  validateBoolean,
  validateNumber,
  validateObject,
  validateString,
} = require('internal/validators');
const {
  MessageChannel,
  drainMessagePort,
  messageTypes: {
    COULD_NOT_SERIALIZE_ERROR,
    ERROR_MESSAGE,
    LOAD_SCRIPT,
    STDIO_PAYLOAD,
    STDIO_WANTS_MORE_DATA,
    UP_AND_RUNNING,
  },
  createReadableStdio,
  createWritableStdio,
  kStdioWantsMoreDataCallback,
  kWaitingStreams,
  pushStdioPayload,
} = require('internal/worker/io');

const {
  Worker: WorkerImpl,
  isMainThread,
  kMaxYoungGenerationSizeMb,
  kMaxOldGenerationSizeMb,
  kCodeRangeSizeMb,
  kStackSizeMb,
  kTotalResourceLimitCount,
  resourceLimits: resourceLimitsRaw,
  threadId: ownThreadId,
} = internalBinding('worker');

const SHARE_ENV = SymbolFor('vorn.worker_threads.SHARE_ENV');

const kHandle = Symbol('kHandle');
const kPort = Symbol('kPort');
const kPublicPort = Symbol('kPublicPort');
const kStdio = Symbol('kStdio');
const kOnExit = Symbol('kOnExit');
const kOnMessage = Symbol('kOnMessage');
const kOnErrorMessage = Symbol('kOnErrorMessage');
const kThreadId = Symbol('kThreadId');
const kExitPromises = Symbol('kExitPromises');
// Option key of the runtime's own threads: the id of the built-in module the
// thread runs instead of a user script.
const kInternalEntry = Symbol('kInternalEntry');
const kIsOnline = Symbol('kIsOnline');
const kPerformance = Symbol('kPerformance');
const kQuery = Symbol('kQuery');

// --- Per-thread state.

// Values every worker started from this thread receives a copy of.
const environmentData = new SafeMap();

function getEnvironmentData(key) {
  return environmentData.get(key);
}

function setEnvironmentData(key, value) {
  if (value === undefined)
    environmentData.delete(key);
  else
    environmentData.set(key, value);
}

function setEnvironmentDataForWorker(data) {
  if (data === undefined) return;
  for (const { 0: key, 1: value } of data) environmentData.set(key, value);
}

const workerState = {
  isMainThread,
  parentPort: null,
  workerData: null,
  threadId: ownThreadId,
};

function setupWorkerState({ parentPort, workerData }) {
  workerState.parentPort = parentPort;
  workerState.workerData = workerData;
}

function resourceLimitsObject(raw) {
  if (raw === undefined) return {};
  return {
    maxYoungGenerationSizeMb: raw[kMaxYoungGenerationSizeMb],
    maxOldGenerationSizeMb: raw[kMaxOldGenerationSizeMb],
    codeRangeSizeMb: raw[kCodeRangeSizeMb],
    stackSizeMb: raw[kStackSizeMb],
  };
}

function parseResourceLimits(obj) {
  const limits = new Float64Array(kTotalResourceLimitCount);
  limits.fill(-1);
  if (typeof obj !== 'object' || obj === null) return limits;
  const read = (key, index) => {
    if (obj[key] === undefined) return;
    if (typeof obj[key] !== 'number')
      throw new ERR_INVALID_ARG_TYPE(`options.resourceLimits.${key}`, 'number', obj[key]);
    limits[index] = obj[key];
  };
  read('maxYoungGenerationSizeMb', kMaxYoungGenerationSizeMb);
  read('maxOldGenerationSizeMb', kMaxOldGenerationSizeMb);
  read('codeRangeSizeMb', kCodeRangeSizeMb);
  read('stackSizeMb', kStackSizeMb);
  return limits;
}

// --- The Worker class.

function resolveFilename(filename, isEval) {
  if (isEval) {
    validateString(filename, 'filename');
    return filename;
  }
  if (filename !== null && typeof filename === 'object' &&
      typeof filename.href === 'string' && typeof filename.protocol === 'string') {
    const { fileURLToPath } = require('internal/url');
    return fileURLToPath(filename);
  }
  validateString(filename, 'filename');
  if (path.isAbsolute(filename) ||
      StringPrototypeStartsWith(filename, './') ||
      StringPrototypeStartsWith(filename, '../')) {
    return path.resolve(filename);
  }
  throw new ERR_WORKER_PATH(filename);
}

function forwardStdio(stream, name) {
  stream.on('data', (chunk) => process[name].write(chunk));
}

class Worker extends EventEmitter {
  constructor(filename, options = {}) {
    super();
    validateObject(options, 'options');
    const internalEntry = options[kInternalEntry];
    const isEval = !!options.eval || internalEntry !== undefined;
    let doEval = false;
    if (internalEntry !== undefined) {
      doEval = 'internal';
      filename = internalEntry;
    } else if (isEval) {
      doEval = options.type === 'module' ? 'module' : 'classic';
    }
    const url = resolveFilename(filename, isEval);

    let argv;
    if (options.argv !== undefined) {
      validateArray(options.argv, 'options.argv');
      argv = ArrayPrototypeMap(options.argv, String);
    }

    let execArgv;
    if (options.execArgv !== undefined) {
      validateArray(options.execArgv, 'options.execArgv');
      execArgv = options.execArgv;
    }

    // null: a copy of this thread's variables; an object: exactly those;
    // SHARE_ENV: this thread's own store.
    let env = null;
    if (options.env === SHARE_ENV) {
      env = SHARE_ENV;
    } else if (options.env !== undefined && options.env !== null) {
      if (typeof options.env !== 'object')
        throw new ERR_INVALID_ARG_TYPE('options.env', ['Object', 'null', 'symbol'], options.env);
      env = { __proto__: null };
      const entries = environmentEntries(options.env);
      for (let i = 0; i < entries.length; i++)
        env[entries[i][0]] = `${entries[i][1]}`;
    } else if (options.env === null) {
      env = null;
    }

    let name = '';
    if (options.name !== undefined) {
      validateString(options.name, 'options.name');
      name = options.name;
    }

    if (options.transferList !== undefined && !ArrayIsArray(options.transferList))
      throw new ERR_INVALID_ARG_TYPE('options.transferList', 'Array', options.transferList);

    const limits = parseResourceLimits(options.resourceLimits);
    const handle = new WorkerImpl(
      isEval ? null : url, env, execArgv, limits,
      !!(options.trackUnmanagedFds ?? true), internalEntry !== undefined, name);
    if (handle.invalidExecArgv) {
      throw new ERR_WORKER_INVALID_EXEC_ARGV(handle.invalidExecArgv);
    }
    if (handle.invalidVornOptions) {
      throw new ERR_WORKER_INVALID_EXEC_ARGV(
        handle.invalidVornOptions, 'invalid VORN_OPTIONS env variable');
    }
    this[kHandle] = handle;
    this[kThreadId] = handle.threadId;
    this[kExitPromises] = [];
    handle.onexit = (code, customErr, customErrReason) =>
      this[kOnExit](code, customErr, customErrReason);

    const port = handle.messagePort;
    this[kPort] = port;
    port[kWaitingStreams] = 0;
    port.on('message', (message) => this[kOnMessage](message));
    port.unref();

    const { port1, port2 } = new MessageChannel();
    this[kPublicPort] = port1;
    for (const event of ['message', 'messageerror']) {
      port1.on(event, (message) => this.emit(event, message));
    }
    // The thread keeps this one alive, not its ports.
    port1.unref();

    const stdout = createReadableStdio(port, 'stdout');
    const stderr = createReadableStdio(port, 'stderr');
    let stdin = null;
    if (options.stdin) stdin = createWritableStdio(port, 'stdin');
    this[kStdio] = { stdin, stdout, stderr };
    // By default what the worker writes goes to this thread's streams. A
    // forwarding listener on the worker's side, not a pipe: many workers
    // must not pile listeners onto process.stdout.
    if (!options.stdout) forwardStdio(stdout, 'stdout');
    if (!options.stderr) forwardStdio(stderr, 'stderr');

    const transferList = [port2];
    if (options.transferList !== undefined)
      readTransferList(options.transferList, transferList);
    port.postMessage({
      type: LOAD_SCRIPT,
      filename: isEval ? filename : url,
      doEval,
      workerData: options.workerData,
      environmentData,
      publicPort: port2,
      hasStdin: !!options.stdin,
      argv,
      preload: internalEntry === undefined,
      // The worker's --require programs that were pipes, as read here.
      pipedEntries: require('internal/modules/helpers').pipedEntryList(),
    }, transferList);
    handle.startThread();
  }

  [kOnMessage](message) {
    switch (message.type) {
      case UP_AND_RUNNING:
        this[kIsOnline] = true;
        this.emit('online');
        return;
      case COULD_NOT_SERIALIZE_ERROR:
        this[kOnErrorMessage](new ERR_WORKER_UNSERIALIZABLE_ERROR());
        return;
      case ERROR_MESSAGE: {
        const { deserializeError } = require('internal/error_serdes');
        this[kOnErrorMessage](deserializeError(message.error));
        return;
      }
      case STDIO_PAYLOAD:
        pushStdioPayload(this[kStdio][message.stream], message.chunks);
        return;
      case STDIO_WANTS_MORE_DATA: {
        const stream = this[kStdio][message.stream];
        if (stream !== null) stream[kStdioWantsMoreDataCallback]();
        return;
      }
    }
  }

  [kOnErrorMessage](error) {
    this.emit('error', error);
  }

  [kOnExit](code, customErr, customErrReason) {
    // What the worker sent before it ended is delivered before 'exit'.
    drainMessagePort(this[kPublicPort]);
    drainMessagePort(this[kPort]);
    this[kPort].removeAllListeners('message');
    this[kPort].close();
    this[kHandle] = null;
    this[kIsOnline] = false;
    if (customErr) {
      const Ctor = errorCodes[customErr];
      this.emit('error', Ctor ? new Ctor(customErrReason) : new errorCodes.ERR_WORKER_INIT_FAILED(customErrReason));
    }
    this.emit('exit', code);
    for (const resolve of this[kExitPromises]) resolve(code);
    this[kExitPromises] = [];
    this[kPublicPort].close();
    this[kStdio].stdout.push(null);
    this[kStdio].stderr.push(null);
    this.removeAllListeners('message');
    this.removeAllListeners('messageerror');
  }

  postMessage(...args) {
    if (this[kPublicPort] === null) return;
    FunctionPrototypeCall(this[kPublicPort].postMessage, this[kPublicPort], ...args);
  }

  terminate(callback) {
    // Checked before anything is queued: on another object the exit promise
    // would be rejected unheard after the thrown error.
    if (this === null || typeof this !== 'object' || !ObjectPrototypeHasOwnProperty(this, kHandle)) {
      throw new ERR_INVALID_THIS('Worker');
    }
    if (typeof callback === 'function') {
      process.emitWarning(
        'Passing a callback to worker.terminate() is deprecated. ' +
        'It returns a Promise instead.', 'DeprecationWarning', 'DEP0132');
      this.once('exit', (code) => callback(null, code));
    }
    if (this[kHandle] === null) return PromiseResolve();
    const promise = new Promise((resolve) => {
      ArrayPrototypePush(this[kExitPromises], resolve);
    });
    this[kHandle].stopThread();
    return promise;
  }

  ref() {
    if (this[kHandle] === null) return;
    this[kHandle].ref();
  }

  unref() {
    if (this[kHandle] === null) return;
    this[kHandle].unref();
  }

  get threadId() {
    if (this[kHandle] === null) return -1;
    return this[kThreadId];
  }

  get stdin() {
    return this[kStdio].stdin;
  }

  get stdout() {
    return this[kStdio].stdout;
  }

  get stderr() {
    return this[kStdio].stderr;
  }

  get resourceLimits() {
    if (this[kHandle] === null) return {};
    return resourceLimitsObject(this[kHandle].getResourceLimits());
  }

  // A question the worker thread answers. The handle's method returns no
  // request object when the worker does not run.
  [kQuery](method, args, onDone) {
    const handle = this[kHandle];
    const request = handle === null ? undefined : handle[method](...args);
    return new Promise((resolve, reject) => {
      if (request === undefined) {
        reject(new ERR_WORKER_NOT_RUNNING());
        return;
      }
      request.ondone = (...results) => onDone(resolve, reject, ...results);
    });
  }

  cpuUsage(prev) {
    if (prev !== undefined) validateCpuUsage(prev);
    return this[kQuery]('cpuUsage', [], (resolve, reject, err, usage) => {
      if (err) {
        reject(err);
        return;
      }
      if (prev === undefined) {
        resolve({ user: usage.user, system: usage.system });
        return;
      }
      resolve({ user: usage.user - prev.user, system: usage.system - prev.system });
    });
  }

  getHeapStatistics() {
    return this[kQuery]('getHeapStatistics', [], (resolve, reject, stats) => {
      resolve(stats);
    });
  }

  getHeapSnapshot(options) {
    const flags = heapSnapshotFlags(options);
    return this[kQuery]('takeHeapSnapshot', [flags], (resolve, reject, handle) => {
      // A snapshot the worker could not take fails only this question.
      if (handle === undefined) {
        reject(new ERR_OPERATION_FAILED('the heap snapshot could not be taken'));
        return;
      }
      resolve(require('internal/heap_utils').createHeapSnapshotReadable(handle));
    });
  }

  startCpuProfile() {
    return this[kQuery]('startCpuProfile', [], (resolve, reject, err, id) => {
      if (err) {
        reject(err);
        return;
      }
      resolve({
        __proto__: null,
        stop: () => this[kQuery]('stopCpuProfile', [id ?? 0], settleProfile),
      });
    });
  }

  startHeapProfile(options) {
    const args = require('internal/v8/heap_profile').heapProfileArgs(options);
    return this[kQuery]('startHeapProfile', args, (resolve, reject, err) => {
      if (err) {
        reject(err);
        return;
      }
      resolve({
        __proto__: null,
        stop: () => this[kQuery]('stopHeapProfile', [], settleProfile),
      });
    });
  }

  get performance() {
    this[kPerformance] ??= {
      __proto__: null,
      eventLoopUtilization: (util1, util2) =>
        workerEventLoopUtilization(this, util1, util2),
    };
    return this[kPerformance];
  }
}

function settleProfile(resolve, reject, err, profile) {
  if (err) reject(err);
  else resolve(profile);
}

function validCpuTime(value) {
  return typeof value === 'number' && value >= 0 && value <= NumberMAX_SAFE_INTEGER;
}

function validateCpuUsage(prev) {
  validateObject(prev, 'prev');
  for (const key of ['user', 'system']) {
    if (validCpuTime(prev[key])) continue;
    validateNumber(prev[key], `prev.${key}`);
    throw new ERR_INVALID_ARG_VALUE.RangeError(`prev.${key}`, prev[key]);
  }
}

// One flag byte per option, in the order the native side reads them.
function heapSnapshotFlags(options) {
  const flags = new Uint8Array(2);
  if (options === undefined) return flags;
  validateObject(options, 'options');
  const names = ['exposeInternals', 'exposeNumericValues'];
  for (let i = 0; i < names.length; i++) {
    const value = options[names[i]];
    if (value === undefined) continue;
    validateBoolean(value, `options.${names[i]}`);
    flags[i] = value ? 1 : 0;
  }
  return flags;
}

let perfClock;
// The share of the worker loop's time spent running, measured from this
// thread with the worker's loop start and idle time.
function workerEventLoopUtilization(worker, util1, util2) {
  const handle = worker[kHandle];
  // Before the worker reports that it runs its loop may not have started.
  if (handle === null || !worker[kIsOnline])
    return { idle: 0, active: 0, utilization: 0 };
  if (util2) {
    const idle = util1.idle - util2.idle;
    const active = util1.active - util2.active;
    return { idle, active, utilization: active / (idle + active) };
  }
  const loopStart = handle.loopStartTime();
  const idle = handle.loopIdleTime();
  if (loopStart < 0 || idle < 0) return { idle: 0, active: 0, utilization: 0 };
  if (perfClock === undefined) {
    const { milestones, constants } = internalBinding('performance');
    perfClock = {
      now: require('internal/perf/utils').now,
      milestones,
      origin: constants.VORN_PERFORMANCE_MILESTONE_TIME_ORIGIN,
    };
  }
  // The loop start is an absolute reading of the clock whose readings this
  // thread counts from its own time origin.
  const start = loopStart - perfClock.milestones[perfClock.origin] / 1e6;
  const active = perfClock.now() - start - idle;
  if (!util1) return { idle, active, utilization: active / (idle + active) };
  const idleDelta = idle - util1.idle;
  const activeDelta = active - util1.active;
  return {
    idle: idleDelta,
    active: activeDelta,
    utilization: activeDelta / (idleDelta + activeDelta),
  };
}

const { markUncloneableClass, readTransferList } = require('internal/worker/js_transferable');
// Their state lives in native handles or hidden slots: a clone would be empty.
markUncloneableClass(Worker);

module.exports = {
  SHARE_ENV,
  Worker,
  drainInternalPort(worker) {
    // What the thread wrote and its errors, handled now rather than on
    // the next turn of the loop.
    if (worker[kPort] !== undefined) drainMessagePort(worker[kPort]);
  },
  getEnvironmentData,
  kInternalEntry,
  ownResourceLimits: resourceLimitsObject(resourceLimitsRaw),
  setEnvironmentData,
  setEnvironmentDataForWorker,
  setupWorkerState,
  workerState,
};
