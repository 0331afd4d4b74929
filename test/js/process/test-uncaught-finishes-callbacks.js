'use strict';

// A callback the runtime calls that throws is finished before the
// 'uncaughtException' listeners run, as if its caller had a finally block:
// an interval is scheduled again, the timers, immediates and ticks after it
// still run, each keeps its own async context, every 'before' has its
// 'after', and a main module that throws (a program's or a worker's) is
// forgotten by the module cache.

const assert = require('assert');
const { AsyncLocalStorage, createHook } = require('async_hooks');
const { execFileSync } = require('child_process');
const path = require('path');
const { Worker } = require('worker_threads');

const seen = [];
let befores = 0;
let afters = 0;
createHook({ before() { befores++; }, after() { afters++; } }).enable();
const als = new AsyncLocalStorage();
process.on('uncaughtException', (err) => {
  // Only the values thrown below are expected; a failed assertion ends the
  // test.
  if (typeof err !== 'string') {
    console.error(err);
    process.exit(1);
  }
  seen.push(`caught ${err} store=${als.getStore()}`);
});

let runs = 0;
const interval = als.run('interval', () => setInterval(() => {
  runs++;
  seen.push(`interval ${runs} store=${als.getStore()}`);
  if (runs === 1) throw 'interval';
  clearInterval(interval);
}, 1));
als.run('timer', () => setTimeout(() => { throw 'timer'; }, 2));
als.run('after', () => setTimeout(() => seen.push(`after timer store=${als.getStore()}`), 2));
als.run('immediate', () => setImmediate(() => { throw 'immediate'; }));
als.run('next', () => setImmediate(() => seen.push(`next immediate store=${als.getStore()}`)));
als.run('tick', () => process.nextTick(() => { throw 'tick'; }));
als.run('tick2', () => process.nextTick(() => seen.push(`next tick store=${als.getStore()}`)));

const expected = ['caught interval store=undefined', 'interval 2 store=interval',
                  'caught timer store=undefined', 'after timer store=after',
                  'caught immediate store=undefined', 'next immediate store=next',
                  'caught tick store=undefined', 'next tick store=tick2'];
// Waits for every event, however late the timers come.
function check() {
  if (!expected.every((line) => seen.includes(line))) {
    setImmediate(check);
    return;
  }
  assert.ok(seen.indexOf('caught tick store=undefined') < seen.indexOf('next tick store=tick2'));
  assert.strictEqual(befores, afters + 1);  // this callback's own 'after' is still to come

  // A main module that throws leaves no cache entry: required again, it runs
  // again.
  const out = execFileSync(process.execPath,
                           [path.join(__dirname, 'fixtures', 'main-throws-once.js')],
                           { encoding: 'utf8' });
  assert.strictEqual(out, 'run 1\ncaught 42 cached=false\nrun 2\n');
  // The same as a worker's main module.
  const worker = new Worker(path.join(__dirname, 'fixtures', 'main-throws-once.js'),
                            { stdout: true });
  let text = '';
  worker.stdout.setEncoding('utf8').on('data', (chunk) => { text += chunk; });
  worker.on('exit', (code) => {
    assert.strictEqual(code, 0);
    assert.strictEqual(text, 'run 1\ncaught 42 cached=false\nrun 2\n');
    console.log('ok');
  });
}
setImmediate(check);
