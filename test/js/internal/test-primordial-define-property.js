// args: --expose-internals --no-warnings
'use strict';

// The primordials ObjectDefineProperty and ReflectDefineProperty read plain
// descriptors natively and hand anything else to the engine's functions:
// each case runs through the primordial and the engine's function on fresh
// targets and must end the same way (the value returned, the error thrown,
// the property left behind and the order in which user code ran).

const assert = require('assert');
const { primordials: p } = require('internal/test/binding');

const pairs = [
  ['Object', p.ObjectDefineProperty, Object.defineProperty],
  ['Reflect', p.ReflectDefineProperty, Reflect.defineProperty],
];
for (const [what, quick] of pairs) {
  assert.strictEqual(quick.name, 'defineProperty', what);
  assert.strictEqual(quick.length, 3, what);
  assert.throws(() => new quick({}, 'x', {}), TypeError, what);
}

const noop = () => {};
const plain = (fields) => ({ __proto__: null, ...fields });
const frozen = () => Object.freeze({ __proto__: null, x: 1 });
const fixed = () => Object.defineProperty({}, 'x', { value: 1 });

// [what, make target, key, make descriptor (given the log, and a holder
// for an object key)]
const cases = [
  ['data, all fields', () => ({}), 'x',
   () => plain({ value: 1, writable: true, enumerable: true, configurable: true })],
  ['data, defaults', () => ({}), 'x', () => plain({ value: 1 })],
  ['empty descriptor', () => ({}), 'x', () => plain({})],
  ['accessor', () => ({}), 'x', () => plain({ get: noop, set: noop, enumerable: true })],
  ['getter only', () => ({}), 'x', () => plain({ get: noop })],
  ['undefined accessor halves', () => ({}), 'x', () => plain({ get: undefined, set: undefined })],
  ['truthy and falsy fields', () => ({}), 'x',
   () => plain({ value: 0, writable: 'yes', enumerable: 0, configurable: {} })],
  ['symbol key', () => ({}), Symbol.iterator, () => plain({ value: 1 })],
  ['number key', () => ({}), 7, () => plain({ value: 1 })],
  ['array index', () => [1, 2], 5, () => plain({ value: 3, enumerable: true })],
  ['array length', () => [1, 2, 3], 'length', () => plain({ value: 1 })],
  ['array length, bad', () => [1], 'length', () => plain({ value: -1 })],
  ['typed array index', () => new Uint8Array(2), '1', () => plain({ value: 9 })],
  ['typed array index out of range', () => new Uint8Array(2), '5', () => plain({ value: 9 })],
  ['partial redefinition', () => ({ x: 1 }), 'x', () => plain({ enumerable: false })],
  ['non-configurable, same value', fixed, 'x', () => plain({ value: 1 })],
  ['non-configurable, new value', fixed, 'x', () => plain({ value: 2 })],
  ['frozen target', frozen, 'x', () => plain({ get: noop })],
  ['non-extensible target', () => Object.preventExtensions({}), 'y', () => plain({ value: 1 })],
  ['getter that is no function', () => ({}), 'x', () => plain({ get: 1 })],
  ['setter that is no function', () => ({}), 'x', () => plain({ set: null })],
  ['value with getter', () => ({}), 'x', () => plain({ value: 1, get: noop })],
  ['writable with setter', () => ({}), 'x', () => plain({ writable: false, set: noop })],
  ['descriptor with a prototype', () => ({}), 'x', () => ({ value: 1 })],
  ['descriptor inheriting a field', () => ({}), 'x', () => ({ __proto__: { enumerable: true } })],
  ['descriptor that is a function', () => ({}), 'x',
   () => Object.assign(Object.setPrototypeOf(function() {}, null), { value: 1 })],
  ['descriptor that is an array', () => ({}), 'x', () => Object.setPrototypeOf([], null)],
  ['descriptor field getters', () => ({}), 'x', (log) => ({
    __proto__: null,
    get enumerable() { log.push('enumerable'); return true; },
    get value() { log.push('value'); return 3; },
  })],
  ['descriptor proxy', () => ({}), 'x', (log) => new Proxy(plain({ value: 1 }), {
    has(target, key) { log.push(`has ${String(key)}`); return key in target; },
    get(target, key) { log.push(`get ${String(key)}`); return target[key]; },
  })],
  ['descriptor is no object', () => ({}), 'x', () => 1],
  ['descriptor missing', () => ({}), 'x', () => undefined],
  ['target is no object', () => 1, 'x', () => plain({ value: 1 })],
  ['target is null', () => null, 'x', () => plain({ value: 1 })],
  ['target is a proxy', (log) => new Proxy({}, {
    defineProperty(target, key, desc) {
      log.push(`define ${key} ${JSON.stringify(Object.keys(desc))}`);
      return Reflect.defineProperty(target, key, desc);
    },
  }), 'x', () => plain({ value: 1, enumerable: true })],
  ['proxy refusing', () => new Proxy({}, { defineProperty() { return false; } }), 'x',
   () => plain({ value: 1 })],
  ['key converted before the descriptor is read', () => ({}), 'key', (log, holder) => {
    const descriptor = plain({ value: 'before' });
    holder.key = { toString() { log.push('key'); descriptor.value = 'after'; return 'x'; } };
    return descriptor;
  }],
  ['key that throws', () => ({}), 'key', (log, holder) => {
    holder.key = { toString() { log.push('key'); throw new RangeError('no key'); } };
    return plain({ value: 1 });
  }],
  ['key conversion with a non-plain descriptor', () => ({}), 'key', (log, holder) => {
    holder.key = { toString() { log.push('key'); return 'x'; } };
    return { value: 1 };
  }],
];

function run(define, makeTarget, key, makeDescriptor) {
  const log = [];
  const holder = {};
  const target = makeTarget(log);
  const descriptor = makeDescriptor(log, holder);
  if (key === 'key') key = holder.key;
  const outcome = { log };
  try {
    const result = define(target, key, descriptor);
    outcome.returned = result === target ? 'target' : result;
  } catch (error) {
    outcome.error = `${error.constructor.name}: ${error.message}`;
  }
  if (target !== null && typeof target === 'object') {
    const name = typeof key === 'object' && key !== null ? 'x' : key;
    const found = Reflect.getOwnPropertyDescriptor(target, name);
    outcome.property = found === undefined ? 'absent' : found;
    if (Array.isArray(target)) outcome.array = [...target];
  }
  return outcome;
}

for (const [of, quickDefine, engineDefine] of pairs) {
  for (const [what, makeTarget, key, makeDescriptor] of cases) {
    const quick = run(quickDefine, makeTarget, key, makeDescriptor);
    const engine = run(engineDefine, makeTarget, key, makeDescriptor);
    assert.deepStrictEqual(quick, engine, `${of}: ${what}`);
  }
}

// User code that replaces the engine's functions does not reach the
// primordials (neither their quick path nor the engine's path they hand
// other descriptors to).
const savedObject = Object.defineProperty;
const savedReflect = Reflect.defineProperty;
Object.defineProperty = Reflect.defineProperty = () => {
  throw new Error('user function called');
};
try {
  const target = {};
  p.ObjectDefineProperty(target, 'x', { __proto__: null, value: 1 });
  p.ObjectDefineProperty(target, 'y', { value: 2 });
  assert.strictEqual(p.ReflectDefineProperty(target, 'z', { value: 3 }), true);
  assert.deepStrictEqual([target.x, target.y, target.z], [1, 2, 3]);
} finally {
  Object.defineProperty = savedObject;
  Reflect.defineProperty = savedReflect;
}
