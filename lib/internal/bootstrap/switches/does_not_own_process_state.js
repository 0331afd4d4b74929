'use strict';

// For an environment that does not own the process state (workers, shadow
// realms): whatever would change the whole process throws.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const credentials = internalBinding('credentials');
const rawMethods = internalBinding('process_methods');
const {
  unavailable,
} = require('internal/process/worker_thread_only');

process.abort = unavailable('process.abort()');
process.chdir = unavailable('process.chdir()');
process.umask = wrappedUmask;
process.cwd = rawMethods.cwd;

if (credentials.implementsPosixCredentials) {
  process.initgroups = unavailable('process.initgroups()');
  process.setgroups = unavailable('process.setgroups()');
  process.setegid = unavailable('process.setegid()');
  process.seteuid = unavailable('process.seteuid()');
  process.setgid = unavailable('process.setgid()');
  process.setuid = unavailable('process.setuid()');
}

function wrappedUmask(mask) {
  // process.umask() is a read-only operation here.
  if (mask !== undefined) {
    const {
      codes: { ERR_WORKER_UNSUPPORTED_OPERATION },
    } = require('internal/errors');
    throw new ERR_WORKER_UNSUPPORTED_OPERATION('Setting process.umask()');
  }

  return rawMethods.umask(mask);
}
