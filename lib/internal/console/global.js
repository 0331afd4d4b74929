'use strict';

// The global console: a Console on process.stdout and process.stderr,
// reached on first use so that loading it opens no stream.

const {
  ObjectDefineProperties,
} = primordials;

const {
  Console,
  kStderr,
  kStdout,
  traceFrom,
} = require('internal/console/constructor');

const globalConsole = { __proto__: {} };
let instance;

function getInstance() {
  if (instance === undefined) {
    instance = new Console({ stdout: process.stdout, stderr: process.stderr });
    // Always the current standard streams: a start-up snapshot's entry
    // script has them torn down and made anew once it has run.
    ObjectDefineProperties(instance, {
      __proto__: null,
      [kStdout]: { __proto__: null, get() { return process.stdout; } },
      [kStderr]: { __proto__: null, get() { return process.stderr; } },
    });
  }
  return instance;
}

for (const key of ['log', 'warn', 'error', 'info', 'debug', 'dir', 'dirxml', 'time', 'timeEnd',
                   'timeLog', 'trace', 'assert', 'clear', 'count', 'countReset', 'group',
                   'groupCollapsed', 'groupEnd', 'table']) {
  globalConsole[key] = {
    [key](...args) {
      const target = getInstance();
      return target[key](...args);
    },
  }[key];
}
// Its frames start at the caller, not at this forwarding function.
globalConsole.trace = function trace(...args) {
  traceFrom(getInstance(), trace, args);
};
globalConsole.Console = Console;

module.exports = globalConsole;
