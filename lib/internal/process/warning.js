'use strict';

// process.emitWarning(): warnings as 'warning' events on process, written
// to standard error (or the --redirect-warnings file) by the default
// listener unless --no-warnings.

const {
  ArrayIsArray,
  Error,
  ErrorCaptureStackTrace,
  SafeSet,
  String,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const { validateString } = require('internal/validators');

let traceWarningHelperShown = false;
let warningFile;

// The --redirect-warnings file, read once; null for standard error.
function lazyWarningFile() {
  if (warningFile === undefined) {
    const { getOptionValue } = require('internal/options');
    warningFile = getOptionValue('--redirect-warnings') || null;
  }
  return warningFile;
}

function writeOut(message) {
  const file = lazyWarningFile();
  if (file !== null) {
    try {
      require('fs').appendFileSync(file, `${message}\n`);
      return;
    } catch {
      // A file that cannot be written must not lose the warning.
    }
  }
  process._rawDebug(message);
}

let disabledWarnings;

// --disable-warning names codes ("DEP0025") or types ("ExperimentalWarning")
// that the default listener keeps quiet about; the event still fires.
function isDisabled(warning) {
  if (disabledWarnings === undefined) {
    const { getOptionValue } = require('internal/options');
    disabledWarnings = new SafeSet(getOptionValue('--disable-warning'));
  }
  return disabledWarnings.size > 0 &&
    (disabledWarnings.has(warning.code) || disabledWarnings.has(warning.name));
}

// The default 'warning' listener: one line on standard error.
function onWarning(warning) {
  if (!(warning instanceof Error)) return;
  if (isDisabled(warning)) return;
  const isDeprecation = warning.name === 'DeprecationWarning';
  if (isDeprecation && process.noDeprecation) return;
  const trace = process.traceProcessWarnings ||
                (isDeprecation && process.traceDeprecation);
  let msg = `(${process.release.name}:${process.pid}) `;
  if (warning.code)
    msg += `[${warning.code}] `;
  if (trace && warning.stack) {
    msg += `${warning.stack}`;
  } else {
    msg += typeof warning.toString === 'function' ?
      `${warning.toString()}` :
      String(warning);
  }
  if (typeof warning.detail === 'string') {
    msg += `\n${warning.detail}`;
  }
  if (!trace && !traceWarningHelperShown) {
    const flag = isDeprecation ? '--trace-deprecation' : '--trace-warnings';
    const argv0 = process.release.name;
    msg += `\n(Use \`${argv0} ${flag} ...\` to show where the warning ` +
           'was created)';
    traceWarningHelperShown = true;
  }
  writeOut(msg);
}

function createWarningObject(warning, type, code, ctor, detail) {
  warning = new Error(warning);
  warning.name = String(type || 'Warning');
  if (code !== undefined) warning.code = code;
  if (detail !== undefined) warning.detail = detail;
  ErrorCaptureStackTrace(warning, ctor || process.emitWarning);
  return warning;
}

function normalizeArguments(warning, type, code, ctor) {
  let detail;
  if (type !== null && typeof type === 'object' && !ArrayIsArray(type)) {
    ctor = type.ctor;
    code = type.code;
    if (typeof type.detail === 'string')
      detail = type.detail;
    type = type.type || 'Warning';
  } else if (typeof type === 'function') {
    ctor = type;
    code = undefined;
    type = 'Warning';
  }
  if (type !== undefined)
    validateString(type, 'type');
  if (typeof code === 'function') {
    ctor = code;
    code = undefined;
  } else if (code !== undefined) {
    validateString(code, 'code');
  }

  if (typeof warning === 'string') {
    warning = createWarningObject(warning, type, code, ctor, detail);
  } else if (!(warning instanceof Error)) {
    throw new ERR_INVALID_ARG_TYPE('warning', ['Error', 'string'], warning);
  }
  return warning;
}

/**
 * Emits a warning on the next tick. `type` may also be an options object
 * ({ type, code, detail, ctor }).
 */
function emitWarning(warning, type, code, ctor) {
  warning = normalizeArguments(warning, type, code, ctor);
  if (warning.name === 'DeprecationWarning') {
    if (process.noDeprecation)
      return;
    if (process.throwDeprecation) {
      // The deprecation becomes an exception at the call site.
      throw warning;
    }
  }
  process.nextTick(doEmitWarning, warning);
}

// Emits at once; native code calls this when it cannot wait for a tick.
function emitWarningSync(warning, type, code, ctor) {
  process.emit('warning', normalizeArguments(warning, type, code, ctor));
}

function doEmitWarning(warning) {
  process.emit('warning', warning);
}

module.exports = {
  emitWarning,
  emitWarningSync,
  onWarning,
};
