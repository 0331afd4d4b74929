'use strict';

// run() hands out a stream that emits every event under its own name as
// well as on 'data': watching a run with .on('test:fail') sees each failure.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { run } = require('vorn:test');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-run-events-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'mixed.test.js');
fs.writeFileSync(file, `
const test = require('vorn:test');
test('passes', () => {});
test('fails', () => { throw new Error('wrong'); });
`);

const named = [];
const data = [];
const stream = run({ files: [file] });
for (const type of ['test:pass', 'test:fail', 'test:plan', 'test:summary']) {
  stream.on(type, (event) => named.push([type, event.name ?? event.count ?? event.success]));
}
stream.on('data', (event) => data.push(event.type));
stream.on('end', () => {
  assert.deepStrictEqual(named.filter(([type]) => type === 'test:fail'), [['test:fail', 'fails']]);
  assert.deepStrictEqual(named.filter(([type]) => type === 'test:pass'), [['test:pass', 'passes']]);
  assert.deepStrictEqual(named.slice(-2), [['test:plan', 2], ['test:summary', false]]);
  // Every named event is also a 'data' item, in the same order.
  const watched = new Set(['test:pass', 'test:fail', 'test:plan', 'test:summary']);
  assert.deepStrictEqual(data.filter((type) => watched.has(type)), named.map(([type]) => type));
  console.log('ok');
});
