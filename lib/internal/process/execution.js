'use strict';

// Running code given on the command line or on standard input, and the
// handling of uncaught exceptions (capture callbacks, 'uncaughtException').

const {
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  PromisePrototypeThen,
  PromiseReject,
  globalThis,
} = primordials;

const path = require('path');
const { getOptionValue } = require('internal/options');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET,
  },
} = require('internal/errors');

// The process exits with this code when an uncaught exception ends it.
const kGenericUserError = 1;

function tryGetCwd() {
  try {
    return process.cwd();
  } catch {
    // getcwd(3) can fail if the current working directory has been deleted.
    // Fall back to the directory name of the (absolute) executable path.
    return path.dirname(process.execPath);
  }
}

/**
 * Runs `body` as a sloppy script in the main context, with `module`,
 * `require`, `exports`, `__filename` and `__dirname` as globals. With
 * `print`, writes the completion value to standard output.
 * @param {string} name "[eval]" or "[stdin]"
 */
function evalScript(name, body, breakFirstLine, print) {
  let inputType = getOptionValue('--input-type');
  if (inputType === 'module-typescript' || inputType === 'commonjs-typescript') {
    body = stripTypeScriptInput(body, name);
    inputType = inputType === 'module-typescript' ? 'module' : 'commonjs';
  }
  if (inputType === 'module') {
    return evalModuleEntryPoint(body, name, print, breakFirstLine);
  }
  const CJSModule = require('internal/modules/cjs/loader').Module;
  const { makeRequireFunction } = require('internal/modules/helpers');
  const cwd = tryGetCwd();

  const module = new CJSModule(name);
  module.filename = path.join(cwd, name);
  module.paths = CJSModule._vornModulePaths(cwd);

  globalThis.module = module;
  globalThis.require = makeRequireFunction(module);
  globalThis.exports = module.exports;
  globalThis.__filename = name;
  globalThis.__dirname = '.';

  const { Script } = require('vm');
  const { ContextifyScript } = internalBinding('contextify');
  let script;
  // Only the compile is tried: what the code throws as it runs goes on
  // untouched, keeping the place it was thrown from.
  try {
    script = new Script(body, { filename: name });
  } catch (error) {
    // Code that only parses as an ES module runs as one, unless the input
    // type says CommonJS.
    if (inputType === '' && error?.name === 'SyntaxError' &&
        getOptionValue('--experimental-detect-module') &&
        internalBinding('contextify').containsModuleSyntax(body, name)) {
      // Module code has none of the CommonJS globals.
      delete globalThis.module;
      delete globalThis.require;
      delete globalThis.exports;
      delete globalThis.__filename;
      delete globalThis.__dirname;
      return evalModuleEntryPoint(body, name, print, breakFirstLine);
    }
    throw error;
  }
  // The binding's own run: with --inspect-brk it pauses before the first
  // statement, an option the public vm API does not offer.
  const result = FunctionPrototypeCall(ContextifyScript.prototype.runInContext,
                                       script, null, -1, true, false,
                                       !!breakFirstLine);

  if (print) {
    const { log } = require('internal/console/global');
    process.on('exit', () => {
      log(result);
    });
  }
  return result;
}

// The JavaScript of TypeScript given on the command line or on standard
// input.
function stripTypeScriptInput(body, name) {
  const { stripTypeScriptModuleTypes, isStripTypesEnabled } =
    require('internal/modules/typescript');
  if (!isStripTypesEnabled()) {
    const { ERR_STRIP_TYPES_DISABLED } = require('internal/errors').codes;
    throw new ERR_STRIP_TYPES_DISABLED(name);
  }
  return stripTypeScriptModuleTypes(`${body}`, name);
}

/**
 * Runs `source` as the main ES module; relative imports resolve from the
 * working directory.
 */
function evalModuleEntryPoint(source, name, print, breakFirstLine) {
  const { pathToFileURL } = require('internal/url');
  const { trackEntryPoint } = require('internal/modules/run_main');
  require('internal/modules/esm/utils').initializeESM();
  const { getOrInitializeCascadedLoader } =
    require('internal/modules/esm/loader');
  const loader = getOrInitializeCascadedLoader();
  const url = pathToFileURL(path.join(tryGetCwd(), name)).href;
  let job;
  let promise;
  try {
    job = loader.getJobFromURL(url, 'module', { __proto__: null }, true,
                               source);
    if (breakFirstLine && internalBinding('config').hasInspector) {
      const { callAndPauseOnStart } = internalBinding('inspector');
      promise = callAndPauseOnStart(() => job.run(), undefined);
    } else {
      promise = job.run();
    }
  } catch (error) {
    promise = PromiseReject(error);
  }
  if (print) {
    const { log } = require('internal/console/global');
    promise = PromisePrototypeThen(promise, () => { log(undefined); });
  }
  return trackEntryPoint(promise, job?.module);
}

// The capture callbacks: one set by the user (domains in the past), any
// number added by the runtime.
const exceptionHandlerState = {
  captureFn: null,
  reportFlag: false,
};
const autoCaptureCallbacks = [];

// Under --abort-on-uncaught-exception a capture callback takes the
// exception instead of an abort; native code reads this toggle.
function setAbortOnUncaught(on) {
  internalBinding('util').shouldAbortOnUncaughtToggle[0] = on ? 1 : 0;
}

function setUncaughtExceptionCaptureCallback(fn) {
  if (fn === null) {
    exceptionHandlerState.captureFn = fn;
    setAbortOnUncaught(true);
    return;
  }
  if (typeof fn !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('fn', ['Function', 'null'], fn);
  }
  if (exceptionHandlerState.captureFn !== null) {
    throw new ERR_UNCAUGHT_EXCEPTION_CAPTURE_ALREADY_SET();
  }
  exceptionHandlerState.captureFn = fn;
  setAbortOnUncaught(false);
}

function addUncaughtExceptionCaptureCallback(fn) {
  if (typeof fn !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('fn', 'Function', fn);
  }
  ArrayPrototypePush(autoCaptureCallbacks, fn);
}

function hasUncaughtExceptionCaptureCallback() {
  return exceptionHandlerState.captureFn !== null ||
    autoCaptureCallbacks.length > 0;
}

function removeAutoCaptureCallback(fn) {
  for (let i = 0; i < autoCaptureCallbacks.length; i++) {
    if (autoCaptureCallbacks[i] === fn) {
      ArrayPrototypeSplice(autoCaptureCallbacks, i, 1);
      return;
    }
  }
}

/**
 * The global uncaught-exception handler native code calls. Returns true
 * when the exception was handled; false means native code reports it and
 * ends the process ('exit' has then been emitted already).
 */
// Work left for an exception that leaves code the runtime calls without a
// try block around it (the main module's load, timer callbacks): this
// engine takes a rethrow for a new throw, so such calls are not wrapped and
// their failure path runs here, before the exception is reported.
let pendingCleanup = null;
// The main module's load has a slot of its own: in a worker its exception
// is thrown again from a tick, whose cleanup takes the other slot.
let mainLoadCleanup = null;

function setMainLoadCleanup(fn) {
  mainLoadCleanup = fn;
}

/**
 * Sets (a function) or clears (null) the work for an escaping exception;
 * returns the one set before, for callers that nest.
 */
function setTopLevelCleanup(fn) {
  const previous = pendingCleanup;
  pendingCleanup = fn;
  return previous;
}

function createOnGlobalUncaughtException() {
  return (er, fromPromise) => {
    // Each cleanup does nothing unless its call is still running, so one
    // left behind by a call that threw is harmless.
    if (!fromPromise) {
      if (pendingCleanup !== null) pendingCleanup();
      if (mainLoadCleanup !== null) mainLoadCleanup();
    }
    const type = fromPromise ? 'unhandledRejection' : 'uncaughtException';
    process.emit('uncaughtExceptionMonitor', er, type);
    if (exceptionHandlerState.captureFn !== null) {
      exceptionHandlerState.captureFn(er);
    } else if (autoCaptureCallbacks.length > 0) {
      const callback = autoCaptureCallbacks[autoCaptureCallbacks.length - 1];
      FunctionPrototypeCall(callback, undefined, er);
    } else if (!process.emit('uncaughtException', er, type)) {
      // Nobody handled it: the process ends with the generic failure code
      // after its 'exit' listeners ran.
      try {
        if (!process._exiting) {
          process._exiting = true;
          process.exitCode = kGenericUserError;
          process.emit('exit', kGenericUserError);
        }
      } catch {
        // An 'exit' listener threw: nothing more can be done here.
      }
      return false;
    }
    require('internal/process/task_queues').drainAfterHandledException();
    return true;
  };
}

/**
 * Reads standard input to its end as UTF-8 and calls back with the text.
 */
function readStdin(callback) {
  if (!require('internal/util').isBuiltinWritten('net')) {
    // Until the stream modules exist, standard input (a file or a pipe) is
    // read whole, synchronously.
    callback(require('fs').readFileSync(0, 'utf8'));
    return;
  }
  process.stdin.setEncoding('utf8');

  let code = '';
  process.stdin.on('data', (chunk) => {
    code += chunk;
  });

  process.stdin.on('end', () => {
    callback(code);
  });
}

module.exports = {
  addUncaughtExceptionCaptureCallback,
  createOnGlobalUncaughtException,
  evalModuleEntryPoint,
  evalScript,
  hasUncaughtExceptionCaptureCallback,
  readStdin,
  removeAutoCaptureCallback,
  setMainLoadCleanup,
  setTopLevelCleanup,
  setUncaughtExceptionCaptureCallback,
};
