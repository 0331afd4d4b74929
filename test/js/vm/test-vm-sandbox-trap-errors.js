'use strict';

// A Proxy sandbox whose trap throws: the exception reaches the caller of
// the run that caused it, once, and never surfaces later (a repeat in the
// next run, an uncaught exception after the caller caught it). Globals the
// context defines reach the sandbox with the attributes they were given.

const assert = require('assert');
const vm = require('vm');

const traps = ['get', 'set', 'has', 'deleteProperty', 'defineProperty',
               'getOwnPropertyDescriptor', 'ownKeys', 'getPrototypeOf'];

// Every kind of access to the global from inside the context.
const accesses = {
  'var': 'var declared = 1',
  'function declaration': 'function declaredFunction() {}',
  'assignment': 'assigned = 1',
  'defineProperty': 'Object.defineProperty(globalThis, "defined", { value: 1 })',
  'delete': 'delete globalThis.present',
  'in': '"absent" in globalThis',
  'Object.keys': 'Object.keys(globalThis)',
  'getOwnPropertyDescriptor':
    'Object.getOwnPropertyDescriptor(globalThis, "absent")',
  'read of a missing name': 'typeof absent',
};

// Writes reach the sandbox through these traps: their errors must reach
// the caller rather than vanish.
const mustThrow = {
  set: ['var', 'function declaration', 'assignment'],
  defineProperty: ['var', 'function declaration', 'assignment', 'defineProperty'],
  getOwnPropertyDescriptor: ['var', 'function declaration', 'assignment'],
};

let serial = 0;
for (const trap of traps) {
  for (const [kind, code] of Object.entries(accesses)) {
    const where = `${trap} trap, ${kind}`;
    let armed = false;
    let during = [];  // errors the trap threw during the current call
    const sandbox = new Proxy({ present: 1 }, {
      [trap](...args) {
        if (!armed) return Reflect[trap](...args);
        const error = new Error(`${trap} #${++serial}`);
        during.push(error);
        throw error;
      },
    });
    vm.createContext(sandbox);
    armed = true;
    const run = (text) => {
      during = [];
      try {
        vm.runInContext(text, sandbox);
        return null;
      } catch (error) {
        assert.ok(during.includes(error), `${where}: ${error} is not of this call`);
        return error;
      }
    };
    const first = run(code);
    if (mustThrow[trap]?.includes(kind)) assert.ok(first, `${where}: nothing thrown`);
    // The next run does not hand the same failure out again; only a trap
    // the runtime calls on every run (ownKeys) fails it afresh.
    run('0');
    if (trap !== 'ownKeys') assert.strictEqual(run('0'), null, where);
  }
}

// Attributes given inside the context, as the sandbox (plain or a Proxy)
// receives them.
for (const makeSandbox of [() => ({}), () => new Proxy({}, {})]) {
  const sandbox = makeSandbox();
  vm.createContext(sandbox);
  vm.runInContext(`
    var v = 1;
    function f() {}
    a = 1;
    Object.defineProperty(globalThis, 'frozen', { value: 3 });
    Object.defineProperty(globalThis, 'hidden', { value: 4, writable: true, configurable: true });
    Object.defineProperty(globalThis, 'getter', { get() { return 5; }, enumerable: true });
  `, sandbox);
  const attributes = (key) => {
    const { writable, enumerable, configurable } =
      Object.getOwnPropertyDescriptor(sandbox, key);
    return { writable, enumerable, configurable };
  };
  const plain = { writable: true, enumerable: true, configurable: true };
  assert.deepStrictEqual(attributes('v'), plain);
  assert.deepStrictEqual(attributes('f'), plain);
  assert.deepStrictEqual(attributes('a'), plain);
  assert.deepStrictEqual(attributes('frozen'),
                         { writable: false, enumerable: false, configurable: false });
  assert.deepStrictEqual(attributes('hidden'),
                         { writable: true, enumerable: false, configurable: true });
  assert.deepStrictEqual(attributes('getter'),
                         { writable: undefined, enumerable: true, configurable: false });
  assert.strictEqual(sandbox.frozen + sandbox.hidden + sandbox.getter, 12);
  assert.deepStrictEqual(Object.keys(sandbox), ['v', 'f', 'a', 'getter']);
  // A later change of a var still reaches the sandbox, once per change.
  vm.runInContext('v = 2', sandbox);
  assert.strictEqual(sandbox.v, 2);
}

// A failed copy is retried when the context changes the value again, and
// a global deleted and made again reaches the sandbox again.
{
  let refuse = true;
  const sandbox = new Proxy({}, {
    set(target, key, value) {
      if (refuse) throw new Error(`refused ${key}`);
      return Reflect.set(target, key, value);
    },
  });
  vm.createContext(sandbox);
  assert.throws(() => vm.runInContext('var r = 1', sandbox), /refused r/);
  refuse = false;
  vm.runInContext('0', sandbox);
  assert.strictEqual(sandbox.r, undefined);
  vm.runInContext('r = 2', sandbox);
  assert.strictEqual(sandbox.r, 2);
  vm.runInContext('again = 1; delete globalThis.again; again = 1', sandbox);
  assert.strictEqual(sandbox.again, 1);
}

// Errors no caller caught, collected from here on: the context's jobs run
// once this file's code has.
const uncaught = [];
const collect = (error) => uncaught.push(error);
process.on('uncaughtException', collect);

// A global the context adds later (a promise callback) whose copy throws:
// one uncaught exception, the callback's own.
{
  const sandbox = new Proxy({}, {
    set() { throw new Error('late refusal'); },
  });
  vm.createContext(sandbox);
  vm.runInContext('Promise.resolve().then(() => { late = 1; })', sandbox);
}

setTimeout(() => {
  process.off('uncaughtException', collect);
  assert.deepStrictEqual(uncaught.map((error) => error.message), ['late refusal']);
}, 50);
