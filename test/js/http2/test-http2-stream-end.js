'use strict';
// How a server stream's end() finishes its writable side, whichever way the
// last chunk comes: the end callback, 'finish' before 'close', the state
// getters, a write after the end, and an end after the stream was closed or
// destroyed; also answers with no body. The client checks each body.
const assert = require('assert');
const http2 = require('http2');

const cases = {
  '/string': (s) => { s.respond(); return s.end('hello', record(s)); },
  '/buffer': (s) => { s.respond(); return s.end(Buffer.from('hello'), record(s)); },
  '/encoding': (s) => { s.respond(); return s.end('aGVsbG8=', 'base64', record(s)); },
  '/default-encoding': (s) => {
    s.setDefaultEncoding('hex');
    s.respond();
    return s.end('68656c6c6f', record(s));
  },
  '/written-first': (s) => { s.respond(); s.write('he'); return s.end('llo', record(s)); },
  '/corked': (s) => { s.respond(); s.cork(); s.write('hel'); return s.end('lo', record(s)); },
  '/implicit-respond': (s) => s.end('hello', record(s)),
  '/no-chunk': (s) => { s.respond(); s.write('hello'); return s.end(record(s)); },
};

// Answers with no body: [handler, method, status, whether the handler
// passes an end callback]. Each ends the stream without a chunk.
const empty = {
  '/end-only': [(s) => { s.respond(); return s.end(record(s)); }, 'GET', 200, true],
  '/end-stream-option': [(s) => {
    record(s);
    s.respond({ ':status': 200 }, { endStream: true });
    return s;
  }, 'GET', 200, false],
  '/no-content': [(s) => { record(s); s.respond({ ':status': 204 }); return s; }, 'GET', 204, false],
  '/not-modified': [(s) => { record(s); s.respond({ ':status': 304 }); return s; }, 'GET', 304, false],
  '/head': [(s) => { record(s); s.respond({ 'content-length': 5 }); return s; }, 'HEAD', 200, false],
};

const events = new Map();
function record(stream) {
  const log = [];
  events.set(stream.id, log);
  stream.once('finish', () => log.push(`finish ${stream.writableFinished}`));
  stream.once('close', () => {
    log.push('close');
    // After its end, nothing more may be written.
    stream.write('x', (error) => log.push(error?.code));
  });
  stream.on('error', (error) => log.push(`error ${error.code}`));
  return (error) => log.push(`end callback ${error ?? 'ok'}`);
}

async function main() {
  const server = http2.createServer();
  const ids = new Map();
  server.on('stream', (stream, headers) => {
    const path = headers[':path'];
    ids.set(path, stream.id);
    if (path === '/closed-first') {
      stream.respond();
      stream.close(http2.constants.NGHTTP2_CANCEL);
      const log = [];
      events.set(stream.id, log);
      stream.end('late', (error) => log.push(`end callback ${error?.code ?? 'ok'}`));
      stream.on('close', () => log.push('close'));
      return;
    }
    if (path === '/destroyed-first') {
      stream.respond();
      stream.destroy();
      const log = [];
      events.set(stream.id, log);
      stream.end('late', (error) => log.push(`end callback ${error?.code}`));
      return;
    }
    const ret = (cases[path] ?? empty[path][0])(stream);
    assert.strictEqual(ret, stream);
    assert.strictEqual(stream.writableEnded, true);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);

  const fetch = (path, method = 'GET') => new Promise((resolve) => {
    const req = client.request({ ':path': path, ':method': method });
    const chunks = [];
    let status;
    req.on('response', (h) => { status = h[':status']; });
    req.on('data', (c) => chunks.push(c));
    req.on('error', () => {});
    req.on('close', () => resolve({ status, body: Buffer.concat(chunks).toString(), code: req.rstCode }));
    req.end();
  });

  const paths = Object.keys(cases);
  const results = await Promise.all(paths.map(fetch));
  for (let i = 0; i < paths.length; i++) {
    assert.deepStrictEqual(results[i], { status: 200, body: 'hello', code: 0 }, paths[i]);
  }
  const emptyPaths = Object.keys(empty);
  const emptyResults = await Promise.all(emptyPaths.map((path) => fetch(path, empty[path][1])));
  for (let i = 0; i < emptyPaths.length; i++) {
    assert.deepStrictEqual(emptyResults[i], { status: empty[emptyPaths[i]][2], body: '', code: 0 },
                           emptyPaths[i]);
  }
  const closed = await fetch('/closed-first');
  const destroyed = await fetch('/destroyed-first');
  assert.strictEqual(closed.status, 200);
  assert.strictEqual(destroyed.body, '');
  await new Promise((resolve) => setImmediate(resolve));

  for (const path of paths) {
    assert.deepStrictEqual(events.get(ids.get(path)),
                           ['end callback ok', 'finish true', 'close', 'ERR_STREAM_WRITE_AFTER_END'],
                           path);
  }
  for (const path of emptyPaths) {
    const log = ['finish true', 'close', 'ERR_STREAM_WRITE_AFTER_END'];
    if (empty[path][3]) log.unshift('end callback ok');
    assert.deepStrictEqual(events.get(ids.get(path)), log, path);
  }
  assert.deepStrictEqual(events.get(ids.get('/closed-first')), ['end callback ok', 'close']);
  assert.deepStrictEqual(events.get(ids.get('/destroyed-first')),
                         ['end callback ERR_STREAM_DESTROYED']);
  client.close();
  server.close();
}

main();
