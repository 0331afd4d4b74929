// args: --expose-internals
'use strict';
// A server stream is made without its stream halves until a user needs
// them. Every way a user can look (each listener, each method, each
// property of the halves), at every point a handler or later code can
// reach the stream, must see what a stream whose halves were made at once
// shows: the same values, the same events, at the same places among the
// ticks, microtasks and immediates around it. Each case runs twice, once
// with the halves made at the start of the handler (the full-object path)
// and once lazily, and the two logs must match.
const assert = require('assert');
const http2 = require('http2');
const { Writable, finished } = require('stream');
const util = require('util');
const { lazyOwner } = require('internal/streams/lazy');

// Ways to look; each logs what it sees. `log` takes one entry.
function on(event) {
  return (stream, log) => stream.on(event, (arg) => {
    log(`${event} ${arg instanceof Error ? arg.code : typeof arg === 'object' ? 'object' : arg}`);
  });
}
const watchers = {
  'on close': on('close'),
  'on finish': on('finish'),
  'on end': on('end'),
  'on data': on('data'),
  'on error': on('error'),
  'on aborted': on('aborted'),
  'on readable': (stream, log) => stream.on('readable', () => log(`readable ${stream.read()}`)),
  'once close': (stream, log) => stream.once('close', () => log('once close')),
  'prependListener finish': (stream, log) => stream.prependListener('finish', () => log('finish')),
  'listenerCount': (stream, log) => log(`listeners ${stream.listenerCount('close')}`),
  'eventNames': (stream, log) => log(`names ${stream.eventNames().length}`),
  'destroyed': (stream, log) => log(`destroyed ${stream.destroyed}`),
  'closed': (stream, log) => log(`closed ${stream.closed}`),
  'readableEnded': (stream, log) => log(`readableEnded ${stream.readableEnded}`),
  'writableEnded': (stream, log) => log(`writableEnded ${stream.writableEnded}`),
  'writableFinished': (stream, log) => log(`writableFinished ${stream.writableFinished}`),
  'readable': (stream, log) => log(`readable ${stream.readable}`),
  'writable': (stream, log) => log(`writable ${stream.writable}`),
  'allowHalfOpen': (stream, log) => log(`allowHalfOpen ${stream.allowHalfOpen}`),
  '_readableState': (stream, log) => log(`flowing ${stream._readableState.flowing}`),
  '_writableState': (stream, log) => log(`ending ${stream._writableState.ending}`),
  'assign _maxListeners': (stream) => { stream._maxListeners = 3; },
  'resume': (stream, log) => { stream.resume(); log(`paused ${stream.isPaused()}`); },
  'pause': (stream, log) => { stream.pause(); log(`paused ${stream.isPaused()}`); },
  'read': (stream, log) => log(`read ${stream.read()}`),
  'setEncoding': (stream, log) => { stream.setEncoding('utf8'); on('data')(stream, log); },
  'pipe': (stream, log) => stream.pipe(new Writable({
    write(chunk, encoding, cb) { log(`piped ${chunk}`); cb(); },
    final(cb) { log('pipe final'); cb(); },
  })),
  // (A write after the end is left out: an error with a write still
  // queued never closes the stream, whichever way it was made.)
  'write': (stream, log) => {
    if (!stream.writableEnded) stream.write('x', (err) => log(`write ${err?.code}`));
  },
  'end with callback': (stream, log) => stream.end((err) => log(`end ${err?.code}`)),
  'destroy': (stream, log) => { stream.destroy(); log(`destroyed ${stream.destroyed}`); },
  'finished': (stream, log) => finished(stream, (err) => log(`finished ${err?.code}`)),
  'inspect': (stream, log) => log(`inspect ${util.inspect(stream, { depth: 0 }).length > 0}`),
  'async iterator': (stream, log) => {
    (async () => {
      for await (const chunk of stream) log(`chunk ${chunk}`);
      log('iterated');
    })().catch((err) => log(`iterator ${err.code}`));
  },
};

// Watchers that end the stream themselves.
const enders = new Set(['end with callback', 'destroy']);

// How the handler answers.
// A watcher at the start may have answered or destroyed the stream first.
function respond(stream) {
  if (!stream.headersSent && !stream.closed) stream.respond({ ':status': 200 });
}
const answers = {
  'end(body)': (stream) => { respond(stream); stream.end('hello'); },
  'end()': (stream) => { respond(stream); stream.end(); },
  'write, end()': (stream) => { respond(stream); stream.write('he'); stream.end('llo'); },
  'end(big body)': (stream) => { respond(stream); stream.end('x'.repeat(70000)); },
};

// Where the watcher runs: 'start' and 'answered' in the handler, before
// and after the answer; the rest after the answer, from the named place;
// 'session close' once the server's session is gone.
const points = ['start', 'answered', 'tick', 'microtask', 'immediate', 'session close'];

const requests = {
  GET: (req) => req.end(),
  POST: (req) => req.end('abc'),
};

const cases = new Map();

async function runCase(server, eager, answer, point, watcher, method) {
  const log = [];
  const note = (entry) => log.push(entry);
  let lazyAtWatch;
  const watch = (stream) => {
    lazyAtWatch = lazyOwner(stream) !== undefined;
    note(`watch at ${point}`);
    watchers[watcher](stream, note);
    process.nextTick(() => note('tick after watch'));
    setImmediate(() => note('immediate after watch'));
  };
  let serverSession;
  const path = `/${cases.size}`;
  cases.set(path, (stream) => {
    serverSession = stream.session;
    if (eager) assert.ok(stream._readableState);
    process.nextTick(() => note('tick before answer'));
    queueMicrotask(() => note('microtask before answer'));
    setImmediate(() => note('immediate before answer'));
    if (point === 'start') watch(stream);
    // A watcher that ended the stream at the start leaves nothing to answer.
    if (point !== 'start' || !enders.has(watcher)) answers[answer](stream);
    if (point === 'answered') watch(stream);
    else if (point === 'tick') process.nextTick(watch, stream);
    else if (point === 'microtask') queueMicrotask(() => watch(stream));
    else if (point === 'immediate') setImmediate(watch, stream);
    else if (point === 'session close') serverSession.once('close', () => setImmediate(watch, stream));
  });
  const client = http2.connect(`http://127.0.0.1:${server.address().port}`);
  const body = await new Promise((resolve) => {
    const req = client.request({ ':path': path, ':method': method });
    const chunks = [];
    req.on('data', (chunk) => chunks.push(chunk));
    req.on('error', (err) => resolve(`error ${err.code}`));
    req.on('close', () => resolve(`${Buffer.concat(chunks).length} ${req.rstCode}`));
    requests[method](req);
  });
  client.close();
  await new Promise((resolve) => serverSession.once('close', resolve));
  // Everything the watch queued has run by the next two immediates.
  await new Promise((resolve) => setImmediate(() => setImmediate(() => setImmediate(resolve))));
  return { body, log, lazyAtWatch };
}

async function main() {
  const server = http2.createServer();
  server.on('stream', (stream, headers) => cases.get(headers[':path'])(stream));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  let count = 0;
  for (const method of Object.keys(requests)) {
    for (const answer of Object.keys(answers)) {
      for (const point of points) {
        // The watchers of one group run side by side, each on a
        // connection of its own.
        await Promise.all(Object.keys(watchers).map(async (watcher) => {
          const name = `${method} ${answer}, ${watcher} at ${point}`;
          const full = await runCase(server, true, answer, point, watcher, method);
          const lazy = await runCase(server, false, answer, point, watcher, method);
          assert.strictEqual(full.lazyAtWatch, false);
          assert.deepStrictEqual({ ...lazy, lazyAtWatch: false }, full, name);
          count++;
        }));
      }
    }
  }
  server.close();
  assert.strictEqual(count, 2 * 4 * points.length * Object.keys(watchers).length);
}

main();
