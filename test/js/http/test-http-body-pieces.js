'use strict';
// Body pieces that reach script keep their bytes after later reads: large
// pieces are handed over without a copy, so a read buffer given to script
// must never be read into again. Both directions are checked (the server
// and the client parse their peer's bytes straight from the socket), with
// a fixed length and a chunked body, large and small pieces alike.
const assert = require('assert');
const crypto = require('crypto');
const http = require('http');
const net = require('net');

const body = crypto.randomBytes(3 * 1024 * 1024 + 12345);
const digest = crypto.createHash('sha256').update(body).digest('hex');

function collect(stream, done) {
  const pieces = [];
  stream.on('data', (piece) => pieces.push(piece));
  stream.on('end', () => {
    // Every piece still holds what it held when it arrived.
    const joined = Buffer.concat(pieces);
    assert.strictEqual(joined.length, body.length);
    assert.strictEqual(crypto.createHash('sha256').update(joined).digest('hex'), digest);
    done(pieces);
  });
}

// Writes the body in uneven slices (tiny and large) so pieces of every size
// occur, some sharing a read with headers or chunk framing.
function writeSlices(write, end) {
  const sizes = [1, 7, 65536, 3, 200000, 16383, 16384, 16385];
  let offset = 0;
  for (let i = 0; offset < body.length; i++) {
    const size = Math.min(sizes[i % sizes.length], body.length - offset);
    write(body.subarray(offset, offset + size));
    offset += size;
  }
  end();
}

const server = http.createServer((req, res) => {
  collect(req, () => {
    if (req.url === '/chunked') {
      res.writeHead(200);
      writeSlices((slice) => res.write(slice), () => res.end());
    } else {
      res.writeHead(200, { 'Content-Length': body.length });
      writeSlices((slice) => res.write(slice), () => res.end());
    }
  });
});

function fetch(path, chunked, next) {
  const port = server.address().port;
  const headers = chunked ? {} : { 'Content-Length': body.length };
  const req = http.request({ port, path, method: 'POST', headers, agent: false }, (res) => {
    assert.strictEqual(res.statusCode, 200);
    collect(res, next);
  });
  writeSlices((slice) => req.write(slice), () => req.end());
}

// A raw peer sending the whole request in one write: the server's reads
// then carry headers and body together.
function rawUpload(next) {
  const socket = net.connect(server.address().port, () => {
    socket.write(Buffer.concat([
      Buffer.from(`POST /raw HTTP/1.1\r\nHost: x\r\nContent-Length: ${body.length}\r\n` +
                  'Connection: close\r\n\r\n'),
      body,
    ]));
  });
  const reply = [];
  socket.on('data', (d) => reply.push(d));
  socket.on('end', () => {
    assert.match(Buffer.concat(reply).toString('latin1', 0, 12), /^HTTP\/1\.1 200/);
    next();
  });
}

server.listen(0, '127.0.0.1', () => {
  fetch('/fixed', false, () => fetch('/chunked', true, () => rawUpload(() => {
    server.close();
    console.log('ok');
  })));
});
