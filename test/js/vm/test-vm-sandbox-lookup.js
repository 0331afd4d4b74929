'use strict';

// Names a context's global lacks are asked of the sandbox when looked up:
// a Proxy sandbox's traps answer, and properties the sandbox gains after
// the context was made, or only inherits, are found. The context's own
// globals still come first.

const assert = require('assert');
const vm = require('vm');

// A proxy over `target` that records each trap call as "trap key".
function traced(target, handler = {}) {
  const log = [];
  const proxy = new Proxy(target, {
    get(t, key, receiver) {
      if (typeof key === 'string') log.push(`get ${key}`);
      return handler.get ? handler.get(t, key) : Reflect.get(t, key, receiver);
    },
    has(t, key) {
      if (typeof key === 'string') log.push(`has ${key}`);
      return handler.has ? handler.has(t, key) : Reflect.has(t, key);
    },
    set(t, key, value) {
      log.push(`set ${String(key)}=${value}`);
      return Reflect.set(t, key, value);
    },
    deleteProperty(t, key) {
      log.push(`delete ${String(key)}`);
      return Reflect.deleteProperty(t, key);
    },
  });
  return { proxy, log };
}

// Each runner takes an expression and a sandbox, and gives its value.
const runners = {
  runInContext: (code, sandbox) => vm.runInContext(code, vm.createContext(sandbox)),
  runInNewContext: (code, sandbox) => vm.runInNewContext(code, sandbox),
  Script: (code, sandbox) =>
    new vm.Script(code).runInContext(vm.createContext(sandbox)),
  compileFunction: (code, sandbox) =>
    vm.compileFunction(`return (${code});`, [],
                       { parsingContext: vm.createContext(sandbox) })(),
};

// [name, sandbox maker, expression, expected value, trap calls that must
// have happened once the run's globals reached the sandbox]
const cases = [
  ['get trap', () => traced({}, { get: (t, key) => (key === 'zz' ? 42 : undefined) }),
   'zz', 42, ['get zz']],
  ['has trap true, value from get',
   () => traced({}, { has: (t, key) => key === 'hh',
                      get: (t, key) => (key === 'hh' ? 'h' : undefined) }),
   'typeof hh', 'string', ['has hh', 'get hh']],
  ['has trap true, value undefined',
   () => traced({}, { has: (t, key) => key === 'hu', get: () => undefined }),
   '[typeof hu, "hu" in globalThis]', ['undefined', true], ['has hu']],
  ['neither trap finds it', () => traced({}), 'typeof nothing', 'undefined',
   ['has nothing', 'get nothing']],
  ['set through a found name', () => traced({ ss: 1 }, { has: (t, key) => key === 'ss' }),
   '(ss = 5)', 5, ['set ss=5']],
  ['set of a new global', () => traced({}), '(fresh = 6)', 6, ['set fresh=6']],
  ['deleteProperty', () => traced({ dd: 1 }), 'delete globalThis.dd', true, ['delete dd']],
  ['inherited', () => ({ proxy: Object.create({ inherited: 'proto' }), log: [] }),
   '[inherited, Object.keys(globalThis).includes("inherited")]', ['proto', false], []],
  ['own globals come first', () => traced({}, { get: () => 42 }),
   'typeof Array', 'function', []],
  ['non-writable engine globals stay', () => ({ proxy: { NaN: 5, undefined: 1 }, log: [] }),
   '[Number.isNaN(NaN), typeof undefined]', [true, 'undefined'], []],
  ['inherited globals come first', () => traced({}, { get: () => 42 }),
   'toString === Object.prototype.toString', true, []],
];

for (const [runnerName, run] of Object.entries(runners)) {
  for (const [name, make, code, expected, calls] of cases) {
    const { proxy, log } = make();
    const where = `${runnerName}: ${name}`;
    const result = run(code, proxy);
    // Arrays come from the context's realm.
    assert.deepStrictEqual(Array.isArray(result) ? [...result] : result, expected, where);
    // A later run ends with the sandbox in step with the global.
    vm.runInContext('undefined', proxy);
    for (const call of calls) assert.ok(log.includes(call), `${where}: ${call} in ${log}`);
  }
}

// The get trap is asked once per lookup of a name the has trap knows.
{
  const { proxy, log } = traced({ n: 1 });
  vm.createContext(proxy);
  assert.strictEqual(vm.runInContext('n + n', proxy), 2);
  assert.strictEqual(log.filter((entry) => entry === 'get n').length, 2);
}

// Properties added to the sandbox after the context was made, read by
// code compiled before (a function, a script, a compiled function).
{
  const sandbox = {};
  vm.createContext(sandbox);
  vm.runInContext('function readLater() { return addedLater; }', sandbox);
  const script = new vm.Script('typeof alsoLater');
  const compiled = vm.compileFunction('return typeof third;', [],
                                      { parsingContext: sandbox });
  assert.throws(() => sandbox.readLater(), { name: 'ReferenceError' });
  sandbox.addedLater = 'yes';
  sandbox.alsoLater = 1;
  sandbox.third = 'x';
  assert.strictEqual(sandbox.readLater(), 'yes');
  assert.strictEqual(script.runInContext(sandbox), 'number');
  assert.strictEqual(compiled(), 'string');
  // Found names stay out of the global's own listing until they are the
  // sandbox's own enumerable properties.
  assert.deepStrictEqual([...vm.runInContext('Object.keys(globalThis)', sandbox)],
                         ['readLater', 'addedLater', 'alsoLater', 'third']);
}

// A global the context's code deleted is not found again on the sandbox,
// within the run or when the next run starts, and the deletion reaches the
// sandbox.
{
  const sandbox = { gone: 1, later: 2 };
  vm.createContext(sandbox);
  assert.strictEqual(vm.runInContext('delete globalThis.gone; typeof gone', sandbox),
                     'undefined');
  assert.strictEqual('gone' in sandbox, false);
  const drop = vm.compileFunction('delete globalThis.later;', [],
                                  { parsingContext: sandbox });
  drop();
  assert.strictEqual(vm.runInContext('typeof later', sandbox), 'undefined');
  assert.strictEqual('later' in sandbox, false);
}

// A trap that throws, and a revoked proxy, fail the lookup with their error.
{
  const throwing = new Proxy({}, { has() { throw new Error('trap threw'); } });
  vm.createContext(throwing);
  assert.throws(() => vm.runInContext('zz', throwing), /trap threw/);
  const { proxy, revoke } = Proxy.revocable({}, {});
  vm.createContext(proxy);
  revoke();
  assert.throws(() => vm.runInContext('zz', proxy), { name: 'TypeError' });
}
