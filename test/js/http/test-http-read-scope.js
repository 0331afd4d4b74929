'use strict';
// Requests pipelined in one read reach their handlers one after the other
// under the connection's async context, with and without async hooks
// watching: each handler sees the same async id and resource, a store one
// handler enters stays with that handler, hooks see a 'before' and an
// 'after' for every callback of the read, and the answers leave in order,
// byte for byte. A handler that throws is reported once.
const assert = require('assert');
const http = require('http');
const net = require('net');
const { AsyncLocalStorage, createHook, executionAsyncId, executionAsyncResource } =
  require('async_hooks');

const als = new AsyncLocalStorage();
const requests = ['/a', '/b', '/c'].map((p) => `GET ${p} HTTP/1.1\r\nHost: x\r\n\r\n`).join('');

function exchange(raw) {
  return new Promise((resolve) => {
    const seen = [];
    const server = http.createServer((req, res) => {
      seen.push({
        url: req.url,
        id: executionAsyncId(),
        resource: executionAsyncResource(),
        store: als.getStore(),
      });
      // Entered by the first handler only: later ones must not see it.
      if (req.url === '/a') als.enterWith('from a');
      const body = `body of ${req.url}`;
      res.writeHead(200, { 'Content-Length': body.length });
      res.end(body);
    });
    server.listen(0, '127.0.0.1', () => {
      const socket = net.connect(server.address().port, '127.0.0.1', () => socket.end(raw));
      let answers = '';
      socket.setEncoding('latin1');
      socket.on('data', (d) => { answers += d; });
      socket.on('close', () => {
        server.close();
        resolve({ seen, answers });
      });
    });
  });
}

function check({ seen, answers }, label) {
  assert.deepStrictEqual(seen.map((s) => s.url), ['/a', '/b', '/c'], label);
  for (const s of seen) {
    assert.strictEqual(s.id, seen[0].id, `${label}: async id of ${s.url}`);
    assert.strictEqual(s.resource, seen[0].resource, `${label}: resource of ${s.url}`);
    assert.strictEqual(s.store, undefined, `${label}: store seen by ${s.url}`);
  }
  const bodies = answers.split(/HTTP\/1\.1 200 OK\r\n/).slice(1).map((a) => a.slice(a.indexOf('\r\n\r\n') + 4));
  assert.deepStrictEqual(bodies, ['body of /a', 'body of /b', 'body of /c'], `${label}: ${answers}`);
}

(async () => {
  check(await exchange(requests), 'no hooks');

  // Hooks watching: every 'before' has its 'after', in nesting order.
  const stack = [];
  let befores = 0;
  const hook = createHook({
    before(id) { befores++; stack.push(id); },
    after(id) { assert.strictEqual(stack.pop(), id); },
  }).enable();
  check(await exchange(requests), 'with hooks');
  hook.disable();
  assert.strictEqual(stack.length, 0);
  assert.ok(befores > 0);

  // A throwing handler is reported once, after which the read's scope
  // closes as usual: the ticks the handler queued before it threw run.
  let reported = 0;
  let ticked = false;
  const server = http.createServer(() => {
    process.nextTick(() => { ticked = true; });
    throw new Error('handler failed');
  });
  let socket;
  process.on('uncaughtException', (err) => {
    assert.strictEqual(err.message, 'handler failed');
    reported++;
    setImmediate(() => socket.destroy());
  });
  server.listen(0, '127.0.0.1', () => {
    socket = net.connect(server.address().port, '127.0.0.1',
                         () => socket.write('GET /throw HTTP/1.1\r\nHost: x\r\n\r\n'));
    socket.on('close', () => {
      server.close();
      assert.strictEqual(reported, 1);
      assert.ok(ticked);
      console.log('ok');
    });
  });
})();
