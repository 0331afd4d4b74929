'use strict';

// Enforcing a size limit on a response: the request, its socket or its
// abort signal is destroyed from inside a 'data' handler while the parser is
// still working through the read. The request's 'error' handler runs once,
// the process goes on, and the agent serves the next request.

const assert = require('assert');
const http = require('http');

const body = Buffer.alloc(4 << 20, 'a');
const limit = 1000;

const ways = [
  ['request destroy', (req) => req.destroy(new Error('too large'))],
  ['socket destroy', (req) => req.socket.destroy(new Error('too large'))],
  ['response destroy', (req, res) => res.destroy(new Error('too large'))],
  ['signal abort', (req, res, controller) => controller.abort()],
];

const server = http.createServer((req, res) => res.end(body));
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function get(port, signal) {
  return http.get({ port, host: '127.0.0.1', agent, signal });
}

function limited(port, name, stop) {
  return new Promise((resolve) => {
    const controller = new AbortController();
    const req = get(port, controller.signal);
    let errors = 0;
    let stopped = false;
    req.on('response', (res) => {
      let received = 0;
      res.on('data', (chunk) => {
        received += chunk.length;
        if (received > limit && !stopped) {
          stopped = true;
          stop(req, res, controller);
        }
      });
    });
    req.on('error', () => errors++);
    req.on('close', () => {
      // Late events would land after a turn of the loop.
      setTimeout(() => {
        assert.ok(stopped, name);
        assert.strictEqual(errors, 1, name);
        resolve();
      }, 20);
    });
  });
}

function whole(port) {
  return new Promise((resolve, reject) => {
    get(port).on('response', (res) => {
      let received = 0;
      res.on('data', (chunk) => { received += chunk.length; });
      res.on('end', () => resolve(received));
    }).on('error', reject);
  });
}

server.listen(0, '127.0.0.1', async () => {
  const { port } = server.address();
  for (const [name, stop] of ways) {
    await limited(port, name, stop);
    assert.strictEqual(await whole(port), body.length, `after ${name}`);
  }
  agent.destroy();
  server.close();
  console.log('done');
});
