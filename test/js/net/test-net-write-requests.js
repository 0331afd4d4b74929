'use strict';
// Writes that leave at once and writes that have to wait, mixed on one
// socket (small and large, text in each encoding and buffers, from write
// callbacks too): the peer gets every byte in order and each callback runs
// once, in order, after its own write. A request object left over from a
// write that left at once must never carry a later write's completion.
const assert = require('assert');
const net = require('net');

const pieces = [];
for (let i = 0; i < 60; i++) {
  const big = i % 7 === 3;
  const size = big ? 1 << 20 : 1 + (i * 37) % 300;
  const text = String.fromCharCode(97 + i % 26).repeat(size);
  const kind = i % 4;
  if (kind === 0) pieces.push([text, 'utf8']);
  else if (kind === 1) pieces.push([text, 'latin1']);
  else if (kind === 2) pieces.push([Buffer.from(text), undefined]);
  else pieces.push([`${text}\u00e9`, 'utf8']);
}
const expected = Buffer.concat(pieces.map(([d, e]) => (typeof d === 'string' ? Buffer.from(d, e) : d)));

const server = net.createServer((conn) => {
  const got = [];
  conn.on('data', (d) => got.push(d));
  conn.on('end', () => {
    const all = Buffer.concat(got);
    assert.strictEqual(all.length, expected.length);
    assert.ok(all.equals(expected), 'bytes differ');
    conn.end();
    server.close();
  });
});

server.listen(0, '127.0.0.1', () => {
  const socket = net.connect(server.address().port, '127.0.0.1');
  const called = [];
  let next = 0;
  // Half the pieces are written from the callback of the one before.
  function writeFrom(i) {
    for (; i < pieces.length; i++) {
      const n = i;
      const [data, encoding] = pieces[n];
      const done = (err) => {
        assert.ifError(err);
        called.push(n);
        if (n % 2 === 0 && n + 1 === next) writeFrom(next);
      };
      next = n + 1;
      if (encoding === undefined) socket.write(data, done);
      else socket.write(data, encoding, done);
      if (n % 2 === 0) return;
    }
    socket.end();
  }
  socket.on('connect', () => writeFrom(0));
  socket.on('close', () => {
    assert.deepStrictEqual(called, pieces.map((_, i) => i));
    console.log('ok');
  });
});
