'use strict';

// `vorn --prof-process LOG`: prints the profile of a tick log written by
// `vorn --prof`. The tick processor is a set of built-in ES modules; this
// script only starts them and passes a failure of theirs on as uncaught.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { importBuiltinSourceTextModule } = internalBinding('builtins');
const { triggerUncaughtException } = internalBinding('errors');

prepareMainThreadExecution();
markBootstrapComplete();

const { promise } = importBuiltinSourceTextModule(
  'internal/deps/v8/tools/tickprocessor-driver');
promise.then(undefined, (error) => {
  triggerUncaughtException(error, true /* fromPromise */);
});
