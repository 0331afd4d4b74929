'use strict';

// A TLS handle forwards the TCP or pipe handle's own methods (addresses,
// options, ref, async id) to the handle below it, through forwarders
// every connection shares. For each kind of handle, on both ends, the TLS
// handle must offer exactly the methods the handle below has, and each
// must answer as the handle below answers.

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');
const tls = require('tls');

const tmp = fs.mkdtempSync(path.join(os.tmpdir(), 'tls-forward-'));
const keyFile = path.join(tmp, 'key.pem');
const certFile = path.join(tmp, 'cert.pem');
execFileSync('openssl', ['req', '-x509', '-newkey', 'ec', '-pkeyopt',
                         'ec_paramgen_curve:prime256v1', '-nodes', '-keyout', keyFile,
                         '-out', certFile, '-subj', '/CN=localhost', '-days', '1'],
             { stdio: 'ignore' });
const credentials = { key: fs.readFileSync(keyFile), cert: fs.readFileSync(certFile) };

const methods = [
  'connect', 'connect6', 'bind', 'bind6', 'getsockname', 'getpeername',
  'setNoDelay', 'setKeepAlive', 'ref', 'unref', 'reset', 'setTypeOfService',
  'getTypeOfService', 'getAsyncId',
];

// Calls that change nothing a later step needs, and their arguments.
const probes = [
  ['getsockname', () => [{}], (out) => out[0]],
  ['getpeername', () => [{}], (out) => out[0]],
  ['getAsyncId', () => [], (out, r) => r],
  ['getTypeOfService', () => [], (out, r) => r],
  ['setNoDelay', () => [true], (out, r) => r],
  ['setKeepAlive', () => [true, 1000], (out, r) => r],
];

function check(socket, label) {
  const handle = socket._handle;
  const below = handle.tcp;
  for (const name of methods) {
    assert.strictEqual(typeof handle[name], typeof below[name] === 'function' ? 'function' : 'undefined',
                       `${label}: ${name}`);
  }
  for (const [name, args, result] of probes) {
    if (typeof below[name] !== 'function') continue;
    const a = args();
    const b = args();
    const viaTls = handle[name](...a);
    const direct = below[name](...b);
    assert.deepStrictEqual(result(a, viaTls), result(b, direct), `${label}: ${name}()`);
  }
  // The receiver is the TLS handle, the call reaches the handle below.
  handle.unref();
  handle.ref();
  assert.strictEqual(socket.address().port ?? null, socket._getsockname().port ?? null);
}

function run(listenArgs, connectOptions, label) {
  return new Promise((resolve) => {
    const server = tls.createServer(credentials, (serverSide) => {
      check(serverSide, `${label} server`);
      serverSide.end();
    });
    server.listen(...listenArgs, () => {
      const client = tls.connect({ ...connectOptions(server), rejectUnauthorized: false }, () => {
        check(client, `${label} client`);
        client.on('end', () => {
          client.end();
          server.close(resolve);
        });
        client.resume();
      });
    });
  });
}

(async () => {
  await run([0, '127.0.0.1'], (server) => ({ port: server.address().port, host: '127.0.0.1' }),
            'tcp');
  const pipe = path.join(tmp, 'tls.sock');
  await run([pipe], () => ({ path: pipe }), 'pipe');
  fs.rmSync(tmp, { recursive: true, force: true });
  console.log('ok');
})();
