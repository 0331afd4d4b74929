'use strict';
// The bytes a response puts on the wire when its body is text: header
// values go out as latin1, the body in its own encoding, whether the two
// leave in one write or in two, and whatever the body was given to.
const assert = require('assert');
const http = require('http');
const net = require('net');

const cases = [
  // [header value, body, body encoding, how the body is given]
  ['plain', 'hello', undefined, 'end'],
  ['plain', 'héllo ü €', undefined, 'end'],
  ['plain', 'héllo ü €', 'utf8', 'end'],
  ['plain', 'héllo', 'latin1', 'end'],
  ['café', 'héllo ü €', undefined, 'end'],
  ['café', 'héllo', 'latin1', 'end'],
  ['café', 'aGk=', 'base64', 'end'],
  ['plain', '6869', 'hex', 'end'],
  ['café', 'héllo ü €', undefined, 'write'],
  ['plain', Buffer.from('bytes ü'), undefined, 'end'],
  ['café', '', undefined, 'end'],
  // Malformed hex and base64: the framing counts the decoded bytes, not
  // the length estimated from the text.
  ['plain', 'hi', 'hex', 'end'],
  ['plain', 'abz', 'HEX', 'end'],
  ['plain', 'a@b', 'base64', 'end'],
  ['plain', 'a@b', 'base64', 'write'],
  ['plain', 'ab$cd', 'base64url', 'write'],
];

function expectedBody(body, encoding) {
  if (Buffer.isBuffer(body)) return body;
  return Buffer.from(body, encoding);
}

const server = http.createServer((req, res) => {
  const [value, body, encoding, how] = cases[Number(req.url.slice(1))];
  res.setHeader('X-Value', value);
  if (how === 'write') {
    res.write(body, encoding);
    res.end();
  } else {
    res.end(body, encoding);
  }
});

function fetchRaw(port, index) {
  return new Promise((resolve) => {
    const chunks = [];
    const socket = net.connect(port, '127.0.0.1', () => {
      socket.end(`GET /${index} HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n`);
    });
    socket.on('data', (d) => chunks.push(d));
    socket.on('close', () => resolve(Buffer.concat(chunks)));
  });
}

server.listen(0, '127.0.0.1', async () => {
  const { port } = server.address();
  for (let i = 0; i < cases.length; i++) {
    const [value, body, encoding, how] = cases[i];
    const raw = await fetchRaw(port, i);
    const split = raw.indexOf('\r\n\r\n');
    const head = raw.subarray(0, split).toString('latin1');
    let rest = raw.subarray(split + 4);
    assert.match(head, new RegExp(`\r\nX-Value: ${value}\r\n`), `case ${i}`);
    const want = expectedBody(body, encoding);
    if (how === 'write') {
      // Chunked: size line, bytes, then the last chunk.
      const size = want.length.toString(16);
      assert.strictEqual(rest.subarray(0, size.length + 2).toString('latin1'), `${size}\r\n`);
      assert.deepStrictEqual(rest.subarray(size.length + 2, size.length + 2 + want.length), want,
                             `case ${i}`);
      rest = rest.subarray(size.length + 2 + want.length);
      assert.strictEqual(rest.toString('latin1'), '\r\n0\r\n\r\n', `case ${i}`);
    } else {
      assert.match(head, new RegExp(`\r\nContent-Length: ${want.length}(\r\n|$)`), `case ${i}`);
      assert.deepStrictEqual(rest, want, `case ${i}`);
    }
  }
  server.close();
  console.log('ok');
});
