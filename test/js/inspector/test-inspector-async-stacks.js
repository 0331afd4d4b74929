'use strict';

// Async call stacks: with a depth set, console stack traces carry the
// callers that awaited, one `parent` per await crossed, no more than the
// depth; depth 0, Debugger.disable and a closed session turn them off.

const assert = require('assert');
const inspector = require('inspector');

process.stdout;  // loaded now, not from inside a console call

const session = new inspector.Session();
session.connect();
let traces = [];
session.on('Runtime.consoleAPICalled', (m) => traces.push(m.params.stackTrace));
session.post('Runtime.enable');
session.post('Debugger.enable');

async function leaf() {
  await null;
  console.log('leaf');
}
async function middle() {
  await leaf();
}
async function top() {
  await null;
  await middle();
}

// The chain of a trace as [description, [function names]] per level.
function chainOf(trace) {
  const levels = [];
  for (let level = trace; level; level = level.parent) {
    levels.push([level.description,
                 level.callFrames.map((frame) => frame.functionName)]);
  }
  return levels;
}

async function logWithDepth(depth) {
  session.post('Debugger.setAsyncCallStackDepth', {maxDepth: depth});
  traces = [];
  await top();
  assert.strictEqual(traces.length, 1);
  return traces[0];
}

(async () => {
  const full = [
    [undefined, ['leaf']],
    ['async', ['middle', 'top']],
    ['async', ['logWithDepth', '']],  // top's caller, this function
    ['async', ['']],  // the file's own code, which called this function
  ];
  for (const [depth, levels] of [
    [0, 1],
    [1, 2],
    [2, 3],
    [32, 4],
  ]) {
    const trace = await logWithDepth(depth);
    assert.deepStrictEqual(chainOf(trace), full.slice(0, levels), `depth ${depth}`);
  }

  // Frames are those of this file, zero-based; scriptIds are known ones.
  const trace = await logWithDepth(8);
  const frame = trace.parent.callFrames[0];
  assert.strictEqual(frame.url, require('url').pathToFileURL(__filename).href);
  assert.strictEqual(frame.lineNumber, 23);  // `await leaf();`
  assert.strictEqual(frame.columnNumber, 8);
  assert.strictEqual(frame.scriptId, trace.callFrames[0].scriptId);
  assert.ok(!trace.parent.callFrames.some((f) => f.url.startsWith('vorn:')));

  // Debugger.disable forgets the depth.
  session.post('Debugger.disable');
  session.post('Debugger.enable');
  traces = [];
  await top();
  assert.strictEqual(traces[0].parent, undefined);

  // A promise callback's parent is where the callback was attached.
  function schedule() {
    return Promise.resolve().then(function callback() {
      console.log('callback');
      throw new Error('late');
    });
  }
  session.post('Debugger.setAsyncCallStackDepth', {maxDepth: 8});
  traces = [];
  await assert.rejects(schedule(), (e) => /\bschedule\b/.test(e.stack));
  assert.deepStrictEqual(chainOf(traces[0]).slice(0, 2),
                         [[undefined, ['callback']], ['promise', ['schedule', '']]]);

  // Once no session asks, promise callbacks stop carrying their origin.
  session.disconnect();
  await assert.rejects(schedule(), (e) => !/\bschedule\b/.test(e.stack));
  console.log('ok');
})();
