'use strict';
// A session closed once a stream was written to (from the end callback, a
// write callback, 'finish', or with the bytes still corked) still delivers
// every byte and the end of the stream. Both sides are tried: a server that
// closes after its answer, and a client that closes after its request body.
// (That the GOAWAY leaves after them is checked against peers that stop
// reading at a GOAWAY, in e2e/test_http2_close_order.)
const assert = require('assert');
const http2 = require('http2');

const SIZES = [5, 70000, 300000];

// Ways to write `body` to a stream and close its session afterwards.
const ways = {
  'end callback': (s, body) => s.end(body, () => s.session.close()),
  'write then end callback': (s, body) => { s.write(body); s.end(() => s.session.close()); },
  'write callback, end queued': (s, body) => { s.write(body, () => s.session.close()); s.end(); },
  'finish': (s, body) => { s.on('finish', () => s.session.close()); s.end(body); },
  'end then close at once': (s, body) => { s.end(body); s.session.close(); },
  'corked then close': (s, body) => {
    s.cork();
    s.write(body.subarray(0, 3));
    s.end(body.subarray(3));
    s.session.close();
    process.nextTick(() => s.uncork());
  },
};

function body(size) {
  const b = Buffer.alloc(size);
  for (let i = 0; i < size; i++) b[i] = i % 251;
  return b;
}

function read(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('error', reject);
    stream.on('end', () => resolve(Buffer.concat(chunks)));
  });
}

async function serverCloses(name, size) {
  const server = http2.createServer();
  const expected = body(size);
  server.on('stream', (stream) => {
    stream.respond({ ':status': 200 });
    ways[name](stream, expected);
  });
  await new Promise((resolve) => server.listen(0, resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const req = client.request({ ':path': '/' });
  assert.deepStrictEqual(await read(req), expected, `${name} ${size}`);
  assert.strictEqual(req.rstCode, http2.constants.NGHTTP2_NO_ERROR);
  client.close();
  server.close();
}

async function clientCloses(name, size) {
  const server = http2.createServer();
  const expected = body(size);
  const got = new Promise((resolve) => {
    server.on('session', (session) => {
      session.on('stream', (stream) => {
        read(stream).then(resolve);
        stream.respond({ ':status': 200 });
        stream.end();
      });
    });
  });
  await new Promise((resolve) => server.listen(0, resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const req = client.request({ ':path': '/', ':method': 'POST' });
  req.resume();
  ways[name](req, expected);
  assert.deepStrictEqual(await got, expected, `client ${name} ${size}`);
  server.close();
}

(async () => {
  for (const name of Object.keys(ways)) {
    for (const size of SIZES) {
      await serverCloses(name, size);
      await clientCloses(name, size);
    }
  }
})().then(() => console.log('ok'));
