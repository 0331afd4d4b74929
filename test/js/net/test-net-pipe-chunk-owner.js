'use strict';

// No chunk of a socket piped into another is freed under script. Every way
// script can get at a chunk of a piped socket is tried here: the chunks it
// got still hold what they held on arrival after every write has
// completed, and every destination receives the bytes that were sent.

const assert = require('assert');
const crypto = require('crypto');
const net = require('net');
const { pipeline } = require('stream');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 24 << 20;
const { block, blockAt, wantHash } = numberedBlocks(total, 256 << 10);

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

// A sink that hashes what arrives; `slow` holds its reads back now and then,
// so the relay's writes queue and its source pauses.
async function makeSink(slow) {
  let resolveDone;
  const done = new Promise((resolve) => { resolveDone = resolve; });
  const server = net.createServer((socket) => {
    const h = crypto.createHash('sha256');
    let n = 0;
    socket.on('data', (chunk) => {
      h.update(chunk);
      if (slow && n++ % 8 === 0) {
        socket.pause();
        setTimeout(() => socket.resume(), 2);
      }
    });
    socket.on('end', () => {
      resolveDone(h.digest('hex'));
      server.close();
    });
  });
  return { port: await listen(server), done };
}

// Each case wires `socket` (what the relay reads) to its upstreams and may
// keep chunks through `keep`.
const cases = [
  ['pipe only', 1, (socket, [up]) => socket.pipe(up)],
  ['pipe into a slow sink', 1, (socket, [up]) => socket.pipe(up), true],
  ['pipeline', 1, (socket, [up]) => pipeline(socket, up, assert.ifError)],
  ['a data listener before the pipe', 1, (socket, [up], keep) => {
    socket.on('data', keep);
    socket.pipe(up);
  }],
  ['a data listener after the pipe', 1, (socket, [up], keep) => {
    socket.pipe(up);
    socket.on('data', keep);
  }, true],
  ['two pipes', 2, (socket, ups) => {
    socket.pipe(ups[0]);
    socket.pipe(ups[1]);
  }],
  ['the destination write replaced', 1, (socket, [up], keep) => {
    const write = up.write;
    up.write = function(chunk, ...rest) {
      keep(chunk);
      return write.call(this, chunk, ...rest);
    };
    socket.pipe(up);
  }],
  ['the destination _write replaced', 1, (socket, [up], keep) => {
    const write = up._write;
    up._write = function(chunk, encoding, cb) {
      keep(chunk);
      return write.call(this, chunk, encoding, cb);
    };
    socket.pipe(up);
  }],
  ['the source read replaced', 1, (socket, [up], keep) => {
    const read = socket.read;
    socket.read = function(n) {
      const chunk = read.call(this, n);
      if (chunk !== null) keep(chunk);
      return chunk;
    };
    socket.pipe(up);
  }, true],
  ['the source emit replaced', 1, (socket, [up], keep) => {
    const emit = socket.emit;
    socket.emit = function(name, chunk, ...rest) {
      if (name === 'data') keep(chunk);
      return emit.call(this, name, chunk, ...rest);
    };
    socket.pipe(up);
  }],
  ['read() called beside the pipe', 1, (socket, [up], keep) => {
    socket.pipe(up);
    socket.on('readable', () => {
      let chunk;
      while ((chunk = socket.read()) !== null) keep(chunk);
    });
  }],
  ['the queued chunks looked at', 1, (socket, [up], keep) => {
    const lookAll = () => {
      for (const chunk of socket.readableBuffer) keep(chunk);
    };
    // The socket is paused until wired and reads on meanwhile: once the
    // first chunks have queued, script looks at them and then pipes. Later
    // queued chunks are looked at as the slow sink makes the pipe pause.
    (function pipeOnceQueued() {
      if (socket.readableLength === 0 && !socket.readableEnded) return setImmediate(pipeOnceQueued);
      lookAll();
      socket.pipe(up);
      const look = setInterval(lookAll, 1);
      socket.on('end', () => clearInterval(look));
    })();
  }, true],
];

async function run(name, sinks, wire, slow) {
  const upstreams = [];
  for (let i = 0; i < sinks; i++) upstreams.push(await makeSink(slow));
  const kept = [];
  const keep = (chunk) => kept.push([chunk, Buffer.from(chunk)]);
  const relay = net.createServer(async (socket) => {
    relay.close();
    // Connected first: a write made while connecting waits, then goes as
    // any queued write does.
    socket.pause();
    const ups = await Promise.all(upstreams.map(({ port }) => new Promise((resolve) => {
      const up = net.connect(port, '127.0.0.1', () => resolve(up));
    })));
    wire(socket, ups, keep);
  });
  const port = await listen(relay);
  const source = net.connect(port, '127.0.0.1', () => {
    let n = 0;
    (function pump() {
      while (n < total / block.length) {
        if (!source.write(blockAt(n++))) return source.once('drain', pump);
      }
      source.end();
    })();
  });
  const hashes = await Promise.all(upstreams.map(({ done }) => done));
  for (const hash of hashes) assert.strictEqual(hash, wantHash, `${name}: bytes received`);
  for (const [chunk, copy] of kept) {
    // A chunk freed before script copied it is empty by then.
    assert.ok(copy.length > 0, `${name}: a chunk script got was empty`);
    assert.strictEqual(Buffer.compare(chunk, copy), 0, `${name}: a chunk script got changed`);
  }
  return kept.length;
}

(async () => {
  for (const [name, sinks, wire, slow] of cases) {
    const kept = await run(name, sinks, wire, slow);
    // The cases that keep chunks must have got some, or they tried nothing.
    if (wire.length > 2) assert.ok(kept > 0, `${name}: no chunk reached script`);
  }
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
