'use strict';

// Runs the code given with --eval (and prints its value with --print).
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');
const { evalScript } = require('internal/process/execution');
const { getOptionValue } = require('internal/options');

prepareMainThreadExecution();
markBootstrapComplete();

const code = getOptionValue('--eval');
const print = getOptionValue('--print');
evalScript('[eval]', code, getOptionValue('--inspect-brk'), print);
