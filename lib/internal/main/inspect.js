'use strict';

// `vorn inspect SCRIPT [ARGS...]`, `vorn inspect -p PID` and
// `vorn inspect HOST:PORT`: the command-line debugger client.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  ArrayPrototypeSlice,
} = primordials;

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

prepareMainThreadExecution();
markBootstrapComplete();

// process.argv is [execPath, 'inspect', ...]: the client's own arguments follow.
require('internal/debugger/inspect').start(
  ArrayPrototypeSlice(process.argv, 2), process.stdin, process.stdout, process.stderr);
