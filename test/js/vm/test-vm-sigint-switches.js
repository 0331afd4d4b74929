'use strict';
// args: --expose-internals --no-warnings

// The SIGINT watcher switches the prompt holds around an evaluation: a
// Ctrl-C with no run to take it is remembered until the last stop, also
// across a guarded run that starts and ends in between, and is reported
// once.
const assert = require('assert');
const vm = require('vm');
const { internalBinding } = require('internal/test/binding');
const {
  startSigintWatchdog, stopSigintWatchdog, watchdogHasPendingSigint,
} = internalBinding('contextify');

// The watcher thread takes the signal; this thread may not block. The
// deadline only stops a broken watcher from hanging the test: a loaded
// machine may take long to run the watcher.
function awaitPending() {
  const end = Date.now() + 120000;
  while (!watchdogHasPendingSigint() && Date.now() < end);
  return watchdogHasPendingSigint();
}

const cases = [
  { name: 'no signal', signal: false, runBetween: false },
  { name: 'signal', signal: true, runBetween: false },
  { name: 'signal, then a guarded run', signal: true, runBetween: true },
  { name: 'a guarded run alone', signal: false, runBetween: true },
];
for (const { name, signal, runBetween } of cases) {
  assert.strictEqual(startSigintWatchdog(), true, name);
  if (signal) {
    process.kill(process.pid, 'SIGINT');
    assert.strictEqual(awaitPending(), true, name);
  }
  if (runBetween) {
    // The earlier signal is not this run's: it completes.
    assert.strictEqual(vm.runInThisContext('6 * 7', { breakOnSigint: true }), 42, name);
    // The run's end passes the signal on by raising it again: the watcher
    // thread takes it afresh, in its own time.
    if (signal) assert.strictEqual(awaitPending(), true, name);
  }
  assert.strictEqual(watchdogHasPendingSigint(), signal, name);
  assert.strictEqual(stopSigintWatchdog(), signal, name);
  assert.strictEqual(watchdogHasPendingSigint(), false, name);
}
