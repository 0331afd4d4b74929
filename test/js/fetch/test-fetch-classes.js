'use strict';

// Headers, Request, Response and FormData without a network, plus fetch
// of data: and blob: URLs and streaming WebAssembly from a Response.

const assert = require('assert');

// Off-thread WebAssembly compiles do not hold the loop open by themselves
// yet: keep it open until the checks are done.
const keepAlive = setInterval(() => {}, 1000);

(async () => {
  // Headers: names case-insensitive, values trimmed, iteration sorted and
  // combined, set-cookie kept apart, bad names and values refused.
  {
    const h = new Headers({ 'X-B': ' two ', 'x-a': 'one' });
    h.append('X-B', 'three');
    h.append('Set-Cookie', 'a=1');
    h.append('Set-Cookie', 'b=2');
    assert.strictEqual(h.get('x-b'), 'two, three');
    assert.deepStrictEqual([...h], [['set-cookie', 'a=1'], ['set-cookie', 'b=2'],
                                    ['x-a', 'one'], ['x-b', 'two, three']]);
    assert.deepStrictEqual(h.getSetCookie(), ['a=1', 'b=2']);
    h.set('x-b', 'four');
    assert.strictEqual(h.get('X-B'), 'four');
    h.delete('x-a');
    assert.strictEqual(h.has('x-a'), false);
    assert.strictEqual(h.get('missing'), null);
    assert.deepStrictEqual([...new Headers([['a', '1'], ['b', '2']]).keys()], ['a', 'b']);
    for (const [name, value] of [['bad name', 'x'], ['ok', 'a\r\nInjected: 1'], ['', 'x'], ['ok', 'nul\0']]) {
      assert.throws(() => new Headers([[name, value]]), TypeError, `${name}: ${value}`);
    }
    assert.throws(() => new Headers([['only-one']]), TypeError);
    assert.throws(() => Headers.prototype.get.call({}, 'x'), { code: 'ERR_INVALID_THIS' });
  }

  // Request: method normalisation, forbidden methods, bodies, clone.
  {
    const r = new Request('http://example.test/a?b#c', {
      method: 'post', headers: { 'x-y': 'z' }, body: 'text body',
    });
    assert.strictEqual(r.method, 'POST');
    assert.strictEqual(r.url, 'http://example.test/a?b#c');
    assert.strictEqual(r.headers.get('content-type'), 'text/plain;charset=UTF-8');
    const copy = r.clone();
    assert.strictEqual(await r.text(), 'text body');
    assert.strictEqual(r.bodyUsed, true);
    await assert.rejects(r.text(), TypeError);
    assert.strictEqual(await copy.text(), 'text body');
    assert.strictEqual(new Request('http://x.test', { method: 'patch' }).method, 'patch');
    const cases = [
      [() => new Request('not a url'), TypeError],
      [() => new Request('http://u:p@x.test/'), TypeError],
      [() => new Request('http://x.test', { method: 'CONNECT' }), TypeError],
      [() => new Request('http://x.test', { method: 'bad method' }), TypeError],
      [() => new Request('http://x.test', { body: 'x' }), TypeError],
      [() => new Request('http://x.test', { redirect: 'sometimes' }), TypeError],
      [() => new Request('http://x.test', { signal: {} }), TypeError],
      [() => new Request('http://x.test', { method: 'POST', body: new ReadableStream() }), TypeError],
    ];
    for (const [make, type] of cases) assert.throws(make, type, String(make));
    const derived = new Request(new Request('http://x.test/', { method: 'PUT', body: 'b' }));
    assert.strictEqual(derived.method, 'PUT');
    assert.strictEqual(await derived.text(), 'b');
  }

  // Response: statuses, the static makers, bodies of every kind.
  {
    const bodies = [
      ['text', 'text'],
      [new Uint8Array([104, 105]), 'hi'],
      [new Uint8Array([104, 105]).buffer, 'hi'],
      [new Blob(['bl', 'ob']), 'blob'],
      [new URLSearchParams({ a: '1', b: 'x y' }), 'a=1&b=x+y'],
      [new ReadableStream({ start(c) { c.enqueue(new Uint8Array([111, 107])); c.close(); } }), 'ok'],
      [null, ''],
    ];
    for (const [body, text] of bodies) {
      assert.strictEqual(await new Response(body).text(), text);
    }
    const r = new Response('{"a":[1]}', { status: 201, statusText: 'Made', headers: { 'x': '1' } });
    assert.deepStrictEqual([r.status, r.ok, r.statusText, r.headers.get('x')], [201, true, 'Made', '1']);
    assert.deepStrictEqual(await r.clone().json(), { a: [1] });
    assert.strictEqual((await r.blob()).type, 'text/plain;charset=utf-8');
    for (const status of [0, 199, 600, 200.5]) {
      assert.throws(() => new Response('', { status }), RangeError, String(status));
    }
    assert.throws(() => new Response('body', { status: 204 }), TypeError);
    const error = Response.error();
    assert.deepStrictEqual([error.type, error.status], ['error', 0]);
    assert.throws(() => error.headers.set('a', 'b'), TypeError);
    const moved = Response.redirect('http://x.test/next', 301);
    assert.deepStrictEqual([moved.status, moved.headers.get('location')], [301, 'http://x.test/next']);
    assert.throws(() => Response.redirect('http://x.test/', 200), RangeError);
    const json = Response.json({ v: 1 });
    assert.strictEqual(json.headers.get('content-type'), 'application/json');
    assert.deepStrictEqual(await json.json(), { v: 1 });
    // Bytes through the stream, read piecewise.
    const streamed = new Response(new Blob(['x'.repeat(100000)]));
    let total = 0;
    for await (const chunk of streamed.body) total += chunk.byteLength;
    assert.strictEqual(total, 100000);
    assert.strictEqual(streamed.bodyUsed, true);
    await assert.rejects(streamed.text(), TypeError);
  }

  // FormData round trip through a multipart body and a urlencoded one.
  {
    const form = new FormData();
    form.append('a', 'one');
    form.append('a', 'two');
    form.append('file', new Blob([new Uint8Array([0, 13, 10, 45, 45, 255])], { type: 'x/y' }), 'f"1.bin');
    form.set('b', 'line\nbreak');
    assert.deepStrictEqual(form.getAll('a'), ['one', 'two']);
    const request = new Request('http://x.test/', { method: 'POST', body: form });
    assert.match(request.headers.get('content-type'), /^multipart\/form-data; boundary=/);
    const back = await request.formData();
    assert.deepStrictEqual(back.getAll('a'), ['one', 'two']);
    assert.strictEqual(back.get('b'), 'line\r\nbreak');
    const file = back.get('file');
    assert.strictEqual(file.name, 'f%221.bin');
    assert.strictEqual(file.type, 'x/y');
    assert.deepStrictEqual([...new Uint8Array(await file.arrayBuffer())], [0, 13, 10, 45, 45, 255]);
    const encoded = await new Response('x=1&y=%20', {
      headers: { 'content-type': 'application/x-www-form-urlencoded' },
    }).formData();
    assert.deepStrictEqual([...encoded], [['x', '1'], ['y', ' ']]);
    await assert.rejects(new Response('x').formData(), TypeError);
    assert.throws(() => form.append('s', 'v', 'name'), TypeError);
  }

  // data: and blob: URLs.
  {
    const cases = [
      ['data:,Hello%2C%20World', 'text/plain;charset=US-ASCII', 'Hello, World'],
      ['data:text/html;base64,PGI+aGk8L2I+', 'text/html', '<b>hi</b>'],
      ['data:;charset=utf-8,%E2%9C%93', 'text/plain;charset=utf-8', '\u2713'],
    ];
    for (const [url, type, text] of cases) {
      const r = await fetch(url);
      assert.strictEqual(r.headers.get('content-type'), type, url);
      assert.strictEqual(await r.text(), text, url);
    }
    await assert.rejects(fetch('data:text/plain;base64,%%%'), TypeError);
    await assert.rejects(fetch('data:no-comma'), TypeError);
    const url = URL.createObjectURL(new Blob(['from a blob'], { type: 'text/x-b' }));
    const r = await fetch(url);
    assert.deepStrictEqual([r.status, r.headers.get('content-type'), r.headers.get('content-length')],
                           [200, 'text/x-b', '11']);
    assert.strictEqual(await r.text(), 'from a blob');
    await assert.rejects(fetch(url, { method: 'POST', body: 'x' }), TypeError);
    URL.revokeObjectURL(url);
    await assert.rejects(fetch(url), TypeError);
    await assert.rejects(fetch('ftp://x.test/'), TypeError);
    await assert.rejects(fetch('data:,x', { signal: AbortSignal.abort() }), { name: 'AbortError' });
  }

  // WebAssembly from a Response.
  {
    // (module (func (export "answer") (result i32) i32.const 42))
    const bytes = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0,
                                  7, 10, 1, 6, 97, 110, 115, 119, 101, 114, 0, 0, 10, 6, 1, 4, 0,
                                  65, 42, 11]);
    const wasm = () => new Response(bytes, { headers: { 'content-type': 'application/wasm' } });
    const { instance } = await WebAssembly.instantiateStreaming(wasm());
    assert.strictEqual(instance.exports.answer(), 42);
    const module = await WebAssembly.compileStreaming(Promise.resolve(wasm()));
    assert.ok(module instanceof WebAssembly.Module);
    await assert.rejects(WebAssembly.compileStreaming(new Response(bytes)),
                         { code: 'ERR_WEBASSEMBLY_RESPONSE' });
  }

  // The globals are there; the classes are the module's.
  for (const name of ['fetch', 'Headers', 'Request', 'Response', 'FormData',
                      'MessageEvent', 'CloseEvent', 'ErrorEvent']) {
    assert.strictEqual(typeof globalThis[name], 'function', name);
  }
  const closeEvent = new CloseEvent('close', { code: 1000, reason: 'done', wasClean: true });
  assert.deepStrictEqual([closeEvent.code, closeEvent.reason, closeEvent.wasClean], [1000, 'done', true]);
  assert.strictEqual(new MessageEvent('message', { data: 5 }).data, 5);
  console.log('ok');
  clearInterval(keepAlive);
})().catch((err) => { console.error(err); process.exit(1); });
