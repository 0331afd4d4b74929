'use strict';

// A session watching workers (VornWorker) whose handlers change things
// while the runtime is still reporting: in the attach and in the detach
// handler, each of disconnecting, terminating the worker, posting into its
// session, disabling the domain and starting another worker. Each case runs
// many times, so that the worker is caught at every stage of its start and
// its end; the program must get through all of them and see the events
// each action implies.

const assert = require('assert');
const inspector = require('inspector');
const { Worker } = require('worker_threads');

const ROUNDS = 12;
const BODY = `
  const { parentPort } = require('worker_threads');
  parentPort.postMessage('up');
  setInterval(() => {}, 1000);
`;

// A worker, with promises for its first message (or its end) and its end.
function start() {
  const worker = new Worker(BODY, { eval: true });
  worker.exited = new Promise((resolve) => worker.once('exit', resolve));
  worker.up = Promise.race([worker.exited,
                            new Promise((resolve) => worker.once('message', resolve))]);
  return worker;
}

// Each action gets the case's state and the event's sessionId; it returns
// nothing and may start promises it pushes on state.pending.
const actions = {
  disconnect(state) {
    state.session.disconnect();
    state.disconnected = true;
  },
  terminate(state) {
    for (const worker of state.workers) state.pending.push(worker.terminate());
  },
  post(state, sessionId) {
    // From the detach handler the session has already gone: no answer.
    if (state.where === 'attached')
      state.pending.push(new Promise((resolve) => { state.answered = resolve; }));
    state.session.post('VornWorker.sendMessageToWorker', {
      sessionId,
      message: JSON.stringify({ id: 1, method: 'Runtime.evaluate',
                                params: { expression: '6 * 7' } }),
    });
  },
  disable(state) {
    state.session.post('VornWorker.disable');
  },
  another(state) {
    if (state.workers.length > 1) return;
    const worker = start();
    state.workers.push(worker);
  },
};

async function runCase(where, name) {
  const session = new inspector.Session();
  session.connect();
  const state = { where, session, workers: [], pending: [], events: [], disconnected: false };
  const act = actions[name];
  session.on('VornWorker.attachedToWorker', ({ params }) => {
    assert(!state.disconnected, 'an event after disconnect');
    state.events.push('attached');
    if (where === 'attached') {
      act(state, params.sessionId);
    } else {
      // Ends the worker's session: the detach handler runs next.
      session.post('VornWorker.detach', { sessionId: params.sessionId });
    }
  });
  session.on('VornWorker.detachedFromWorker', ({ params }) => {
    assert(!state.disconnected, 'an event after disconnect');
    state.events.push('detached');
    // Nobody will answer a message into a session that has gone.
    if (state.answered) state.answered();
    if (where === 'detached') act(state, params.sessionId);
  });
  session.on('VornWorker.receivedMessageFromWorker', ({ params }) => {
    assert(!state.disconnected, 'an event after disconnect');
    const message = JSON.parse(params.message);
    if (message.id !== 1) return;
    state.events.push(`answer ${message.result.result.value}`);
    state.answered();
  });
  session.post('VornWorker.enable', { waitForDebuggerOnStart: false });
  state.workers.push(start());
  // Until every worker this case started has come up (or ended), then
  // until all have ended.
  for (let seen = 0; seen < state.workers.length; seen++) await state.workers[seen].up;
  await Promise.all(state.pending);
  for (const worker of state.workers) worker.terminate();
  await Promise.all(state.workers.map((worker) => worker.exited));
  if (!state.disconnected) session.disconnect();
  return state;
}

(async () => {
  const only = process.argv[2];
  for (const where of ['attached', 'detached']) {
    for (const name of Object.keys(actions)) {
      if (only && only !== `${where}/${name}`) continue;
      for (let round = 0; round < ROUNDS; round++) {
        const { events, workers, disconnected } = await runCase(where, name);
        const label = `${where}/${name} round ${round}: ${events.join(', ')}`;
        assert.strictEqual(events[0], 'attached', label);
        if (disconnected) {
          // Nothing after the handler that disconnected.
          assert.strictEqual(events.length, where === 'attached' ? 1 : 2, label);
        }
        if (name === 'post' && where === 'attached')
          assert(events.includes('answer 42'), label);
        if (name === 'another' && where === 'attached')
          assert.strictEqual(workers.length, 2, label);
        if (name === 'another' && where === 'detached')
          assert(workers.length === 2 && events.filter((e) => e === 'attached').length >= 1, label);
      }
      console.log(`${where}/${name} ok`);
    }
  }
})().then(() => console.log('done'));
