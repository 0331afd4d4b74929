// args: --experimental-worker-inspection
'use strict';

// The Target domain's worker events, with handlers that change things
// while the runtime is still reporting: disconnecting, terminating the
// worker, starting another, switching auto-attach off (and on again, which
// attaches the known targets from inside the handler). Many rounds each, so
// that the worker is caught at every stage of its start; every round's
// events arrive in order and nothing arrives after a disconnect.

const assert = require('assert');
const inspector = require('inspector');
const { Worker } = require('worker_threads');

const ROUNDS = 10;

function start() {
  const worker = new Worker('require("worker_threads").parentPort.postMessage(1);' +
                            'setInterval(() => {}, 1000);', { eval: true });
  worker.exited = new Promise((resolve) => worker.once('exit', resolve));
  worker.up = Promise.race([worker.exited,
                            new Promise((resolve) => worker.once('message', resolve))]);
  return worker;
}

const actions = {
  disconnect(state) {
    state.session.disconnect();
    state.disconnected = true;
  },
  terminate(state) {
    for (const worker of state.workers) worker.terminate();
  },
  another(state) {
    if (state.workers.length < 2) state.workers.push(start());
  },
  autoAttachOff(state) {
    state.session.post('Target.setAutoAttach', { autoAttach: false, waitForDebuggerOnStart: false });
  },
  autoAttachAgain(state) {
    state.session.post('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false });
  },
};

async function runCase(event, name) {
  const session = new inspector.Session();
  session.connect();
  const state = { session, workers: [], events: [], disconnected: false };
  for (const method of ['Target.targetCreated', 'Target.attachedToTarget']) {
    session.on(method, () => {
      assert(!state.disconnected, `${method} after disconnect`);
      state.events.push(method);
      if (method === event) actions[name](state);
    });
  }
  session.post('Target.setAutoAttach', { autoAttach: true, waitForDebuggerOnStart: false });
  state.workers.push(start());
  for (let seen = 0; seen < state.workers.length; seen++) await state.workers[seen].up;
  for (const worker of state.workers) worker.terminate();
  await Promise.all(state.workers.map((worker) => worker.exited));
  if (!state.disconnected) session.disconnect();
  return state;
}

(async () => {
  for (const event of ['Target.targetCreated', 'Target.attachedToTarget']) {
    for (const name of Object.keys(actions)) {
      for (let round = 0; round < ROUNDS; round++) {
        const { events, workers } = await runCase(event, name);
        const label = `${event}/${name} round ${round}: ${events.join(', ')}`;
        assert.strictEqual(events[0], 'Target.targetCreated', label);
        if (name === 'another') assert.strictEqual(workers.length, 2, label);
      }
      console.log(`${event}/${name} ok`);
    }
  }
})().then(() => console.log('done'));
