'use strict';

// AsyncLocalStorage while async context frames are switched off. Stores
// still live in frames, which the engine carries across promise reactions
// and the script timers and ticks capture themselves; but native code no
// longer installs a frame around its callbacks. An async hook does that
// instead: each resource keeps the frame current when it was made, and
// its callbacks run in it.

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  Symbol,
} = primordials;

const FrameStorage = require('internal/async_local_storage/async_context_frame');
const AsyncContextFrame = require('internal/async_context_frame');

const kFrame = Symbol('kFrame');
const priorFrames = [];
let hookEnabled = false;

function carryFramesThroughResources() {
  if (hookEnabled) return;
  hookEnabled = true;
  const { createHook, executionAsyncResource } = require('async_hooks');
  createHook({
    init(asyncId, type, triggerAsyncId, resource) {
      if (resource !== null && typeof resource === 'object') {
        resource[kFrame] = AsyncContextFrame.current();
      }
    },
    before() {
      ArrayPrototypePush(priorFrames, AsyncContextFrame.current());
      const resource = executionAsyncResource();
      if (resource !== null && typeof resource === 'object' && kFrame in resource) {
        AsyncContextFrame.set(resource[kFrame]);
      }
    },
    after() {
      if (priorFrames.length > 0) AsyncContextFrame.set(ArrayPrototypePop(priorFrames));
    },
  }).enable();
}

class AsyncLocalStorage extends FrameStorage {
  constructor(options) {
    super(options);
    carryFramesThroughResources();
  }
}

module.exports = AsyncLocalStorage;
