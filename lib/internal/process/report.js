'use strict';

// process.report: diagnostic reports on request, on a signal, on an
// uncaught exception or a fatal error, and the settings that shape them.
// Arguments are checked here; the binding trusts them.

const {
  Error,
  ErrorCaptureStackTrace,
  JSONParse,
  ObjectFreeze,
} = primordials;

const {
  validateBoolean,
  validateObject,
  validateSignalName,
  validateString,
} = require('internal/validators');

let binding;
function lazyBinding() {
  binding ??= internalBinding('report');
  return binding;
}

// The error whose stack a report shows when the caller gave none: the
// stack of the call itself.
function requestError(err, caller) {
  if (err === undefined) {
    const error = new Error('Report requested');
    ErrorCaptureStackTrace?.(error, caller);
    return error;
  }
  validateObject(err, 'err');
  return err;
}

const report = {
  __proto__: null,

  /**
   * Writes a report to `file` (or the configured or a generated name) and
   * returns the name written, '' when nothing was.
   */
  writeReport(file, err) {
    if (typeof file === 'object' && file !== null) {
      err = file;
      file = undefined;
    } else if (file !== undefined) {
      validateString(file, 'file');
    }
    return lazyBinding().writeReport('JavaScript API', 'API', file ?? null,
                                     requestError(err, report.writeReport));
  },

  /** The report as an object, not written anywhere. */
  getReport(err) {
    return JSONParse(lazyBinding().getReport(requestError(err, report.getReport)));
  },

  get directory() {
    return lazyBinding().getDirectory();
  },
  set directory(dir) {
    validateString(dir, 'directory');
    lazyBinding().setDirectory(dir);
  },

  get filename() {
    return lazyBinding().getFilename();
  },
  set filename(name) {
    validateString(name, 'filename');
    lazyBinding().setFilename(name);
  },

  get compact() {
    return lazyBinding().getCompact();
  },
  set compact(value) {
    validateBoolean(value, 'compact');
    lazyBinding().setCompact(value);
  },

  get excludeNetwork() {
    return lazyBinding().getExcludeNetwork();
  },
  set excludeNetwork(value) {
    validateBoolean(value, 'excludeNetwork');
    lazyBinding().setExcludeNetwork(value);
  },

  get excludeEnv() {
    return lazyBinding().getExcludeEnv();
  },
  set excludeEnv(value) {
    validateBoolean(value, 'excludeEnv');
    lazyBinding().setExcludeEnv(value);
  },

  get signal() {
    return lazyBinding().getSignal();
  },
  set signal(sig) {
    validateSignalName(sig, 'signal');
    // The listener moves to the new signal.
    removeSignalHandler();
    lazyBinding().setSignal(sig);
    addSignalHandler();
  },

  get reportOnFatalError() {
    return lazyBinding().shouldReportOnFatalError();
  },
  set reportOnFatalError(trigger) {
    validateBoolean(trigger, 'trigger');
    lazyBinding().setReportOnFatalError(trigger);
  },

  get reportOnSignal() {
    return lazyBinding().shouldReportOnSignal();
  },
  set reportOnSignal(trigger) {
    validateBoolean(trigger, 'trigger');
    lazyBinding().setReportOnSignal(trigger);
    removeSignalHandler();
    addSignalHandler();
  },

  get reportOnUncaughtException() {
    return lazyBinding().shouldReportOnUncaughtException();
  },
  set reportOnUncaughtException(trigger) {
    validateBoolean(trigger, 'trigger');
    lazyBinding().setReportOnUncaughtException(trigger);
  },
};

let listeningOn;

// A signal is no call to answer: a refused write permission is printed
// and the process goes on, as with heap snapshots on a signal.
function signalHandler(sig) {
  try {
    lazyBinding().writeReport(sig, 'Signal', null, '');
  } catch (err) {
    if (err?.code !== 'ERR_ACCESS_DENIED') throw err;
    process._rawDebug(
      `\nVorn.js report not written: no write permission for ${err.resource}`);
  }
}

// Listens for the report signal while reports on signals are asked for.
function addSignalHandler() {
  if (listeningOn !== undefined || !lazyBinding().shouldReportOnSignal()) return;
  listeningOn = lazyBinding().getSignal();
  process.on(listeningOn, signalHandler);
}

function removeSignalHandler() {
  if (listeningOn === undefined) return;
  process.removeListener(listeningOn, signalHandler);
  listeningOn = undefined;
}

module.exports = ObjectFreeze({
  __proto__: null,
  report,
  addSignalHandler,
  removeSignalHandler,
});
