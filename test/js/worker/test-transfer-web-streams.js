'use strict';

// Web streams move through transfer lists: to a worker, through a message
// port and through structuredClone. Chunks arrive in order, the receiver
// paces the sender, close, errors, cancel and abort cross over, and a
// locked, already moved or unlisted stream is a DataCloneError.

const assert = require('assert');
const { Worker, MessageChannel } = require('worker_threads');

function assertCloneError(fn, pattern) {
  assert.throws(fn, (err) => {
    assert.strictEqual(err.name, 'DataCloneError', String(err));
    assert.match(err.message, pattern);
    return true;
  });
}

async function collect(readable) {
  const out = [];
  for await (const chunk of readable) out.push(chunk);
  return out;
}

const chunks = ['a', 1, { nested: [true] }, new Uint8Array([1, 2, 3]), null];

function sourceOf(values) {
  return new ReadableStream({
    start(controller) {
      for (const value of values) controller.enqueue(value);
      controller.close();
    },
  });
}

// Each way of moving a stream, for each kind of stream.
const carriers = {
  structuredClone: async (stream) => structuredClone(stream, { transfer: [stream] }),
  port: async (stream) => {
    const { port1, port2 } = new MessageChannel();
    const arrived = new Promise((resolve) => port2.once('message', resolve));
    port1.postMessage({ stream }, [stream]);
    const { stream: moved } = await arrived;
    port1.close();
    return moved;
  },
};

async function dataFlows() {
  for (const [name, carry] of Object.entries(carriers)) {
    // Readable: chunks in order, then done; the original is locked.
    const source = sourceOf(chunks);
    const readable = await carry(source);
    assert.ok(readable instanceof ReadableStream, name);
    assert.deepStrictEqual(await collect(readable), chunks, name);

    // Writable: what the receiver writes reaches the original sink, then
    // its close (the moved writer's close only sends it).
    const got = [];
    let sinkClosed;
    const closed = new Promise((resolve) => { sinkClosed = resolve; });
    const sink = new WritableStream({
      write(chunk) { got.push(chunk); },
      close() { sinkClosed(); },
    });
    const writable = await carry(sink);
    assert.ok(writable instanceof WritableStream, name);
    assert.ok(sink.locked, name);
    const writer = writable.getWriter();
    for (const chunk of chunks) await writer.write(chunk);
    await writer.close();
    await closed;
    assert.deepStrictEqual(got, chunks, name);

    // Transform: both sides move; the transformer stays with the sender.
    const doubler = new TransformStream({ transform(chunk, c) { c.enqueue(chunk * 2); } });
    const moved = await carry(doubler);
    assert.ok(moved instanceof TransformStream, name);
    assert.ok(moved.readable instanceof ReadableStream, name);
    assert.ok(moved.writable instanceof WritableStream, name);
    const w = moved.writable.getWriter();
    w.write(1);
    w.write(20);
    w.close();
    assert.deepStrictEqual(await collect(moved.readable), [2, 40], name);
  }
}

// The receiver paces the sender: a source is pulled only a few chunks
// ahead of what was read, however long the reader waits.
async function backpressure() {
  let pulls = 0;
  const source = new ReadableStream({
    pull(controller) { controller.enqueue(pulls++); },
  }, { highWaterMark: 1 });
  const moved = structuredClone(source, { transfer: [source] });
  await new Promise((resolve) => setTimeout(resolve, 50));
  const idle = pulls;
  assert.ok(idle <= 4, `pulled ${idle} chunks with no reader`);
  const reader = moved.getReader();
  for (let i = 0; i < 10; i++) assert.deepStrictEqual(await reader.read(), { value: i, done: false });
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.ok(pulls <= 10 + idle, `pulled ${pulls} chunks for 10 reads`);
  await reader.cancel();
}

// Errors and cancellation cross in both directions.
async function errorsAndCancel() {
  // A source error reaches the reader.
  {
    const source = new ReadableStream({
      start(c) {
        c.enqueue('first');
        c.error(new RangeError('source broke'));
      },
    });
    const reader = structuredClone(source, { transfer: [source] }).getReader();
    await assert.rejects(async () => {
      for (;;) if ((await reader.read()).done) break;
    }, { name: 'RangeError', message: 'source broke' });
  }
  // Cancelling the moved readable cancels the original with the reason.
  {
    let cancelled;
    const reason = new Promise((resolve) => { cancelled = resolve; });
    const source = new ReadableStream({ cancel: cancelled });
    const moved = structuredClone(source, { transfer: [source] });
    await moved.cancel('enough');
    assert.strictEqual(await reason, 'enough');
  }
  // Aborting the moved writable aborts the original sink.
  {
    let aborted;
    const reason = new Promise((resolve) => { aborted = resolve; });
    const sink = new WritableStream({ abort: aborted });
    const moved = structuredClone(sink, { transfer: [sink] });
    await moved.abort('stop');
    assert.strictEqual(await reason, 'stop');
  }
  // A failing sink errors the moved writable's writer.
  {
    const sink = new WritableStream({ write() { throw new TypeError('sink broke'); } });
    const writer = structuredClone(sink, { transfer: [sink] }).getWriter();
    await writer.write('x').catch(() => {});
    await assert.rejects(async () => {
      for (let i = 0; i < 5; i++) await writer.write('y');
    }, { name: 'TypeError', message: 'sink broke' });
  }
  // A chunk that cannot be cloned errors both ends with a DataCloneError.
  {
    const source = new ReadableStream({ start(c) { c.enqueue(() => {}); } });
    const reader = structuredClone(source, { transfer: [source] }).getReader();
    await assert.rejects(reader.read(), { name: 'DataCloneError' });
  }
}

// Refusals: nothing is handed over and the stream stays as it was.
function refusals() {
  const locked = new ReadableStream();
  locked.getReader();
  const lockedWritable = new WritableStream();
  lockedWritable.getWriter();
  const lockedTransform = new TransformStream();
  lockedTransform.readable.getReader();
  const cases = [
    [locked, /locked ReadableStream/],
    [lockedWritable, /locked WritableStream/],
    [lockedTransform, /TransformStream .*locked/],
  ];
  for (const [stream, pattern] of cases) {
    assertCloneError(() => structuredClone(stream, { transfer: [stream] }), pattern);
    const { port1 } = new MessageChannel();
    assertCloneError(() => port1.postMessage(stream, [stream]), pattern);
    port1.close();
  }
  // Moved once: the original is locked by the move. (A moved stream keeps
  // its sender alive until it ends, so each is ended here.)
  for (const stream of [new ReadableStream(), new WritableStream(), new TransformStream()]) {
    const moved = structuredClone(stream, { transfer: [stream] });
    assertCloneError(() => structuredClone(stream, { transfer: [stream] }), /locked/);
    if (moved instanceof ReadableStream) moved.cancel();
    else if (moved instanceof WritableStream) moved.abort();
    else {
      moved.readable.cancel();
      moved.writable.abort();
    }
  }
  // In the value but not in the transfer list.
  for (const stream of [new ReadableStream(), new WritableStream(), new TransformStream()]) {
    assertCloneError(() => structuredClone({ stream }), /not listed in transferList/);
    assert.strictEqual(stream.locked ?? stream.readable.locked, false);
  }
  // A later failure of the same message leaves the stream usable.
  const stream = new ReadableStream();
  assertCloneError(() => structuredClone({ stream, f: Symbol('x') }, { transfer: [stream] }),
                   /could not be cloned|unsupported/);
  assert.strictEqual(stream.locked, false);
}

// A real worker: it reads one stream and writes into another.
async function worker() {
  const input = sourceOf(['x', 'y', 'z']);
  const received = [];
  const output = new WritableStream({ write(chunk) { received.push(chunk); } });
  const w = new Worker(`
    const { parentPort } = require('worker_threads');
    parentPort.once('message', async ({ input, output }) => {
      const writer = output.getWriter();
      for await (const chunk of input) await writer.write(chunk.toUpperCase());
      await writer.close();
      parentPort.postMessage('done');
    });`, { eval: true });
  w.postMessage({ input, output }, [input, output]);
  await new Promise((resolve) => w.once('message', resolve));
  assert.deepStrictEqual(received, ['X', 'Y', 'Z']);
  await w.terminate();

  // A worker with nothing left to do stays until its stream is read out.
  const w3 = new Worker(`
    const { parentPort } = require('worker_threads');
    let n = 0;
    const stream = new ReadableStream({
      pull(c) { if (n < 3) c.enqueue(n++); else c.close(); },
    });
    parentPort.postMessage(stream, [stream]);`, { eval: true });
  const fromWorker = await new Promise((resolve) => w3.once('message', resolve));
  await new Promise((resolve) => setTimeout(resolve, 50));
  assert.deepStrictEqual(await collect(fromWorker), [0, 1, 2]);
  await w3.terminate();

  // The worker goes away while the main thread still reads: the read
  // fails instead of waiting forever.
  const w2 = new Worker(`
    const { parentPort } = require('worker_threads');
    const stream = new ReadableStream({ pull() {} });
    parentPort.postMessage(stream, [stream]);`, { eval: true });
  const stream = await new Promise((resolve) => w2.once('message', resolve));
  const failed = assert.rejects(stream.getReader().read(), { name: 'DataCloneError' });
  await w2.terminate();
  await failed;
}

(async () => {
  await dataFlows();
  await backpressure();
  await errorsAndCancel();
  refusals();
  await worker();
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exit(1);
});
