'use strict';
// The async iterator of a ReadableStream: overlapping calls keep their order,
// return() waits for the step in progress, and the reader's lock goes away
// when iteration ends however it ends.
const assert = require('assert');

function pushable() {
  let controller;
  const stream = new ReadableStream({ start(c) { controller = c; } });
  return { stream, controller };
}

(async () => {
  // Calls made before any chunk arrives get the chunks in call order.
  {
    const { stream, controller } = pushable();
    const it = stream.values();
    const pending = [it.next(), it.next(), it.next(), it.next()];
    controller.enqueue('a');
    controller.enqueue('b');
    setTimeout(() => { controller.enqueue('c'); controller.close(); }, 1);
    assert.deepStrictEqual(await Promise.all(pending), [
      { value: 'a', done: false },
      { value: 'b', done: false },
      { value: 'c', done: false },
      { value: undefined, done: true },
    ]);
    assert.strictEqual(stream.locked, false);
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
  }

  // A call made while the previous result is being consumed still comes
  // after it.
  {
    const { stream, controller } = pushable();
    const it = stream.values();
    const seen = [];
    const first = it.next().then((r) => { seen.push(r.value); return it.next(); });
    const second = it.next();
    controller.enqueue(1);
    controller.enqueue(2);
    controller.enqueue(3);
    assert.deepStrictEqual((await second).value, 2);
    assert.deepStrictEqual((await first).value, 3);
    assert.deepStrictEqual(seen, [1]);
  }

  // return() with a read pending runs after it, then cancels the stream
  // (or, with preventCancel, leaves it readable and unlocked).
  for (const preventCancel of [false, true]) {
    let cancelled = null;
    let controller;
    const stream = new ReadableStream({
      start(c) { controller = c; },
      cancel(reason) { cancelled = reason; },
    });
    const it = stream.values({ preventCancel });
    const read = it.next();
    const ended = it.return('stop');
    controller.enqueue('x');
    assert.deepStrictEqual(await read, { value: 'x', done: false });
    assert.deepStrictEqual(await ended, { value: 'stop', done: true });
    assert.strictEqual(cancelled, preventCancel ? null : 'stop');
    assert.strictEqual(stream.locked, false);
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
    if (preventCancel) {
      const reader = stream.getReader();
      controller.enqueue('y');
      assert.deepStrictEqual(await reader.read(), { value: 'y', done: false });
    }
  }

  // An errored stream rejects the pending call once; later calls are done
  // and the lock is released.
  {
    const { stream, controller } = pushable();
    const it = stream[Symbol.asyncIterator]();
    const read = it.next();
    const boom = new Error('boom');
    controller.error(boom);
    await assert.rejects(read, (err) => err === boom);
    assert.strictEqual(stream.locked, false);
    assert.deepStrictEqual(await it.next(), { value: undefined, done: true });
  }

  // A pull source feeds for await ... of to the end, with pulls in step.
  {
    let pulls = 0;
    const stream = new ReadableStream({
      pull(c) {
        pulls++;
        if (pulls <= 5) c.enqueue(pulls);
        else c.close();
      },
    });
    const got = [];
    for await (const value of stream) got.push(value);
    assert.deepStrictEqual(got, [1, 2, 3, 4, 5]);
    assert.strictEqual(pulls, 6);
  }

  // Breaking out of the loop cancels the stream.
  {
    let cancelled = false;
    const stream = new ReadableStream({
      pull(c) { c.enqueue('v'); },
      cancel() { cancelled = true; },
    });
    for await (const value of stream) {
      assert.strictEqual(value, 'v');
      break;
    }
    assert.strictEqual(cancelled, true);
    assert.strictEqual(stream.locked, false);
  }
  console.log('ok');
})();
