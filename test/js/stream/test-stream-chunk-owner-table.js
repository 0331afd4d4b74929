'use strict';

// Every chunk a script could reach keeps its bytes. Instrumentation wraps
// public prototype methods and keeps what passes through them; each way of
// wrapping (or of looking at a stream's queues) is tried on every route by
// which the runtime moves bytes from a source to a sink. Each way runs in a
// child process of its own, since a wrapped prototype is the whole
// process's. Afterwards every kept chunk must still hold what it held when
// it was kept, and every sink must hold the bytes that were sent.

const assert = require('assert');
const { spawnSync } = require('child_process');

const ways = [
  'emit', 'on', 'addListener', 'push', 'write', 'length', 'queues',
];

if (process.argv[2] === undefined) {
  const failed = [];
  for (const way of ways) {
    const child = spawnSync(process.execPath, ['--expose-gc', __filename, way],
                            { encoding: 'utf8', stdio: ['ignore', 'pipe', 'pipe'] });
    if (child.status !== 0 || !/^ok \d+\n$/.test(child.stdout)) {
      failed.push(`${way}: exit ${child.status} ${child.signal}\n${child.stdout}${child.stderr}`);
    }
  }
  assert.deepStrictEqual(failed, [], failed.join('\n'));
  console.log('ok');
  return;
}

const way = process.argv[2];
const crypto = require('crypto');
const EventEmitter = require('events');
const fs = require('fs');
const http = require('http');
const net = require('net');
const os = require('os');
const path = require('path');
const { Readable, Writable, pipeline } = require('stream');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 6 << 20;
const { blockAt, wantHash } = numberedBlocks(total, 64 << 10);
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-chunk-owner-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const payloadFile = path.join(dir, 'payload');
{
  const parts = [];
  for (let n = 0; n < total / (64 << 10); n++) parts.push(blockAt(n));
  fs.writeFileSync(payloadFile, Buffer.concat(parts));
}
let fileCount = 0;
const newFileName = () => path.join(dir, `out-${fileCount++}`);

// Kept chunks with a copy of their bytes at the moment they were kept.
const kept = [];
// Set while the test itself looks at what it kept.
let checking = false;
function keep(chunk) {
  if (checking || !ArrayBuffer.isView(chunk) || chunk.byteLength === 0) return;
  kept.push([chunk, Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength).toString('latin1')]);
}

// Installs the wrapper of this run, once, before anything is piped.
const watched = [];
switch (way) {
  case 'emit': {
    const emit = EventEmitter.prototype.emit;
    EventEmitter.prototype.emit = function(name, chunk, ...rest) {
      if (name === 'data') keep(chunk);
      return Reflect.apply(emit, this, [name, chunk, ...rest]);
    };
    break;
  }
  case 'on':
  case 'addListener': {
    const add = EventEmitter.prototype[way];
    const wrapped = function(name, listener) {
      if (name === 'data' && typeof listener === 'function') {
        const inner = listener;
        listener = function(chunk, ...rest) {
          keep(chunk);
          return Reflect.apply(inner, this, [chunk, ...rest]);
        };
      }
      return Reflect.apply(add, this, [name, listener]);
    };
    EventEmitter.prototype[way] = wrapped;
    // Readable and Writable define their own on/addListener over the
    // emitter's: wrap those too, as a tracer wrapping every class would.
    for (const proto of [Readable.prototype, Writable.prototype]) {
      if (Object.hasOwn(proto, way)) {
        const own = proto[way];
        proto[way] = function(name, listener) {
          if (name === 'data' && typeof listener === 'function') {
            const inner = listener;
            listener = function(chunk, ...rest) {
              keep(chunk);
              return Reflect.apply(inner, this, [chunk, ...rest]);
            };
          }
          return Reflect.apply(own, this, [name, listener]);
        };
      }
    }
    break;
  }
  case 'push': {
    const push = Readable.prototype.push;
    Readable.prototype.push = function(chunk, ...rest) {
      keep(chunk);
      return Reflect.apply(push, this, [chunk, ...rest]);
    };
    break;
  }
  case 'write': {
    const write = Writable.prototype.write;
    Writable.prototype.write = function(chunk, ...rest) {
      keep(chunk);
      return Reflect.apply(write, this, [chunk, ...rest]);
    };
    break;
  }
  case 'length': {
    const TypedArray = Object.getPrototypeOf(Uint8Array.prototype);
    const desc = Object.getOwnPropertyDescriptor(TypedArray, 'length');
    let inKeep = false;
    Object.defineProperty(TypedArray, 'length', {
      ...desc,
      get() {
        const n = Reflect.apply(desc.get, this, []);
        if (!inKeep && this instanceof Uint8Array && n >= 1024) {
          inKeep = true;
          try { keep(this); } finally { inKeep = false; }
        }
        return n;
      },
    });
    break;
  }
  case 'queues': {
    // Old stream libraries read the state's queues directly while piping.
    const look = setInterval(() => {
      for (const stream of watched) {
        for (const chunk of stream._readableState?.buffer ?? []) keep(chunk);
        const buffered = stream._writableState?.buffered ?? [];
        for (const entry of buffered) keep(entry?.chunk);
      }
    }, 1);
    look.unref();
    break;
  }
  default:
    throw new Error(`unknown way ${way}`);
}
const watch = (...streams) => watched.push(...streams);

function hashFile(name) {
  return crypto.createHash('sha256').update(fs.readFileSync(name)).digest('hex');
}
function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}
function finished(stream) {
  return new Promise((resolve, reject) => {
    stream.on('error', reject);
    stream.on('close', resolve);
  });
}

// A sink that hashes what arrives over a connection.
async function socketSink() {
  let resolveDone;
  const done = new Promise((resolve) => { resolveDone = resolve; });
  const server = net.createServer((socket) => {
    server.close();
    const h = crypto.createHash('sha256');
    socket.on('data', (chunk) => h.update(chunk));
    socket.on('end', () => resolveDone(h.digest('hex')));
  });
  const port = await listen(server);
  const socket = await new Promise((resolve) => {
    const s = net.connect(port, '127.0.0.1', () => resolve(s));
  });
  return { socket, done };
}

// A connection whose far end sends the payload: what the relay reads.
async function socketSource() {
  let resolveSocket;
  const got = new Promise((resolve) => { resolveSocket = resolve; });
  const server = net.createServer((socket) => {
    server.close();
    socket.pause();
    resolveSocket(socket);
  });
  const port = await listen(server);
  const sender = net.connect(port, '127.0.0.1', () => {
    fs.createReadStream(payloadFile).pipe(sender);
  });
  return got;
}

// A server sending the payload as one response; `sized` announces its
// length, otherwise it goes chunked.
async function payloadServer(sized) {
  const server = http.createServer((req, res) => {
    if (sized) res.setHeader('content-length', total);
    let n = 0;
    (function more() {
      while (n < total / (64 << 10)) {
        if (!res.write(blockAt(n++))) return res.once('drain', more);
      }
      res.end();
    })();
  });
  const port = await listen(server);
  return { url: `http://127.0.0.1:${port}/`, close: () => server.close() };
}
function get(url) {
  return new Promise((resolve, reject) => http.get(url, resolve).on('error', reject));
}

const routes = {
  async 'file read stream into a file write stream'() {
    const out = newFileName();
    const src = fs.createReadStream(payloadFile);
    const dest = fs.createWriteStream(out);
    watch(src, dest);
    src.pipe(dest);
    await finished(dest);
    return hashFile(out);
  },
  async 'file read stream into a socket'() {
    const { socket, done } = await socketSink();
    const src = fs.createReadStream(payloadFile);
    watch(src, socket);
    src.pipe(socket);
    return done;
  },
  async 'socket into a socket'() {
    const { socket, done } = await socketSink();
    const src = await socketSource();
    watch(src, socket);
    src.pipe(socket);
    return done;
  },
  async 'socket into a file write stream'() {
    const out = newFileName();
    const src = await socketSource();
    const dest = fs.createWriteStream(out);
    watch(src, dest);
    src.pipe(dest);
    await finished(dest);
    return hashFile(out);
  },
  async 'response piped into a file'() {
    const server = await payloadServer(true);
    const res = await get(server.url);
    const out = newFileName();
    const dest = fs.createWriteStream(out);
    watch(res, dest);
    res.pipe(dest);
    await finished(dest);
    server.close();
    return hashFile(out);
  },
  async 'pipeline of a chunked response into a file'() {
    const server = await payloadServer(false);
    const res = await get(server.url);
    const out = newFileName();
    const dest = fs.createWriteStream(out);
    watch(res, dest);
    await new Promise((resolve, reject) => pipeline(res, dest, (err) => (err ? reject(err) : resolve())));
    server.close();
    return hashFile(out);
  },
  async 'fetch body through pipeline into a file'() {
    const server = await payloadServer(true);
    const response = await fetch(server.url);
    const out = newFileName();
    const dest = fs.createWriteStream(out);
    watch(dest);
    await require('stream/promises').pipeline(response.body, dest);
    server.close();
    return hashFile(out);
  },
  async 'fetch body by Readable.fromWeb piped into a file'() {
    const server = await payloadServer(false);
    const response = await fetch(server.url);
    const out = newFileName();
    const src = Readable.fromWeb(response.body);
    const dest = fs.createWriteStream(out);
    watch(src, dest);
    src.pipe(dest);
    await finished(dest);
    server.close();
    return hashFile(out);
  },
  async 'fetch body by pipeTo into Writable.toWeb of a file'() {
    const server = await payloadServer(true);
    const response = await fetch(server.url);
    const out = newFileName();
    const dest = fs.createWriteStream(out);
    watch(dest);
    const closed = finished(dest);
    await response.body.pipeTo(Writable.toWeb(dest));
    await closed;
    server.close();
    return hashFile(out);
  },
  async 'fetch bytes() of a sized body'() {
    const server = await payloadServer(true);
    const bytes = await (await fetch(server.url)).bytes();
    server.close();
    keep(bytes);
    return crypto.createHash('sha256').update(bytes).digest('hex');
  },
  async 'fetch arrayBuffer() of a chunked body'() {
    const server = await payloadServer(false);
    const ab = await (await fetch(server.url)).arrayBuffer();
    server.close();
    keep(new Uint8Array(ab));
    return crypto.createHash('sha256').update(new Uint8Array(ab)).digest('hex');
  },
};

(async () => {
  const failures = [];
  for (const [name, route] of Object.entries(routes)) {
    const from = kept.length;
    const hash = await route();
    if (hash !== wantHash) failures.push(`${name}: the sink's bytes differ`);
    // Whatever the runtime still does with the chunks once the sink has
    // them (write completions, collections) happens before the check.
    await new Promise((resolve) => setImmediate(resolve));
    globalThis.gc();
    await new Promise((resolve) => setTimeout(resolve, 1));
    let emptied = 0;
    let changed = 0;
    checking = true;
    for (let i = from; i < kept.length; i++) {
      const [chunk, copy] = kept[i];
      if (chunk.byteLength !== copy.length) {
        emptied++;
      } else if (Buffer.from(chunk.buffer, chunk.byteOffset, chunk.byteLength).toString('latin1') !== copy) {
        changed++;
      }
    }
    checking = false;
    if (emptied + changed > 0) {
      failures.push(`${name}: of ${kept.length - from} kept chunks ${emptied} shrank, ${changed} changed`);
    }
  }
  assert.deepStrictEqual(failures, [], `${way}:\n${failures.join('\n')}`);
  console.log(`ok ${kept.length}`);
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
