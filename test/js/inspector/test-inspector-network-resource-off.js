'use strict';

// Without --experimental-inspector-network-resource a registration is
// refused with a warning each time, and nothing is stored: a worker that has
// the flag and shares the store cannot load it either. Bad arguments are
// still errors.

const assert = require('assert');
const inspector = require('inspector');
const { Worker } = require('worker_threads');

const warnings = [];
process.on('warning', (warning) => warnings.push(warning));

const url = 'http://example.test/off.js.map';
assert.strictEqual(inspector.NetworkResources.put(url, 'kept?'), undefined);
inspector.NetworkResources.put(url, 'again');
for (const [args, name] of [[[1, 'x'], 'url'], [['u', null], 'data'], [[], 'url']]) {
  assert.throws(() => inspector.NetworkResources.put(...args),
                { code: 'ERR_INVALID_ARG_TYPE', message: new RegExp(`"${name}"`) });
}

const worker = new Worker(`
  const inspector = require('inspector');
  const { parentPort } = require('worker_threads');
  const session = new inspector.Session();
  session.connect();
  session.post('Network.loadNetworkResource', { url: ${JSON.stringify(url)} },
               (error, result) => parentPort.postMessage({ error: error?.message, result }));
`, { eval: true, execArgv: ['--experimental-inspector-network-resource'] });
worker.on('message', (answer) => {
  assert.deepStrictEqual(answer, { error: undefined, result: { resource: { success: false } } });
  setImmediate(() => {
    assert.strictEqual(warnings.length, 2);
    for (const warning of warnings) {
      assert.strictEqual(warning.name, 'Warning');
      assert.match(warning.message, /--experimental-inspector-network-resource/);
    }
    console.log('ok');
  });
});
