'use strict';

// Endpoints for native pipe tests, over every kind a native pipe joins.
// Each is made fresh per run. A held source has given the first quarter of
// the payload and gives the rest once released. A held sink takes nothing
// until released, so the pipe's writes back up: a FIFO, a child's stdin or
// a unix socket fills at a few hundred KiB at most, which keeps the pipe's
// last write in the thread pool or the handle's queue for as long as the
// test likes. A TCP socket's far end is paused until released too, but the
// kernel may take tens of MiB first, so it holds nothing for sure. A file
// read stream over an empty FIFO has its read in the pool until the test
// writes. holdPool() keeps every thread of the pool busy until released,
// so that the reads and writes of a regular file wait there.

const { execFileSync, spawn } = require('child_process');
const fs = require('fs');
const net = require('net');
const os = require('os');
const path = require('path');

const once = (emitter, name) => new Promise((resolve) => emitter.once(name, resolve));

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function collect(stream) {
  const parts = [];
  stream.on('data', (chunk) => parts.push(chunk));
  return once(stream, 'end').then(() => Buffer.concat(parts));
}

// Every thread of the pool blocked on a read of a FIFO of our own:
// release() gives each its byte and resolves once all are back.
function holdPool(fifoName) {
  const threads = Math.min(Math.max(Number(process.env.UV_THREADPOOL_SIZE) || 4, 1), 1024);
  const fd = fs.openSync(fifoName, 'r+');
  const back = [];
  for (let i = 0; i < threads; i++) {
    back.push(new Promise((resolve, reject) => {
      fs.read(fd, Buffer.alloc(1), 0, 1, null, (err) => (err ? reject(err) : resolve()));
    }));
  }
  return () => {
    fs.writeSync(fd, Buffer.alloc(threads));
    return Promise.all(back).then(() => fs.closeSync(fd));
  };
}

function nativePipeEndpoints(payload) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-native-pipe-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  const payloadFile = path.join(dir, 'payload');
  fs.writeFileSync(payloadFile, payload);
  const cut = payload.length / 4;
  let count = 0;
  const fresh = (name) => path.join(dir, `${name}-${count++}`);
  function fifo() {
    const name = fresh('fifo');
    execFileSync('mkfifo', [name]);
    return name;
  }
  // A child held until the test writes a line into its gate, a FIFO, held
  // open here for reading and writing until the child is gone: neither the
  // child's open nor ours waits, nor does the pool (the child may be
  // waiting for a pipe whose writes go through the pool), and the line
  // stays in the FIFO for a child that opens it late.
  function gate() {
    const name = fifo();
    const fd = fs.openSync(name, 'r+');
    return { name, fd, open: () => fs.writeSync(fd, '\n') };
  }
  const closeWith = (child, held) => child.once('exit', () => fs.closeSync(held.fd));

  // A FIFO whose reading end the test holds: release() starts reading it.
  function heldFifoReader() {
    const name = fifo();
    const fd = fs.openSync(name, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
    let release;
    const done = new Promise((resolve) => {
      release = () => resolve(collect(new net.Socket({ fd, readable: true, writable: false })));
    });
    return { name, done, release };
  }

  // Sources: { src, held, release() }.
  const sources = {
    async 'TCP socket'() {
      const server = net.createServer();
      const port = await listen(server);
      const accepted = once(server, 'connection');
      const sender = net.connect(port, '127.0.0.1');
      await once(sender, 'connect');
      const src = await accepted;
      server.close();
      sender.write(payload.subarray(0, cut));
      return { src, held: true, release: () => sender.end(payload.subarray(cut)) };
    },
    async 'unix socket'() {
      const server = net.createServer();
      const name = fresh('sock');
      await new Promise((resolve) => server.listen(name, resolve));
      const accepted = once(server, 'connection');
      const sender = net.connect(name);
      await once(sender, 'connect');
      const src = await accepted;
      server.close();
      sender.write(payload.subarray(0, cut));
      return { src, held: true, release: () => sender.end(payload.subarray(cut)) };
    },
    async 'file read stream'() {
      return { src: fs.createReadStream(payloadFile), held: false, release() {} };
    },
    async 'file read stream over a FIFO'() {
      const name = fifo();
      // Read and write: opening it never waits, and the stream's open finds
      // a writer. Written through a handle, not the pool, where the
      // stream's read waits for it (with one thread it would wait for good).
      // The file ends once this descriptor closes.
      const fd = fs.openSync(name, 'r+');
      const src = fs.createReadStream(name);
      const writer = new net.Socket({ fd, readable: false, writable: true });
      writer.write(payload.subarray(0, cut));
      return { src, held: true, release: () => writer.end(payload.subarray(cut)) };
    },
    async 'child stdout'() {
      const held = gate();
      const script = `head -c ${cut} "$0"; read go < "$1"; tail -c +${cut + 1} "$0"`;
      const child = spawn('sh', ['-c', script, payloadFile, held.name],
                          { stdio: ['ignore', 'pipe', 'inherit'] });
      closeWith(child, held);
      return { src: child.stdout, held: true, release: held.open };
    },
  };

  // Sinks: { dest, held, done: Promise<Buffer of what arrived>, release() }.
  const sinks = {
    async 'TCP socket'() {
      const server = net.createServer();
      const port = await listen(server);
      const accepted = once(server, 'connection').then((far) => {
        server.close();
        far.pause();
        return far;
      });
      // Still connecting when the pipe is made.
      const dest = net.connect(port, '127.0.0.1');
      const done = accepted.then(collect);
      return { dest, held: false, done, release: () => accepted.then((far) => far.resume()) };
    },
    async 'unix socket'() {
      const server = net.createServer();
      const name = fresh('sock');
      await new Promise((resolve) => server.listen(name, resolve));
      const accepted = once(server, 'connection').then((far) => {
        server.close();
        far.pause();
        return far;
      });
      // Still connecting when the pipe is made.
      const dest = net.connect(name);
      const done = accepted.then(collect);
      return { dest, held: true, done, release: () => accepted.then((far) => far.resume()) };
    },
    async 'file write stream'() {
      const name = fresh('out');
      // Still opening when the pipe is made.
      const dest = fs.createWriteStream(name);
      const done = once(dest, 'close').then(() => fs.readFileSync(name));
      return { dest, held: false, done, release() {} };
    },
    async 'file write stream over a FIFO'() {
      const reader = heldFifoReader();
      const dest = fs.createWriteStream(reader.name);
      await once(dest, 'ready');
      return { dest, held: true, done: reader.done, release: reader.release };
    },
    async 'child stdin'() {
      const held = gate();
      const child = spawn('sh', ['-c', 'read go < "$0"; exec cat', held.name],
                          { stdio: ['pipe', 'pipe', 'inherit'] });
      closeWith(child, held);
      const done = collect(child.stdout);
      return { dest: child.stdin, held: true, done, release: held.open };
    },
  };

  // Which ones the test holds, known before making one.
  for (const name of ['TCP socket', 'unix socket', 'file read stream over a FIFO', 'child stdout']) {
    sources[name].held = true;
  }
  for (const name of ['unix socket', 'file write stream over a FIFO', 'child stdin']) sinks[name].held = true;
  // The ones whose bytes go through the pool (a regular file's).
  sources['file read stream'].pooled = true;
  sinks['file write stream'].pooled = true;

  return {
    cut, dir, fifo, fresh, heldFifoReader, payloadFile, sinks, sources,
    holdPool: () => holdPool(fifo()),
  };
}

module.exports = { nativePipeEndpoints };
