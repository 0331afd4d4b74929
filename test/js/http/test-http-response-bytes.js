'use strict';
// The bytes a server puts on the wire for end(body) after writeHead, in
// each of the ways the header section and the body may leave: together,
// or one after the other (a Buffer body, a header section that is not
// ASCII, an encoding that is decoded first, a chunked body), alone or
// pipelined behind another response; and the socket is left uncorked, so
// that the next response on the connection goes out too. A request body
// read only once its response is ended still arrives whole.
const assert = require('assert');
const http = require('http');
const net = require('net');

let lateReads = 0;
const handlers = {
  '/text': (res) => {
    res.writeHead(200, { 'Content-Type': 'text/plain', 'Content-Length': 5 });
    res.end('hello');
  },
  '/latin1': (res) => {
    res.writeHead(200, { 'Content-Length': 2 });
    res.end('\xe9\xe8', 'latin1');
  },
  '/utf8-body': (res) => {
    res.writeHead(200, { 'Content-Length': 4 });
    res.end('\u00e9\u00e8');
  },
  '/latin1-header': (res) => {
    res.writeHead(200, { 'X-Name': 'caf\xe9', 'Content-Length': 2 });
    res.end('ok');
  },
  '/buffer': (res) => {
    res.writeHead(200, { 'Content-Length': 3 });
    res.end(Buffer.from('buf'));
  },
  '/hex': (res) => {
    res.writeHead(200, { 'Content-Length': 2 });
    res.end('6869', 'hex');
  },
  '/chunked': (res) => {
    res.writeHead(200, { 'Transfer-Encoding': 'chunked' });
    res.end('abc');
  },
  '/implicit': (res) => {
    res.end('xy');
  },
  // The request is complete when its response is ended and finishes; read
  // from then on, it still gives its whole body and ends.
  '/read-after': (res, req) => {
    res.writeHead(200, { 'Content-Length': 3 });
    res.end('abc');
    let body = '';
    req.setEncoding('latin1');
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      assert.strictEqual(body, 'sent');
      lateReads++;
    });
  },
  '/written-before': (res) => {
    res.writeHead(200, { 'Content-Length': 4 });
    res.write('ab');
    res.end('cd');
  },
};

const expected = {
  '/text': ['Content-Type: text/plain\r\nContent-Length: 5\r\n', Buffer.from('hello')],
  '/latin1': ['Content-Length: 2\r\n', Buffer.from([0xe9, 0xe8])],
  '/utf8-body': ['Content-Length: 4\r\n', Buffer.from('\u00e9\u00e8', 'utf8')],
  '/latin1-header': ['X-Name: caf\xe9\r\nContent-Length: 2\r\n', Buffer.from('ok')],
  '/buffer': ['Content-Length: 3\r\n', Buffer.from('buf')],
  '/hex': ['Content-Length: 2\r\n', Buffer.from('hi')],
  '/chunked': ['Transfer-Encoding: chunked\r\n', Buffer.from('3\r\nabc\r\n0\r\n\r\n')],
  // The length a bodied end() works out comes after the section's own lines.
  '/implicit': ['', Buffer.from('xy'), 'Content-Length: 2\r\n'],
  '/read-after': ['Content-Length: 3\r\n', Buffer.from('abc')],
  '/written-before': ['Content-Length: 4\r\n', Buffer.from('abcd')],
};

// The response as the server should write it, Date aside.
function responseBytes(path) {
  const [headers, body, after = ''] = expected[path];
  return Buffer.concat([
    Buffer.from(`HTTP/1.1 200 OK\r\n${headers}Date: D\r\n` +
                `Connection: keep-alive\r\nKeep-Alive: timeout=5\r\n${after}\r\n`, 'latin1'),
    body,
  ]);
}

function exchange(port, paths) {
  return new Promise((resolve, reject) => {
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.end(paths.map((p) => (p === '/read-after' ?
        `POST ${p} HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nsent` :
        `GET ${p} HTTP/1.1\r\nHost: x\r\n\r\n`)).join(''));
    });
    const chunks = [];
    socket.on('data', (d) => chunks.push(d));
    socket.on('error', reject);
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  });
}

const server = http.createServer((req, res) => {
  const events = [];
  res.on('finish', () => events.push('finish'));
  res.on('close', () => {
    events.push('close');
    assert.deepStrictEqual(events, ['finish', 'close'], req.url);
  });
  handlers[req.url](res, req);
  assert.strictEqual(res.socket?.writableCorked ?? 0, 0, req.url);
});

server.listen(0, '127.0.0.1', async () => {
  const { port } = server.address();
  const paths = Object.keys(handlers);
  // One at a time, then all pipelined in one write (every response but the
  // first waits for the socket), then in the reverse order.
  const runs = [...paths.map((p) => [p]), paths, [...paths].reverse()];
  for (const run of runs) {
    const got = (await exchange(port, run)).toString('latin1')
      .replace(/Date: [^\r]*\r\n/g, 'Date: D\r\n');
    const want = Buffer.concat(run.map(responseBytes)).toString('latin1');
    assert.strictEqual(got, want, run.join(' '));
  }
  server.close();
  // One alone, one in each pipelined run.
  setImmediate(() => {
    assert.strictEqual(lateReads, 3);
    console.log('ok');
  });
});
