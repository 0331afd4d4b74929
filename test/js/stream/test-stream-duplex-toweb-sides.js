'use strict';
// Duplex.toWeb(): each web side follows its own side of the Duplex. Closing
// the writer ends the Duplex's writable side and settles once that side
// finished, while the readable side stays open until the Duplex ends it;
// a readable side that ends first closes the web readable while the writer
// still works. An error that comes after one side finished still reaches
// the other web side. Tried on a Duplex written here and on a TCP socket.
const assert = require('assert');
const net = require('net');
const { Duplex } = require('stream');

// Each answers { duplex, feed(text), end(), written(), done() }: feed and
// end act on what the duplex's readable side gives, written() answers what
// reached its writable side.
const makers = {
  async duplex() {
    const got = [];
    let finished = false;
    const duplex = new Duplex({
      read() {},
      write(chunk, encoding, cb) { got.push(String(chunk)); cb(); },
      final(cb) { finished = true; cb(); },
    });
    return {
      duplex,
      feed: (text) => duplex.push(text),
      end: () => duplex.push(null),
      written: async () => { assert.ok(finished); return got.join(''); },
      done() {},
    };
  },
  async socket() {
    const server = net.createServer({ allowHalfOpen: true });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const accepted = new Promise((resolve) => server.once('connection', resolve));
    const duplex = net.connect({ port: server.address().port, host: '127.0.0.1', allowHalfOpen: true });
    const peer = await accepted;
    const got = [];
    peer.on('data', (c) => got.push(String(c)));
    const peerEnded = new Promise((resolve) => peer.once('end', resolve));
    return {
      duplex,
      feed: (text) => peer.write(text),
      end: () => peer.end(),
      written: async () => { await peerEnded; return got.join(''); },
      done() { peer.destroy(); duplex.destroy(); server.close(); },
    };
  },
};

async function readAll(reader) {
  let text = '';
  for (;;) {
    const { value, done } = await reader.read();
    if (done) return text;
    text += Buffer.from(value).toString();
  }
}

// The writer closes first; the readable side goes on until the Duplex ends it.
async function writerClosesFirst(kind) {
  const side = await makers[kind]();
  const { readable, writable } = Duplex.toWeb(side.duplex);
  const writer = writable.getWriter();
  await writer.write('to peer');
  await writer.close();
  assert.strictEqual(await side.written(), 'to peer', kind);
  assert.strictEqual(side.duplex.destroyed, false, kind);
  side.feed('after close');
  side.end();
  assert.strictEqual(await readAll(readable.getReader()), 'after close', kind);
  side.done();
}

// The readable side ends first; the writer still writes and closes.
async function readableEndsFirst(kind) {
  const side = await makers[kind]();
  const { readable, writable } = Duplex.toWeb(side.duplex);
  side.feed('from peer');
  side.end();
  assert.strictEqual(await readAll(readable.getReader()), 'from peer', kind);
  const writer = writable.getWriter();
  await writer.write('still open');
  await writer.close();
  assert.strictEqual(await side.written(), 'still open', kind);
  side.done();
}

// An error after the writer closed reaches the web readable.
async function errorAfterWriterClosed(kind) {
  const side = await makers[kind]();
  const { readable, writable } = Duplex.toWeb(side.duplex);
  await writable.getWriter().close();
  const failure = new Error('broken later');
  side.duplex.destroy(failure);
  await assert.rejects(readable.getReader().read(), (error) => error === failure);
  side.done();
}

// An error after the readable side ended reaches the writer.
async function errorAfterReadableEnded(kind) {
  const side = await makers[kind]();
  const { readable, writable } = Duplex.toWeb(side.duplex);
  side.end();
  assert.strictEqual(await readAll(readable.getReader()), '');
  const writer = writable.getWriter();
  const failure = new Error('broken later');
  side.duplex.destroy(failure);
  await assert.rejects(writer.closed, (error) => error === failure);
  side.done();
}

// A web side that never settles leaves the loop empty: the process would
// end quietly with the case unfinished.
let current = 'start';
process.on('exit', () => assert.strictEqual(current, 'done', `stuck at ${current}`));
(async () => {
  for (const kind of Object.keys(makers)) {
    for (const check of [writerClosesFirst, readableEndsFirst, errorAfterWriterClosed,
                         errorAfterReadableEnded]) {
      current = `${check.name} / ${kind}`;
      await check(kind);
    }
  }
  current = 'done';
})().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
