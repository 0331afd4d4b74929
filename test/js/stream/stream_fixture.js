'use strict';

// Shared helpers of the stream tests: callbacks that must run an exact
// number of times (checked at exit) and a slow sink.

const assert = require('assert');
const { Writable } = require('stream');

const expectations = [];

function mustCall(fn = () => {}, times = 1, label = fn.name || 'callback') {
  const entry = { label, times, calls: 0 };
  expectations.push(entry);
  return function(...args) {
    entry.calls++;
    return fn.apply(this, args);
  };
}

function mustNotCall(label = 'callback') {
  return () => assert.fail(`${label} must not be called`);
}

process.on('exit', (code) => {
  if (code !== 0) return;
  for (const e of expectations) {
    assert.strictEqual(e.calls, e.times, `${e.label}: ${e.calls} calls, expected ${e.times}`);
  }
});

// A sink that completes each write after a timer, collecting what it got.
function slowSink(options = {}) {
  const got = [];
  const sink = new Writable({
    ...options,
    write(chunk, encoding, cb) {
      got.push(chunk);
      setTimeout(cb, options.delay ?? 1);
    },
  });
  sink.got = got;
  return sink;
}

module.exports = { mustCall, mustNotCall, slowSink };
