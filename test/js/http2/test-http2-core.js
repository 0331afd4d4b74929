'use strict';
// A vorn client against a vorn server over loopback: requests with bodies
// in both directions, trailers, informational headers, pings, settings,
// GOAWAY with debug data, server push, ORIGIN and ALTSVC, resets, the
// compatibility request/response, performance entries, and the coded
// errors of bad arguments.
const assert = require('assert');
const http2 = require('http2');
const { PerformanceObserver } = require('perf_hooks');

const { constants } = http2;

function listen(server) {
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server.address().port)));
}

function collect(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => resolve(Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

function request(client, headers, body) {
  return new Promise((resolve, reject) => {
    const req = client.request(headers);
    const result = { informational: [] };
    req.on('headers', (h) => result.informational.push(h[':status']));
    req.on('response', (h) => { result.headers = h; });
    req.on('trailers', (t) => { result.trailers = t; });
    req.on('error', reject);
    collect(req).then((data) => { result.body = data; resolve(result); }, reject);
    req.end(body);
  });
}

async function settingsAndArguments() {
  // Packing follows identifier order; unpacking gives the same object back.
  const packed = http2.getPackedSettings({ headerTableSize: 8192, initialWindowSize: 1048576 });
  assert.deepStrictEqual([...packed], [0, 1, 0, 0, 32, 0, 0, 4, 0, 16, 0, 0]);
  assert.deepStrictEqual(http2.getUnpackedSettings(packed),
                         { headerTableSize: 8192, initialWindowSize: 1048576 });
  const defaults = http2.getDefaultSettings();
  assert.strictEqual(defaults.maxConcurrentStreams, 4294967295);
  assert.strictEqual(defaults.enablePush, true);

  const codeOf = (f) => { try { f(); } catch (e) { return e.code; } return 'none'; };
  const cases = [
    [() => http2.getPackedSettings({ maxFrameSize: 100 }), 'ERR_HTTP2_INVALID_SETTING_VALUE'],
    [() => http2.getPackedSettings({ enablePush: 1 }), 'ERR_HTTP2_INVALID_SETTING_VALUE'],
    [() => http2.getPackedSettings({ initialWindowSize: 2 ** 31 }), 'ERR_HTTP2_INVALID_SETTING_VALUE'],
    [() => http2.getUnpackedSettings(Buffer.alloc(7)), 'ERR_HTTP2_INVALID_PACKED_SETTINGS_LENGTH'],
    [() => http2.getUnpackedSettings('x'), 'ERR_INVALID_ARG_TYPE'],
    [() => http2.createServer({ maxSessionMemory: 0 }), 'ERR_OUT_OF_RANGE'],
    [() => http2.createServer({ remoteCustomSettings: new Array(11).fill(7) }), 'ERR_INVALID_ARG_VALUE'],
    [() => http2.getPackedSettings({ customSettings: Object.fromEntries(
      Array.from({ length: 11 }, (_, i) => [i + 100, 1])) }), 'ERR_HTTP2_TOO_MANY_CUSTOM_SETTINGS'],
    [() => http2.connect('ftp://x'), 'ERR_HTTP2_UNSUPPORTED_PROTOCOL'],
  ];
  for (const [f, code] of cases) assert.strictEqual(codeOf(f), code, f.toString());
}

async function exchange() {
  const entries = [];
  const observer = new PerformanceObserver((list) => entries.push(...list.getEntries()));
  observer.observe({ entryTypes: ['http2'] });

  const server = http2.createServer({ settings: { customSettings: { 0x1234: 5 } } });
  const seen = [];
  server.on('stream', (stream, headers) => {
    const path = headers[':path'];
    seen.push(`${headers[':method']} ${path}`);
    if (path === '/echo') {
      collect(stream).then((body) => {
        stream.respond({ ':status': 200 }, { waitForTrailers: true });
        stream.on('wantTrailers', () => stream.sendTrailers({ 'x-length': String(body.length) }));
        stream.end(body);
      });
      return;
    }
    if (path === '/continue') {
      stream.additionalHeaders({ ':status': 103, link: '</a.css>; rel=preload' });
      stream.respond({ ':status': 204 });
      return;
    }
    if (path === '/push') {
      stream.pushStream({ ':path': '/pushed' }, (err, push) => {
        assert.ifError(err);
        push.respond({ ':status': 200 });
        push.end('pushed');
        stream.respond();
        stream.end('main');
      });
      return;
    }
    if (path === '/reset') {
      stream.close(constants.NGHTTP2_ENHANCE_YOUR_CALM);
      return;
    }
    stream.respond({ ':status': 200, 'content-type': 'text/plain' });
    stream.end('hello');
  });
  const port = await listen(server);
  const serverSession = new Promise((resolve) => server.once('session', resolve));

  const client = http2.connect(`http://127.0.0.1:${port}`, { remoteCustomSettings: [0x1234] });
  await new Promise((resolve) => client.once('connect', resolve));
  assert.strictEqual(client.alpnProtocol, 'h2c');
  assert.strictEqual(client.encrypted, false);

  // A body larger than the initial window goes out and comes back.
  const big = Buffer.alloc(200000, 'b');
  const echoed = await request(client, { ':method': 'POST', ':path': '/echo' }, big);
  assert.strictEqual(echoed.headers[':status'], 200);
  assert.strictEqual(echoed.body.length, 200000);
  assert.strictEqual(echoed.trailers['x-length'], '200000');

  const info = await request(client, { ':path': '/continue' });
  assert.deepStrictEqual(info.informational, [103]);
  assert.strictEqual(info.headers[':status'], 204);

  const pushed = new Promise((resolve) => {
    client.once('stream', (stream, headers) => {
      stream.once('push', (h) => collect(stream).then((body) =>
        resolve([headers[':path'], h[':status'], `${body}`])));
    });
  });
  const main = await request(client, { ':path': '/push' });
  assert.strictEqual(`${main.body}`, 'main');
  assert.deepStrictEqual(await pushed, ['/pushed', 200, 'pushed']);

  const reset = client.request({ ':path': '/reset' });
  reset.on('error', () => {});
  await new Promise((resolve) => reset.on('close', resolve));
  assert.strictEqual(reset.rstCode, constants.NGHTTP2_ENHANCE_YOUR_CALM);

  // The peer's custom setting arrives because the client allowed it.
  assert.strictEqual(client.remoteSettings.customSettings?.[0x1234], 5);

  // Pings: our payload comes back; a wrong payload is a coded error.
  const payload = Buffer.from('12345678');
  const echoedPing = await new Promise((resolve, reject) =>
    client.ping(payload, (err, ms, back) => (err ? reject(err) : resolve(back))));
  assert.strictEqual(`${echoedPing}`, '12345678');
  assert.throws(() => client.ping(Buffer.alloc(3), () => {}), { code: 'ERR_HTTP2_PING_LENGTH' });

  // Settings change acknowledged by the peer.
  const ack = await new Promise((resolve) =>
    client.settings({ initialWindowSize: 100000 }, (err, settings) => resolve(settings)));
  assert.strictEqual(ack.initialWindowSize, 100000);

  // ORIGIN and ALTSVC from the server reach the client (ORIGIN only over
  // TLS, so here only ALTSVC is reported).
  const session = await serverSession;
  const altsvc = new Promise((resolve) => client.once('altsvc', (alt, origin) => resolve([alt, origin])));
  session.altsvc('h2=":8000"', 'https://example.org');
  assert.deepStrictEqual(await altsvc, ['h2=":8000"', 'https://example.org']);
  assert.throws(() => session.altsvc('h2=":1"'), { code: 'ERR_HTTP2_ALTSVC_INVALID_ORIGIN' });
  assert.throws(() => session.origin('not a url'), { code: 'ERR_INVALID_URL' });

  // GOAWAY with debug data: the client learns code and data and closes.
  const goaway = new Promise((resolve) => client.once('goaway', (code, last, data) => resolve([code, `${data}`])));
  const closed = new Promise((resolve) => client.once('close', resolve));
  session.goaway(constants.NGHTTP2_NO_ERROR, 0, Buffer.from('bye'));
  assert.deepStrictEqual(await goaway, [0, 'bye']);
  await closed;
  assert.throws(() => client.request({}), { code: 'ERR_HTTP2_INVALID_SESSION' });
  server.close();
  await new Promise((resolve) => setTimeout(resolve, 50));
  observer.disconnect();

  assert.deepStrictEqual(seen, ['POST /echo', 'GET /continue', 'GET /push', 'GET /reset']);
  const sessions = entries.filter((e) => e.name === 'Http2Session');
  const streams = entries.filter((e) => e.name === 'Http2Stream');
  assert.ok(sessions.length >= 1 && streams.length >= 4, `${sessions.length} ${streams.length}`);
  assert.strictEqual(entries[0].entryType, 'http2');
  const stream = streams.find((e) => e.detail.id === 1) ?? streams[0];
  for (const key of ['bytesRead', 'bytesWritten', 'id', 'timeToFirstByte',
                     'timeToFirstByteSent', 'timeToFirstHeader']) {
    assert.ok(Number.isFinite(stream.detail[key]) && stream.detail[key] >= 0, key);
    // Never an unsigned difference from 0.
    assert.ok(stream.detail[key] < 1e9, `${key} ${stream.detail[key]}`);
  }
}

async function compat() {
  const server = http2.createServer((req, res) => {
    assert.strictEqual(req.httpVersion, '2.0');
    res.setHeader('x-method', req.method);
    if (req.url === '/status') {
      // A fractional code means its whole part; the range is checked after.
      for (const given of [99.9, 600, -410.1, NaN, 2 ** 32 + 200, 'abc']) {
        assert.throws(() => { res.statusCode = given; }, { code: 'ERR_HTTP2_STATUS_INVALID' }, String(given));
      }
      assert.throws(() => { res.statusCode = 150.5; }, { code: 'ERR_HTTP2_INFO_STATUS_NOT_ALLOWED' });
      res.statusCode = 410.1;
      assert.strictEqual(res.statusCode, 410);
      res.end();
      return;
    }
    if (req.url === '/push') {
      res.createPushResponse({ ':path': '/extra' }, (err, pushRes) => {
        assert.ifError(err);
        pushRes.end('extra');
        res.end('with push');
      });
      return;
    }
    let body = '';
    req.setEncoding('utf8');
    req.on('data', (d) => { body += d; });
    req.on('end', () => {
      res.writeHead(201, { 'content-type': 'text/plain' });
      res.write('got:');
      res.end(body);
    });
  });
  const port = await listen(server);
  const client = http2.connect(`http://127.0.0.1:${port}`);
  const result = await request(client, { ':method': 'PUT', ':path': '/x' }, 'payload');
  assert.strictEqual(result.headers[':status'], 201);
  assert.strictEqual(result.headers['x-method'], 'PUT');
  assert.strictEqual(result.headers['content-type'], 'text/plain');
  assert.strictEqual(`${result.body}`, 'got:payload');
  const gone = await request(client, { ':path': '/status' });
  assert.strictEqual(gone.headers[':status'], 410);
  const pushed = new Promise((resolve) => client.once('stream', (s, h) =>
    collect(s).then((b) => resolve(`${h[':path']}=${b}`))));
  const withPush = await request(client, { ':path': '/push' });
  assert.strictEqual(`${withPush.body}`, 'with push');
  assert.strictEqual(await pushed, '/extra=extra');
  await new Promise((resolve) => client.close(resolve));
  server.close();
}

// Response header objects the binding must never see: each is refused
// with its code, also the second time the same names come (names are
// remembered after their first check), and the stream still answers.
async function responseHeaders() {
  const bad = [
    [{ 'Content-Type': 'a', 'content-type': 'b' }, 'ERR_HTTP2_HEADER_SINGLE_VALUE'],
    [{ 'content-type': 'a', 'CONTENT-TYPE': 'b' }, 'ERR_HTTP2_HEADER_SINGLE_VALUE'],
    [{ 'content-length': ['1', '2'] }, 'ERR_HTTP2_HEADER_SINGLE_VALUE'],
    [{ 'bad name': 'x' }, 'ERR_INVALID_HTTP_TOKEN'],
    [{ 'x-ok': 'bad\nvalue' }, 'ERR_INVALID_CHAR'],
    [{ 'X-Ok': ['fine', 'bad\rvalue'] }, 'ERR_INVALID_CHAR'],
    [{ Connection: 'close' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
    [{ te: 'gzip' }, 'ERR_HTTP2_INVALID_CONNECTION_HEADERS'],
    [{ ':path': '/' }, 'ERR_HTTP2_INVALID_PSEUDOHEADER'],
  ];
  const server = http2.createServer();
  server.on('stream', (stream) => {
    const codes = [];
    for (let pass = 0; pass < 2; pass++) {
      for (const [headers, code] of bad) {
        try {
          stream.respond(headers);
          codes.push('none');
        } catch (e) {
          codes.push(e.code === code ? 'ok' : `${JSON.stringify(headers)}: ${e.code}`);
        }
      }
    }
    stream.respond({ 'Content-Type': 'text/plain', 'X-Multi': ['a', 'b'], 'x-n': 5 });
    stream.end(codes.filter((c) => c !== 'ok').join('\n'));
  });
  const port = await listen(server);
  const client = http2.connect(`http://127.0.0.1:${port}`);
  const result = await request(client, { ':path': '/' });
  assert.strictEqual(`${result.body}`, '');
  assert.strictEqual(result.headers['content-type'], 'text/plain');
  assert.strictEqual(result.headers['x-multi'], 'a, b');
  assert.strictEqual(result.headers['x-n'], '5');
  await new Promise((resolve) => client.close(resolve));
  server.close();
}

// A request that ends with its headers still ends for every way of
// reading it on the server, also for a reader that starts late.
async function requestEndsWithHeaders() {
  const readers = {
    '/data': (stream) => new Promise((resolve) => {
      let n = 0;
      stream.on('data', (c) => { n += c.length; });
      stream.on('end', () => resolve(`data ${n}`));
    }),
    '/readable': (stream) => new Promise((resolve) => {
      stream.on('readable', () => { while (stream.read() !== null); });
      stream.on('end', () => resolve('readable'));
    }),
    '/iterate': async (stream) => {
      let n = 0;
      for await (const c of stream) n += c.length;
      return `iterate ${n}`;
    },
    '/later': (stream) => new Promise((resolve) => {
      setTimeout(() => {
        stream.on('end', () => resolve('later'));
        stream.resume();
      }, 20);
    }),
    '/ignored': async () => 'ignored',
  };
  const server = http2.createServer();
  server.on('stream', (stream, headers) => {
    readers[headers[':path']](stream).then((what) => {
      stream.respond({ ':status': 200 });
      stream.end(what);
    });
  });
  const port = await listen(server);
  const client = http2.connect(`http://127.0.0.1:${port}`);
  const expected = {
    '/data': 'data 0', '/readable': 'readable', '/iterate': 'iterate 0',
    '/later': 'later', '/ignored': 'ignored',
  };
  for (const path of Object.keys(readers)) {
    // END_STREAM on the HEADERS frame itself.
    const req = client.request({ ':path': path }, { endStream: true });
    assert.strictEqual(`${await collect(req)}`, expected[path]);
  }
  // Through the request/response API too.
  const compatServer = http2.createServer((req, res) => {
    req.on('end', () => res.end(`${req.method} ended`));
    req.resume();
  });
  const compatPort = await listen(compatServer);
  const compatClient = http2.connect(`http://127.0.0.1:${compatPort}`);
  const compatReq = compatClient.request({ ':path': '/' }, { endStream: true });
  assert.strictEqual(`${await collect(compatReq)}`, 'GET ended');
  await new Promise((resolve) => client.close(resolve));
  await new Promise((resolve) => compatClient.close(resolve));
  server.close();
  compatServer.close();
}

(async () => {
  await settingsAndArguments();
  await exchange();
  await compat();
  await responseHeaders();
  await requestEndsWithHeaders();
  console.log('ok');
})().catch((e) => {
  console.error(e);
  process.exit(1);
});
