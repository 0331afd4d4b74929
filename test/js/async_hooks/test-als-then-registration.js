'use strict';

// A promise reaction runs in the context where .then was called, not in the
// one current when its promise settled.

const assert = require('assert');
const http = require('http');
const { AsyncLocalStorage } = require('async_hooks');

const als = new AsyncLocalStorage();
const seen = [];

// An async function settles its promise inside the run; a .then registered
// after the run sees the outer store.
let inner;
als.run('inner', () => {
  inner = (async () => { await null; })();
});
inner.then(() => seen.push(['after run', als.getStore()]));

// A promise settled from another run: each handler keeps its registration.
let settle;
const pending = new Promise((resolve, reject) => { settle = { resolve, reject }; });
als.run('A', () => {
  pending.then(() => seen.push(['then in A', als.getStore()]));
  pending.finally(() => seen.push(['finally in A', als.getStore()]));
});
pending.then(() => seen.push(['then outside', als.getStore()]));
let failing;
const rejected = new Promise((resolve, reject) => { failing = reject; });
als.run('C', () => {
  rejected.catch(() => seen.push(['catch in C', als.getStore()]));
  rejected.then(null, () => seen.push(['then-reject in C', als.getStore()]));
});
als.run('B', () => {
  settle.resolve();
  failing(new Error('x'));
});

// Handlers that are not functions pass values through as before.
als.run('D', () => {
  Promise.resolve(5).then(undefined).then((v) => seen.push(['passed through', v, als.getStore()]));
});

setImmediate(() => {
  assert.deepStrictEqual(seen.sort(), [
    ['after run', undefined],
    ['catch in C', 'C'],
    ['finally in A', 'A'],
    ['passed through', 5, 'D'],
    ['then in A', 'A'],
    ['then outside', undefined],
    ['then-reject in C', 'C'],
  ]);
  assert.strictEqual(Promise.prototype.then.name, 'then');
  assert.strictEqual(Promise.prototype.then.length, 2);
  serverCase();
});

// Two overlapping requests on a real server share one slow lookup: the
// first starts it, the second registers on it, and the lookup settles while
// the first request's store is current. Each request must still see its own.
function serverCase() {
  const requests = new AsyncLocalStorage();
  let lookup;
  let finishLookup;
  const server = http.createServer((req, res) => {
    requests.run({ id: req.url }, () => {
      if (lookup === undefined) {
        lookup = new Promise((resolve) => {
          finishLookup = () => requests.run({ id: 'settler' }, resolve);
        });
      } else {
        setTimeout(finishLookup, 20);
      }
      lookup.then(() => res.end(requests.getStore().id));
    });
  });
  server.listen(0, '127.0.0.1', async () => {
    const { port } = server.address();
    const get = (path) => new Promise((resolve, reject) => {
      http.get({ port, host: '127.0.0.1', path, agent: false }, (res) => {
        let body = '';
        res.setEncoding('utf8');
        res.on('data', (d) => { body += d; });
        res.on('end', () => resolve(body));
      }).on('error', reject);
    });
    const first = get('/first');
    await new Promise((resolve) => setTimeout(resolve, 20));
    const second = get('/second');
    assert.deepStrictEqual(await Promise.all([first, second]), ['/first', '/second']);
    server.close();
    console.log('ok');
  });
}
