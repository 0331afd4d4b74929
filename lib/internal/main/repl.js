'use strict';

// The interactive shell: `vorn` with no script on a terminal, or `-i`.
// With --eval and -i the code runs first, then the shell opens.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { getOptionValue } = require('internal/options');

prepareMainThreadExecution();
markBootstrapComplete();

if (process.env.VORN_REPL_EXTERNAL_MODULE) {
  require('internal/modules/run_main').executeUserEntryPoint(
    require('path').resolve(process.env.VORN_REPL_EXTERNAL_MODULE));
} else {
  if (process.stdin.isTTY && process.stdout.isTTY) {
    process.stdout.write(`Welcome to Vorn ${process.version}.\nType ".help" for more information.\n`);
  }
  const start = () => {
    const repl = require('internal/repl').createInternalRepl(process.env);
    repl.on('exit', () => process.exit());
  };
  if (getOptionValue('[has_eval_string]')) {
    const { evalScript } = require('internal/process/execution');
    evalScript('[eval]', getOptionValue('--eval'), false, getOptionValue('--print'));
  }
  start();
}
