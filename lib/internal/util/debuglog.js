'use strict';

// Debug output enabled by the VORN_DEBUG environment variable: a
// comma-separated list of section names, with `*` as a wildcard. A section
// that is not enabled costs one check on its first use and nothing after.

const {
  Number,
  ObjectDefineProperty,
  RegExp,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  SafeArrayIterator,
  StringPrototypeReplaceAll,
  StringPrototypeToLowerCase,
  StringPrototypeToUpperCase,
  hardenRegExp,
} = primordials;

const { inspect, format, formatWithOptions } = require('internal/util/inspect');
const { formatTime } = require('internal/util');

// Tests section names against the value of VORN_DEBUG; null until read.
let testEnabled;

const kRegExpSyntax = hardenRegExp(/[|\\{}()[\]^$+?.]/g);

function initializeDebugEnv(debugEnv) {
  if (debugEnv) {
    // Escape what a section name can hold, then make the patterns.
    debugEnv = RegExpPrototypeSymbolReplace(kRegExpSyntax, debugEnv, '\\$&');
    debugEnv = StringPrototypeReplaceAll(debugEnv, '*', '.*');
    debugEnv = StringPrototypeReplaceAll(debugEnv, ',', '$|^');
    const debugEnvRegex = new RegExp(`^(${debugEnv})$`, 'i');
    testEnabled = (str) => RegExpPrototypeExec(debugEnvRegex, str) !== null;
  } else {
    testEnabled = () => false;
  }
}

// Emits a warning the first time a debug function runs before the
// environment variable was read (only while the bootstrap runs).
function emitWarningIfNeeded(set) {
  if (set === 'HTTP' || set === 'HTTP2') {
    process.emitWarning('Setting the VORN_DEBUG environment variable ' +
      'to \'' + StringPrototypeToLowerCase(set) + '\' can expose sensitive ' +
      'data (such as passwords, tokens and authentication headers) ' +
      'in the resulting log.');
  }
}

const noop = () => {};

let utilColors;
function lazyUtilColors() {
  utilColors ??= require('internal/util/colors');
  return utilColors;
}

function debuglogImpl(enabled, set) {
  if (!enabled) return noop;
  emitWarningIfNeeded(set);
  const pid = process.pid;
  return function debug(...args) {
    let colors = false;
    try {
      colors = lazyUtilColors().shouldColorize(process.stderr);
    } catch {
      // Colors are optional; plain output is always right.
    }
    const msg = formatWithOptions({ colors }, ...new SafeArrayIterator(args));
    const coloredPid = colors ? `\u001b[35m${pid}\u001b[39m` : pid;
    process.stderr.write(format('%s %s: %s\n', set, coloredPid, msg));
  };
}

/**
 * Returns a logger for `set` that writes to standard error when the section
 * is enabled, else does nothing. `cb` receives the real logger once it is
 * made (on first call). The test runs on first use, so loggers can be made
 * before VORN_DEBUG is read.
 */
function debuglog(set, cb) {
  function init() {
    set = StringPrototypeToUpperCase(set);
    enabled = testEnabled(set);
  }
  let debug = (...args) => {
    init();
    // Replaced for good by the real logger or the no-op.
    debug = debuglogImpl(enabled, set);
    if (typeof cb === 'function')
      cb(debug);
    switch (args.length) {
      case 1: return debug(args[0]);
      case 2: return debug(args[0], args[1]);
      default: return debug(...new SafeArrayIterator(args));
    }
  };
  let enabled;
  let test = () => {
    init();
    test = () => enabled;
    return enabled;
  };
  const logger = (...args) => {
    switch (args.length) {
      case 1: return debug(args[0]);
      case 2: return debug(args[0], args[1]);
      default: return debug(...new SafeArrayIterator(args));
    }
  };
  ObjectDefineProperty(logger, 'enabled', {
    __proto__: null,
    get() {
      return test();
    },
    configurable: true,
    enumerable: true,
  });
  return logger;
}

/**
 * A logger that also times spans: `startTimer(key, label)` and
 * `endTimer(key, label)` print the span's duration; `logTimer` prints the
 * time so far.
 */
function debugWithTimer(set, cb) {
  set = StringPrototypeToUpperCase(set);
  let enabled;
  let debugImpl;
  const timers = { __proto__: null };

  function init() {
    if (enabled === undefined) {
      enabled = testEnabled(set);
      debugImpl = debuglogImpl(enabled, set);
      if (typeof cb === 'function') cb(debugImpl);
    }
  }

  function now() {
    return process.hrtime.bigint();
  }

  const startTimer = (logLabel, traceLabel) => {
    init();
    if (!enabled) return;
    timers[logLabel] = now();
  };
  const endTimer = (logLabel, traceLabel) => {
    init();
    if (!enabled) return;
    const start = timers[logLabel];
    if (start === undefined) return;
    delete timers[logLabel];
    const ms = Number(now() - start) / 1e6;
    debugImpl('%s: %s', logLabel, formatTime(ms));
  };
  const logTimer = (logLabel, traceLabel) => {
    init();
    if (!enabled) return;
    const start = timers[logLabel];
    if (start === undefined) return;
    const ms = Number(now() - start) / 1e6;
    debugImpl('%s: %s', logLabel, formatTime(ms));
  };
  return { startTimer, endTimer, logTimer };
}

// Section names tested before VORN_DEBUG was read count as disabled.
testEnabled = () => false;

module.exports = {
  debuglog,
  debugWithTimer,
  formatTime,
  initializeDebugEnv,
  // For inspect-based debug output elsewhere.
  inspect,
};
