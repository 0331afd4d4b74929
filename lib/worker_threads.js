'use strict';

// worker_threads: message channels and ports, broadcast channels, the
// per-thread environment data, and (once they are built) worker threads.

const {
  SafeMap,
  SymbolFor,
} = primordials;

const {
  BroadcastChannel,
  MessageChannel,
  MessagePort,
  isMarkedAsUntransferable,
  markAsUncloneable,
  markAsUntransferable,
  moveMessagePortToContext,
  receiveMessageOnPort,
} = require('internal/worker/io');
const { placeholderModule } = require('internal/util');

// Not built yet: calling these throws ERR_NOT_SUPPORTED_YET.
const notYet = placeholderModule('worker_threads', ['Worker', 'postMessageToThread']);

// Values every worker started from this thread receives a copy of.
const environmentData = new SafeMap();

function getEnvironmentData(key) {
  return environmentData.get(key);
}

function setEnvironmentData(key, value) {
  if (value === undefined)
    environmentData.delete(key);
  else
    environmentData.set(key, value);
}

module.exports = {
  BroadcastChannel,
  MessageChannel,
  MessagePort,
  SHARE_ENV: SymbolFor('vorn.worker_threads.SHARE_ENV'),
  Worker: notYet.Worker,
  getEnvironmentData,
  isMainThread: true,
  isMarkedAsUntransferable,
  markAsUncloneable,
  markAsUntransferable,
  moveMessagePortToContext,
  parentPort: null,
  postMessageToThread: notYet.postMessageToThread,
  receiveMessageOnPort,
  resourceLimits: {},
  setEnvironmentData,
  threadId: 0,
  workerData: null,
};
