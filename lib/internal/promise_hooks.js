'use strict';

// Promise lifecycle hooks. Several users may register; one combined
// function per kind is installed in the engine and calls each in turn.
// Reactions running (before, after) come from the job queue; promises made
// (init) and settled come from a Debugger the engine attaches only while an
// init or settled hook is installed.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
} = primordials;

const { setPromiseHooks } = internalBinding('async_wrap');
const { validatePlainFunction } = require('internal/validators');

const hooks = {
  init: [],
  before: [],
  after: [],
  settled: [],
};

function runner(list) {
  return function(promise, parent) {
    // A hook that removes itself must not make the next one be skipped.
    const current = ArrayPrototypeSlice(list);
    for (let i = 0; i < current.length; i++) {
      FunctionPrototypeCall(current[i], undefined, promise, parent);
    }
  };
}

const runners = {
  init: runner(hooks.init),
  before: runner(hooks.before),
  after: runner(hooks.after),
  settled: runner(hooks.settled),
};

function install() {
  setPromiseHooks(
    hooks.init.length > 0 ? runners.init : undefined,
    hooks.before.length > 0 ? runners.before : undefined,
    hooks.after.length > 0 ? runners.after : undefined,
    hooks.settled.length > 0 ? runners.settled : undefined);
}

function makeUseHook(name) {
  return (fn) => {
    validatePlainFunction(fn, `${name}Hook`);
    const list = hooks[name];
    ArrayPrototypePush(list, fn);
    install();
    let stopped = false;
    return function stop() {
      if (stopped) return;
      stopped = true;
      const index = ArrayPrototypeIndexOf(list, fn);
      if (index !== -1) ArrayPrototypeSplice(list, index, 1);
      install();
    };
  };
}

const onInit = makeUseHook('init');
const onBefore = makeUseHook('before');
const onAfter = makeUseHook('after');
const onSettled = makeUseHook('settled');

/** Registers any of `init`, `before`, `after`, `settled`; returns a stop function. */
function createHook({ init, before, after, settled } = {}) {
  const stops = [];
  if (init) ArrayPrototypePush(stops, onInit(init));
  if (before) ArrayPrototypePush(stops, onBefore(before));
  if (after) ArrayPrototypePush(stops, onAfter(after));
  if (settled) ArrayPrototypePush(stops, onSettled(settled));
  return () => {
    for (let i = 0; i < stops.length; i++) stops[i]();
  };
}

module.exports = {
  createHook,
  onInit,
  onBefore,
  onAfter,
  onSettled,
};
