'use strict';

// Debugger.enable announces every script once, in time linear in their
// number: a child with 60,000 scripts under a generous time limit gets all
// its scriptParsed events (asking the engine for each source's scripts
// one source at a time took minutes at this size).

const assert = require('assert');
const { spawnSync } = require('child_process');

const count = 60000;
if (process.argv[2] === 'child') {
  const inspector = require('inspector');
  const kept = [];
  for (let i = 0; i < count; i++) kept.push(new Function(`return ${i};`));
  const session = new inspector.Session();
  session.connect();
  let parsed = 0;
  session.on('Debugger.scriptParsed', () => parsed++);
  session.post('Debugger.enable', (error) => {
    assert.ifError(error);
    console.log(parsed >= count ? 'all announced' : `only ${parsed}`);
    session.disconnect();
    kept.length = 0;
  });
  return;
}

const child = spawnSync(process.execPath, [__filename, 'child'], {
  encoding: 'utf8', timeout: 120_000, killSignal: 'SIGKILL',
});
assert.strictEqual(child.signal, null, 'the child outlasted its time limit');
assert.strictEqual(child.status, 0, child.stderr);
process.stdout.write(child.stdout);
