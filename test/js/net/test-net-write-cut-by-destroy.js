'use strict';
// A write still in flight when its socket is destroyed did not happen: its
// callback gets the error, never success, on TCP and on a unix socket. A
// write that went out before the destroy still reports success.
const assert = require('assert');
const net = require('net');
const os = require('os');
const path = require('path');

function cutWrite(listenArgs) {
  return new Promise((resolve) => {
    const results = {};
    const server = net.createServer((conn) => {
      conn.write('small', (err) => { results.small = err ?? null; });
      // Far more than the peer, which does not read, lets through.
      conn.write(Buffer.alloc(16 << 20), (err) => { results.big = err; });
      setImmediate(() => {
        assert.ok(conn.writableLength > 0, 'the large write should still be queued');
        conn.destroy();
      });
      conn.on('close', () => {
        client.destroy();
        server.close();
        setImmediate(() => resolve(results));
      });
    });
    let client;
    server.listen(...listenArgs, () => {
      const address = server.address();
      client = typeof address === 'string' ? net.connect(address) : net.connect(address.port, '127.0.0.1');
      client.pause();
    });
  });
}

(async () => {
  const pipePath = path.join(os.tmpdir(), `vorn-cut-${process.pid}.sock`);
  for (const [name, args] of [['tcp', [0, '127.0.0.1']], ['pipe', [pipePath]]]) {
    const results = await cutWrite(args);
    assert.strictEqual(results.small, null, name);
    assert.ok(results.big instanceof Error, `${name}: ${results.big}`);
    assert.strictEqual(results.big.code, 'ECANCELED', name);
  }
  console.log('ok');
})();
