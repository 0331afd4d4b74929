'use strict';

// Domains follow asynchronous work: a callback scheduled inside a domain
// runs with that domain active, and what it throws goes to the domain's
// 'error' handler. Work scheduled outside stays outside, and errors
// thrown there still reach process 'uncaughtException' listeners.

const assert = require('assert');
const domain = require('domain');
const fs = require('fs');
const zlib = require('zlib');

// Each boundary calls `cb` (which may throw) from the far side of one hop.
const boundaries = {
  setTimeout: (cb) => setTimeout(cb, 1),
  setInterval: (cb) => {
    const t = setInterval(() => { clearInterval(t); cb(); }, 1);
  },
  setImmediate: (cb) => setImmediate(cb),
  nextTick: (cb) => process.nextTick(cb),
  fsCallback: (cb) => fs.stat(__filename, () => cb()),
  zlibCallback: (cb) => zlib.gzip('x', () => cb()),
  nested: (cb) => setTimeout(() => setImmediate(cb), 1),
};

const names = Object.keys(boundaries);
const active = {};
const routed = [];
let pending = names.length * 2;

for (const name of names) {
  const d = domain.create();
  d.name = name;
  d.on('error', (err) => {
    assert.strictEqual(err.domain, d);
    assert.strictEqual(err.domainThrown, true);
    routed.push(`${name}:${err.message}`);
    if (--pending === 0) check();
  });
  d.run(() => {
    boundaries[name](() => {
      active[name] = process.domain?.name;
      if (--pending === 0) check();
    });
    boundaries[name](() => { throw new Error(name); });
  });
  assert.strictEqual(process.domain, null);
}

// Scheduled outside every domain: no domain, and a throw goes to the
// process listener as before.
const outside = [];
setTimeout(() => outside.push(process.domain), 1);
process.once('uncaughtException', (err) => outside.push(err.message));
setTimeout(() => { throw new Error('plain'); }, 5);

// Timers made inside a domain say so.
const d = domain.create();
let timer;
d.run(() => { timer = setTimeout(() => {}, 1); });
assert.strictEqual(timer.domain, d);

function check() {
  for (const name of names) assert.strictEqual(active[name], name, `active across ${name}`);
  assert.deepStrictEqual(routed.sort(), names.map((n) => `${n}:${n}`).sort());
  setTimeout(() => {
    assert.deepStrictEqual(outside, [null, 'plain']);
    console.log('ok');
  }, 20);
}
