'use strict';
// The shared HTTP helpers: the method list, token and header-value checks,
// and pooled parsers that parse from script buffers.
const assert = require('assert');
const common = require('_http_common');
const { HTTPParser, parsers, freeParser } = common;

assert.strictEqual(common.methods.length, 35);
assert.deepStrictEqual(common.methods.slice(0, 4), ['ACL', 'BIND', 'CHECKOUT', 'CONNECT']);
assert.ok(common.methods.includes('QUERY'));
assert.ok(!common.methods.includes('PRI'));
assert.ok(!common.methods.includes('DESCRIBE'));

for (const [value, token] of [['Content-Type', true], ['x!#$%&\'*+-.^_`|~9', true],
                              ['a b', false], ['', false], ['a:b', false], ['é', false]]) {
  assert.strictEqual(common._checkIsHttpToken(value), token, value);
}
for (const [value, bad] of [['plain text\t', false], ['caf\u00e9', false],
                            ['a\r\nb', true], ['\u0000', true], ['\u0100', true], ['\x7f', true]]) {
  assert.strictEqual(common._checkInvalidHeaderChar(value), bad, JSON.stringify(value));
}
assert.ok(common.chunkExpression.test('gzip, chunked'));
assert.ok(!common.chunkExpression.test('chunkedx'));
assert.ok(common.continueExpression.test('100-Continue'));

// A pooled parser reads a request split at every byte from real buffers.
const request = 'POST /upload?x=1 HTTP/1.1\r\nHost: example\r\nX-Pad: v  \r\n' +
                'Transfer-Encoding: chunked\r\n\r\n3;ext=1\r\nabc\r\n2\r\nde\r\n' +
                '0\r\nTrailer: t\r\n\r\n';
for (let cut = 1; cut < request.length; cut += 7) {
  const parser = parsers.alloc();
  parser.initialize(HTTPParser.REQUEST, {});
  const seen = { body: [], trailers: null };
  parser[HTTPParser.kOnHeadersComplete] = (major, minor, headers, method, url,
                                           code, message, upgrade, keepAlive) => {
    Object.assign(seen, { major, minor, headers, method, url, upgrade, keepAlive });
    return 0;
  };
  parser[HTTPParser.kOnBody] = (chunk) => seen.body.push(chunk.toString());
  parser[HTTPParser.kOnHeaders] = (headers) => { seen.trailers = headers; };
  parser[HTTPParser.kOnMessageComplete] = () => { seen.done = true; };
  assert.strictEqual(parser.execute(Buffer.from(request.slice(0, cut), 'latin1')), cut);
  assert.strictEqual(parser.execute(Buffer.from(request.slice(cut), 'latin1')),
                     request.length - cut);
  assert.strictEqual(seen.url, '/upload?x=1');
  assert.deepStrictEqual(seen.headers, ['Host', 'example', 'X-Pad', 'v',
                                        'Transfer-Encoding', 'chunked']);
  assert.strictEqual(seen.body.join(''), 'abcde');
  assert.deepStrictEqual(seen.trailers, ['Trailer', 't']);
  assert.strictEqual(seen.done, true);
  assert.strictEqual(seen.keepAlive, true);
  freeParser(parser);
  assert.strictEqual(parser.socket, null);
}
assert.ok(parsers.hasItems());

// Request smuggling shapes come back as coded parse errors, with the bytes
// that caused them once prepared.
const smuggled = [
  ['POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n', 'HPE_INVALID_TRANSFER_ENCODING'],
  ['POST / HTTP/1.1\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\n', 'HPE_UNEXPECTED_CONTENT_LENGTH'],
  ['POST / HTTP/1.1\r\nTransfer-Encoding: chunked, identity\r\n\r\n', 'HPE_INVALID_TRANSFER_ENCODING'],
  ['GET / HTTP/1.1\r\nA: b\r\n folded\r\n\r\n', 'HPE_INVALID_HEADER_TOKEN'],
  ['GET / HTTP/1.1\nHost: x\n\n', 'HPE_INVALID_VERSION'],
];
for (const [input, code] of smuggled) {
  const parser = parsers.alloc();
  parser.initialize(HTTPParser.REQUEST, {});
  parser[HTTPParser.kOnHeadersComplete] = () => 0;
  const err = parser.execute(Buffer.from(input));
  assert.ok(err instanceof Error, input);
  assert.strictEqual(err.code, code, input);
  common.prepareError(err, parser, Buffer.from(input));
  assert.match(err.message, /^Parse Error: /);
  assert.strictEqual(err.rawPacket.toString(), input);
  freeParser(parser);
}

// The lenient flags lift the line-break rules that need them.
{
  const parser = new HTTPParser();
  parser.initialize(HTTPParser.REQUEST, {}, 0,
                    HTTPParser.kLenientOptionalCRBeforeLF | HTTPParser.kLenientHeaders);
  let headers;
  parser[HTTPParser.kOnHeadersComplete] = (maj, min, h) => { headers = h; return 0; };
  const input = 'GET / HTTP/1.1\nA: b\n c\n\n';
  assert.strictEqual(parser.execute(Buffer.from(input)), input.length);
  assert.deepStrictEqual(headers, ['A', 'b c']);
  assert.strictEqual(HTTPParser.kLenientAll, 1023);
  parser.close();
}
assert.strictEqual(common.isLenient(), false);
console.log('ok');
