'use strict';

// In-process sessions: answers arrive through post()'s callback during the
// call, errors are coded, and misuse is refused before anything is sent.

const assert = require('assert');
const inspector = require('inspector');
const inspectorPromises = require('inspector/promises');

// Nothing listens and no session exists yet.
assert.strictEqual(inspector.url(), undefined);
assert.throws(() => inspector.waitForDebugger(),
              { code: 'ERR_INSPECTOR_NOT_ACTIVE' });

const session = new inspector.Session();
assert.throws(() => session.post('Runtime.enable'),
              { code: 'ERR_INSPECTOR_NOT_CONNECTED' });
session.connect();
assert.throws(() => session.connect(),
              { code: 'ERR_INSPECTOR_ALREADY_CONNECTED' });

for (const [args, code] of [
  [[1], 'ERR_INVALID_ARG_TYPE'],
  [['A.b', 'params'], 'ERR_INVALID_ARG_TYPE'],
  [['A.b', {}, 'callback'], 'ERR_INVALID_ARG_TYPE'],
]) {
  assert.throws(() => session.post(...args), { code }, String(args));
}

// Methods of no domain we serve: a coded error per call, in order.
const answers = [];
for (const method of ['Nope.nothing', 'VornNope.x', 'Nodot']) {
  session.post(method, (error, result) => answers.push([method, error, result]));
}
assert.strictEqual(answers.length, 3);
for (const [method, error, result] of answers) {
  assert.strictEqual(error.code, 'ERR_INSPECTOR_COMMAND', method);
  assert.match(error.message, new RegExp(`-32601: '${method}' wasn't found`));
  assert.strictEqual(result, undefined);
}

session.disconnect();
// A second disconnect and a post after it: no crash, a coded error.
session.disconnect();
assert.throws(() => session.post('A.b'), { code: 'ERR_INSPECTOR_NOT_CONNECTED' });

// The promise form rejects with the same error.
(async () => {
  const promised = new inspectorPromises.Session();
  promised.connect();
  await assert.rejects(promised.post('Nope.nothing'),
                       { code: 'ERR_INSPECTOR_COMMAND' });
  promised.disconnect();
})().then(() => console.log('ok'));
