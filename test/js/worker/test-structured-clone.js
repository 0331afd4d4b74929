'use strict';

// structuredClone: every cloneable kind survives with identity and cycles
// kept, errors keep name, message and stack, transfer detaches the source,
// and everything that cannot travel throws a DataCloneError before any
// buffer is handed over.

const assert = require('assert');

const shared = { tag: 'shared' };
const cycle = { list: [] };
cycle.self = cycle;
cycle.list.push(cycle, shared, shared);

const cases = [
  [undefined, (c) => c === undefined],
  [-0, (c) => Object.is(c, -0)],
  [2n ** 70n, (c) => c === 2n ** 70n],
  ['\u00e9\u{1F600}', (c) => c === '\u00e9\u{1F600}'],
  [[1, , 3], (c) => c.length === 3 && !(1 in c)],
  [new Date(123), (c) => c instanceof Date && c.getTime() === 123],
  [/a.b/gsu, (c) => c instanceof RegExp && c.flags === 'gsu' && c.source === 'a.b'],
  [new Map([[{ k: 1 }, new Set([1, 'x'])]]),
   (c) => c instanceof Map && [...c.values()][0].has('x')],
  [Object(7n), (c) => typeof c === 'object' && c.valueOf() === 7n],
  [new Uint16Array([1, 65535]), (c) => c instanceof Uint16Array && c[1] === 65535],
  [new DataView(new ArrayBuffer(6), 2), (c) => c.byteOffset === 2 && c.byteLength === 4],
  [cycle, (c) => c.self === c && c.list[0] === c && c.list[1] === c.list[2]],
  [new Error('boom', { cause: 3 }),
   (c, o) => c.constructor === Error && c.message === 'boom' && c.cause === 3 &&
     c.stack === o.stack],
  [new SyntaxError('s'), (c) => c instanceof SyntaxError && c.name === 'SyntaxError'],
];
for (const [value, check] of cases) {
  const copy = structuredClone(value);
  assert.ok(check(copy, value), `clone of ${String(value)}`);
  if (typeof value === 'object' && value !== null) assert.notStrictEqual(copy, value);
}

// A SharedArrayBuffer met twice is one buffer in the copy, sharing memory.
{
  const sab = new SharedArrayBuffer(8);
  const copy = structuredClone({ a: sab, b: new Int32Array(sab) });
  assert.strictEqual(copy.b.buffer, copy.a);
  copy.b[0] = 42;
  assert.strictEqual(new Int32Array(sab)[0], 42);
}

// Transfer: the source is detached, the copy has the bytes.
{
  const buffer = new Uint8Array([1, 2, 3]).buffer;
  const view = new Uint8Array(buffer, 1);
  const copy = structuredClone({ buffer, view }, { transfer: [buffer] });
  assert.strictEqual(buffer.byteLength, 0);
  assert.deepStrictEqual([...new Uint8Array(copy.buffer)], [1, 2, 3]);
  assert.strictEqual(copy.view.buffer, copy.buffer);
}

// The process environment travels as a plain object of strings.
{
  process.env.VORN_CLONE_PROBE = 'yes';
  const copy = structuredClone(process.env);
  assert.strictEqual(copy.VORN_CLONE_PROBE, 'yes');
  assert.strictEqual(Object.getPrototypeOf(copy), Object.prototype);
}

// Failures are DataCloneErrors; a refused transfer list detaches nothing.
function assertCloneError(fn, message) {
  assert.throws(fn, (err) => {
    assert.ok(err instanceof DOMException, String(err));
    assert.strictEqual(err.name, 'DataCloneError');
    if (message instanceof RegExp) assert.match(err.message, message);
    else assert.strictEqual(err.message, message);
    return true;
  });
}
const kept = new ArrayBuffer(4);
const failures = [
  [() => structuredClone(function f() {}), /could not be cloned\.$/],
  [() => structuredClone(Symbol('s')), 'Symbol(s) could not be cloned.'],
  [() => structuredClone({ p: Promise.resolve() }), /could not be cloned\.$/],
  [() => structuredClone(new WeakMap()), /could not be cloned\.$/],
  [() => structuredClone([kept, () => 1], { transfer: [kept] }), /could not be cloned\.$/],
  [() => structuredClone(kept, { transfer: [kept, kept] }),
   'Transfer list contains duplicate ArrayBuffer'],
  [() => structuredClone(kept, { transfer: [kept, {}] }), 'Found invalid value in transferList.'],
  [() => structuredClone(kept, { transfer: [kept, 1] }), 'Found invalid value in transferList.'],
  [() => structuredClone(1, { transfer: [Buffer.from('pooled').buffer] }),
   'Cannot transfer object of unsupported type.'],
];
for (const [fn, message] of failures) assertCloneError(fn, message);
assert.strictEqual(kept.byteLength, 4);

// A detached buffer can be neither transferred nor cloned.
{
  const gone = new ArrayBuffer(2);
  structuredClone(gone, { transfer: [gone] });
  assertCloneError(() => structuredClone(gone, { transfer: [gone] }),
                   'Cannot transfer object of unsupported type.');
  assertCloneError(() => structuredClone(gone),
                   'An ArrayBuffer is detached and could not be cloned.');
}

// Argument checks of the wrapper.
assert.throws(() => structuredClone(), { code: 'ERR_MISSING_ARGS' });
assert.throws(() => structuredClone(1, { transfer: 5 }), { code: 'ERR_INVALID_ARG_TYPE' });
assert.strictEqual(structuredClone(1, { transfer: new Set() }), 1);
