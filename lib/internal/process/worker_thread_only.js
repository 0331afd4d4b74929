'use strict';

// Stand-ins for process methods that only an environment owning the
// process state may run.

const {
  codes: {
    ERR_WORKER_UNSUPPORTED_OPERATION,
  },
} = require('internal/errors');

/**
 * A function that throws ERR_WORKER_UNSUPPORTED_OPERATION for `name`.
 * @param {string} name e.g. "process.chdir()"
 * @returns {Function}
 */
function unavailable(name) {
  function unavailableInWorker() {
    throw new ERR_WORKER_UNSUPPORTED_OPERATION(name);
  }

  unavailableInWorker.disabled = true;
  return unavailableInWorker;
}

module.exports = {
  unavailable,
};
