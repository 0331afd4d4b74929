'use strict';
// A parser reading a TCP handle directly: each read is parsed where it
// landed and reported through kOnExecute, the current buffer is visible
// only during that call, the end of the stream reaches the socket, and
// misuse from scripts gives coded errors.
const assert = require('assert');
const net = require('net');
const { HTTPParser, parsers, freeParser } = require('_http_common');

const kOnExecute = HTTPParser.kOnExecute;
const kOnHeadersComplete = HTTPParser.kOnHeadersComplete;

{
  const parser = parsers.alloc();
  parser.initialize(HTTPParser.REQUEST, {});
  for (const [arg, code] of [[undefined, 'ERR_INVALID_ARG_TYPE'], [42, 'ERR_INVALID_ARG_TYPE'],
                             [{}, 'ERR_INVALID_ARG_TYPE'], [parser, 'ERR_INVALID_ARG_TYPE']]) {
    assert.throws(() => parser.consume(arg), { code }, String(arg));
  }
  // Not consuming: unconsume does nothing.
  parser.unconsume();
  assert.strictEqual(parser.getCurrentBuffer().length, 0);
  freeParser(parser);
}

const request = 'GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n';
const seen = { urls: [], executes: [], closeError: null };
const server = net.createServer({ allowHalfOpen: true }, (socket) => {
  const parser = parsers.alloc();
  parser.initialize(HTTPParser.REQUEST, {});
  parser.consume(socket._handle);
  assert.throws(() => parser.consume(socket._handle), { code: 'ERR_INVALID_STATE' });
  parser[kOnHeadersComplete] = (major, minor, headers, method, url) => {
    seen.urls.push(url);
    return 0;
  };
  parser[kOnExecute] = (ret) => {
    const current = parser.getCurrentBuffer();
    assert.strictEqual(current.length, ret);
    seen.executes.push(current.toString('latin1'));
    // Closing under the read would free the parser in use.
    try {
      parser.close();
    } catch (err) {
      seen.closeError = err.code;
    }
  };
  socket.on('end', () => {
    assert.strictEqual(parser.getCurrentBuffer().length, 0);
    parser.unconsume();
    freeParser(parser);
    socket.end();
    server.close();
  });
});
server.listen(0, '127.0.0.1', () => {
  const client = net.connect(server.address().port, '127.0.0.1', () => {
    client.end(request);
  });
  client.resume();
});
process.on('exit', () => {
  assert.deepStrictEqual(seen.urls, ['/a', '/b']);
  assert.strictEqual(seen.executes.join(''), request);
  assert.strictEqual(seen.closeError, 'ERR_INVALID_STATE');
});
