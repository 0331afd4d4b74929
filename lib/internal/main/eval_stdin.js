'use strict';

// Reads a whole script from standard input (not a terminal) and runs it.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { getOptionValue } = require('internal/options');
const {
  evalScript,
  readStdin,
} = require('internal/process/execution');

prepareMainThreadExecution();
markBootstrapComplete();

readStdin((code) => {
  // The program is in [stdin]; --print still prints its value.
  process._eval = code;
  const print = getOptionValue('--print');
  evalScript('[stdin]', code, getOptionValue('--inspect-brk'), print);
});
