'use strict';

// Worker threads: where the script comes from (file, URL, eval), what the
// worker sees of itself, exit codes (natural, process.exit, uncaught
// errors, terminate), environment variables, standard streams, limits and
// the errors of the constructor.

const assert = require('assert');
const path = require('path');
const { pathToFileURL } = require('url');
const {
  Worker, isMainThread, parentPort, threadId, workerData, SHARE_ENV,
  setEnvironmentData, getEnvironmentData,
} = require('worker_threads');

const fixture = path.join(__dirname, 'fixtures', 'echo-worker.js');
const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

function run(code, options = {}) {
  const worker = new Worker(code, { eval: true, ...options });
  const messages = [];
  const errors = [];
  worker.on('message', (m) => messages.push(m));
  worker.on('error', (e) => errors.push(e));
  return once(worker, 'exit').then((code) => ({ code, messages, errors, worker }));
}

async function main() {
  assert.strictEqual(isMainThread, true);
  assert.strictEqual(parentPort, null);
  assert.strictEqual(threadId, 0);
  assert.strictEqual(workerData, null);

  // The same script from a path and from a file URL: messages both ways,
  // workerData cloned, argv appended, a thread id of its own.
  for (const source of [fixture, pathToFileURL(fixture)]) {
    const worker = new Worker(source, { workerData: { n: [1n, 2] }, argv: ['a', 3] });
    const online = once(worker, 'online');
    worker.postMessage('hi');
    const reply = await once(worker, 'message');
    await online;
    assert.deepStrictEqual(reply, {
      value: 'hi', workerData: { n: [1n, 2] }, isMainThread: false,
      threadId: worker.threadId, argv: ['a', '3'],
    });
    assert.ok(worker.threadId > 0);
    worker.postMessage('close');
    assert.strictEqual(await once(worker, 'exit'), 0);
    assert.strictEqual(worker.threadId, -1);
  }

  // Exit codes, as a table: what ran and what 'exit' reports.
  const exits = [
    ['natural end', '1 + 1', 0],
    ['process.exit(7)', 'process.exit(7); for (;;);', 7],
    ['exitCode set', 'process.exitCode = 4', 4],
    ['process.exit in a timer', 'setTimeout(() => process.exit(3), 5)', 3],
  ];
  for (const [what, code, expected] of exits) {
    const result = await run(code);
    assert.strictEqual(result.code, expected, what);
    assert.deepStrictEqual(result.errors, [], what);
  }
  // process.exit in a worker ends only that worker: this thread goes on.
  assert.strictEqual(typeof process.pid, 'number');

  // An uncaught exception reaches the parent as 'error' with its class,
  // message, stack and own properties; the worker ends with 1.
  {
    const result = await run(
      'const e = new RangeError("bad " + 42); e.code = "E_X"; throw e;');
    assert.strictEqual(result.code, 1);
    assert.strictEqual(result.errors.length, 1);
    const [error] = result.errors;
    assert.ok(error instanceof RangeError);
    assert.strictEqual(error.message, 'bad 42');
    assert.strictEqual(error.code, 'E_X');
    assert.match(error.stack, /bad 42/);
    // A rejected promise nobody handles ends the worker the same way, and
    // a thrown value that is not an error arrives as it was.
    const rejected = await run('Promise.reject(new TypeError("later"))');
    assert.strictEqual(rejected.code, 1);
    assert.strictEqual(rejected.errors[0].message, 'later');
    const thrown = await run('throw { plain: [1, 2] }');
    assert.deepStrictEqual(thrown.errors, [{ plain: [1, 2] }]);
    // An 'uncaughtException' listener in the worker keeps it alive.
    const handled = await run(
      'process.on("uncaughtException", (e) => require("worker_threads")' +
      '.parentPort.postMessage(e.message)); throw new Error("caught")');
    assert.deepStrictEqual([handled.code, handled.messages, handled.errors],
                           [0, ['caught'], []]);
  }

  // terminate() stops a busy loop through the engine's interrupt.
  {
    const worker = new Worker(
      'require("worker_threads").parentPort.postMessage("spinning"); for (;;) {}',
      { eval: true });
    await once(worker, 'message');
    const exited = once(worker, 'exit');
    assert.strictEqual(await worker.terminate(), 1);
    assert.strictEqual(await exited, 1);
    // A second terminate after the end resolves at once.
    assert.strictEqual(await worker.terminate(), undefined);
  }

  // Environment variables: a copy by default, this thread's own store
  // with SHARE_ENV, exactly the given ones with an object.
  {
    process.env.VORN_WORKER_TEST = 'parent';
    const script = `
      const { parentPort } = require('worker_threads');
      parentPort.postMessage(process.env.VORN_WORKER_TEST);
      process.env.VORN_WORKER_TEST = 'child';
      parentPort.postMessage(Object.keys(process.env).length);`;
    const copy = await run(script);
    assert.strictEqual(copy.messages[0], 'parent');
    assert.strictEqual(process.env.VORN_WORKER_TEST, 'parent');
    const shared = await run(script, { env: SHARE_ENV });
    assert.strictEqual(shared.messages[0], 'parent');
    assert.strictEqual(process.env.VORN_WORKER_TEST, 'child');
    const own = await run(script, { env: { VORN_WORKER_TEST: 5, OTHER: 'x' } });
    assert.deepStrictEqual(own.messages, ['5', 2]);
    delete process.env.VORN_WORKER_TEST;
  }

  // Standard streams: with stdout/stderr set, the parent reads them; the
  // worker's stdin is fed from the parent.
  {
    const worker = new Worker(`
      process.stdout.write('out ');
      console.log('line');
      console.error('err');
      process.stdin.on('data', (d) => process.stdout.write('in:' + d));
      process.stdin.on('end', () => process.stdout.write('|end'));`,
    { eval: true, stdout: true, stderr: true, stdin: true });
    let out = '';
    let err = '';
    worker.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
    worker.stderr.setEncoding('utf8').on('data', (d) => { err += d; });
    worker.stdin.end('abc');
    await once(worker, 'exit');
    await new Promise((resolve) => setImmediate(resolve));
    assert.strictEqual(out, 'out line\nin:abc|end');
    assert.strictEqual(err, 'err\n');
  }

  // A worker reading its stdin stays alive until the parent ends it, even
  // when the end comes long after the last chunk.
  {
    const worker = new Worker(`
      process.stdin.on('data', (d) => process.stdout.write('in:' + d));
      process.stdin.on('end', () => process.stdout.write('|end'));`,
    { eval: true, stdout: true, stdin: true });
    let out = '';
    worker.stdout.setEncoding('utf8').on('data', (d) => { out += d; });
    worker.stdin.write('a');
    await new Promise((resolve) => setTimeout(resolve, 200));
    worker.stdin.end('b');
    await once(worker, 'exit');
    await new Promise((resolve) => setImmediate(resolve));
    assert.strictEqual(out, 'in:ain:b|end');
  }

  // Environment data is copied into workers started afterwards.
  {
    setEnvironmentData('key', { deep: [1] });
    const result = await run(
      'const w = require("worker_threads"); w.parentPort.postMessage(w.getEnvironmentData("key"))');
    assert.deepStrictEqual(result.messages, [{ deep: [1] }]);
    setEnvironmentData('key', undefined);
    assert.strictEqual(getEnvironmentData('key'), undefined);
  }

  // Resource limits: the effective values inside and outside the worker,
  // the stack's floor of 192 KiB.
  {
    const worker = new Worker(`
      const w = require('worker_threads');
      w.parentPort.postMessage(w.resourceLimits);
      w.parentPort.once('message', () => {});`,
    { eval: true, resourceLimits: { stackSizeMb: 0.1, maxOldGenerationSizeMb: 64 } });
    const inside = await once(worker, 'message');
    assert.strictEqual(inside.stackSizeMb, 0.1875);
    assert.strictEqual(inside.maxOldGenerationSizeMb, 64);
    assert.deepStrictEqual(worker.resourceLimits, inside);
    worker.postMessage('done');
    await once(worker, 'exit');
    assert.deepStrictEqual(worker.resourceLimits, {});
    const defaults = await run(
      'require("worker_threads").parentPort.postMessage(require("worker_threads").resourceLimits)');
    assert.strictEqual(defaults.messages[0].stackSizeMb, 4);
  }

  // Deep recursion in a worker with a small stack throws a catchable
  // RangeError instead of crashing.
  {
    const result = await run(`
      const f = (n) => f(n + 1) + 1;
      try { f(0); } catch (e) { require('worker_threads').parentPort.postMessage(e.name); }`,
    { resourceLimits: { stackSizeMb: 0.5 } });
    assert.strictEqual(result.code, 0);
    assert.match(result.messages[0], /RangeError|InternalError/);
  }

  // Constructor errors.
  const invalid = [
    [() => new Worker('relative.js'), { code: 'ERR_WORKER_PATH', name: 'TypeError' }],
    [() => new Worker(42), { code: 'ERR_INVALID_ARG_TYPE' }],
    [() => new Worker(fixture, { execArgv: ['--no-such-flag'] }),
     { code: 'ERR_WORKER_INVALID_EXEC_ARGV' }],
    [() => new Worker(fixture, { resourceLimits: { stackSizeMb: 'big' } }),
     { code: 'ERR_INVALID_ARG_TYPE' }],
  ];
  for (const [fn, expected] of invalid) assert.throws(fn, expected);
}

main().then(() => console.log('ok'));
