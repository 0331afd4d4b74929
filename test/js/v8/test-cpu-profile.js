'use strict';

// v8.startCpuProfile(): a synchronous CPU profile of this thread, stopped
// once through its handle, as .cpuprofile JSON text.

const assert = require('assert');
const v8 = require('v8');

// Spins for `ms` of this thread's own CPU time: wall time says little on a
// loaded machine.
function busy(ms) {
  const start = process.threadCpuUsage();
  let x = 0;
  for (;;) {
    for (let i = 0; i < 1000; i++) x += Math.sqrt(x + 1);
    const used = process.threadCpuUsage(start);
    if (used.user + used.system >= ms * 1000) return x;
  }
}

const handle = v8.startCpuProfile();
// A second profile runs alongside and sees the same work.
const other = v8.startCpuProfile();
busy(200);
const profile = JSON.parse(handle.stop());
const second = JSON.parse(other.stop());

for (const p of [profile, second]) {
  const byId = new Map(p.nodes.map((node) => [node.id, node]));
  assert.strictEqual(p.nodes[0].callFrame.functionName, '(root)');
  assert.strictEqual(p.samples.length, p.timeDeltas.length);
  assert.ok(p.samples.every((id) => byId.has(id)));
  assert.ok(p.startTime <= p.endTime);
  const hits = p.nodes.reduce((sum, node) => sum + node.hitCount, 0);
  assert.strictEqual(hits, p.samples.length);
  const node = p.nodes.find((n) => n.callFrame.functionName === 'busy');
  assert.ok(node, 'busy was sampled');
  assert.ok(node.callFrame.url.endsWith('test-cpu-profile.js'), node.callFrame.url);
  // Zero-based: busy starts on line 11 of this file, its parameters at
  // column 14. Its samples fall on its own lines (1-based 11-19).
  assert.deepStrictEqual([node.callFrame.lineNumber, node.callFrame.columnNumber], [10, 13]);
  assert.ok(node.positionTicks.every((t) => t.line >= 11 && t.line <= 19),
            JSON.stringify(node.positionTicks));
  for (const n of p.nodes) {
    const ticks = (n.positionTicks || []).reduce((sum, t) => sum + t.ticks, 0);
    assert.strictEqual(ticks, n.callFrame.scriptId === '0' ? 0 : n.hitCount, JSON.stringify(n));
  }
  // Ticks where a loaded machine had the thread descheduled are idle; of
  // the rest, busy has most.
  const idle = p.nodes.find((n) => n.callFrame.functionName === '(idle)');
  const running = p.samples.filter((id) => id !== idle?.id).length;
  const inBusy = p.samples.filter((id) => id === node.id).length;
  assert.ok(inBusy * 2 > running, `${inBusy} of ${running}`);
}

// Stopped already, and an id never started: "CPU profile not started".
for (const stop of [() => handle.stop(), () => other.stop()]) {
  assert.throws(stop, { code: 'ERR_CPU_PROFILE_NOT_STARTED', message: 'CPU profile not started' });
}

// Too many at once: the coded error, and the others still stop.
const handles = [];
assert.throws(() => {
  for (;;) handles.push(v8.startCpuProfile());
}, { code: 'ERR_CPU_PROFILE_TOO_MANY', message: 'There are too many CPU profiles' });
assert.strictEqual(handles.length, 100);
for (const h of handles) JSON.parse(h.stop());
JSON.parse(v8.startCpuProfile().stop());
