'use strict';

// Fake timers and a fake clock: while enabled, the chosen timer functions
// and Date follow a clock that only moves when the test ticks it.

const {
  ArrayPrototypeIncludes,
  ArrayPrototypeSort,
  ArrayPrototypeSplice,
  Date,
  DateNow,
  ReflectApply,
  ReflectConstruct,
  SymbolDispose,
  SymbolToPrimitive,
  globalThis,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_VALUE, ERR_INVALID_STATE },
} = require('internal/errors');

const kApis = ['setTimeout', 'setInterval', 'setImmediate', 'Date'];
const kReplaced = {
  __proto__: null,
  setTimeout: ['setTimeout', 'clearTimeout'],
  setInterval: ['setInterval', 'clearInterval'],
  setImmediate: ['setImmediate', 'clearImmediate'],
  Date: ['Date'],
};

class MockTimers {
  #enabled = false;
  #now = 0;
  #timers = [];
  #nextId = 1;
  #saved = [];

  enable(options = { __proto__: null }) {
    if (this.#enabled) throw new ERR_INVALID_STATE('MockTimers is already enabled');
    const apis = options.apis ?? kApis;
    for (let i = 0; i < apis.length; i++) {
      if (!ArrayPrototypeIncludes(kApis, apis[i])) throw new ERR_INVALID_ARG_VALUE('options.apis', apis[i]);
    }
    const now = options.now ?? 0;
    this.#now = typeof now === 'object' ? now.getTime() : now;
    this.#enabled = true;
    const timers = require('timers');
    for (let i = 0; i < apis.length; i++) {
      const names = kReplaced[apis[i]];
      for (let j = 0; j < names.length; j++) this.#replace(names[j], [globalThis, timers]);
    }
  }

  #fake(name) {
    const self = this;
    switch (name) {
      case 'setTimeout': return (fn, delay, ...args) => self.#add(fn, delay, args, false);
      case 'setInterval': return (fn, delay, ...args) => self.#add(fn, delay, args, true);
      case 'setImmediate': return (fn, ...args) => self.#add(fn, 0, args, false);
      case 'clearTimeout':
      case 'clearInterval':
      case 'clearImmediate':
        return (timer) => self.#remove(timer);
      case 'Date': return self.#fakeDate();
    }
  }

  #fakeDate() {
    const self = this;
    function MockDate(...args) {
      if (new.target === undefined) return new Date(self.#now).toString();
      if (args.length === 0) return ReflectConstruct(Date, [self.#now], new.target);
      return ReflectConstruct(Date, args, new.target);
    }
    MockDate.prototype = Date.prototype;
    MockDate.now = () => self.#now;
    MockDate.parse = Date.parse;
    MockDate.UTC = Date.UTC;
    return MockDate;
  }

  #replace(name, targets) {
    const fake = this.#fake(name);
    for (let i = 0; i < targets.length; i++) {
      const target = targets[i];
      if (name === 'Date' && target !== globalThis) continue;
      this.#saved.push({ target, name, value: target[name] });
      target[name] = fake;
    }
  }

  #add(fn, delay, args, repeat) {
    const id = this.#nextId++;
    delay = delay > 0 ? delay : (repeat ? 1 : 0);
    const timer = {
      id, fn, args, delay, repeat, at: this.#now + delay,
      ref() { return this; }, unref() { return this; }, hasRef() { return true; },
      refresh() { return this; }, [SymbolToPrimitive]() { return id; },
    };
    this.#timers.push(timer);
    return timer;
  }

  #remove(timer) {
    const id = typeof timer === 'object' && timer !== null ? timer.id : timer;
    for (let i = 0; i < this.#timers.length; i++) {
      if (this.#timers[i].id === id) {
        ArrayPrototypeSplice(this.#timers, i, 1);
        return;
      }
    }
  }

  #check() {
    if (!this.#enabled) throw new ERR_INVALID_STATE('You should enable MockTimers first by calling the .enable function');
  }

  // Moves the clock, firing due timers in time order; a timer that falls
  // due again within the span fires again.
  tick(milliseconds = 1) {
    this.#check();
    if (milliseconds < 0) throw new ERR_INVALID_ARG_VALUE('milliseconds', milliseconds, 'must be positive');
    const target = this.#now + milliseconds;
    for (;;) {
      ArrayPrototypeSort(this.#timers, (a, b) => a.at - b.at || a.id - b.id);
      const next = this.#timers[0];
      if (next === undefined || next.at > target) break;
      this.#now = next.at;
      if (next.repeat) next.at += next.delay;
      else ArrayPrototypeSplice(this.#timers, 0, 1);
      ReflectApply(next.fn, undefined, next.args);
    }
    this.#now = target;
  }

  runAll() {
    this.#check();
    let last = this.#now;
    for (let i = 0; i < this.#timers.length; i++) if (this.#timers[i].at > last) last = this.#timers[i].at;
    this.tick(last - this.#now);
  }

  setTime(milliseconds) {
    this.#check();
    this.#now = milliseconds;
  }

  reset() {
    for (let i = this.#saved.length - 1; i >= 0; i--) {
      const { target, name, value } = this.#saved[i];
      target[name] = value;
    }
    this.#saved = [];
    this.#timers = [];
    this.#enabled = false;
  }

  [SymbolDispose]() { this.reset(); }
}

module.exports = { MockTimers, DateNow };
