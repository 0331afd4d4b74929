'use strict';

// No chunk of a fetch body piped into a file is freed under script. Every
// way script can get at a chunk of the body is tried here, with a body of
// known length and a chunked one: the chunks script got still hold what
// they held on arrival after every write has completed, and every file
// holds what was sent.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const { Readable, Writable } = require('stream');
const { pipeline } = require('stream/promises');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 24 << 20;
const { block, blockAt, wantHash } = numberedBlocks(total, 256 << 10);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-fetch-owner-'));
// Each case writes 24 MiB per file: leave nothing behind, failed or not.
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
let fileCount = 0;
function newFile(options) {
  return fs.createWriteStream(path.join(dir, `out-${fileCount++}`), options);
}
function hashOf(parts) {
  const h = crypto.createHash('sha256');
  for (const part of parts) h.update(part);
  return h.digest('hex');
}

// A body that stops short of its announced length fails whole: no reader
// gets the bytes that never came.
async function cutShort() {
  const server = http.createServer((req, res) => {
    res.setHeader('content-length', 4 << 20);
    res.write(blockAt(0), () => res.socket.destroy());
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const url = `http://127.0.0.1:${server.address().port}/`;
  for (const read of ['arrayBuffer', 'text', 'bytes']) {
    const response = await fetch(url);
    await assert.rejects(response[read](), TypeError, `${read} of a body cut short`);
  }
  server.close();
}

// A body of no bytes reads as none, announced or chunked, fetched or
// streamed: no chunk comes, so there is nothing gathered.
async function emptyBodies() {
  const server = http.createServer((req, res) => {
    if (req.url === '/chunked') res.write('');
    res.end();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const base = `http://127.0.0.1:${server.address().port}`;
  const sources = [
    ['announced', () => fetch(`${base}/`)],
    ['chunked', () => fetch(`${base}/chunked`)],
    ['a stream of no chunks', () => new Response(new ReadableStream({ start(c) { c.close(); } }))],
  ];
  try {
    for (const [name, make] of sources) {
      assert.strictEqual(await (await make()).text(), '', name);
      assert.strictEqual((await (await make()).bytes()).byteLength, 0, name);
      assert.strictEqual((await (await make()).arrayBuffer()).byteLength, 0, name);
    }
  } finally {
    server.close();
  }
}

// Each case consumes `response` and resolves to the lists of pieces that
// must each make up the whole body: files written and chunks kept by
// `keep`, in order.
const cases = [
  ['pipeline into a file', async (response) => {
    const out = newFile();
    await pipeline(response.body, out);
    return [[out.path]];
  }],
  ['pipeline into a deep queue', async (response) => {
    // Queued chunks reach _writev together.
    const out = newFile({ highWaterMark: 8 << 20 });
    await pipeline(response.body, out);
    return [[out.path]];
  }],
  ['some chunks read first', async (response, keep) => {
    const reader = response.body.getReader();
    const first = [];
    for (let i = 0; i < 3; i++) {
      const { value, done } = await reader.read();
      if (done) break;
      first.push(keep(value));
    }
    reader.releaseLock();
    const out = newFile();
    await pipeline(response.body, out);
    return [[...first, out.path]];
  }],
  ['a tee() branch read by script', async (response, keep) => {
    const [left, right] = response.body.tee();
    const out = newFile();
    const got = [];
    await Promise.all([
      pipeline(left, out),
      (async () => { for await (const chunk of right) got.push(keep(chunk)); })(),
    ]);
    return [[out.path], got];
  }],
  ['the body iterator replaced', async (response, keep) => {
    const body = response.body;
    const values = body.values;
    body[Symbol.asyncIterator] = function() {
      const it = values.call(this);
      return {
        async next() {
          const step = await it.next();
          if (!step.done) keep(step.value);
          return step;
        },
        return: (v) => it.return(v),
        [Symbol.asyncIterator]() { return this; },
      };
    };
    const out = newFile();
    await pipeline(body, out);
    return [[out.path]];
  }],
  ['a function stage between', async (response, keep) => {
    const out = newFile();
    await pipeline(response.body, async function*(source) {
      for await (const chunk of source) yield keep(chunk);
    }, out);
    return [[out.path]];
  }],
  ['the destination _write replaced', async (response, keep) => {
    const out = newFile();
    const write = out._write;
    out._write = function(chunk, encoding, cb) {
      keep(chunk);
      return write.call(this, chunk, encoding, cb);
    };
    await pipeline(response.body, out);
    return [[out.path]];
  }],
  ['the byteLength getter replaced', (response, keep) => withByteLengthSeen(keep, async () => {
    const out = newFile();
    await pipeline(response.body, out);
    return [[out.path]];
  })],
  ['the byteLength getter replaced, arrayBuffer()', (response, keep) =>
    withByteLengthSeen(keep, async () => [[Buffer.from(await response.arrayBuffer())]])],
  ['pipeTo a web writable', async (response) => {
    const out = newFile();
    await response.body.pipeTo(Writable.toWeb(out));
    await new Promise((resolve) => (out.closed ? resolve() : out.on('close', resolve)));
    return [[out.path]];
  }],
  ['pipeTo a web writable over a _write replaced', async (response, keep) => {
    const out = newFile();
    const write = out._write;
    out._write = function(chunk, encoding, cb) {
      keep(chunk);
      return write.call(this, chunk, encoding, cb);
    };
    await response.body.pipeTo(Writable.toWeb(out));
    await new Promise((resolve) => (out.closed ? resolve() : out.on('close', resolve)));
    return [[out.path]];
  }],
  ['pipeTo with every writer write replaced', async (response, keep) => {
    const out = newFile();
    const web = Writable.toWeb(out);
    const probe = web.getWriter();
    const proto = Object.getPrototypeOf(probe);
    probe.releaseLock();
    const write = proto.write;
    proto.write = function(chunk) {
      keep(chunk);
      return write.call(this, chunk);
    };
    try {
      await response.body.pipeTo(web);
    } finally {
      proto.write = write;
    }
    await new Promise((resolve) => (out.closed ? resolve() : out.on('close', resolve)));
    return [[out.path]];
  }],
  ['pipeTo from a tee() branch', async (response, keep) => {
    const [left, right] = response.body.tee();
    const out = newFile();
    const got = [];
    await Promise.all([
      left.pipeTo(Writable.toWeb(out)),
      (async () => { for await (const chunk of right) got.push(keep(chunk)); })(),
    ]);
    await new Promise((resolve) => (out.closed ? resolve() : out.on('close', resolve)));
    return [[out.path], got];
  }],
  ['pipeThrough a transform of the script', async (response, keep) => {
    const out = newFile();
    const transform = new TransformStream({
      transform(chunk, controller) { controller.enqueue(keep(chunk)); },
    });
    await response.body.pipeThrough(transform).pipeTo(Writable.toWeb(out));
    await new Promise((resolve) => (out.closed ? resolve() : out.on('close', resolve)));
    return [[out.path]];
  }],
  ['a readable made from the body', async (response) => {
    const out = newFile();
    await pipeline(Readable.fromWeb(response.body), out);
    return [[out.path]];
  }],
  ['a readable made from the body, piped', async (response) => {
    const out = newFile();
    Readable.fromWeb(response.body).pipe(out);
    await new Promise((resolve, reject) => out.on('close', resolve).on('error', reject));
    return [[out.path]];
  }],
  ['a readable made from the body, with a data listener', async (response, keep) => {
    const out = newFile();
    const readable = Readable.fromWeb(response.body);
    readable.pipe(out);
    readable.on('data', keep);
    await new Promise((resolve, reject) => out.on('close', resolve).on('error', reject));
    return [[out.path]];
  }],
  ['a readable made from the body, the reader replaced', async (response, keep) => {
    const body = response.body;
    const getReader = body.getReader;
    body.getReader = function(...args) {
      const reader = getReader.apply(this, args);
      const read = reader.read;
      reader.read = async function() {
        const step = await read.call(this);
        if (!step.done) keep(step.value);
        return step;
      };
      return reader;
    };
    const out = newFile();
    await pipeline(Readable.fromWeb(body), out);
    return [[out.path]];
  }],
  ['a readable made from a tee() branch', async (response, keep) => {
    const [left, right] = response.body.tee();
    const out = newFile();
    const got = [];
    await Promise.all([
      pipeline(Readable.fromWeb(left), out),
      (async () => { for await (const chunk of right) got.push(keep(chunk)); })(),
    ]);
    return [[out.path], got];
  }],
  ['a readable made from the body, its queue looked at', async (response, keep) => {
    const out = newFile();
    const readable = Readable.fromWeb(response.body, { highWaterMark: 1 << 20 });
    readable.pipe(out);
    readable.on('pause', () => {
      for (const chunk of readable.readableBuffer) keep(chunk);
    });
    await new Promise((resolve, reject) => out.on('close', resolve).on('error', reject));
    return [[out.path]];
  }],
  ['for await by script', async (response, keep) => {
    const got = [];
    for await (const chunk of response.body) got.push(keep(chunk));
    return [got];
  }],
  ['arrayBuffer()', async (response) => [[Buffer.from(await response.arrayBuffer())]]],
  ['bytes()', async (response) => [[await response.bytes()]]],
  ['the body reader replaced', async (response, keep) => {
    const body = response.body;
    const getReader = body.getReader;
    body.getReader = function(...args) {
      const reader = getReader.apply(this, args);
      const read = reader.read;
      reader.read = async function() {
        const step = await read.call(this);
        if (!step.done) keep(step.value);
        return step;
      };
      return reader;
    };
    return [[Buffer.from(await response.arrayBuffer())]];
  }],
  ['every reader read replaced', async (response, keep) => {
    const proto = Object.getPrototypeOf(new ReadableStream().getReader());
    const read = proto.read;
    proto.read = async function() {
      const step = await read.call(this);
      if (!step.done) keep(step.value);
      return step;
    };
    try {
      return [[Buffer.from(await response.arrayBuffer())]];
    } finally {
      proto.read = read;
    }
  }],
];

// Runs `consume` while the typed arrays' byteLength getter hands `keep`
// every Uint8Array of 1 KiB or more it is asked about.
async function withByteLengthSeen(keep, consume) {
  const proto = Object.getPrototypeOf(Uint8Array.prototype);
  const descriptor = Object.getOwnPropertyDescriptor(proto, 'byteLength');
  Object.defineProperty(proto, 'byteLength', {
    ...descriptor,
    get() {
      const length = descriptor.get.call(this);
      if (length >= 1024 && this.constructor === Uint8Array) keep(this);
      return length;
    },
  });
  try {
    return await consume();
  } finally {
    Object.defineProperty(proto, 'byteLength', descriptor);
  }
}

async function run(name, consume, chunked) {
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
  const keep = (chunk) => {
    kept.push([chunk, Buffer.from(chunk)]);
    return chunk;
  };
  const response = await fetch(`http://127.0.0.1:${server.address().port}/`);
  const wholes = await consume(response, keep);
  server.close();
  for (const parts of wholes) {
    const read = parts.map((part) => {
      if (typeof part !== 'string') return part;
      const bytes = fs.readFileSync(part);
      fs.unlinkSync(part);
      return bytes;
    });
    assert.strictEqual(hashOf(read), wantHash, `${name}: body`);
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
    for (const [label, consume] of cases) {
      const name = `${label}${chunked ? ' (chunked)' : ''}`;
      const kept = await run(name, consume, chunked);
      // The cases that keep chunks must have got some, or they tried
      // nothing; a replaced getter need not be asked about body chunks.
      if (consume.length > 1 && !label.startsWith('the byteLength getter replaced')) {
        assert.ok(kept > 0, `${name}: no chunk reached script`);
      }
    }
  }
  await cutShort();
  await emptyBodies();
  fs.rmSync(dir, { recursive: true });
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
