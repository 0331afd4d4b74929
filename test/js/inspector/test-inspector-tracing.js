'use strict';

// VornTracing through an in-process session: events of the chosen
// categories arrive as dataCollected chunks, every chunk before
// tracingComplete; a second start while collecting is refused.

const assert = require('assert');
const inspector = require('inspector');
const { performance } = require('perf_hooks');

const session = new inspector.Session();
session.connect();

function post(method, params) {
  let answer;
  session.post(method, params, (error, result) => { answer = { error, result }; });
  assert.ok(answer, `${method} answered during the call`);
  return answer;
}

const { categories } = post('VornTracing.getCategories').result;
assert.strictEqual(categories.length, 20);
assert.strictEqual(categories[0], 'vorn');
assert.strictEqual(categories.at(-1), 'v8');

const order = [];
const events = [];
session.on('VornTracing.dataCollected', ({ params }) => {
  order.push('data');
  assert.ok(Array.isArray(params.value));
  assert.deepStrictEqual(Object.keys(params), ['value']);
  events.push(...params.value);
});

const config = { includedCategories: ['vorn.perf.usertiming'] };
assert.ifError(post('VornTracing.start', { traceConfig: config }).error);
const again = post('VornTracing.start', { traceConfig: config }).error;
assert.match(again.message,
             /-32600: Call VornTracing::end to stop tracing before updating the config/);

for (let n = 0; n < 5; n++) performance.mark(`traced-mark-${n}`);

session.once('VornTracing.tracingComplete', () => {
  order.push('complete');
  // Every chunk came first; the marks are there, nothing of other
  // categories.
  assert.strictEqual(order.at(-1), 'complete');
  assert.strictEqual(order.filter((what) => what === 'complete').length, 1);
  const marks = events.filter((event) => /^traced-mark-\d$/.test(event.name));
  assert.strictEqual(marks.length, 5, JSON.stringify(events.map((e) => e.name)));
  for (const event of events) {
    if (event.cat !== '__metadata') assert.strictEqual(event.cat, 'vorn,vorn.perf,vorn.perf.usertiming');
  }
  // Collecting again works after a stop.
  assert.ifError(post('VornTracing.start', { traceConfig: config }).error);
  session.disconnect();  // a session that leaves while collecting stops its client
  console.log('ok');
});
assert.ifError(post('VornTracing.stop').error);
