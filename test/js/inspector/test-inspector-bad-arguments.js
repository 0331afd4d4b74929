'use strict';

// Wrong arguments to the inspector module and to the legacy binding that
// process.binding('inspector') hands out give coded errors, with or without
// a session; none ends the process.

const assert = require('assert');
const inspector = require('inspector');

const binding = process.binding('inspector');
const invalidType = { code: 'ERR_INVALID_ARG_TYPE', name: 'TypeError' };

// Falsy values that are not null or undefined are no parameter object.
const falsy = [0, '', false, NaN, 0n];
for (const [group, functions] of [['Network', inspector.Network],
                                  ['DOMStorage', inspector.DOMStorage]]) {
  for (const [name, fn] of Object.entries(functions)) {
    for (const value of falsy) {
      assert.throws(() => fn(value), invalidType, `${group}.${name}(${String(value)})`);
    }
  }
}

// The binding's functions, called as a script that bypasses the module.
const { Connection } = binding;
const rows = [
  ['emitProtocolEvent("x", 0)', () => binding.emitProtocolEvent('x', 0)],
  ['emitProtocolEvent(1, {})', () => binding.emitProtocolEvent(1, {})],
  ['asyncTaskScheduled()', () => binding.asyncTaskScheduled()],
  ['asyncTaskScheduled("t", 1, 1)', () => binding.asyncTaskScheduled('t', 1, 1)],
  ['asyncTaskStarted()', () => binding.asyncTaskStarted()],
  ['asyncTaskCanceled("1")', () => binding.asyncTaskCanceled('1')],
  ['asyncTaskFinished({})', () => binding.asyncTaskFinished({})],
  ['consoleCall()', () => binding.consoleCall()],
  ['consoleCall(f, 1)', () => binding.consoleCall(() => {}, 1)],
  ['putNetworkResource()', () => binding.putNetworkResource()],
  ['putNetworkResource("u", 1)', () => binding.putNetworkResource('u', 1)],
  ['registerAsyncHook()', () => binding.registerAsyncHook()],
  ['setupNetworkTracking(f)', () => binding.setupNetworkTracking(() => {})],
  ['setConsoleExtensionInstaller()', () => binding.setConsoleExtensionInstaller()],
  ['setConsoleExtensionInstaller(1)', () => binding.setConsoleExtensionInstaller(1)],
  ['callAndPauseOnStart(0)', () => binding.callAndPauseOnStart(0)],
  ['callAndPauseOnStart(0, {})', () => binding.callAndPauseOnStart(0, {})],
  ['new Connection(1)', () => new Connection(1)],
  ['Connection#dispatch(1)', () => new Connection(() => {}).dispatch(1)],
];
function runRows(when) {
  for (const [label, call] of rows) {
    assert.throws(call, invalidType, `${label} ${when}`);
  }
  assert.throws(() => binding.open(70000), { code: 'ERR_OUT_OF_RANGE' }, `open(70000) ${when}`);
}
runRows('without a session');

// The same with a session connected, where the console call also reaches
// the inspector's side.
const session = new inspector.Session();
session.connect();
runRows('with a session');
assert.throws(() => binding.consoleCall(1, () => {}), invalidType);

// Session#post: parameters that are not an object, or have no JSON form.
assert.throws(() => session.post('Runtime.evaluate', 0), invalidType);
assert.throws(() => session.post('Runtime.evaluate', {}, 0), invalidType);
const cyclic = {};
cyclic.self = cyclic;
for (const params of [{ expression: '1', extra: 1n }, cyclic]) {
  assert.throws(() => session.post('Runtime.evaluate', params),
                { code: 'ERR_INVALID_ARG_VALUE', name: 'TypeError' });
}
// What the caller's own toJSON throws reaches the caller unchanged.
const mine = new RangeError('mine');
assert.throws(() => session.post('Runtime.evaluate', { toJSON() { throw mine; } }),
              (error) => error === mine);
// Refused posts use no id and leave no callback behind: the next command
// is answered in order.
session.post('Runtime.evaluate', { expression: '6 * 7' }, (error, result) => {
  assert.ifError(error);
  console.log(result.result.value);
  session.disconnect();
});
