'use strict';

// Values the engine's debugger refuses to describe, or whose own code
// throws, are passed over by the protocol agent: every command still
// answers, and nothing is reported as a fault of the agent on stderr.
// The inspecting happens in a child, whose stderr is read here.

const assert = require('assert');
const { spawnSync } = require('child_process');

if (process.argv[2] === 'child') {
  const inspector = require('inspector');
  const session = new inspector.Session();
  session.connect();
  const call = (method, params) => {
    let answer;
    session.post(method, params, (error, result) => { answer = { error, result }; });
    assert.ifError(answer.error);
    return answer.result;
  };
  const thrower = () => { throw new Error('trap'); };
  const revocable = Proxy.revocable({}, {});
  revocable.revoke();
  let deep = {};
  for (let i = 0; i < 10000; ++i) deep = { deep };
  globalThis.values = {
    trapped: new Proxy({ a: 1 }, { ownKeys: thrower, getOwnPropertyDescriptor: thrower,
                                   getPrototypeOf: thrower, get: thrower }),
    revoked: revocable.proxy,
    getter: { get g() { throw new Error('getter'); } },
    primitive: { get g() { throw 1; } },
    map: new Map([[{ k: 1 }, new Proxy([], { ownKeys: thrower })]]),
    fn: Object.defineProperty(function f() {}, 'name', { get: thrower }),
    bound: thrower.bind(null),
    deep,
    klass: class { #secret = 1; static get s() { throw new Error('static'); } },
  };
  call('Runtime.enable', {});
  call('Debugger.enable', {});
  let answered = 0;
  for (const name of Object.keys(globalThis.values)) {
    const { result } = call('Runtime.evaluate',
                            { expression: `values.${name}`, generatePreview: true });
    if (result.objectId !== undefined) {
      for (const ownProperties of [true, false]) {
        call('Runtime.getProperties', { objectId: result.objectId, ownProperties,
                                        generatePreview: true });
      }
      call('Runtime.getProperties', { objectId: result.objectId, accessorPropertiesOnly: true });
    }
    ++answered;
  }
  console.log(`answered ${answered}`);
  session.disconnect();
} else {
  const child = spawnSync(process.execPath, [__filename, 'child'], { encoding: 'utf8' });
  assert.strictEqual(child.status, 0, child.stderr);
  assert.strictEqual(child.stdout, 'answered 9\n');
  assert.doesNotMatch(child.stderr, /inspector protocol agent/);
  console.log('ok');
}
