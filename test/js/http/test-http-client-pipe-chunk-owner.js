'use strict';

// No body chunk of a response piped into a file or a socket is freed under
// script. Every way script can get at a chunk of a piped response is tried
// here, with a body of known length and a chunked one: the chunks script
// got still hold what they held on arrival after every write has completed,
// and every file holds the body.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const { pipeline } = require('stream');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 24 << 20;
const { block, blockAt, wantHash } = numberedBlocks(total, 256 << 10);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-pipe-owner-'));
// Each case writes 24 MiB per file: leave nothing behind, failed or not.
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
let fileCount = 0;
function newFile() {
  return path.join(dir, `out-${fileCount++}`);
}

// A write stream whose queue takes 8 MiB before the pipe pauses: queued
// chunks then reach _writev together.
function deepStream(out, Class = fs.WriteStream) {
  out.destroy();
  return new Class(out.path, { highWaterMark: 8 << 20 });
}

// Each case wires `res` to its files and may keep chunks through `keep`;
// it returns the streams to wait for when it made its own.
const cases = [
  ['pipe only', 1, (res, [out]) => { res.pipe(out); }],
  ['pipe into a deep queue', 1, (res, [out]) => {
    const deep = deepStream(out);
    res.pipe(deep);
    return [deep];
  }],
  ['pipeline', 1, (res, [out]) => { pipeline(res, out, assert.ifError); }],
  // /dev/null takes each write at once, on the loop thread.
  ['pipe into /dev/null', 1, (res, [out]) => {
    out.destroy();
    const sink = fs.createWriteStream('/dev/null');
    res.pipe(sink);
    return [sink];
  }],
  ['a data listener beside a pipe into /dev/null', 1, (res, [out], keep) => {
    out.destroy();
    const sink = fs.createWriteStream('/dev/null');
    res.pipe(sink);
    res.on('data', keep);
    return [sink];
  }],
  ['a data listener before the pipe', 1, (res, [out], keep) => {
    res.on('data', keep);
    res.pipe(out);
  }],
  ['a data listener after the pipe', 1, (res, [out], keep) => {
    res.pipe(out);
    res.on('data', keep);
  }],
  // A socket whose peer pipes what it gets into the file.
  ['pipe into a socket', 1, async (res, [out]) => {
    res.pipe(await socketInto(out));
  }],
  ['a data listener beside a pipe into a socket', 1, async (res, [out], keep) => {
    res.pipe(await socketInto(out));
    res.on('data', keep);
  }],
  ['two pipes', 2, (res, outs) => {
    res.pipe(outs[0]);
    res.pipe(outs[1]);
  }],
  ['the destination write replaced', 1, (res, [out], keep) => {
    const write = out.write;
    out.write = function(chunk, ...rest) {
      keep(chunk);
      return write.call(this, chunk, ...rest);
    };
    res.pipe(out);
  }],
  ['the destination _write replaced', 1, (res, [out], keep) => {
    const write = out._write;
    out._write = function(chunk, encoding, cb) {
      keep(chunk);
      return write.call(this, chunk, encoding, cb);
    };
    res.pipe(out);
  }],
  ['the destination _writev replaced', 1, (res, [out], keep) => {
    const deep = deepStream(out);
    const writev = deep._writev;
    deep._writev = function(chunks, cb) {
      for (const { chunk } of chunks) keep(chunk);
      return writev.call(this, chunks, cb);
    };
    res.pipe(deep);
    return [deep];
  }],
  ['a write stream class of its own', 1, (res, [out], keep) => {
    class Kept extends fs.WriteStream {
      _write(chunk, encoding, cb) {
        keep(chunk);
        super._write(chunk, encoding, cb);
      }
      _writev(chunks, cb) {
        for (const { chunk } of chunks) keep(chunk);
        super._writev(chunks, cb);
      }
    }
    const own = deepStream(out, Kept);
    res.pipe(own);
    return [own];
  }],
  ['the source read replaced', 1, (res, [out], keep) => {
    const read = res.read;
    res.read = function(n) {
      const chunk = read.call(this, n);
      if (chunk !== null) keep(chunk);
      return chunk;
    };
    res.pipe(out);
  }],
  ['the source emit replaced', 1, (res, [out], keep) => {
    const emit = res.emit;
    res.emit = function(name, chunk, ...rest) {
      if (name === 'data') keep(chunk);
      return emit.call(this, name, chunk, ...rest);
    };
    res.pipe(out);
  }],
  // The pipe pauses its source when the file's queue is full: the queue
  // then holds chunks the pipe handed over.
  ['the queued writes looked at', 1, (res, [out], keep) => {
    res.pipe(out);
    res.on('pause', () => {
      for (const { chunk } of out.writableBuffer) keep(chunk);
    });
  }],
  ['the queued reads looked at', 1, (res, [out], keep) => {
    res.pipe(out);
    const timer = setInterval(() => {
      for (const chunk of res.readableBuffer) keep(chunk);
    }, 1);
    res.on('end', () => clearInterval(timer));
  }],
];

// A socket connected to a server that pipes the connection into `out`.
async function socketInto(out) {
  const server = net.createServer((socket) => {
    server.close();
    socket.pipe(out);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return net.connect(server.address().port, '127.0.0.1');
}

function hashFile(file) {
  return crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
}

async function run(name, files, wire, chunked) {
  const server = http.createServer((req, res) => {
    if (!chunked) res.setHeader('content-length', total);
    let n = 0;
    (function pump() {
      while (n < total / block.length) {
        if (!res.write(blockAt(n++))) return res.once('drain', pump);
      }
      res.end();
    })();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const kept = [];
  const keep = (chunk) => kept.push([chunk, Buffer.from(chunk)]);
  let outs = [];
  await new Promise((resolve, reject) => {
    const options = { port: server.address().port, host: '127.0.0.1', agent: false };
    http.get(options, async (res) => {
      for (let i = 0; i < files; i++) outs.push(fs.createWriteStream(newFile()));
      outs = (await wire(res, outs, keep)) ?? outs;
      let left = outs.length;
      for (const out of outs) {
        out.on('error', reject);
        out.on('close', () => { if (--left === 0) resolve(); });
      }
    }).on('error', reject);
  });
  server.close();
  for (const out of outs) {
    if (out.path === '/dev/null') {
      assert.strictEqual(out.bytesWritten, total, `${name}: bytes written`);
    } else {
      assert.strictEqual(hashFile(out.path), wantHash, `${name}: file contents`);
      fs.unlinkSync(out.path);
    }
  }
  for (const [chunk, copy] of kept) {
    // A chunk freed before script copied it is empty by then.
    assert.ok(copy.length > 0, `${name}: a chunk script got was empty`);
    assert.strictEqual(Buffer.compare(chunk, copy), 0, `${name}: a chunk script got changed`);
  }
  return kept.length;
}

(async () => {
  for (const chunked of [false, true]) {
    for (const [label, files, wire] of cases) {
      const name = `${label}${chunked ? ' (chunked)' : ''}`;
      const kept = await run(name, files, wire, chunked);
      // The cases that keep chunks must have got some, or they tried
      // nothing; chunks queue for reading only when the file falls behind.
      if (wire.length > 2 && label !== 'the queued reads looked at') {
        assert.ok(kept > 0, `${name}: no chunk reached script`);
      }
    }
  }
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
