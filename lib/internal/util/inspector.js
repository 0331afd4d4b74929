'use strict';

// Helpers for the inspector: the console that also reports to a debugging
// session, and checks for its availability. Builds without an inspector
// never wrap the console (the bootstrap checks config.hasInspector), and
// the helpers that need a session say it is not available.

const {
  ArrayPrototypePushApply,
  FunctionPrototypeBind,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  SafeWeakMap,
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

// Methods of the console that report to the inspector too.
const consoleCalls = new SafeWeakMap();

/**
 * A console whose methods also call the inspector's console (only in
 * builds with an inspector).
 */
function wrapConsole(consoleFromVorn) {
  assertInspectorAvailable();
  const { consoleCall, console: consoleFromInspector } =
    internalBinding('inspector');
  const keys = ObjectKeys(consoleFromInspector);
  for (let n = 0; n < keys.length; n++) {
    const key = keys[n];
    // If the console has the same method as the inspector console,
    // then wrap these two methods into one. Native wrapper will preserve
    // the original stack.
    if (ObjectPrototypeHasOwnProperty(consoleFromVorn, key)) {
      consoleFromVorn[key] = FunctionPrototypeBind(
        consoleCall,
        consoleFromVorn,
        consoleFromInspector[key],
        consoleFromVorn[key],
      );
      consoleCalls.set(consoleFromVorn[key], true);
    } else {
      // Add additional console APIs from the inspector
      consoleFromVorn[key] = consoleFromInspector[key];
    }
  }
  return consoleFromVorn;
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
  wrapConsole,
};

