'use strict';

// Removing a listener from a list of several: whichever position it has
// (first, last, middle, a function added twice, a once wrapper), the rest
// keep their order, the list collapses to one function when one is left,
// 'removeListener' names the removed listener, and a removal during an emit
// takes effect from the next emit.
const assert = require('assert');
const EventEmitter = require('events');

const names = ['a', 'b', 'c', 'd'];

for (const [name, count, remove, want] of [
  ['last of two', 2, [1], ['a']],
  ['first of two', 2, [0], ['b']],
  ['last of four', 4, [3], ['a', 'b', 'c']],
  ['first of four', 4, [0], ['b', 'c', 'd']],
  ['middle of four', 4, [2], ['a', 'b', 'd']],
  ['last then first', 4, [3, 0], ['b', 'c']],
  ['all from the end', 3, [2, 1, 0], []],
  ['all from the start', 3, [0, 1, 2], []],
]) {
  const e = new EventEmitter();
  const calls = [];
  const fns = names.slice(0, count).map((n) => { const f = () => calls.push(n); f.tag = n; return f; });
  for (const f of fns) e.on('x', f);
  const removed = [];
  e.on('removeListener', (type, f) => { if (type === 'x') removed.push(f.tag); });
  for (const i of remove) e.removeListener('x', fns[i]);
  assert.deepStrictEqual(e.listeners('x').map((f) => f.tag), want, name);
  assert.deepStrictEqual(removed, remove.map((i) => names[i]), name);
  assert.strictEqual(e.listenerCount('x'), want.length, name);
  if (want.length === 1) assert.strictEqual(typeof e._events.x, 'function', name);
  e.emit('x');
  assert.deepStrictEqual(calls, want, name);
}

// The same function twice: the later registration goes first.
{
  const e = new EventEmitter();
  const calls = [];
  const a = () => calls.push('a');
  const b = () => calls.push('b');
  e.on('x', a);
  e.on('x', b);
  e.on('x', a);
  e.removeListener('x', a);
  e.emit('x');
  assert.deepStrictEqual(calls, ['a', 'b']);
}

// A once listener removed by the function it wraps, from the end.
{
  const e = new EventEmitter();
  const calls = [];
  const a = () => calls.push('a');
  const b = () => calls.push('b');
  e.on('x', a);
  e.once('x', b);
  e.removeListener('x', b);
  e.emit('x');
  assert.deepStrictEqual(calls, ['a']);
}

// Removed during an emit: this emit still calls it, the next does not.
{
  const e = new EventEmitter();
  const calls = [];
  const b = () => calls.push('b');
  e.on('x', () => { calls.push('a'); e.removeListener('x', b); });
  e.on('x', b);
  e.emit('x');
  e.emit('x');
  assert.deepStrictEqual(calls, ['a', 'b', 'a']);
}
console.log('ok');
