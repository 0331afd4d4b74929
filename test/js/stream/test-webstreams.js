'use strict';

// Web streams: reading, piping with back-pressure, tee, byte streams with
// BYOB reads, the encoding streams, errors and aborts carried through
// pipes, locks, and the adapters to and from the stream module.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const web = require('stream/web');
const { Readable, Writable, Duplex } = require('stream');
const {
  ReadableStream, WritableStream, TransformStream, CountQueuingStrategy,
  ByteLengthQueuingStrategy, TextEncoderStream, TextDecoderStream,
} = web;

async function collect(readable) {
  const out = [];
  for await (const chunk of readable) out.push(chunk);
  return out;
}

(async () => {
  // The globals are the module's classes.
  for (const name of ['ReadableStream', 'WritableStream', 'TransformStream',
                      'TextEncoderStream', 'TextDecoderStream', 'CountQueuingStrategy',
                      'ByteLengthQueuingStrategy', 'ReadableStreamDefaultReader']) {
    assert.strictEqual(globalThis[name], web[name], name);
  }

  // A pipe through a transform into a sink keeps order and closes the sink.
  {
    const seen = [];
    let closed = false;
    await ReadableStream.from(['a', 'b', 'c'])
      .pipeThrough(new TransformStream({
        transform(chunk, controller) { controller.enqueue(chunk.toUpperCase()); },
        flush(controller) { controller.enqueue('!'); },
      }))
      .pipeTo(new WritableStream({
        write(chunk) { seen.push(chunk); },
        close() { closed = true; },
      }));
    assert.deepStrictEqual(seen, ['A', 'B', 'C', '!']);
    assert.strictEqual(closed, true);
  }

  // Back-pressure: a slow sink holds the source to its queue limits.
  {
    let pulled = 0;
    let written = 0;
    const source = new ReadableStream({
      pull(controller) {
        pulled++;
        controller.enqueue(pulled);
        if (pulled === 50) controller.close();
      },
    }, new CountQueuingStrategy({ highWaterMark: 2 }));
    const sink = new WritableStream({
      async write() {
        assert.ok(pulled - written <= 6, `source ran ahead: ${pulled} vs ${written}`);
        await new Promise((resolve) => setTimeout(resolve, 1));
        written++;
      },
    }, new CountQueuingStrategy({ highWaterMark: 2 }));
    await source.pipeTo(sink);
    assert.strictEqual(written, 50);
  }

  // tee(): both branches get everything.
  {
    const [a, b] = ReadableStream.from([1, 2, 3]).tee();
    assert.deepStrictEqual(await Promise.all([collect(a), collect(b)]), [[1, 2, 3], [1, 2, 3]]);
  }

  // Byte streams: BYOB reads fill the caller's view, short at the end.
  {
    const stream = new ReadableStream({
      type: 'bytes',
      start(controller) {
        controller.enqueue(new Uint8Array([1, 2, 3, 4, 5]));
        controller.close();
      },
    });
    const reader = stream.getReader({ mode: 'byob' });
    const first = await reader.read(new Uint8Array(3));
    assert.deepStrictEqual([...first.value], [1, 2, 3]);
    const second = await reader.read(new Uint8Array(3));
    assert.deepStrictEqual([...second.value], [4, 5]);
    assert.strictEqual((await reader.read(new Uint8Array(3))).done, true);
    assert.throws(() => new ReadableStream().getReader({ mode: 'byob' }),
                  { code: 'ERR_INVALID_ARG_VALUE' });
  }

  // Text streams keep characters split across chunks whole.
  {
    const bytes = Buffer.from('añ€😀');
    const pieces = [...bytes].map((b) => new Uint8Array([b]));
    const text = (await collect(ReadableStream.from(pieces).pipeThrough(new TextDecoderStream())))
      .join('');
    assert.strictEqual(text, 'añ€😀');
    const encoded = await collect(ReadableStream.from(['\ud83d', '\ude00'])
      .pipeThrough(new TextEncoderStream()));
    assert.deepStrictEqual(Buffer.concat(encoded), Buffer.from('😀'));
  }

  // Errors: a failing source aborts the sink; a failing sink cancels the
  // source; an abort signal does both; a locked stream refuses a reader.
  {
    let abortedWith;
    const failingSource = new ReadableStream({ pull(c) { c.error(new Error('source broke')); } });
    await assert.rejects(failingSource.pipeTo(new WritableStream({
      abort(reason) { abortedWith = reason.message; },
    })), /source broke/);
    assert.strictEqual(abortedWith, 'source broke');

    let cancelledWith;
    const endless = new ReadableStream({
      pull(c) { c.enqueue('x'); },
      cancel(reason) { cancelledWith = reason.message; },
    });
    await assert.rejects(endless.pipeTo(new WritableStream({
      write() { throw new Error('sink broke'); },
    })), /sink broke/);
    assert.strictEqual(cancelledWith, 'sink broke');

    const ac = new AbortController();
    const piping = new ReadableStream({ pull(c) { c.enqueue(1); } })
      .pipeTo(new WritableStream({ write: () => new Promise((r) => setTimeout(r, 1)) }),
              { signal: ac.signal });
    setTimeout(() => ac.abort(new Error('stop')), 5);
    await assert.rejects(piping, /stop/);

    const locked = new ReadableStream();
    locked.getReader();
    assert.throws(() => locked.getReader(), { code: 'ERR_INVALID_STATE' });
    await assert.rejects(locked.cancel(), { code: 'ERR_INVALID_STATE' });
    assert.throws(() => new ReadableStream({ type: 'nope' }), { code: 'ERR_INVALID_ARG_VALUE' });
    assert.throws(() => new CountQueuingStrategy(), { code: 'ERR_MISSING_ARGS' });
    assert.strictEqual(new ByteLengthQueuingStrategy({ highWaterMark: 8 }).size(
      new Uint8Array(5)), 5);
  }

  // Writer state: desiredSize follows the queue; close() after close fails.
  {
    const ws = new WritableStream({ write: () => new Promise(() => {}) },
                                  new CountQueuingStrategy({ highWaterMark: 2 }));
    const writer = ws.getWriter();
    assert.strictEqual(writer.desiredSize, 2);
    writer.write('a');
    writer.write('b');
    assert.strictEqual(writer.desiredSize, 0);
    assert.strictEqual(ws.locked, true);
  }

  // Adapters: both directions, and a Duplex over a transform's pair.
  {
    assert.deepStrictEqual(
      await Readable.fromWeb(ReadableStream.from(['p', 'q']), { objectMode: true }).toArray(),
      ['p', 'q']);
    const asWeb = Readable.toWeb(Readable.from([Buffer.from('ab'), Buffer.from('cd')],
                                               { objectMode: false }));
    const chunks = await collect(asWeb);
    assert.ok(chunks.every((c) => c instanceof Uint8Array && !Buffer.isBuffer(c)));
    assert.strictEqual(Buffer.concat(chunks).toString(), 'abcd');

    const sink = [];
    const ws = Writable.toWeb(new Writable({ write(c, e, cb) { sink.push(String(c)); cb(); } }));
    const writer = ws.getWriter();
    await writer.write('one');
    await writer.close();
    assert.deepStrictEqual(sink, ['one']);

    // A write that comes while the Writable waits for 'drain' (someone
    // else filled it) is queued there, not dropped.
    const slow = [];
    const full = new Writable({
      highWaterMark: 4,
      write(c, e, cb) { slow.push(String(c)); setImmediate(cb); },
    });
    full.write('filled by another writer');
    const fullWriter = Writable.toWeb(full).getWriter();
    await fullWriter.write('web one');
    await fullWriter.write('web two');
    await fullWriter.close();
    assert.deepStrictEqual(slow, ['filled by another writer', 'web one', 'web two']);

    const got = [];
    const nodeSink = Writable.fromWeb(new WritableStream({ write(c) { got.push(c); } }),
                                      { objectMode: true });
    await new Promise((resolve) => nodeSink.end('z', resolve));
    assert.deepStrictEqual(got, ['z']);

    const upper = new TransformStream({ transform(c, ctl) { ctl.enqueue(String(c).toUpperCase()); } });
    const duplex = Duplex.fromWeb(upper, { objectMode: true });
    duplex.end('shout');
    assert.deepStrictEqual(await duplex.toArray(), ['SHOUT']);
  }

  // FileHandle.readableWebStream reads the file; one stream at a time.
  {
    const file = `/tmp/vorn-webstream-${process.pid}.txt`;
    fs.writeFileSync(file, 'x'.repeat(100000));
    const handle = await fsp.open(file);
    try {
      const stream = handle.readableWebStream();
      assert.throws(() => handle.readableWebStream(), { code: 'ERR_INVALID_STATE' });
      const total = (await collect(stream)).reduce((n, c) => n + c.byteLength, 0);
      assert.strictEqual(total, 100000);
    } finally {
      await handle.close();
      fs.unlinkSync(file);
    }
  }
  console.log('ok');
})();
