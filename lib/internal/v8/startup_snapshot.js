'use strict';

// The start-up snapshot hooks of the public v8.startupSnapshot namespace.
// "Is building snapshot" is true while a snapshot's entry script runs: when
// the snapshot is built, and again when a process starts from it (the
// engine keeps no heap image, so the entry's work is redone). The native
// side runs the serialise callbacks when the entry's loop runs dry, then,
// at start-up, the deserialise callbacks and the main function.

const {
  ArrayPrototypePush,
  SafeArrayIterator,
} = primordials;

const {
  codes: {
    ERR_NOT_BUILDING_SNAPSHOT,
    ERR_NOT_SUPPORTED_IN_SNAPSHOT,
    ERR_DUPLICATE_STARTUP_SNAPSHOT_MAIN_FUNCTION,
  },
} = require('internal/errors');
const { validateFunction } = require('internal/validators');

const {
  setSerializeCallback,
  setDeserializeCallback,
  setDeserializeMainFunction: _setDeserializeMainFunction,
  isBuildingSnapshotBuffer,
} = internalBinding('mksnapshot');

function isBuildingSnapshot() {
  return isBuildingSnapshotBuffer[0] === 1;
}

function throwIfNotBuildingSnapshot() {
  if (!isBuildingSnapshot()) {
    throw new ERR_NOT_BUILDING_SNAPSHOT();
  }
}

function throwIfBuildingSnapshot(reason) {
  if (isBuildingSnapshot()) {
    throw new ERR_NOT_SUPPORTED_IN_SNAPSHOT(reason);
  }
}

const deserializeCallbacks = [];
let deserializeCallbackIsSet = false;
function runDeserializeCallbacks() {
  while (deserializeCallbacks.length > 0) {
    const { 0: callback, 1: data } = deserializeCallbacks.shift();
    callback(data);
  }
}

function addDeserializeCallback(callback, data) {
  throwIfNotBuildingSnapshot();
  validateFunction(callback, 'callback');
  if (!deserializeCallbackIsSet) {
    // The native side runs these when the snapshot is restored.
    setDeserializeCallback(runDeserializeCallbacks);
    deserializeCallbackIsSet = true;
  }
  ArrayPrototypePush(deserializeCallbacks, [callback, data]);
}

const serializeCallbacks = [];
const afterUserSerializeCallbacks = [];
function runSerializeCallbacks() {
  for (const list of new SafeArrayIterator(
    [serializeCallbacks, afterUserSerializeCallbacks])) {
    while (list.length > 0) {
      const { 0: callback, 1: data } = list.shift();
      callback(data);
    }
  }
}

function addSerializeCallback(callback, data) {
  throwIfNotBuildingSnapshot();
  validateFunction(callback, 'callback');
  ArrayPrototypePush(serializeCallbacks, [callback, data]);
}

// For the runtime's own clean-up, run after the user's.
function addAfterUserSerializeCallback(callback, data) {
  ArrayPrototypePush(afterUserSerializeCallbacks, [callback, data]);
}

function initializeCallbacks() {
  // Only a process that builds a snapshot serialises.
  if (isBuildingSnapshot()) {
    setSerializeCallback(runSerializeCallbacks);
  }
}

let deserializeMainIsSet = false;
function hasDeserializeMain() {
  return deserializeMainIsSet;
}

function setDeserializeMainFunction(callback, data) {
  throwIfNotBuildingSnapshot();
  if (deserializeMainIsSet) {
    throw new ERR_DUPLICATE_STARTUP_SNAPSHOT_MAIN_FUNCTION();
  }
  deserializeMainIsSet = true;
  validateFunction(callback, 'callback');
  _setDeserializeMainFunction(function deserializeMain() {
    const {
      prepareMainThreadExecution,
      markBootstrapComplete,
    } = require('internal/process/pre_execution');
    prepareMainThreadExecution(false);
    markBootstrapComplete();
    callback(data);
  });
}

initializeCallbacks();

module.exports = {
  initializeCallbacks,
  runDeserializeCallbacks,
  throwIfBuildingSnapshot,
  addAfterUserSerializeCallback,
  // Used by the run-main road to tell a snapshot main apart.
  hasDeserializeMain,
  namespace: {
    addSerializeCallback,
    addDeserializeCallback,
    setDeserializeMainFunction,
    isBuildingSnapshot,
  },
};
