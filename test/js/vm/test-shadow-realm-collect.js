// args: --experimental-shadow-realm --expose-gc
'use strict';

// A dropped ShadowRealm is collected with everything its realm made (its
// bootstrap's binding data included), while a wrapped function still keeps
// its realm alive.

const assert = require('assert');

// Settled collection: the realms' deletion runs on the loop.
const settle = () => new Promise((resolve) => {
  gc();
  setImmediate(() => { gc(); setImmediate(resolve); });
});

(async () => {
  await settle();
  const base = process.memoryUsage().heapUsed;
  let kept = [];
  for (let i = 0; i < 50; i++) {
    const realm = new ShadowRealm();
    realm.evaluate('globalThis.payload = new Array(1000).fill("x"); 0');
    kept.push(realm);
  }
  await settle();
  const held = process.memoryUsage().heapUsed - base;
  kept = null;
  await settle();
  const left = process.memoryUsage().heapUsed - base;
  assert.ok(left < held / 4, `${left} bytes left of the ${held} the realms held`);

  // Only the wrapped function refers to its realm.
  const add = new ShadowRealm().evaluate('globalThis.offset = 40; (x) => x + offset');
  await settle();
  assert.strictEqual(add(2), 42);
  globalThis.collectChecked = true;
})();
process.on('exit', () => assert.strictEqual(globalThis.collectChecked, true));
