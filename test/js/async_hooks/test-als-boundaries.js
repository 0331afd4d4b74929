'use strict';

// A store entered with run() is seen by every kind of callback scheduled
// inside it, and by none scheduled outside.

const assert = require('assert');
const fs = require('fs');
const net = require('net');
const { AsyncLocalStorage } = require('async_hooks');
const { EventEmitter } = require('events');
const { Readable, Writable, pipeline } = require('stream');
const timersPromises = require('timers/promises');

const als = new AsyncLocalStorage();

// Each boundary calls `done` from the far side of one asynchronous hop.
const boundaries = {
  setTimeout: (done) => setTimeout(done, 1),
  setInterval: (done) => {
    const t = setInterval(() => { clearInterval(t); done(); }, 1);
  },
  setImmediate: (done) => setImmediate(done),
  nextTick: (done) => process.nextTick(done),
  queueMicrotask: (done) => queueMicrotask(done),
  promiseThen: (done) => { Promise.resolve().then(done); },
  await: (done) => { (async () => { await null; done(); })(); },
  awaitTimer: (done) => { (async () => { await timersPromises.setTimeout(1); done(); })(); },
  fsCallback: (done) => fs.stat(__filename, done),
  fsPromise: (done) => { fs.promises.stat(__filename).then(() => done()); },
  streamData: (done) => {
    Readable.from(['a']).on('data', () => {}).on('end', done);
  },
  pipeline: (done) => {
    pipeline(Readable.from(['a', 'b']), new Writable({ write(c, e, cb) { cb(); } }),
             () => done());
  },
  eventEmitterLater: (done) => {
    const ee = new EventEmitter();
    ee.on('x', done);
    setImmediate(() => ee.emit('x'));
  },
  netRoundTrip: (done) => {
    const server = net.createServer((s) => s.end('hi'));
    server.listen(0, '127.0.0.1', () => {
      const c = net.connect(server.address().port, '127.0.0.1');
      c.on('data', () => {});
      c.on('close', () => server.close(done));
    });
  },
};

const names = Object.keys(boundaries);
let pending = names.length;
const seen = {};
for (const name of names) {
  const store = { name };
  als.run(store, () => {
    boundaries[name](() => {
      seen[name] = als.getStore();
      if (--pending === 0) check();
    });
  });
  // Nothing leaks out of run().
  assert.strictEqual(als.getStore(), undefined);
}

// Scheduled outside any run: no store.
setTimeout(() => assert.strictEqual(als.getStore(), undefined), 1);

function check() {
  for (const name of names) {
    assert.strictEqual(seen[name]?.name, name, `store lost across ${name}`);
  }
  console.log('ok', names.length);
}
