// args: --expose-internals
'use strict';

// A pipe() between two native endpoints moves its bytes natively while
// nothing else watches, and each way script can start watching stops that
// at a chunk boundary: tried here at the start (the pipe may still wait for
// its sink to open or connect) and in the middle of a transfer (held there
// by the test, so the end cannot come first), on every pair of source and
// sink. Every way in must leave no native pipe behind it; every byte must
// reach the sink once and in order, a write of script's exactly where the
// source stood when it stopped, and every chunk script got must be the
// payload from there on.

const assert = require('assert');
const { PassThrough } = require('stream');
const { internalBinding } = require('internal/test/binding');
const { kNativePipe, sinkMethods, sourceMethods } = require('internal/streams/native_pipe');
const { nativePipeEndpoints } = require('../common/native-pipe-endpoints');
const { numberedBlocks } = require('../common/numbered-blocks');

const total = 2 << 20;
const { blockAt } = numberedBlocks(total, 64 << 10);
const payload = Buffer.concat(Array.from({ length: total / (64 << 10) }, (_, n) => blockAt(n)));
const extra = Buffer.from('<a write of script\'s>');
const { cut, holdPool, sources, sinks } = nativePipeEndpoints(payload);
const { setPageCacheReads } = internalBinding('fs');
const once = (emitter, name) => new Promise((resolve) => emitter.once(name, resolve));

const pumpOf = (src) => src._readableState[kNativePipe];

function assertBytes(got, want, what) {
  if (got.equals(want)) return;
  let at = 0;
  while (at < got.length && got[at] === want[at]) at++;
  assert.fail(`${what}: ${got.length} bytes where ${want.length} were due, first difference at ${at}`);
}

// Ways in: each runs at its point and says whether it stops the pipe and
// how to check what the streams got: check(bytes of the sink, k), where k
// is how far the source had given bytes to the sink's side when the way in
// was taken.
function collecting(what) {
  const chunks = [];
  return {
    add: (chunk) => chunks.push(chunk),
    check: (k) => assertBytes(Buffer.concat(chunks), payload.subarray(k), what),
  };
}
const whole = (bytes) => assertBytes(bytes, payload, 'the sink');

const ways = {
  nothing() {
    return { stops: false, check: whole };
  },
  'a data listener'({ src }) {
    const seen = collecting('the data listener');
    src.on('data', seen.add);
    return { stops: true, check: (bytes, k) => { whole(bytes); seen.check(k); } };
  },
  'a readable listener'({ src }) {
    const seen = collecting('the readable listener');
    src.on('readable', () => {
      let chunk;
      while ((chunk = src.read()) !== null) seen.add(chunk);
    });
    return { stops: true, check: (bytes, k) => { whole(bytes); seen.check(k); } };
  },
  'a second pipe'({ src }) {
    const second = new PassThrough();
    const seen = collecting('the second pipe');
    second.on('data', seen.add);
    src.pipe(second);
    return { stops: true, check: (bytes, k) => { whole(bytes); seen.check(k); } };
  },
  unpipe({ src, dest }) {
    src.unpipe(dest);
    const seen = collecting('the data listener after unpipe');
    src.on('data', seen.add);
    // Unpiped, the source is paused until script resumes it.
    src.resume();
    src.on('end', () => dest.end());
    return {
      stops: true,
      check: (bytes, k) => {
        assertBytes(bytes, payload.subarray(0, k), 'the sink');
        seen.check(k);
      },
    };
  },
  'pause and resume'({ src }) {
    src.pause();
    setImmediate(() => src.resume());
    return { stops: true, check: whole };
  },
  'read()'({ src }) {
    src.read();
    // What read() took went on to the pipe too.
    return { stops: true, check: whole };
  },
  'a write of script\'s'({ dest }) {
    dest.write(extra);
    return {
      stops: true,
      check: (bytes, k) => assertBytes(
        bytes, Buffer.concat([payload.subarray(0, k), extra, payload.subarray(k)]), 'the sink'),
    };
  },
  'cork and uncork'({ dest }) {
    dest.cork();
    setImmediate(() => dest.uncork());
    return { stops: true, check: whole };
  },
  'a look at the queues'({ src, dest }) {
    for (const chunk of [...src.readableBuffer, ...dest.writableBuffer]) assert.ok(chunk.length > 0);
    return { stops: true, check: whole };
  },
  'an idle timer'({ src, dest }) {
    const socket = [src, dest].find((stream) => typeof stream.setTimeout === 'function');
    if (socket === undefined) return { stops: false, check: whole };
    socket.setTimeout(60000);
    return { stops: true, check: (bytes) => { socket.setTimeout(0); whole(bytes); } };
  },
  'setEncoding()'({ src }) {
    // From there on the chunks are text, and the sink gets that text.
    src.setEncoding('hex');
    return {
      stops: true,
      check: (bytes, k) => assertBytes(
        bytes, Buffer.concat([payload.subarray(0, k), Buffer.from(payload.subarray(k).toString('hex'))]),
        'the sink'),
    };
  },
  'the data listeners removed'({ src }) {
    // The pipe's own too: from there on the chunks go to nobody.
    src.removeAllListeners('data');
    return { stops: true, check: (bytes, k) => assertBytes(bytes, payload.subarray(0, k), 'the sink') };
  },
  'the destination write replaced'({ dest }) {
    const seen = collecting('the replaced write');
    const write = dest.write;
    dest.write = function(chunk, ...rest) {
      seen.add(chunk);
      return write.call(this, chunk, ...rest);
    };
    return { stops: true, check: (bytes, k) => { whole(bytes); seen.check(k); } };
  },
  'the source push replaced'({ src }) {
    const seen = collecting('the replaced push');
    const push = src.push;
    src.push = function(chunk, ...rest) {
      if (chunk !== null) seen.add(chunk);
      return push.call(this, chunk, ...rest);
    };
    return { stops: true, check: (bytes, k) => { whole(bytes); seen.check(k); } };
  },
  'the source emit replaced'({ src }) {
    const seen = collecting('the replaced emit');
    const emit = src.emit;
    src.emit = function(name, ...args) {
      if (name === 'data') seen.add(args[0]);
      return emit.call(this, name, ...args);
    };
    return { stops: true, check: (bytes, k) => { whole(bytes); seen.check(k); } };
  },
};

// Each method the script path calls with chunks, replaced by assignment:
// the rows above check what the usual ones see, these that every one of
// them stops the pipe.
for (const [side, what, names] of [['src', 'source', sourceMethods], ['dest', 'destination', sinkMethods]]) {
  for (const name of names) {
    ways[`the ${what} ${name} replaced`] ??= (ends) => {
      const stream = ends[side];
      const original = stream[name];
      // Not a method of this kind of stream (_writeGeneric is a socket's).
      if (typeof original !== 'function') return { stops: false, check: whole };
      stream[name] = function(...args) { return original.apply(this, args); };
      return { stops: true, check: whole };
    };
  }
}

const opened = (stream) => {
  if (stream.connecting) return once(stream, 'connect');
  if (stream.pending) return once(stream, 'ready');
  return undefined;
};

// The middle of a transfer, forced: the native pipe runs and cannot reach
// the end, for one side is held. Its writes back up into a held sink, or
// it took all a held source gave so far; between two regular ones (a file
// and a file, or a file and a TCP socket), the pool is held from before
// the pipe starts, so that its first write into the file, or its first
// read of the file, waits there. Looked at from immediates: the state is
// held, so it comes and stays.
async function middle(src, source, sink, pool) {
  for (;;) {
    const pump = pumpOf(src);
    if (pump !== null && pump.pipe !== null) {
      if (sink.held && pump.pipe.pendingWrites() > 0) return;
      if (source.held && pump.source.bytesRead >= cut) return;
      if (pool === 'write' && pump.pipe.pendingWrites() > 0) return;
      if (pool === 'read' && pump.source.isBusy()) return;
    }
    if (src.readableEnded || src.destroyed) assert.fail('the transfer was over before its middle');
    await new Promise(setImmediate);
  }
}

async function run(sourceName, sinkName, wayName, point) {
  const sink = await sinks[sinkName]();
  const source = await sources[sourceName]();
  const { src } = source;
  const { dest } = sink;
  let pool = null;
  let releasePool = () => undefined;
  if (point === 'middle' && !source.held && !sink.held) {
    // Both open first: opening goes through the pool too.
    await opened(src);
    await opened(dest);
    pool = sinks[sinkName].pooled ? 'write' : 'read';
    if (pool === 'read') setPageCacheReads(false);
    releasePool = holdPool();
  }
  src.pipe(dest);
  if (point === 'middle') await middle(src, source, sink, pool);
  const way = ways[wayName]({ src, dest });
  const k = src.bytesRead - src.readableLength;
  if (way.stops) {
    assert.strictEqual(pumpOf(src), null, 'a pump is left on the source');
    assert.strictEqual(dest._writableState[kNativePipe], null, 'a pump is left on the sink');
  }
  await releasePool();
  setPageCacheReads(true);
  source.release();
  sink.release();
  way.check(await sink.done, k);
  return src;
}

(async () => {
  for (const sourceName of Object.keys(sources)) {
    for (const sinkName of Object.keys(sinks)) {
      // With nothing watching, no chunk ever reaches script.
      const src = await run(sourceName, sinkName, 'nothing', 'start');
      assert.strictEqual(src._readableState.dataEmitted, false,
                         `${sourceName} into ${sinkName}: a chunk went through script`);
      for (const wayName of Object.keys(ways)) {
        for (const point of ['start', 'middle']) {
          try {
            await run(sourceName, sinkName, wayName, point);
          } catch (err) {
            err.message = `${sourceName} into ${sinkName}, ${wayName} at the ${point}: ${err.message}`;
            throw err;
          }
        }
      }
    }
  }
  console.log('ok');
})().catch((err) => {
  console.error(err);
  // The endpoints of the failed run are still open.
  process.exit(1);
});
