'use strict';

// Whether this process is a cluster worker, and its id. Read once from
// the environment at start-up and removed from it, so that the worker's
// own children do not take themselves for workers.

const state = {
  workerId: undefined,
};

function takeWorkerIdFromEnv() {
  const id = process.env.VORN_CLUSTER_WORKER_ID;
  if (id === undefined) return;
  delete process.env.VORN_CLUSTER_WORKER_ID;
  state.workerId = id;
}

function isClusterWorker() {
  return state.workerId !== undefined;
}

module.exports = {
  isClusterWorker,
  state,
  takeWorkerIdFromEnv,
};
