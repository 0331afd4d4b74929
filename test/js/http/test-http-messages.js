'use strict';
// Requests and responses between the built-in client and server: JSON and
// form bodies, status codes, header shapes, fixed-length and chunked
// bodies, HEAD and bodiless statuses, trailers, setEncoding, and the
// header checks of outgoing messages.
const assert = require('assert');
const http = require('http');

function listen(handler) {
  return new Promise((resolve) => {
    const server = http.createServer(handler);
    server.listen(0, '127.0.0.1', () => resolve(server));
  });
}

function fetch(port, options, body) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: '127.0.0.1', port, ...options }, (res) => {
      res.setEncoding('utf8');
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ res, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

async function bodies() {
  const server = await listen((req, res) => {
    const chunks = [];
    req.on('data', (d) => chunks.push(d));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString();
      let parsed;
      if (req.headers['content-type'] === 'application/json') {
        parsed = JSON.parse(body);
      } else if (req.headers['content-type'] === 'application/x-www-form-urlencoded') {
        parsed = Object.fromEntries(new URLSearchParams(body));
      }
      res.statusCode = Number(req.headers['x-status'] || 200);
      res.setHeader('Content-Type', 'application/json');
      res.end(JSON.stringify({ method: req.method, url: req.url, parsed,
                               te: req.headers['transfer-encoding'] ?? null,
                               length: req.headers['content-length'] ?? null }));
    });
  });
  const { port } = server.address();
  const cases = [
    // [request options, body, expected status, expected parsed body]
    [{ method: 'POST', path: '/json', headers: { 'content-type': 'application/json' } },
     JSON.stringify({ a: [1, 2], b: 'é' }), 200, { a: [1, 2], b: 'é' }],
    [{ method: 'POST', path: '/form?x=1',
       headers: { 'content-type': 'application/x-www-form-urlencoded' } },
     'name=a+b&v=%26', 201, { name: 'a b', v: '&' }],
    [{ method: 'PUT', path: '/', headers: { 'x-status': '404' } }, undefined, 404, undefined],
    [{ method: 'DELETE', path: '/gone', headers: { 'x-status': '500' } }, undefined, 500,
     undefined],
  ];
  for (const [options, body, status, parsed] of cases) {
    options.headers['x-status'] ??= String(status);
    const { res, text } = await fetch(port, options, body);
    assert.strictEqual(res.statusCode, status);
    assert.strictEqual(res.statusMessage, http.STATUS_CODES[status]);
    const echo = JSON.parse(text);
    assert.strictEqual(echo.method, options.method);
    assert.strictEqual(echo.url, options.path);
    assert.deepStrictEqual(echo.parsed, parsed);
    // A body given to end() goes with its length.
    if (body !== undefined) {
      assert.strictEqual(echo.length, String(Buffer.byteLength(body)));
      assert.strictEqual(echo.te, null);
    }
  }

  // Written in pieces, a body of a body-carrying method is chunked.
  await new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method: 'POST',
                               headers: { 'content-type': 'application/json' } }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => {
        const echo = JSON.parse(text);
        assert.strictEqual(echo.te, 'chunked');
        assert.deepStrictEqual(echo.parsed, { n: 1 });
        resolve();
      });
    });
    req.write('{"n"');
    setImmediate(() => req.end(':1}'));
  });
  server.close();
}

async function headerShapes() {
  const server = await listen((req, res) => {
    assert.deepStrictEqual(req.headers['set-cookie'], ['a=1', 'b=2']);
    assert.strictEqual(req.headers.cookie, 'c=1; d=2');
    assert.throws(() => req.socket.setEncoding('utf8'), { code: 'ERR_HTTP_SOCKET_ENCODING' });
    assert.strictEqual(req.headers['x-multi'], 'one, two');
    // Duplicates of single-valued fields keep the first.
    assert.strictEqual(req.headers['content-type'], 'text/plain');
    assert.deepStrictEqual(req.headersDistinct['x-multi'], ['one', 'two']);
    res.setHeader('X-Array', ['p', 'q']);
    res.appendHeader('X-Array', 'r');
    assert.deepStrictEqual(res.getHeader('x-array'), ['p', 'q', 'r']);
    assert.deepStrictEqual(res.getHeaderNames(), ['x-array']);
    assert.deepStrictEqual(res.getRawHeaderNames(), ['X-Array']);
    res.setHeader('X-Removed', '1');
    res.removeHeader('x-removed');
    assert.strictEqual(res.hasHeader('X-Removed'), false);
    res.writeHead(203, 'Custom Reason', { 'X-Later': 'yes' });
    assert.throws(() => res.setHeader('a', 'b'), { code: 'ERR_HTTP_HEADERS_SENT' });
    assert.strictEqual(res.headersSent, true);
    res.end('ok');
  });
  const { port } = server.address();
  const { res, text } = await fetch(port, {
    headers: [['Set-Cookie', 'a=1'], ['Set-Cookie', 'b=2'], ['Cookie', 'c=1'], ['Cookie', 'd=2'],
              ['X-Multi', 'one'], ['X-Multi', 'two'], ['Content-Type', 'text/plain'],
              ['Content-Type', 'text/html'], ['Host', 'h']],
  });
  assert.strictEqual(text, 'ok');
  assert.strictEqual(res.statusCode, 203);
  assert.strictEqual(res.statusMessage, 'Custom Reason');
  assert.strictEqual(res.headers['x-array'], 'p, q, r');
  assert.strictEqual(res.headers['x-later'], 'yes');
  const raw = res.rawHeaders;
  assert.deepStrictEqual(raw.slice(0, 6), ['X-Array', 'p', 'X-Array', 'q', 'X-Array', 'r']);
  assert.strictEqual(res.httpVersion, '1.1');
  server.close();
}

async function bodylessAndTrailers() {
  const server = await listen((req, res) => {
    switch (req.url) {
      case '/head':
        res.setHeader('Content-Length', '5');
        res.end('hello');
        break;
      case '/204':
        res.writeHead(204);
        res.end('dropped');
        break;
      case '/304':
        res.writeHead(304, { ETag: '"x"' });
        res.end();
        break;
      case '/trailers':
        res.writeHead(200, { Trailer: 'X-Sum' });
        res.write('ab');
        res.write(Buffer.from('cd'));
        res.addTrailers({ 'X-Sum': '4' });
        res.end();
        break;
      case '/trailer-needs-chunks':
        res.setHeader('Content-Length', '1');
        res.setHeader('Trailer', 'X-Sum');
        assert.throws(() => res.writeHead(200), { code: 'ERR_HTTP_TRAILER_INVALID' });
        res.removeHeader('Trailer');
        res.end('x');
        break;
      case '/latin1':
        res.end('caf\u00e9', 'latin1');
        break;
    }
  });
  const { port } = server.address();
  const head = await fetch(port, { method: 'HEAD', path: '/head' });
  assert.strictEqual(head.text, '');
  assert.strictEqual(head.res.headers['content-length'], '5');
  for (const status of [204, 304]) {
    const got = await fetch(port, { path: `/${status}` });
    assert.strictEqual(got.res.statusCode, status);
    assert.strictEqual(got.text, '');
    assert.strictEqual(got.res.headers['transfer-encoding'], undefined);
  }
  const trailers = await fetch(port, { path: '/trailers' });
  assert.strictEqual(trailers.text, 'abcd');
  assert.strictEqual(trailers.res.headers['transfer-encoding'], 'chunked');
  assert.deepStrictEqual(trailers.res.trailers, { 'x-sum': '4' });
  assert.deepStrictEqual(trailers.res.rawTrailers, ['X-Sum', '4']);
  assert.strictEqual((await fetch(port, { path: '/trailer-needs-chunks' })).text, 'x');
  const latin1 = await fetch(port, { path: '/latin1' });
  assert.strictEqual(latin1.res.headers['content-length'], '4');
  server.close();
}

function outgoingChecks() {
  for (const [name, code] of [['', 'ERR_INVALID_HTTP_TOKEN'], ['a b', 'ERR_INVALID_HTTP_TOKEN'],
                              [42, 'ERR_INVALID_HTTP_TOKEN'], ['x:y', 'ERR_INVALID_HTTP_TOKEN']]) {
    assert.throws(() => http.validateHeaderName(name), { code }, String(name));
  }
  http.validateHeaderName('X-Fine_1');
  // A name once accepted stays accepted; a bad one is refused every time.
  for (let i = 0; i < 2; i++) {
    http.validateHeaderName('X-Fine_1');
    assert.throws(() => http.validateHeaderName('X Fine'), { code: 'ERR_INVALID_HTTP_TOKEN' });
  }
  http.validateHeaderValue('content-length', 12);
  for (const [value, code] of [[undefined, 'ERR_HTTP_INVALID_HEADER_VALUE'],
                               ['a\r\nb', 'ERR_INVALID_CHAR'], ['\u0000', 'ERR_INVALID_CHAR'],
                               ['\u0100', 'ERR_INVALID_CHAR']]) {
    assert.throws(() => http.validateHeaderValue('x', value), { code }, JSON.stringify(value));
  }
  http.validateHeaderValue('x', 'caf\u00e9\t1');
  assert.ok(http.METHODS.includes('GET') && http.METHODS.includes('PATCH'));
  assert.strictEqual(http.STATUS_CODES[418], 'I\'m a Teapot');
  assert.strictEqual(typeof http.maxHeaderSize, 'number');

  const server = http.createServer();
  const agent = new http.Agent();
  const cases = [
    [() => http.request({ method: 'BAD METHOD', agent }), 'ERR_INVALID_HTTP_TOKEN'],
    [() => http.request({ path: '/a b', agent }), 'ERR_UNESCAPED_CHARACTERS'],
    [() => http.request({ protocol: 'ftp:', agent }), 'ERR_INVALID_PROTOCOL'],
    [() => http.request({ headers: { 'x': 'a\nb' }, agent }), 'ERR_INVALID_CHAR'],
    [() => http.request({ host: 42, agent }), 'ERR_INVALID_ARG_TYPE'],
    [() => http.createServer({ headersTimeout: 2, requestTimeout: 1 }), 'ERR_OUT_OF_RANGE'],
    [() => http.createServer({ keepAliveTimeout: -1 }), 'ERR_OUT_OF_RANGE'],
    [() => new http.ServerResponse({ headers: {} }).writeHead(99), 'ERR_HTTP_INVALID_STATUS_CODE'],
    [() => new http.ServerResponse({ headers: {} }).writeHead(200, 'a\nb'), 'ERR_INVALID_CHAR'],
    [() => {
      const res = new http.ServerResponse({ headers: {} });
      res.statusMessage = 'a\rb';
      res.writeHead(200);
    }, 'ERR_INVALID_CHAR'],
    [() => new http.OutgoingMessage()._implicitHeader(), 'ERR_METHOD_NOT_IMPLEMENTED'],
    [() => new http.OutgoingMessage().write(null), 'ERR_STREAM_NULL_VALUES'],
    [() => new http.OutgoingMessage().write(7), 'ERR_INVALID_ARG_TYPE'],
  ];
  for (const [call, code] of cases) assert.throws(call, { code }, call.toString());
  server.close();
}

// Every way of ending a response sends its bytes and then emits 'finish'
// and calls end's callback once each, on one keep-alive connection.
async function finishOnce() {
  const cases = {
    '/sized': [(res) => { res.writeHead(200, { 'Content-Length': 2 }); return res.end('ok', cb); }, 'ok'],
    '/implicit': [(res) => res.end('implicit', cb), 'implicit'],
    '/buffer': [(res) => res.end(Buffer.from('buf'), cb), 'buf'],
    '/empty': [(res) => res.end(cb), ''],
    '/chunked': [(res) => { res.write('a'); return res.end('b', cb); }, 'ab'],
    '/chunked-empty-buffer': [(res) => { res.write('a'); return res.end(Buffer.alloc(0), cb); }, 'a'],
    '/204': [(res) => { res.writeHead(204); return res.end('dropped', cb); }, ''],
  };
  let ended = 0;
  function cb() { ended++; }
  const finishes = {};
  const server = await listen((req, res) => {
    finishes[req.url] = 0;
    res.on('finish', () => finishes[req.url]++);
    cases[req.url][0](res);
  });
  const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });
  const { port } = server.address();
  for (const [path, [, body]] of Object.entries(cases)) {
    const got = await fetch(port, { path, agent });
    assert.strictEqual(got.text, body, path);
  }
  const head = await fetch(port, { method: 'HEAD', path: '/implicit', agent });
  assert.strictEqual(head.text, '');
  await new Promise((resolve) => setImmediate(resolve));
  for (const path of Object.keys(cases)) assert.strictEqual(finishes[path], 1, path);
  assert.strictEqual(ended, Object.keys(cases).length + 1);
  agent.destroy();
  server.close();
}

// A fractional status code means its whole part; only codes outside
// 100-999 once cut are refused, by writeHead and by end() after a set.
async function statusCodes() {
  const accepted = [[410.1, 410], [999.9, 999], [100, 100], ['404', 404], [200.5, 200]];
  const refused = [99.9, 1000, 1000.5, -410.1, NaN, Infinity, 2 ** 32 + 200, 'abc', undefined];
  for (const [given, sent] of accepted) {
    const res = new http.ServerResponse({ headers: {} });
    res.writeHead(given);
    assert.strictEqual(res.statusCode, sent, String(given));
    assert.match(res._header, new RegExp(`^HTTP/1\\.1 ${sent} `), String(given));
  }
  for (const given of refused) {
    assert.throws(() => new http.ServerResponse({ headers: {} }).writeHead(given),
                  { code: 'ERR_HTTP_INVALID_STATUS_CODE' }, String(given));
  }
  const server = await listen((req, res) => {
    res.statusCode = 410.1;
    res.end('gone');
  });
  const { res, text } = await fetch(server.address().port, { path: '/' });
  assert.strictEqual(res.statusCode, 410);
  assert.strictEqual(res.statusMessage, 'Gone');
  assert.strictEqual(text, 'gone');
  server.close();
}

outgoingChecks();
(async () => {
  await bodies();
  await headerShapes();
  await bodylessAndTrailers();
  await finishOnce();
  await statusCodes();
})().then(() => console.log('done'));
