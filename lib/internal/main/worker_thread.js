'use strict';

// The main script of a worker thread: waits for the parent's first message
// on the environment's port, which says what to run, then runs it. An
// uncaught exception travels to the parent and ends this thread only.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  ArrayPrototypeForEach,
  ArrayPrototypePushApply,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
} = primordials;

const {
  prepareWorkerThreadExecution,
  initializeModuleLoaders,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { threadId } = internalBinding('worker');
const {
  messageTypes: {
    ERROR_MESSAGE,
    COULD_NOT_SERIALIZE_ERROR,
    LOAD_SCRIPT,
    STDIO_PAYLOAD,
    STDIO_WANTS_MORE_DATA,
    UP_AND_RUNNING,
  },
  getEnvMessagePort,
  kStdioWantsMoreDataCallback,
  pushStdioPayload,
} = require('internal/worker/io');
const { setEnvironmentDataForWorker, setupWorkerState } =
  require('internal/worker');

prepareWorkerThreadExecution();

const port = getEnvMessagePort();

port.on('message', (message) => {
  if (message.type === LOAD_SCRIPT) {
    port.unref();
    const {
      argv,
      cwdCounter,
      doEval,
      environmentData,
      filename,
      hasStdin,
      pipedEntries,
      preload,
      publicPort,
      workerData,
    } = message;

    if (argv !== undefined) ArrayPrototypePushApply(process.argv, argv);
    setEnvironmentDataForWorker(environmentData);
    setupWorkerState({ parentPort: publicPort, workerData, threadId });
    if (!hasStdin) process.stdin.push(null);
    require('internal/modules/helpers').addPipedEntries(pipedEntries);

    initializeModuleLoaders({
      shouldSpawnLoaderHookWorker: false,
      shouldPreloadModules: preload,
    });
    markBootstrapComplete();
    port.postMessage({ type: UP_AND_RUNNING });

    if (doEval === 'classic') {
      const { evalScript } = require('internal/process/execution');
      const name = '[worker eval]';
      ArrayPrototypeSplice(process.argv, 1, 0, name);
      evalScript(name, filename);
    } else if (doEval === 'internal') {
      // One of the runtime's own threads: `filename` is a built-in module.
      require(filename);
    } else if (doEval === 'module') {
      const { evalModuleEntryPoint } = require('internal/process/execution');
      evalModuleEntryPoint(filename, '[worker eval]');
    } else {
      // The script's own path stands where a main module's would.
      ArrayPrototypeSplice(process.argv, 1, 0, filename);
      const { executeUserEntryPoint } = require('internal/modules/run_main');
      executeUserEntryPoint(filename);
    }
  } else if (message.type === STDIO_PAYLOAD) {
    pushStdioPayload(process.stdin, message.chunks);
  } else if (message.type === STDIO_WANTS_MORE_DATA) {
    const stream = process[message.stream];
    stream[kStdioWantsMoreDataCallback]();
  }
});

// Until the parent says what to run, the thread waits for it.
port.ref();

// An exception nobody handled goes to the parent as an 'error' event, and
// this thread ends with exit code 1.
const originalFatalException = process._fatalException;
process._fatalException = function workerFatalException(error, fromPromise) {
  let handled = false;
  try {
    handled = FunctionPrototypeCall(originalFatalException, this, error, fromPromise);
  } catch (thrown) {
    error = thrown;
  }
  if (handled) return true;

  const { serializeError } = require('internal/error_serdes');
  let serialized;
  try {
    serialized = serializeError(error);
  } catch {
    // Nothing to send but the fact.
  }
  if (serialized !== undefined) {
    port.postMessage({ type: ERROR_MESSAGE, error: serialized });
  } else {
    port.postMessage({ type: COULD_NOT_SERIALIZE_ERROR });
  }
  // Whatever the worker wrote before it failed still reaches the parent.
  try {
    const { stdout, stderr } = process;
    ArrayPrototypeForEach([stdout, stderr], (stream) => {
      stream[kStdioWantsMoreDataCallback]?.();
    });
  } catch {
    // The streams could not be made; nothing was written through them.
  }
  process.exitCode = 1;
  process.reallyExit(1);
  return true;
};
