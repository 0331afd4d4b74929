'use strict';

// For worker threads: no debugger entry points, no signals, and standard
// streams that talk to the parent thread.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const { ObjectDefineProperty } = primordials;

delete process._debugProcess;
delete process._debugEnd;

function defineStream(name, getter) {
  ObjectDefineProperty(process, name, {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get: getter,
  });
}

defineStream('stdout', getStdout);
defineStream('stdin', getStdin);
defineStream('stderr', getStderr);

// Workers receive no signals.
const {
  startListeningIfSignal,
  stopListeningIfSignal,
} = require('internal/process/signal');
process.removeListener('newListener', startListeningIfSignal);
process.removeListener('removeListener', stopListeningIfSignal);

let workerStdio;
function lazyWorkerStdio() {
  if (workerStdio === undefined) {
    const { createWorkerStdio } = require('internal/worker/io');
    workerStdio = createWorkerStdio();
    // Whatever is still buffered reaches the parent before the thread ends.
    process.on('exit', flushSync);
  }
  return workerStdio;
}

function flushSync() {
  workerStdio.stdout[kStdioWantsMoreDataCallback]();
  workerStdio.stderr[kStdioWantsMoreDataCallback]();
}

let kStdioWantsMoreDataCallback;
function getStdout() {
  return lazyStdio().stdout;
}

function getStderr() {
  return lazyStdio().stderr;
}

function getStdin() {
  return lazyStdio().stdin;
}

function lazyStdio() {
  if (kStdioWantsMoreDataCallback === undefined) {
    ({ kStdioWantsMoreDataCallback } = require('internal/worker/io'));
  }
  return lazyWorkerStdio();
}
