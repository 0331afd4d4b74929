'use strict';

// worker_threads: worker threads, message channels and ports, broadcast
// channels, and the per-thread environment data.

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
const {
  SHARE_ENV,
  Worker,
  getEnvironmentData,
  ownResourceLimits,
  setEnvironmentData,
  workerState,
} = require('internal/worker');
const { postMessageToThread } = require('internal/worker/messaging');

module.exports = {
  BroadcastChannel,
  MessageChannel,
  MessagePort,
  SHARE_ENV,
  Worker,
  getEnvironmentData,
  isMainThread: workerState.isMainThread,
  isMarkedAsUntransferable,
  markAsUncloneable,
  markAsUntransferable,
  moveMessagePortToContext,
  postMessageToThread,
  receiveMessageOnPort,
  resourceLimits: ownResourceLimits,
  setEnvironmentData,
  threadId: workerState.threadId,
};

// Set once the parent's first message has arrived in a worker.
for (const key of ['parentPort', 'workerData']) {
  primordials.ObjectDefineProperty(module.exports, key, {
    __proto__: null,
    configurable: true,
    enumerable: true,
    get() { return workerState[key]; },
  });
}
