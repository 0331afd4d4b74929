// args: --experimental-stream-iter
'use strict';

// from() and pull(): every kind of source becomes Uint8Array chunks, steps
// run lazily one chunk at a time, errors reach the reader and close the
// source, and leaving early or aborting cancels the whole chain.

const assert = require('assert');
const { Readable } = require('stream');
const { from, pull, compose, bytes, text } = require('stream/iter');

async function chunks(iterable) {
  const out = [];
  for await (const chunk of iterable) {
    assert.ok(chunk instanceof Uint8Array, 'every chunk is a Uint8Array');
    assert.ok(chunk.byteLength > 0, 'no empty chunks');
    out.push(Buffer.from(chunk).toString());
  }
  return out;
}

// A source that records what was asked of it.
function tracedSource(values, log) {
  return (async function* source() {
    try {
      for (const value of values) {
        log.push(`give ${value}`);
        yield value;
      }
    } finally {
      log.push('source closed');
    }
  })();
}

async function sources() {
  const u16 = new Uint16Array([0x6968]);  // "hi" on little-endian
  const cases = [
    ['string', 'héllo', ['héllo']],
    ['Uint8Array', new Uint8Array([97, 98]), ['ab']],
    ['ArrayBuffer', new Uint8Array([99]).buffer, ['c']],
    ['DataView', new DataView(new Uint8Array([120, 100, 121]).buffer, 1, 1), ['d']],
    ['other view', u16, ['hi']],
    ['empty string', '', []],
    ['array of mixed', ['a', new Uint8Array(0), Buffer.from('b'), new Uint8Array([99]).buffer],
     ['a', 'b', 'c']],
    ['sync generator', (function* () { yield 'x'; yield 'y'; })(), ['x', 'y']],
    ['async generator', (async function* () { yield 'p'; yield ''; yield 'q'; })(), ['p', 'q']],
    ['Blob', new Blob(['bl', 'ob']), 'blob'],
    ['web ReadableStream', new ReadableStream({
      start(c) { c.enqueue(new Uint8Array([119])); c.enqueue('s'); c.close(); },
    }), ['w', 's']],
    ['classic Readable', Readable.from(['r1', 'r2'], { objectMode: false }), 'r1r2'],
  ];
  for (const [name, source, expected] of cases) {
    const got = await chunks(from(source));
    // How these split their bytes is theirs to choose.
    if (typeof expected === 'string') {
      assert.strictEqual(got.join(''), expected, name);
    } else {
      assert.deepStrictEqual(got, expected, name);
    }
  }

  // Values that are not bytes fail: at once for the source, on reading for
  // what an iterable yields.
  for (const bad of [42, null, undefined, { a: 1 }, Symbol('s')]) {
    assert.throws(() => from(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
  for (const bad of [[1], [{}], [null]]) {
    await assert.rejects(chunks(from(bad)), { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // A stream of this family is handed back as it is, and read only once.
  const once = from('abc');
  assert.strictEqual(from(once), once);
  assert.deepStrictEqual(await chunks(once), ['abc']);
  assert.throws(() => once[Symbol.asyncIterator](), { code: 'ERR_INVALID_STATE' });
}

async function stages() {
  const upper = { transform: (c) => Buffer.from(c).toString().toUpperCase() };
  const cases = [
    ['no steps', [], ['ab', 'cd']],
    ['object step', [upper], ['AB', 'CD']],
    ['null drops', [{ transform: (c) => (c[0] === 97 ? null : c) }], ['cd']],
    ['array splits', [{ transform: (c) => [c.subarray(0, 1), c.subarray(1)] }],
     ['a', 'b', 'c', 'd']],
    ['generator method', [{ *transform(c) { yield c; yield '-'; } }], ['ab', '-', 'cd', '-']],
    ['async generator method', [{ async *transform(c) { yield c; } }], ['ab', 'cd']],
    ['promise result', [{ transform: async (c) => c }], ['ab', 'cd']],
    ['flush adds a tail', [{ transform: (c) => c, flush: () => 'END' }], ['ab', 'cd', 'END']],
    ['function step', [async function* (source) {
      let n = 0;
      for await (const c of source) n += c.length;
      yield `${n} bytes`;
    }], ['4 bytes']],
    ['sync iterable from function', [() => ['x', 'y']], ['x', 'y']],
    ['chained', [upper, { transform: (c) => [c, '!'] }], ['AB', '!', 'CD', '!']],
    ['compose', [compose(upper, compose({ transform: (c) => [c, '.'] }))],
     ['AB', '.', 'CD', '.']],
  ];
  for (const [name, steps, expected] of cases) {
    assert.deepStrictEqual(await chunks(pull(['ab', 'cd'], ...steps)), expected, name);
  }

  // Reads asked for all at once are answered in order, one step call at a
  // time, even when the step takes longer for earlier chunks.
  let running = 0;
  const slowFirst = {
    async transform(c) {
      assert.strictEqual(++running, 1, 'one transform() at a time');
      await new Promise((resolve) => setTimeout(resolve, c[0] === 97 ? 10 : 0));
      running--;
      return [c, c];
    },
  };
  const it = pull(['a', 'b', 'c'], slowFirst)[Symbol.asyncIterator]();
  const reads = await Promise.all(Array.from({ length: 8 }, () => it.next()));
  assert.deepStrictEqual(reads.map((r) => (r.done ? 'done' : String(Buffer.from(r.value)))),
                         ['a', 'a', 'b', 'b', 'c', 'c', 'done', 'done']);

  // Steps are checked when the chain is built.
  // A last object without transform is taken as the options.
  for (const bad of [42, 'x', null, {}, { transform: 1 }]) {
    assert.throws(() => pull('a', bad, upper), { code: 'ERR_INVALID_ARG_TYPE' }, String(bad));
    assert.throws(() => compose(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
  assert.throws(() => pull('a', { transform: 1 }), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.deepStrictEqual(await chunks(pull('a', upper, {})), ['A']);
  // What steps give back is checked when it is read.
  for (const badResult of [42, 'text', {}, null]) {
    await assert.rejects(chunks(pull('a', () => badResult)), { code: 'ERR_INVALID_RETURN_VALUE' });
  }
  await assert.rejects(chunks(pull('a', { transform: () => 7 })),
                       { code: 'ERR_INVALID_RETURN_VALUE' });
  await assert.rejects(chunks(pull('a', { transform: () => [{}] })),
                       { code: 'ERR_INVALID_ARG_TYPE' });
}

async function laziness() {
  // Nothing is read before the reader asks, and then one chunk at a time.
  const log = [];
  const chain = pull(tracedSource(['1', '2', '3'], log), {
    transform(c) {
      log.push(`step ${Buffer.from(c)}`);
      return c;
    },
  });
  await new Promise((resolve) => setTimeout(resolve, 5));
  assert.deepStrictEqual(log, []);
  for await (const c of chain) {
    log.push(`read ${Buffer.from(c)}`);
    if (Buffer.from(c).toString() === '2') break;
  }
  assert.deepStrictEqual(log, ['give 1', 'step 1', 'read 1', 'give 2', 'step 2', 'read 2',
                               'source closed']);
}

async function errors() {
  // A step that throws: the reader gets its error, the source is closed.
  for (const step of [
    { transform() { throw new Error('step failed'); } },
    { transform: () => 'x', flush() { throw new Error('step failed'); } },
    async function* (source) {
      for await (const c of source) throw new Error('step failed');
    },
  ]) {
    const log = [];
    await assert.rejects(chunks(pull(tracedSource(['a', 'b'], log), step)),
                         { message: 'step failed' });
    assert.strictEqual(log[log.length - 1], 'source closed');
  }

  // A source that fails: the error passes through every step.
  const failing = (async function* () {
    yield 'a';
    throw new RangeError('source failed');
  })();
  await assert.rejects(chunks(pull(failing, { transform: (c) => c }, (s) => s)),
                       { name: 'RangeError', message: 'source failed' });
}

async function cancellation() {
  // Aborting the signal fails a read that is waiting, at once, and closes
  // the source even though it never answers.
  // A generator step cannot be interrupted while it waits, so the source
  // is closed directly.
  for (const step of [{ transform: (c) => c },
                      async function* (source) { for await (const c of source) yield c; }]) {
    const controller = new AbortController();
    let closed = false;
    const silent = {
      [Symbol.asyncIterator]() {
        return {
          next: () => new Promise(() => {}),
          return: async () => { closed = true; return { done: true }; },
        };
      },
    };
    const reading = chunks(pull(silent, step, { signal: controller.signal }));
    setTimeout(() => controller.abort(new Error('why')), 5);
    await assert.rejects(reading,
                         (err) => err.name === 'AbortError' && err.cause.message === 'why');
    assert.strictEqual(closed, true);
  }

  // An already aborted signal fails the first read.
  await assert.rejects(chunks(pull('abc', { signal: AbortSignal.abort() })),
                       { name: 'AbortError' });
  // Consumers take the signal too.
  await assert.rejects(bytes('abc', { signal: AbortSignal.abort() }), { name: 'AbortError' });
  assert.throws(() => pull('a', { signal: 'no' }), { code: 'ERR_INVALID_ARG_TYPE' });

  // Leaving the loop early closes every step and the source.
  const log = [];
  for await (const c of pull(tracedSource(['a', 'b', 'c'], log), (s) => s, { transform: (c) => c })) {
    log.push(`read ${Buffer.from(c)}`);
    break;
  }
  assert.deepStrictEqual(log, ['give a', 'read a', 'source closed']);
}

async function consumers() {
  const { arrayBuffer, json } = require('stream/iter');
  // "é" and "€" split across chunks still decode.
  const euro = Buffer.from('a€é');
  const split = [euro.subarray(0, 2), euro.subarray(2, 4), euro.subarray(4)];
  assert.strictEqual(await text(split), 'a€é');
  // The byte-order mark is dropped, as by TextDecoder.
  assert.strictEqual(await text([Buffer.from([0xff, 0xfe, 0x41]), Buffer.from([0x00])],
                                { encoding: 'utf-16le' }), 'A');
  assert.strictEqual(await text([Buffer.from([0xc3])]), '\ufffd');
  await assert.rejects(text([Buffer.from([0xc3])], { fatal: true }), { name: 'TypeError' });
  await assert.rejects(text('a', { encoding: 'no-such' }), { name: 'RangeError' });
  assert.deepStrictEqual(await json(['{"a":', '[1,2]}']), { a: [1, 2] });
  await assert.rejects(json('{'), { name: 'SyntaxError' });
  const all = await bytes(['ab', new Uint8Array([99])]);
  assert.ok(Buffer.isBuffer(all));
  assert.strictEqual(all.toString(), 'abc');
  assert.strictEqual((await bytes([])).length, 0);
  // arrayBuffer() is a copy of just the bytes, even from a view into more.
  const big = Buffer.from('0123456789');
  const ab = await arrayBuffer([big.subarray(2, 4)]);
  assert.ok(ab instanceof ArrayBuffer);
  assert.deepStrictEqual(Buffer.from(ab).toString(), '23');
}

(async () => {
  await sources();
  await stages();
  await laziness();
  await errors();
  await cancellation();
  await consumers();
  console.log('pull ok');
})();
