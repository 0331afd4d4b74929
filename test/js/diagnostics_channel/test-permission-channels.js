// args: --permission-audit --allow-fs-read=/nonexistent-grant
'use strict';

// Native publishers: in audit mode every denial goes to the scope's channel
// while the operation proceeds; a drop is published too. Only subscribed
// channels receive anything, and a check made inside a subscriber does not
// publish again.

const assert = require('assert');
const dc = require('diagnostics_channel');
const fs = require('fs');
const { spawnSync } = require('child_process');

const fsChannel = dc.channel('vorn:permission-model:fs');
const childChannel = dc.channel('vorn:permission-model:child');
const got = [];
const onFs = (msg, name) => got.push({ name, ...msg, proto: Object.getPrototypeOf(msg) });
const onChild = (msg, name) => got.push({ name, ...msg, proto: Object.getPrototypeOf(msg) });

// Before anyone subscribes the denial is checked but goes nowhere.
assert.strictEqual(process.permission.has('fs.read', '/etc/hostname'), false);
assert.deepStrictEqual(got, []);

fsChannel.subscribe(onFs);
childChannel.subscribe(onChild);

const cases = [
  {
    what: 'has() on a denied path',
    run: () => assert.strictEqual(process.permission.has('fs.read', '/etc/passwd'), false),
    want: [{ name: 'vorn:permission-model:fs', permission: 'FileSystemRead',
             resource: '/etc/passwd', proto: null }],
  },
  {
    what: 'a read that audit mode lets through',
    run: () => assert.ok(fs.readFileSync('/etc/hostname').length >= 0),
    want: [{ name: 'vorn:permission-model:fs', permission: 'FileSystemRead',
             resource: '/etc/hostname', proto: null }],
  },
  {
    what: 'a spawn',
    run: () => assert.strictEqual(spawnSync('true').status, 0),
    want: [{ name: 'vorn:permission-model:child', permission: 'ChildProcess',
             resource: 'true', proto: null }],
  },
  {
    what: 'a granted check publishes nothing',
    run: () => assert.strictEqual(process.permission.has('fs.read', '/nonexistent-grant'), true),
    want: [],
  },
  {
    what: 'a denial on a channel nobody subscribes to',
    run: () => assert.strictEqual(process.permission.has('worker'), false),
    want: [],
  },
  {
    what: 'a drop',
    run: () => process.permission.drop('fs.read', '/nonexistent-grant'),
    want: [{ name: 'vorn:permission-model:fs', permission: 'FileSystemRead',
             resource: '/nonexistent-grant', drop: true, proto: null }],
  },
];

for (const { what, run, want } of cases) {
  got.length = 0;
  run();
  assert.deepStrictEqual(got, want, what);
}

// A subscriber that checks a permission itself is not called again.
fsChannel.unsubscribe(onFs);
let depth = 0;
let calls = 0;
const reentrant = () => {
  calls++;
  depth++;
  assert.strictEqual(depth, 1);
  process.permission.has('fs.read', '/etc/shadow');
  depth--;
};
fsChannel.subscribe(reentrant);
process.permission.has('fs.read', '/etc/group');
assert.strictEqual(calls, 1);

// Unsubscribed: nothing more arrives.
fsChannel.unsubscribe(reentrant);
childChannel.unsubscribe(onChild);
got.length = 0;
process.permission.has('fs.read', '/etc/passwd');
spawnSync('true');
assert.deepStrictEqual(got, []);

// Subscribing by name to a channel native code already made works too, and
// bound stores count as listeners.
const { AsyncLocalStorage } = require('async_hooks');
const store = new AsyncLocalStorage();
childChannel.bindStore(store);
let seen = 0;
dc.subscribe('vorn:permission-model:child', () => seen++);
spawnSync('true');
assert.strictEqual(seen, 1);
console.log('ok');
