// args: --expose-internals --no-warnings
'use strict';

// The internal queues against a plain model: order kept across ring
// boundaries, list moves without loss, and a heap that stays ordered
// through removals from the middle.

const assert = require('assert');
const FixedQueue = require('internal/fixed_queue');
const L = require('internal/linkedlist');
const PriorityQueue = require('internal/priority_queue');

// FixedQueue: interleaved pushes and shifts across several 2048-slot rings.
{
  const q = new FixedQueue();
  assert.strictEqual(q.isEmpty(), true);
  assert.strictEqual(q.shift(), null);
  const model = [];
  let next = 0;
  for (const [pushes, shifts] of [[1, 1], [2047, 0], [1, 1], [5000, 3000], [10, 4057], [3, 3]]) {
    for (let i = 0; i < pushes; i++) { q.push(next); model.push(next++); }
    for (let i = 0; i < shifts; i++) assert.strictEqual(q.shift(), model.shift());
    assert.strictEqual(q.isEmpty(), model.length === 0, `after ${pushes}/${shifts}`);
  }
  // Falsy items other than undefined come back as they went in.
  for (const v of [0, '', false, null]) q.push(v);
  assert.deepStrictEqual([q.shift(), q.shift(), q.shift(), q.shift()], [0, '', false, null]);
  assert.strictEqual(q.isEmpty(), true);
}

// Linked list: append moves an item between lists, remove is idempotent.
{
  const a = L.init({});
  const b = L.init({});
  const items = [1, 2, 3].map((id) => ({ id }));
  assert.strictEqual(L.isEmpty(a), true);
  assert.strictEqual(L.peek(a), null);
  for (const item of items) L.append(a, item);
  assert.strictEqual(L.peek(a).id, 1);
  L.append(a, items[0]);          // re-append: now the newest
  assert.strictEqual(L.peek(a).id, 2);
  L.append(b, items[1]);          // moves to the other list
  assert.strictEqual(L.peek(a).id, 3);
  assert.strictEqual(L.peek(b).id, 2);
  L.remove(items[2]);
  L.remove(items[2]);
  assert.strictEqual(L.peek(a).id, 1);
  L.remove(items[0]);
  assert.strictEqual(L.isEmpty(a), true);
  assert.strictEqual(L.isEmpty(b), false);
}

// Priority queue: random inserts and removals from any slot come out in
// order; positions reported to setPosition always match the heap.
{
  let seed = 7;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
  const q = new PriorityQueue((a, b) => a.key - b.key, (item, pos) => { item.pos = pos; });
  assert.strictEqual(q.isEmpty(), true);
  assert.strictEqual(q.shift(), undefined);
  const live = new Set();
  for (let i = 0; i < 500; i++) {
    const item = { key: Math.floor(random() * 100) };
    q.insert(item);
    live.add(item);
    if (i % 7 === 3) {
      const victim = [...live][Math.floor(random() * live.size)];
      q.removeAt(victim.pos);
      live.delete(victim);
    }
  }
  assert.strictEqual(q.size, live.size);
  const max = Math.max(...[...live].map((x) => x.key));
  assert.strictEqual(q.peekBottom().key, max);
  const out = [];
  while (!q.isEmpty()) out.push(q.shift().key);
  const want = [...live].map((x) => x.key).sort((a, b) => a - b);
  assert.deepStrictEqual(out, want);

  const n = new PriorityQueue();
  for (const v of [5, 1, 4, 1, 3]) n.insert(v);
  assert.strictEqual(n.peek(), 1);
  n.clear();
  assert.strictEqual(n.isEmpty(), true);
  assert.strictEqual(n.peek(), undefined);
}

// Shared event symbols are the ones the emitter uses.
{
  const symbols = require('internal/events/symbols');
  const events = require('events');
  assert.strictEqual(symbols.kRejection, events.captureRejectionSymbol);
  const target = new EventTarget();
  events.setMaxListeners(3, target);
  assert.strictEqual(target[symbols.kMaxEventTargetListeners], 3);
  assert.strictEqual(events.getMaxListeners(target), 3);
  const constants = require('internal/constants');
  assert.strictEqual(String.fromCharCode(constants.CHAR_FORWARD_SLASH, constants.CHAR_DOT), '/.');
}
