'use strict';

// Helpers for the inspector: the console extension of a debugging session,
// and checks for its availability. (The bootstrap wraps the console itself,
// in builds with an inspector.) The helpers that need a session say it is
// not available in builds without one.

const {
  ArrayPrototypePushApply,
} = primordials;

const {
  codes: {
    ERR_INSPECTOR_NOT_AVAILABLE,
  },
} = require('internal/errors');

const { hasInspector } = internalBinding('config');

function isEnabled() {
  // Only builds with an inspector have sessions.
  return hasInspector && internalBinding('inspector').isEnabled();
}

function assertInspectorAvailable() {
  if (!hasInspector) {
    throw new ERR_INSPECTOR_NOT_AVAILABLE();
  }
}

// Adds the runtime's `require` to the console's command-line API of a
// session.
function installConsoleExtensions(commandLineApi) {
  if (commandLineApi.require) { return; }
  const { tryGetCwd } = require('internal/process/execution');
  const CJSModule = require('internal/modules/cjs/loader').Module;
  const { makeRequireFunction } = require('internal/modules/helpers');
  const consoleAPIModule = new CJSModule('<inspector console>');
  const cwd = tryGetCwd();
  consoleAPIModule.paths = [];
  ArrayPrototypePushApply(consoleAPIModule.paths,
                          CJSModule._nodeModulePaths(cwd));
  ArrayPrototypePushApply(consoleAPIModule.paths,
                          CJSModule.globalPaths);
  commandLineApi.require = makeRequireFunction(consoleAPIModule);
}

/**
 * Sends a command to the inspector of this process.
 */
function sendInspectorCommand(cb, onError) {
  if (!hasInspector) return onError();
  const { hasInspector: connected } = internalBinding('inspector');
  if (!connected || !connected()) return onError();
  const inspector = require('inspector');
  const session = new inspector.Session();
  try {
    session.connect();
    try {
      return cb(session);
    } finally {
      session.disconnect();
    }
  } catch {
    return onError();
  }
}

module.exports = {
  assertInspectorAvailable,
  installConsoleExtensions,
  isEnabled,
  sendInspectorCommand,
};

