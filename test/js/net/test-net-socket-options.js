// args: --network-family-autoselection-attempt-timeout=321
'use strict';

// The process-wide defaults for connecting to each address of a host in
// turn (starting from the command line), and the IP type of service of TCP
// sockets over IPv4 and IPv6: set before connecting, on a connected
// client, on an accepted socket.

const assert = require('assert');
const net = require('net');

assert.strictEqual(net.getDefaultAutoSelectFamily(), true);
assert.strictEqual(net.getDefaultAutoSelectFamilyAttemptTimeout(), 321);
net.setDefaultAutoSelectFamily(false);
assert.strictEqual(net.getDefaultAutoSelectFamily(), false);
net.setDefaultAutoSelectFamilyAttemptTimeout(1000);
assert.strictEqual(net.getDefaultAutoSelectFamilyAttemptTimeout(), 1000);
for (const bad of [1, 'true', null, undefined]) {
  assert.throws(() => net.setDefaultAutoSelectFamily(bad), { code: 'ERR_INVALID_ARG_TYPE' });
}
for (const [bad, code] of [[0, 'ERR_OUT_OF_RANGE'], [-5, 'ERR_OUT_OF_RANGE'], [1.5, 'ERR_OUT_OF_RANGE'],
                           [2 ** 31, 'ERR_OUT_OF_RANGE'], ['10', 'ERR_INVALID_ARG_TYPE']]) {
  assert.throws(() => net.setDefaultAutoSelectFamilyAttemptTimeout(bad), { code });
}
assert.strictEqual(net.getDefaultAutoSelectFamilyAttemptTimeout(), 1000);

{
  const socket = new net.Socket();
  assert.strictEqual(socket.getTypeOfService(), 0);
  for (const [bad, code] of [[-1, 'ERR_OUT_OF_RANGE'], [256, 'ERR_OUT_OF_RANGE'], [1.5, 'ERR_OUT_OF_RANGE'],
                             ['16', 'ERR_INVALID_ARG_TYPE']]) {
    assert.throws(() => socket.setTypeOfService(bad), { code });
  }
}

function check(host) {
  return new Promise((resolve, reject) => {
    const server = net.createServer((accepted) => {
      assert.strictEqual(accepted.getTypeOfService(), 0);
      assert.strictEqual(accepted.setTypeOfService(0x20), accepted);
      assert.strictEqual(accepted.getTypeOfService(), 0x20);
      accepted.end();
    });
    server.on('error', reject);
    server.listen(0, host, () => {
      const client = net.connect(server.address().port, host);
      // Before the connection exists the value waits for it.
      client.setTypeOfService(0x10);
      assert.strictEqual(client.getTypeOfService(), 0x10);
      client.on('connect', () => {
        assert.strictEqual(client.getTypeOfService(), 0x10);
        client.setTypeOfService(0xb8);
        assert.strictEqual(client.getTypeOfService(), 0xb8);
      });
      client.resume();
      client.on('end', () => {
        client.end();
        server.close(resolve);
      });
      client.on('error', reject);
    });
  });
}

(async () => {
  await check('127.0.0.1');
  try {
    await check('::1');
  } catch (err) {
    // A machine without IPv6 loopback still checks IPv4.
    if (err.code !== 'EADDRNOTAVAIL' && err.code !== 'EAFNOSUPPORT') throw err;
  }
  console.log('ok');
})();
