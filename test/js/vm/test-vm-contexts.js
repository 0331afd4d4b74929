'use strict';

// Script contexts: globals made in a context land on the sandbox, the
// sandbox's properties are the context's globals (also for Function and
// eval), `this`, frozen sandboxes, time limits, microtask modes and
// compiled functions in a context.

const assert = require('assert');
const vm = require('vm');

const sandbox = { a: 1 };
assert.strictEqual(vm.createContext(sandbox), sandbox);
assert.strictEqual(vm.isContext(sandbox), true);
assert.strictEqual(vm.isContext({}), false);
assert.throws(() => vm.isContext(1), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => vm.runInContext('1', {}), { code: 'ERR_INVALID_ARG_TYPE' });

// [code, expected result]; each runs in the same context, in order.
const table = [
  ['var b = a + 1; c = 3; globalThis.d = 4; a = 10; typeof require', 'undefined'],
  ['typeof process', 'undefined'],
  ['new Function("return a + b")()', 12],
  ['eval("a + c")', 13],
  ['(0, eval)("b + d")', 6],
  ['let l = 5; l', 5],
  ['l', 5],
  ['function f() { return "f"; } f()', 'f'],
  ['[] instanceof Array', true],
  ['typeof Array', 'function'],
];
for (const [code, expected] of table) {
  assert.strictEqual(vm.runInContext(code, sandbox), expected, code);
}
assert.deepStrictEqual(Object.keys(sandbox), ['a', 'b', 'c', 'd', 'f']);
assert.strictEqual(sandbox.a, 10);
assert.strictEqual(typeof sandbox.f, 'function');
assert.strictEqual('l' in sandbox, false);
// The context has its own built-ins.
assert.notStrictEqual(vm.runInContext('Array', sandbox), Array);
assert.strictEqual(vm.runInContext('this', sandbox), sandbox);

// Changes made outside are seen inside; deletes inside reach the sandbox.
sandbox.e = 'outside';
assert.strictEqual(vm.runInContext('e', sandbox), 'outside');
vm.runInContext('delete globalThis.c', sandbox);
assert.strictEqual('c' in sandbox, false);

// runInNewContext, a frozen sandbox keeps its values.
assert.strictEqual(vm.runInNewContext('x * 2', { x: 21 }), 42);
const frozen = Object.freeze({ y: 1 });
assert.strictEqual(vm.runInNewContext('y = 2; y', frozen), 1);
assert.strictEqual(frozen.y, 1);
assert.strictEqual(vm.runInNewContext('typeof globalThis'), 'object');

// vm.Script runs in any context, and in this one.
const script = new vm.Script('typeof a === "number" ? a : "none"');
assert.strictEqual(script.runInContext(sandbox), 10);
assert.strictEqual(script.runInNewContext({ a: 7 }), 7);
assert.strictEqual(script.runInThisContext(), 'none');

// Time limits stop a context's code and leave it usable.
assert.throws(() => vm.runInContext('while (true) {}', sandbox, { timeout: 20 }),
              { code: 'ERR_SCRIPT_EXECUTION_TIMEOUT' });
assert.strictEqual(vm.runInContext('a', sandbox, { timeout: 1000, breakOnSigint: true }), 10);

// Compiled functions see the context's globals and their extensions.
const fn = vm.compileFunction('return a + x + ext', ['x'], {
  parsingContext: sandbox,
  contextExtensions: [{ ext: 100 }],
});
assert.strictEqual(fn(1), 111);

// microtaskMode 'afterEvaluate': the context's promise jobs run before the
// run returns.
const own = vm.createContext({ log: [] }, { microtaskMode: 'afterEvaluate' });
vm.runInContext('Promise.resolve().then(() => log.push("job"))', own);
assert.deepStrictEqual(own.log, ['job']);
assert.throws(() => vm.createContext({}, { microtaskMode: 'later' }),
              { code: 'ERR_INVALID_ARG_VALUE' });

// A context without a sandbox.
const vanilla = vm.createContext(vm.constants.DONT_CONTEXTIFY);
assert.strictEqual(vm.runInContext('globalThis.z = 1; z', vanilla), 1);
assert.strictEqual(vanilla.z, 1);

// Globals the context's code makes after the run returned (a timer, a
// promise job, either microtask mode) reach the sandbox without another run.
const later = vm.createContext({ setTimeout });
vm.runInContext(`
  Promise.resolve().then(() => { fromJob = 1; });
  setTimeout(() => { fromTimer = 2; globalThis.viaThis = 3; }, 1);`, later);
const ownLater = vm.createContext({}, { microtaskMode: 'afterEvaluate' });
vm.runInContext('Promise.resolve().then(() => { inCheckpoint = 4; })', ownLater);
assert.strictEqual(ownLater.inCheckpoint, 4);
const laterGlobals = new Promise((resolve) => setTimeout(() => {
  assert.deepStrictEqual({ ...later, setTimeout: undefined },
                         { setTimeout: undefined, fromJob: 1, fromTimer: 2, viaThis: 3 });
  // Written again from the context, the sandbox follows.
  vm.runInContext('setTimeout(() => { fromTimer = 5; }, 1)', later);
  setTimeout(() => resolve(assert.strictEqual(later.fromTimer, 5)), 20);
}, 20));

laterGlobals.then(() => vm.measureMemory({ mode: 'detailed' })).then((result) => {
  assert.strictEqual(typeof result.total.jsMemoryEstimate, 'number');
  assert.ok(Array.isArray(result.other));
  console.log('ok');
});
