// Plays sequences of ordinary write calls on one kind of writable stream,
// for test_stream_write_sequences.py. Usage:
//   vorn write_sequences.js JOB.json
// The job names the kind, the peer to reach (a port, a socket path, files)
// and the sequences. Before a sequence runs, the bytes it must deliver are
// computed here with Buffer.from per chunk and written to
// DIR/expected-N; the peer, not this script, reports what arrived. Each
// sequence's start is written to stderr ("sequence N"), so a crash names
// the sequence it happened in.
'use strict';
const fs = require('fs');
const net = require('net');
const tls = require('tls');
const http = require('http');
const http2 = require('http2');
const zlib = require('zlib');
const { spawn } = require('child_process');

const job = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const { kind, dir } = job;
// The number of this job's first sequence (a job may hold one of many).
const first = job.first || 0;

// A chunk description as the test wrote it, made into the value to write.
function makeChunk(chunk) {
  if ('s' in chunk) return chunk.s;
  if ('b' in chunk) return Buffer.from(chunk.b, 'hex');
  if ('u' in chunk) return new Uint8Array(Buffer.from(chunk.u, 'hex'));
  if ('o' in chunk) {
    // A view into the middle of a larger buffer.
    const inner = Buffer.from(chunk.o, 'hex');
    const outer = Buffer.concat([Buffer.from('<<'), inner, Buffer.from('>>')]);
    return outer.subarray(2, 2 + inner.length);
  }
  if ('z' in chunk) return Buffer.from('xyz').subarray(1, 1);
  if ('d' in chunk) {
    // A Buffer whose memory was handed away before the write: no bytes.
    const view = Buffer.alloc(8).subarray(2, 6);
    structuredClone(view.buffer, { transfer: [view.buffer] });
    return view;
  }
  throw new Error(`unknown chunk ${JSON.stringify(chunk)}`);
}

// The bytes a sequence must deliver, from Buffer.from of each chunk with the
// encoding the call names or the default encoding in force at that point.
function expectedBytes(sequence) {
  const parts = [];
  let defaultEncoding = 'utf8';
  for (const [op, chunk] of sequence) {
    if (op === 'encoding') defaultEncoding = chunk;
    if ((op === 'write' || op === 'end') && chunk) {
      const value = makeChunk(chunk);
      parts.push(typeof value === 'string'
        ? Buffer.from(value, chunk.e || defaultEncoding) : Buffer.from(value));
    }
  }
  return Buffer.concat(parts);
}

const nextTurn = () => new Promise((resolve) => setImmediate(resolve));

// Runs one sequence's calls on `stream`; ends it if the sequence did not.
async function play(stream, sequence) {
  let ended = false;
  for (const [op, chunk] of sequence) {
    const args = chunk && op !== 'encoding'
      ? [makeChunk(chunk), ...(chunk.e ? [chunk.e] : [])] : [];
    if (op === 'write' || op === 'end') {
      stream[op](...args);
      if (op === 'end') ended = true;
    } else if (op === 'cork') stream.cork();
    else if (op === 'uncork') stream.uncork();
    else if (op === 'encoding') stream.setDefaultEncoding(chunk);
    else if (op === 'wait') await nextTurn();
    else throw new Error(`unknown call ${op}`);
  }
  if (!ended) stream.end();
}

const failOn = (emitter, what) => emitter.on('error', (err) => {
  process.stderr.write(`${what} error: ${err.stack}\n`);
  process.exit(1);
});

const once = (emitter, name) => new Promise((resolve) => emitter.once(name, resolve));

// The writable of sequence `index` for the client-side kinds, and what to
// wait for before the next sequence starts.
const clients = {
  async tcp(index, early) {
    const socket = net.connect(job.port, '127.0.0.1');
    return connected(socket, 'connect', early);
  },
  async unix(index, early) {
    const socket = net.connect(job.path);
    return connected(socket, 'connect', early);
  },
  async tls(index, early) {
    const socket = tls.connect({ port: job.port, host: '127.0.0.1',
                                 rejectUnauthorized: false });
    return connected(socket, 'secureConnect', early);
  },
  async child(index) {
    const out = fs.openSync(`${dir}/got-${index}`, 'w');
    const child = spawn('cat', [], { stdio: ['pipe', out, 'inherit'] });
    fs.closeSync(out);
    failOn(child.stdin, 'child stdin');
    return { stream: child.stdin, done: once(child, 'close') };
  },
  async pipe() {
    return { stream: process.stdout, done: once(process.stdout, 'finish') };
  },
  async file(index) {
    const stream = fs.createWriteStream(`${dir}/got-${index}`);
    failOn(stream, 'file');
    return { stream, done: once(stream, 'close') };
  },
  async zlib(index) {
    const gzip = zlib.createGzip();
    const file = fs.createWriteStream(`${dir}/got-${index}`);
    failOn(gzip, 'gzip');
    failOn(file, 'file');
    gzip.pipe(file);
    return { stream: gzip, done: once(file, 'close') };
  },
  async 'http2-client'(index, early) {
    const session = http2.connect(`http://127.0.0.1:${job.port}`);
    failOn(session, 'session');
    // Early: the request is made and written before the session connects.
    if (!early) await once(session, 'connect');
    const request = session.request({ ':method': 'POST', ':path': `/${index}` });
    failOn(request, 'request');
    const done = once(request, 'response').then(() => {
      request.resume();
      return once(request, 'end');
    }).then(() => {
      session.close();
      return once(session, 'close');
    });
    return { stream: request, done };
  },
  async 'http1-client'(index, early, expected) {
    const headers = job.length ? { 'content-length': expected.length } : {};
    const request = http.request({ port: job.port, host: '127.0.0.1',
                                   method: 'POST', path: `/${index}`, headers,
                                   agent: false });
    failOn(request, 'request');
    const done = once(request, 'response').then((response) => {
      response.resume();
      return once(response, 'end');
    });
    return { stream: request, done };
  },
};

async function connected(socket, ready, early) {
  failOn(socket, 'socket');
  const done = once(socket, 'close');
  socket.resume();
  if (!early) await once(socket, ready);
  return { stream: socket, done };
}

function writeExpected(index, sequence) {
  const expected = expectedBytes(sequence);
  fs.writeFileSync(`${dir}/expected-${index}`, expected);
  return expected;
}

async function runClients() {
  for (const [i, { calls, early }] of job.sequences.entries()) {
    const index = first + i;
    process.stderr.write(`sequence ${index}\n`);
    const expected = writeExpected(index, calls);
    const { stream, done } = await clients[kind](index, early, expected);
    await play(stream, calls);
    await done;
  }
}

// The server-side kinds: the peer asks for /N and sequence N answers it.
function runServer() {
  const expected = job.sequences.map(({ calls }, i) => writeExpected(i, calls));
  const sequenceOf = (path) => {
    const index = Number(path.slice(1));
    process.stderr.write(`sequence ${index}\n`);
    return [index, job.sequences[index]];
  };
  let server;
  if (kind === 'http2-server') {
    server = http2.createServer();
    server.on('stream', (stream, headers) => {
      const [index, { calls, early }] = sequenceOf(headers[':path']);
      failOn(stream, 'stream');
      // Early: the first write sends the headers itself.
      if (!early) stream.respond({ ':status': 200 });
      play(stream, calls);
    });
  } else {
    server = http.createServer((req, res) => {
      const [index, { calls }] = sequenceOf(req.url);
      failOn(res, 'response');
      const headers = job.length ? { 'content-length': expected[index].length } : {};
      res.writeHead(200, headers);
      play(res, calls);
    });
  }
  server.listen(0, '127.0.0.1', () => {
    process.stdout.write(`${server.address().port}\n`);
  });
  // The test closes stdin when its peer is done.
  process.stdin.resume();
  process.stdin.on('end', () => process.exit(0));
}

if (kind === 'http1-server' || kind === 'http2-server') runServer();
else runClients();
