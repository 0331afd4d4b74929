'use strict';
// args: --experimental-eventsource

// Headers, Request, Response, FormData, fetch, WebSocket and EventSource
// give the same results after user code replaces the language's built-ins
// (RegExp, String, Array, Map, Set, Promise, JSON, Function and typed-array
// members): each operation runs once untouched, then once under each
// replacement, and the two results must agree. The peer runs in a worker,
// whose built-ins the replacements do not reach. A few replacements made
// before fennick first loads run in a process of their own.

const assert = require('assert');
const { spawnSync } = require('child_process');
const { Worker } = require('worker_threads');

// The peer: text, redirects, an echo, a gzip body, an event stream and a
// WebSocket echo of text and binary messages.
const peerSource = `
const http = require('http');
const crypto = require('crypto');
const zlib = require('zlib');
const { parentPort } = require('worker_threads');
const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const body = Buffer.concat(chunks);
    if (req.url === '/moved') {
      res.writeHead(302, { location: '/text' });
      res.end();
    } else if (req.url === '/text') {
      res.writeHead(200, { 'content-type': 'text/plain', 'x-one': ' a ', 'set-cookie': ['c=1', 'd=2'] });
      res.end('plain text');
    } else if (req.url === '/echo') {
      res.writeHead(200, {
        'content-type': req.headers['content-type'] ?? 'none',
        'x-method': req.method, 'x-seen': req.headers['x-sent'] ?? 'none',
      });
      res.end(body);
    } else if (req.url === '/gzip') {
      res.writeHead(200, { 'content-encoding': 'gzip' });
      res.end(zlib.gzipSync('unzipped'));
    } else if (req.url === '/events') {
      res.writeHead(200, { 'content-type': 'text/event-stream' });
      res.end('id: 7\\ndata: one\\ndata: two\\n\\nevent: custom\\ndata: three\\n\\n');
    } else {
      res.writeHead(404);
      res.end();
    }
  });
});
server.on('upgrade', (req, socket) => {
  const accept = crypto.createHash('sha1')
    .update(req.headers['sec-websocket-key'] + '258EAFA5-E914-47DA-95CA-C5AB0DC85B11').digest('base64');
  socket.write('HTTP/1.1 101 Switching Protocols\\r\\nUpgrade: websocket\\r\\n' +
               'Connection: Upgrade\\r\\nSec-WebSocket-Accept: ' + accept + '\\r\\n' +
               'Sec-WebSocket-Protocol: chat\\r\\n\\r\\n');
  let pending = Buffer.alloc(0);
  socket.on('data', (data) => {
    pending = Buffer.concat([pending, data]);
    // Client frames here are short: a 7-bit length and a mask.
    while (pending.length >= 6 && pending.length >= 6 + (pending[1] & 0x7f)) {
      const opcode = pending[0] & 0x0f;
      const length = pending[1] & 0x7f;
      const mask = pending.subarray(2, 6);
      const payload = Buffer.alloc(length);
      for (let i = 0; i < length; i++) payload[i] = pending[6 + i] ^ mask[i & 3];
      pending = pending.subarray(6 + length);
      socket.write(Buffer.concat([Buffer.from([0x80 | opcode, length]), payload]));
      if (opcode === 8) socket.end();
    }
  });
  socket.on('error', () => {});
});
server.listen(0, '127.0.0.1', () => parentPort.postMessage(server.address().port));
`;

// Inputs are made once, before any replacement, and results are turned
// into text only once it is undone (typed arrays are returned as they
// are), so that the test's own code reaches no replaced built-in.
function operations(base) {
  const wsBase = `ws${base.slice(4)}`;
  const pairs = new Set([new Set(['p', ' q '])]);
  const bytes = new Uint8Array([1, 2, 3]);
  const pieces = [new Uint8Array([4, 5]), new Uint8Array([6])];
  const fileBlob = new Blob([new Uint8Array([0, 13, 10, 255])], { type: 'x/y' });
  const textBlob = new Blob(['from a blob'], { type: 'text/x-b' });
  const query = new URLSearchParams({ q: 'r' });
  const binary = new Uint8Array([9, 8, 7]);
  const arrayBuffer = new Uint8Array([1, 2, 3]).buffer;
  const view = new DataView(new Uint8Array([7, 1, 2, 7]).buffer, 1, 2);
  return {
    async headers() {
      const h = new Headers({ a: '  b  ', 'X-Up': 'v' });
      h.append('x-up', ' w\t');
      h.append('set-cookie', 'k=1');
      h.set('c', 'd');
      h.delete('c');
      const each = {};
      h.forEach((value, name) => { each[name] = value; });
      let refused;
      try {
        h.append('bad name', 'x');
      } catch (err) {
        refused = err.name;
      }
      return {
        a: h.get('a'), up: h.get('X-UP'), has: h.has('a'), gone: h.has('c'),
        entries: [...h], keys: [...h.keys()], values: [...h.values()],
        cookies: h.getSetCookie(), each, refused,
        pairs: [...new Headers(pairs)],
      };
    },
    async request() {
      const r = new Request(`${base}/echo`, { method: 'post', headers: { 'x-a': '1' }, body: 'sent' });
      const copy = r.clone();
      const derived = new Request(copy, { headers: { 'x-b': '2' } });
      return {
        method: r.method, type: r.headers.get('content-type'), bytes: await r.bytes(),
        used: r.bodyUsed, derived: [derived.method, [...derived.headers], await derived.bytes()],
        patch: new Request(base, { method: 'patch' }).method,
      };
    },
    async response() {
      const r = new Response('{"a":[1]}', { status: 201, statusText: 'Made', headers: { x: '1' } });
      const clone = r.clone();
      const streamed = new Response(new ReadableStream({
        start(c) { c.enqueue(pieces[0]); c.enqueue(pieces[1]); c.close(); },
      }));
      const form = await new Response('x=1&y=%20', {
        headers: { 'content-type': 'application/x-www-form-urlencoded' },
      }).formData();
      const moved = Response.redirect(`${base}/next`, 301);
      return {
        json: await r.json(), status: [r.status, r.ok, r.statusText, r.headers.get('x')],
        text: await clone.text(), bytes: await new Response(bytes).bytes(),
        buffer: new Uint8Array(await new Response(bytes).arrayBuffer()),
        streamed: new Uint8Array(await streamed.arrayBuffer()),
        form: [...form],
        made: [...Response.json({ v: 1 }).headers],
        moved: [moved.status, moved.headers.get('location')],
        error: Response.error().type,
      };
    },
    // The byte paths of a body that fennick alone takes: no text decoding.
    async bytes() {
      const streamed = () => new Response(new ReadableStream({
        start(c) { c.enqueue(pieces[0]); c.enqueue(pieces[1]); c.close(); },
      }));
      const teed = streamed();
      const twin = teed.clone();
      const copied = new Response(view);
      const url = URL.createObjectURL(textBlob);
      const fromBlob = await fetch(url);
      URL.revokeObjectURL(url);
      return {
        bytes: await new Response(bytes).bytes(),
        buffer: new Uint8Array(await new Response(arrayBuffer).arrayBuffer()),
        view: [await copied.clone().bytes(), new Uint8Array(await copied.arrayBuffer())],
        streamed: [await streamed().bytes(), new Uint8Array(await streamed().arrayBuffer())],
        teed: [await teed.bytes(), await twin.bytes()],
        sent: await new Request(base, { method: 'PUT', body: view }).bytes(),
        data: await (await fetch('data:,a%20b')).bytes(),
        blob: await fromBlob.bytes(),
      };
    },
    async formData() {
      const blob = await new Response(bytes).blob();
      const form = new FormData();
      form.append('a', 'one');
      form.append('a', 'two\nlines');
      form.append('file', fileBlob, 'f"1.bin');
      form.set('b', 'c');
      const back = await new Request(base, { method: 'POST', body: form }).formData();
      const file = back.get('file');
      return {
        all: form.getAll('a'), keys: [...form.keys()], has: form.has('b'), blob: blob.size,
        back: [back.getAll('a'), back.get('b'), file.name, file.type,
               new Uint8Array(await file.arrayBuffer())],
      };
    },
    async fetchLocal() {
      const data = await fetch('data:text/html;base64,PGI+aGk8L2I+');
      const plain = await fetch('data:,Hello%2C%20World');
      const url = URL.createObjectURL(textBlob);
      const blob = await fetch(url);
      URL.revokeObjectURL(url);
      return {
        data: [data.headers.get('content-type'), await data.bytes()],
        plain: [plain.headers.get('content-type'), await plain.text()],
        blob: [[...blob.headers], await blob.bytes()],
      };
    },
    async fetchHttp() {
      const moved = await fetch(`${base}/moved`);
      const echo = await fetch(`${base}/echo`, {
        method: 'POST', headers: { 'x-sent': ' yes ' }, body: query,
      });
      const gzip = await fetch(`${base}/gzip`);
      const whole = await fetch(`${base}/text`);
      return {
        moved: [moved.status, moved.redirected, moved.url, moved.headers.get('x-one'),
                moved.headers.getSetCookie(), await moved.text()],
        echo: [echo.headers.get('x-method'), echo.headers.get('x-seen'),
               echo.headers.get('content-type'), await echo.text()],
        gzip: await gzip.text(),
        whole: new Uint8Array(await whole.arrayBuffer()),
      };
    },
    webSocket() {
      return new Promise((resolve) => {
        const ws = new WebSocket(`${wsBase}/ws`, 'chat');
        ws.binaryType = 'arraybuffer';
        const seen = { protocol: '', messages: {}, count: 0, close: null };
        ws.onopen = () => {
          seen.protocol = ws.protocol;
          ws.send('hello');
          ws.send(binary);
        };
        ws.onmessage = (event) => {
          seen.messages[seen.count++] = typeof event.data === 'string' ? event.data :
            new Uint8Array(event.data);
          if (seen.count === 2) ws.close(1000, 'done');
        };
        ws.onclose = (event) => {
          seen.close = [event.code, event.reason, event.wasClean];
          resolve(seen);
        };
      });
    },
    eventSource() {
      return new Promise((resolve) => {
        const source = new EventSource(`${base}/events`);
        const seen = {};
        let count = 0;
        const take = (event) => {
          seen[count++] = [event.type, event.data, event.lastEventId];
          if (count === 2) {
            source.close();
            resolve(seen);
          }
        };
        source.onmessage = take;
        source.addEventListener('custom', take);
      });
    },
  };
}

// Each replacement makes the built-in return something wrong (or throw),
// so that a part that reaches it gives a different result. A row may leave
// out the operations whose path goes on through a module that reaches the
// same built-in itself; the module is named beside them.
const TypedArrayPrototype = Object.getPrototypeOf(Uint8Array.prototype);
const ArrayIteratorPrototype = Object.getPrototypeOf([][Symbol.iterator]());
// for...of over their own arrays: the Blob constructor over its parts, the
// http client over the request's header names.
const kIteratingElsewhere = ['formData', 'fetchHttp', 'webSocket'];
// Typed arrays read through their prototype's getters by TextDecoder,
// Buffer, the hash and the http client: only what fennick alone does runs.
const kOnlyFennickBytes = ['headers', 'request', 'bytes'];
const replacements = [
  ['RegExp.prototype.exec', RegExp.prototype, 'exec', () => null],
  ['RegExp.prototype.test', RegExp.prototype, 'test', () => false],
  ['RegExp.prototype[Symbol.replace]', RegExp.prototype, Symbol.replace, () => 'PATCHED'],
  ['RegExp.prototype[Symbol.split]', RegExp.prototype, Symbol.split, () => ['PATCHED']],
  ['RegExp.prototype[Symbol.match]', RegExp.prototype, Symbol.match, () => null],
  ['RegExp.prototype[Symbol.matchAll]', RegExp.prototype, Symbol.matchAll,
   () => [][Symbol.iterator]()],
  ['RegExp.prototype[Symbol.search]', RegExp.prototype, Symbol.search, () => -1],
  ['String.prototype.trim', String.prototype, 'trim', () => 'PATCHED'],
  ['String.prototype.toLowerCase', String.prototype, 'toLowerCase', () => 'PATCHED'],
  ['String.prototype.toUpperCase', String.prototype, 'toUpperCase', () => 'PATCHED'],
  ['String.prototype.slice', String.prototype, 'slice', () => 'PATCHED'],
  ['String.prototype.split', String.prototype, 'split', () => ['PATCHED']],
  ['String.prototype.indexOf', String.prototype, 'indexOf', () => -1],
  ['String.prototype.startsWith', String.prototype, 'startsWith', () => false],
  ['String.prototype.replace', String.prototype, 'replace', () => 'PATCHED'],
  ['Array.prototype.push', Array.prototype, 'push', () => 0],
  ['Array.prototype.map', Array.prototype, 'map', () => []],
  ['Array.prototype.join', Array.prototype, 'join', () => 'PATCHED'],
  ['Array.prototype.filter', Array.prototype, 'filter', () => []],
  ['Array.prototype.includes', Array.prototype, 'includes', () => false],
  ['Array.prototype.slice', Array.prototype, 'slice', () => []],
  ['Array.prototype.splice', Array.prototype, 'splice', () => []],
  ['Array.prototype.sort', Array.prototype, 'sort', function() { return this; }],
  ['Array.prototype[Symbol.iterator]', Array.prototype, Symbol.iterator, function* () {},
   { skip: kIteratingElsewhere }],
  ['ArrayIterator.prototype.next', ArrayIteratorPrototype, 'next',
   () => ({ done: true, value: undefined }), { skip: kIteratingElsewhere }],
  ['Map.prototype.get', Map.prototype, 'get', () => undefined],
  ['Map.prototype.set', Map.prototype, 'set', function() { return this; }],
  ['Set.prototype.has', Set.prototype, 'has', () => false],
  ['Promise.prototype.then', Promise.prototype, 'then', () => { throw new Error('PATCHED then'); }],
  ['Promise.prototype.catch', Promise.prototype, 'catch',
   () => { throw new Error('PATCHED catch'); }],
  ['JSON.parse', JSON, 'parse', () => 'PATCHED'],
  ['Function.prototype.call', Function.prototype, 'call',
   () => { throw new Error('PATCHED call'); }],
  ['TypedArray.prototype.length', TypedArrayPrototype, 'length', { get: () => 0 },
   { only: kOnlyFennickBytes }],
  ['TypedArray.prototype.byteLength', TypedArrayPrototype, 'byteLength', { get: () => 0 },
   { only: kOnlyFennickBytes }],
  ['TypedArray.prototype.byteOffset', TypedArrayPrototype, 'byteOffset', { get: () => 0 },
   { only: kOnlyFennickBytes }],
  ['TypedArray.prototype.buffer', TypedArrayPrototype, 'buffer',
   { get: () => new ArrayBuffer(0) }, { only: kOnlyFennickBytes }],
  ['TypedArray.prototype.subarray', TypedArrayPrototype, 'subarray', () => new Uint8Array(0)],
  ['DataView.prototype.byteOffset', DataView.prototype, 'byteOffset', { get: () => 0 }],
];

// Runs `operation` with `key` of `target` replaced; the replacement is
// undone before anything else of the test runs. A run that does not settle
// within the limit (far above what one takes: it only keeps a hung run
// from stopping the rest), or throws where nothing catches it, has that as
// its result.
let finishCurrent = null;
process.on('uncaughtException', (err) => {
  if (finishCurrent === null) throw err;
  finishCurrent({ uncaught: `${err && err.name}: ${err && err.message}`,
                  ...(process.env.SHOW ? { stack: err.stack } : {}) });
});
function runReplaced(operation, target, key, replacement) {
  const original = Object.getOwnPropertyDescriptor(target, key);
  const descriptor = typeof replacement === 'function' ?
    { ...original, value: replacement } :
    { configurable: true, enumerable: original.enumerable, ...replacement };
  return new Promise((resolve) => {
    let settled = false;
    const finish = (result) => {
      if (settled) return;
      settled = true;
      Object.defineProperty(target, key, original);
      finishCurrent = null;
      clearTimeout(timer);
      resolve(result);
    };
    const timer = setTimeout(() => finish({ timedOut: true }), 30000);
    finishCurrent = finish;
    Object.defineProperty(target, key, descriptor);
    (async () => {
      try {
        finish(await operation());
      } catch (err) {
        finish({ threw: `${err && err.name}: ${err && err.message}`,
                 ...(process.env.SHOW ? { stack: err.stack } : {}) });
      }
    })();
  });
}

// Replacements in place before fennick first loads: the sets, mixins and
// iterators it makes as it loads must not take them in.
function checkReplacedBeforeLoading() {
  const script = `
    const patches = {
      iterator() { Array.prototype[Symbol.iterator] = function* () {}; },
      setAdd() { Set.prototype.add = function() { return this; }; },
    };
    patches[process.argv[1]]();
    const h = new Headers({ a: ' b ' });
    const r = new Request('http://x.test/', { method: 'get', redirect: 'manual' });
    const forms = new FormData();
    forms.append('k', 'v');
    process.stdout.write(JSON.stringify([h.get('a'), r.method, r.redirect, typeof r.text,
                                         new Response(null, { status: 204 }).status, forms.get('k')]));
  `;
  const expected = JSON.stringify(['b', 'GET', 'manual', 'function', 204, 'v']);
  const failures = [];
  for (const name of ['iterator', 'setAdd']) {
    const child = spawnSync(process.execPath, ['-e', script, name], { encoding: 'utf8' });
    if (child.stdout !== expected || child.stderr !== '') {
      failures.push(`${name} before loading: ${child.stdout} ${child.stderr}`);
    }
  }
  return failures;
}

(async () => {
  const failures = checkReplacedBeforeLoading();
  const peer = new Worker(peerSource, { eval: true });
  const port = await new Promise((resolve) => peer.once('message', resolve));
  const table = operations(`http://127.0.0.1:${port}`);
  for (const name of Object.keys(table)) {
    const expected = JSON.stringify(await table[name]());
    for (const [label, target, key, replacement, { only, skip } = {}] of replacements) {
      if ((only !== undefined && !only.includes(name)) || skip?.includes(name)) continue;
      const got = JSON.stringify(await runReplaced(table[name], target, key, replacement));
      if (got !== expected) failures.push(`${name} with ${label}: ${got} (expected ${expected})`);
    }
  }
  await peer.terminate();
  if (process.env.SHOW) for (const f of failures) console.log(f.slice(0, 1500));
  assert.deepStrictEqual(failures, []);
  console.log('ok');
})().catch((err) => { console.error(err); process.exit(1); });
