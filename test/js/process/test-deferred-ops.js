// args: --expose-internals
'use strict';
// Deferred steps of an owner that nobody looked at are run when someone
// looks, and every look sees what it would have seen had the steps run
// when they were recorded: the same state at the look, and the same later
// changes at the same places among the other ticks, microtasks and
// immediates. Each case records one step at some point and looks at some
// other point; the log of what the looks and the observers saw must match
// that of an object that took the step at once.
const assert = require('assert');
const fs = require('fs');
const { deferOp, realizeOwner } = require('internal/process/task_queues');

// The step: it notes 'step', then 'tick 1' from a tick and 'tick 2' from a
// tick that one queues, as a stream's end would.
function takeStep(events, label) {
  events.push(label);
  process.nextTick(() => {
    events.push(`${label}: tick 1`);
    process.nextTick(() => events.push(`${label}: tick 2`));
  });
}

// An object whose steps run when recorded.
function eagerObject() {
  const events = [];
  return {
    step(label) { takeStep(events, label); },
    look() { return events.join(', '); },
  };
}

// The same object as a deferring owner: its state is made on first look.
function lazyObject() {
  const owner = {
    real: false,
    ops: null,
    next: 0,
    events: null,
    made: 0,
    makeReal() { this.events = []; this.made++; },
    runOp(op, label) { takeStep(this.events, label); },
  };
  return {
    owner,
    step(label) {
      if (!deferOp(owner, 1, label)) {
        realizeOwner(owner);
        takeStep(owner.events, label);
      }
    },
    look() {
      realizeOwner(owner);
      return owner.events.join(', ');
    },
  };
}

// Each case gets `obj` and `note(what)`; it takes steps and looks, and
// queues observers around them that look once the first look was made.
// `start` runs the case in a callback of a given kind.
const cases = {
  'look at once': (obj, note) => {
    obj.step('a');
    note(`look: ${obj.look()}`);
  },
  'look in a tick queued before the step': (obj, note) => {
    process.nextTick(() => note(`look: ${obj.look()}`));
    obj.step('a');
  },
  'look in a tick queued after the step': (obj, note) => {
    obj.step('a');
    process.nextTick(() => note(`look: ${obj.look()}`));
  },
  'look in a tick queued by a tick queued before the step': (obj, note) => {
    process.nextTick(() => process.nextTick(() => note(`look: ${obj.look()}`)));
    obj.step('a');
  },
  'look in a microtask': (obj, note) => {
    queueMicrotask(() => note(`look: ${obj.look()}`));
    obj.step('a');
  },
  'look in an immediate': (obj, note) => {
    obj.step('a');
    setImmediate(() => note(`look: ${obj.look()}`));
  },
  'look in a timer': (obj, note) => {
    obj.step('a');
    setTimeout(() => note(`look: ${obj.look()}`), 1);
  },
  'two steps in one drain, look in a tick before them': (obj, note) => {
    process.nextTick(() => note(`look: ${obj.look()}`));
    obj.step('a');
    obj.step('b');
  },
  'a step in a microtask, look in a later microtask': (obj, note) => {
    queueMicrotask(() => obj.step('a'));
    queueMicrotask(() => note(`look: ${obj.look()}`));
  },
  'a step in a microtask, look in an immediate': (obj, note) => {
    queueMicrotask(() => obj.step('a'));
    setImmediate(() => note(`look: ${obj.look()}`));
  },
  'a step in a microtask, look in a tick it queued before': (obj, note) => {
    queueMicrotask(() => {
      process.nextTick(() => note(`look: ${obj.look()}`));
      obj.step('a');
    });
  },
  'a step in a tick, look in a tick queued before that step': (obj, note) => {
    process.nextTick(() => obj.step('a'));
    process.nextTick(() => note(`look: ${obj.look()}`));
  },
  'steps in two drains, look after both': (obj, note) => {
    obj.step('a');
    setImmediate(() => {
      obj.step('b');
      process.nextTick(() => note(`look: ${obj.look()}`));
    });
  },
  'steps in two drains, look in the second at once': (obj, note) => {
    obj.step('a');
    setImmediate(() => {
      obj.step('b');
      note(`look: ${obj.look()}`);
    });
  },
  'a tick queued after the step, then a look in a microtask': (obj, note) => {
    obj.step('a');
    process.nextTick(() => note('tick'));
    queueMicrotask(() => note(`look: ${obj.look()}`));
  },
};

// Observers look (once someone has) at places all around the case.
function withObservers(obj, note, body, done) {
  let looked = false;
  const seen = (where) => () => note(`${where}: ${looked ? obj.look() : '-'}`);
  const look = obj.look;
  obj.look = () => { looked = true; return look(); };
  process.nextTick(seen('tick before'));
  queueMicrotask(seen('microtask before'));
  body();
  process.nextTick(seen('tick after'));
  queueMicrotask(seen('microtask after'));
  // After every look of the cases (their timer is due sooner).
  setTimeout(() => {
    seen('later')();
    done();
  }, 5);
}

function run(make, body, start) {
  return new Promise((resolve) => {
    const log = [];
    const note = (what) => log.push(what);
    const obj = make();
    start(() => withObservers(obj, note, () => body(obj, note), () => resolve({ log, obj })));
  });
}

const starts = {
  'an I/O callback': (fn) => fs.stat(__filename, fn),
  'an immediate': (fn) => setImmediate(fn),
  'a tick': (fn) => setImmediate(() => process.nextTick(fn)),
};

(async () => {
  for (const [startName, start] of Object.entries(starts)) {
    for (const [name, body] of Object.entries(cases)) {
      const eager = await run(eagerObject, body, start);
      const lazy = await run(lazyObject, body, start);
      assert.deepStrictEqual(lazy.log, eager.log, `${name}, from ${startName}`);
      assert.strictEqual(lazy.obj.owner.made, 1, `${name}: made once`);
      assert.strictEqual(lazy.obj.owner.ops, null, `${name}: nothing left`);
    }
  }

  // Nothing is kept for an owner nobody looks at beyond its own record.
  const unseen = lazyObject();
  await new Promise((resolve) => fs.stat(__filename, () => {
    unseen.step('a');
    resolve();
  }));
  assert.strictEqual(unseen.owner.real, false);
  assert.strictEqual(unseen.owner.events, null);
  assert.strictEqual(unseen.look(), 'a, a: tick 1, a: tick 2');

  // While an async hook watches, a step is taken when it comes.
  const hook = require('async_hooks').createHook({ init() {} }).enable();
  const watched = lazyObject();
  watched.step('a');
  assert.strictEqual(watched.owner.real, true);
  hook.disable();
  console.log('ok');
})();
