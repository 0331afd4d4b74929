'use strict';

// Runs the program's main module: `vorn script.js`.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

// The entry script's path is resolved against the working directory here.
const mainEntry = prepareMainThreadExecution(true);

markBootstrapComplete(true);

require('internal/modules/run_main').executeUserEntryPoint(mainEntry);
