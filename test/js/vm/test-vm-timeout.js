'use strict';

// A time limit or Ctrl-C ends a script run with a coded error and leaves
// the process usable; a run that finishes in time returns its value.

const assert = require('assert');
const vm = require('vm');

function assertTimeout(fn, ms) {
  assert.throws(fn, (e) => {
    // An error of the context the script ran in.
    assert.strictEqual(Object.prototype.toString.call(e), '[object Error]');
    assert.strictEqual(e.code, 'ERR_SCRIPT_EXECUTION_TIMEOUT');
    assert.strictEqual(e.message, `Script execution timed out after ${ms}ms`);
    return true;
  });
}

// Endless loops under each entry point.
assertTimeout(() => vm.runInThisContext('while (true) {}', { timeout: 50 }), 50);
assertTimeout(() => new vm.Script('for (;;) {}').runInThisContext({ timeout: 10 }), 10);

// The process stays usable: scripts run again, with and without a limit.
assert.strictEqual(vm.runInThisContext('6 * 7', { timeout: 60000 }), 42);
assert.strictEqual(vm.runInThisContext('"no limit"'), 'no limit');
assert.strictEqual(new vm.Script('[1, 2].length').runInThisContext({ timeout: 60000 }), 2);

// Script errors pass through a limited run unchanged.
assert.throws(() => vm.runInThisContext('throw new RangeError("inner")', { timeout: 60000 }),
              { name: 'RangeError', message: 'inner' });

// Nested limits: each run reports its own expiry.
globalThis.vm = vm;
assertTimeout(() => vm.runInThisContext(
  'try { vm.runInThisContext("while (true) {}", { timeout: 10 }); } ' +
  'catch (e) { globalThis.innerCode = e.code; } while (true) {}', { timeout: 100 }), 100);
assert.strictEqual(globalThis.innerCode, 'ERR_SCRIPT_EXECUTION_TIMEOUT');
// The outer limit ends an inner run without an error of the inner one:
// nothing after the inner run executes.
assertTimeout(() => vm.runInThisContext(
  'vm.runInThisContext("while (true) {}", { timeout: 60000 }); globalThis.reached = true;',
  { timeout: 30 }), 30);
assert.strictEqual(globalThis.reached, undefined);

// A context that runs its microtasks after each evaluation runs them under
// the limit: an endless chain of promise jobs times out
// and the context stays usable.
{
  const context = vm.createContext({}, { microtaskMode: 'afterEvaluate' });
  const chain = 'Promise.resolve().then(function f() { Promise.resolve().then(f); });';
  assertTimeout(() => vm.runInContext(chain, context, { timeout: 100 }), 100);
  assertTimeout(() => new vm.Script(chain).runInContext(context, { timeout: 20 }), 20);
  assertTimeout(() => vm.runInNewContext(chain, {}, { timeout: 30, microtaskMode: 'afterEvaluate' }), 30);
  // Jobs that end still run before the call returns, with the limit set.
  assert.strictEqual(vm.runInContext(
    'var seen = 0; Promise.resolve().then(() => { seen = 1; }); seen', context, { timeout: 60000 }), 0);
  assert.strictEqual(vm.runInContext('seen', context), 1);
}

// Ctrl-C while a script runs with breakOnSigint.
assert.throws(
  () => vm.runInThisContext('process.kill(process.pid, "SIGINT"); while (true) {}',
                            { breakOnSigint: true }),
  { code: 'ERR_SCRIPT_EXECUTION_INTERRUPTED',
    message: 'Script execution was interrupted by `SIGINT`' });
assert.strictEqual(vm.runInThisContext('"still here"', { breakOnSigint: true }), 'still here');

// Bad limits are refused before anything runs.
for (const timeout of [-1, 1.5, '10', 2 ** 32]) {
  assert.throws(() => vm.runInThisContext('globalThis.ran = true', { timeout }),
                { code: /^ERR_(OUT_OF_RANGE|INVALID_ARG_TYPE)$/ });
}
assert.strictEqual(globalThis.ran, undefined);

let ticked = false;
setTimeout(() => { ticked = true; }, 1);
process.on('exit', () => assert.ok(ticked));

// Nested limits that run out together: the inner run reports its own
// expiry and the outer run still ends. A lost outer termination would loop
// for ever, so the race runs in a child with a bound of its own.
{
  const { spawnSync } = require('child_process');
  const race = `
    const vm = require('vm');
    globalThis.vm = vm;
    for (let i = 0; i < 60; i++) {
      const outer = 10 + (i % 3);
      try {
        vm.runInThisContext('try { vm.runInThisContext("while (true) {}", { timeout: 10 }); } ' +
                            'catch {} while (true) {}', { timeout: outer });
        throw new Error('the outer run returned');
      } catch (e) {
        if (e.message !== \`Script execution timed out after \${outer}ms\`) throw e;
      }
    }
  `;
  const child = spawnSync(process.execPath, ['-e', race], { timeout: 60000, encoding: 'utf8' });
  assert.strictEqual(child.signal, null, 'the nested runs did not end');
  assert.strictEqual(child.status, 0, child.stderr);
}

// A run that breaks on Ctrl-C hands SIGINT back when it ends: the script's
// own 'SIGINT' listener still hears it, rather than the process exiting.
{
  const guard = setTimeout(() => assert.fail('the SIGINT listener was not called'), 120000);
  process.once('SIGINT', () => clearTimeout(guard));
  assert.strictEqual(vm.runInThisContext('1', { breakOnSigint: true }), 1);
  process.kill(process.pid, 'SIGINT');
}
