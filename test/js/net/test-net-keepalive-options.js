'use strict';

// keepAlive, keepAliveInitialDelay and noDelay read the same way wherever a
// TCP socket takes them: net.connect, socket.connect, new net.Socket and a
// server's accepted sockets. keepAlive counts by truthiness (clients pass a
// number), the delay is a number of milliseconds. What the kernel was told
// is read back from /proc/net/tcp: timer kind 2 is the keep-alive timer,
// and its remaining time (in 1/100 s) shows the idle delay.

const assert = require('assert');
const fs = require('fs');
const http = require('http');
const net = require('net');
const tls = require('tls');

const hexPort = (port) => port.toString(16).toUpperCase().padStart(4, '0');

// The keep-alive state of a connected socket on 127.0.0.1: 'off', 'short'
// (fires within 100 s: the delay given took effect) or 'system' (the
// system's idle time, hours).
function keepAliveOf(socket) {
  const local = `0100007F:${hexPort(socket.localPort)}`;
  const remote = `0100007F:${hexPort(socket.remotePort)}`;
  for (const line of fs.readFileSync('/proc/net/tcp', 'utf8').split('\n').slice(1)) {
    const fields = line.trim().split(/\s+/);
    if (fields[1] !== local || fields[2] !== remote) continue;
    const [kind, when] = fields[5].split(':');
    if (kind !== '02') return 'off';
    return parseInt(when, 16) <= 100 * 100 ? 'short' : 'system';
  }
  throw new Error(`no socket ${local} to ${remote}`);
}

// keepAlive value, keepAliveInitialDelay, expected state.
const table = [
  [true, undefined, 'system'],
  [true, 3000, 'short'],
  [false, 3000, 'off'],
  [0, 3000, 'off'],
  [5000, undefined, 'system'],
  [5000, 3000, 'short'],
  [undefined, 3000, 'off'],
  [undefined, undefined, 'off'],
  [1, -5, 'system'],
];

// Each way of connecting a socket with the options under test.
const connectors = {
  'net.connect': (port, options) => net.connect({ port, host: '127.0.0.1', ...options }),
  'socket.connect': (port, options) =>
    new net.Socket().connect({ port, host: '127.0.0.1', ...options }),
  'new net.Socket': (port, options) =>
    new net.Socket(options).connect({ port, host: '127.0.0.1' }),
};

function withoutUndefined(options) {
  return Object.fromEntries(Object.entries(options).filter(([, v]) => v !== undefined));
}

async function clientCases(port) {
  for (const [how, connect] of Object.entries(connectors)) {
    for (const [keepAlive, keepAliveInitialDelay, expected] of table) {
      const options = withoutUndefined({ keepAlive, keepAliveInitialDelay, noDelay: keepAlive });
      const socket = connect(port, options);
      await new Promise((resolve, reject) => {
        socket.on('connect', resolve);
        socket.on('error', reject);
      });
      assert.strictEqual(keepAliveOf(socket), expected,
                         `${how} ${JSON.stringify(options)}`);
      socket.destroy();
    }
  }
}

async function serverCases() {
  for (const [keepAlive, keepAliveInitialDelay, expected] of table) {
    const options = withoutUndefined({ keepAlive, keepAliveInitialDelay, noDelay: keepAlive });
    const accepted = [];
    const server = net.createServer(options, (socket) => accepted.push(socket));
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const client = net.connect(server.address().port, '127.0.0.1');
    await new Promise((resolve) => server.once('connection', resolve));
    assert.strictEqual(keepAliveOf(accepted[0]), expected,
                       `createServer ${JSON.stringify(options)}`);
    client.destroy();
    accepted[0].destroy();
    server.close();
  }
}

// A delay that is not a number is refused the same way everywhere.
function refusals() {
  const makers = [
    ['net.connect', (options) => net.connect({ port: 1, host: '127.0.0.1', ...options })],
    ['socket.connect', (options) => new net.Socket().connect({ port: 1, host: '127.0.0.1', ...options })],
    ['new net.Socket', (options) => new net.Socket(options)],
    ['createServer', (options) => net.createServer(options)],
  ];
  for (const [how, make] of makers) {
    for (const keepAliveInitialDelay of ['1000', null, {}]) {
      assert.throws(() => make({ keepAlive: true, keepAliveInitialDelay }),
                    { code: 'ERR_INVALID_ARG_TYPE' }, `${how} ${keepAliveInitialDelay}`);
    }
  }
}

// Callers that hand their options on to net: an agent made with a
// numeric keepAlive, and a TLS connect with one.
async function passedOn() {
  const server = http.createServer((request, response) => response.end('ok'));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  const agent = new http.Agent({ keepAlive: 1 });
  const body = await new Promise((resolve, reject) => {
    http.get({ port, host: '127.0.0.1', agent }, (response) => {
      let text = '';
      response.setEncoding('utf8').on('data', (chunk) => text += chunk);
      response.on('end', () => resolve(text));
    }).on('error', reject);
  });
  assert.strictEqual(body, 'ok');
  agent.destroy();
  // The peer speaks no TLS: only the connect itself matters here.
  const socket = tls.connect({ port, host: '127.0.0.1', keepAlive: 5000 });
  await new Promise((resolve) => socket.on('error', resolve).on('close', resolve));
  server.close();
}

let finished = false;
process.on('exit', (code) => {
  if (code === 0) assert.ok(finished, 'a case never finished');
});
(async () => {
  refusals();
  const server = net.createServer((socket) => socket.on('error', () => {}));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  await clientCases(server.address().port);
  server.close();
  await serverCases();
  await passedOn();
  finished = true;
})();
