'use strict';

// More hops a store must survive: callbacks of the thread pool, of child
// processes and of DNS, message ports, abort signals, awaited thenables,
// timers/promises' interval, and events dispatched later on targets.

const assert = require('assert');
const { execFile } = require('child_process');
const crypto = require('crypto');
const dns = require('dns');
const zlib = require('zlib');
const { AsyncLocalStorage } = require('async_hooks');
const timersPromises = require('timers/promises');

const als = new AsyncLocalStorage();

const boundaries = {
  zlib: (done) => zlib.gzip('abc', done),
  randomBytes: (done) => crypto.randomBytes(8, done),
  pbkdf2: (done) => crypto.pbkdf2('p', 's', 1, 8, 'sha256', done),
  dnsLookup: (done) => dns.lookup('127.0.0.1', done),
  execFile: (done) => execFile('true', done),
  messagePort: (done) => {
    const { port1, port2 } = new MessageChannel();
    port2.onmessage = () => { port1.close(); done(); };
    port1.postMessage('x');
  },
  abortTimeout: (done) => {
    AbortSignal.timeout(1).addEventListener('abort', done, { once: true });
  },
  thenable: (done) => {
    (async () => {
      await { then(resolve) { setImmediate(resolve); } };
      done();
    })();
  },
  promiseAll: (done) => {
    Promise.all([timersPromises.setTimeout(1), timersPromises.setImmediate()]).then(() => done());
  },
  interval: (done) => {
    (async () => {
      for await (const _ of timersPromises.setInterval(1)) break;  // eslint-disable-line no-unused-vars
      done();
    })();
  },
  eventTargetLater: (done) => {
    const target = new EventTarget();
    target.addEventListener('x', done);
    setTimeout(() => target.dispatchEvent(new Event('x')), 1);
  },
  rejectionHandler: (done) => {
    Promise.reject(new Error('x')).catch(() => done());
  },
};

const names = Object.keys(boundaries);
let pending = names.length;
const seen = {};
for (const name of names) {
  als.run({ name }, () => {
    boundaries[name](() => {
      seen[name] = als.getStore();
      if (--pending === 0) check();
    });
  });
  assert.strictEqual(als.getStore(), undefined);
}

function check() {
  const lost = names.filter((name) => seen[name]?.name !== name);
  assert.deepStrictEqual(lost, [], 'store lost');
}
