'use strict';

// The global console: a Console on process.stdout and process.stderr,
// reached on first use so that loading it opens no stream.

const {
  ObjectDefineProperties,
} = primordials;

const {
  Console,
  getGlobalOutput,
  kStderr,
  kStdout,
  traceFrom,
} = require('internal/console/constructor');

const globalConsole = { __proto__: {} };
let instance;

function getInstance() {
  if (instance === undefined) {
    // The outputs are the getters below; this only passes the constructor's
    // check without opening a stream.
    const placeholder = { __proto__: null, write() {} };
    instance = new Console({ stdout: placeholder, stderr: placeholder });
    // Always the current standard outputs: a start-up snapshot's entry
    // script has them torn down and made anew once it has run.
    ObjectDefineProperties(instance, {
      __proto__: null,
      [kStdout]: { __proto__: null, get() { return getGlobalOutput(1); } },
      [kStderr]: { __proto__: null, get() { return getGlobalOutput(2); } },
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
