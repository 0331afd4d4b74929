'use strict';

// An in-process session's messages raised inside the engine's debugger
// hooks (a script compiled while Debugger is enabled: a built-in loaded by
// the first console.log, a script run by vm) cannot call the program's listeners
// there: they arrive from the event loop, in order, and the program goes on.

const assert = require('assert');
const inspector = require('inspector');
const vm = require('vm');

const session = new inspector.Session();
session.connect();
const urls = [];
session.on('Debugger.scriptParsed', ({ params }) => urls.push(params.url));
session.post('Debugger.enable');

console.log('ok');  // loads the stdout stream's modules now
vm.runInThisContext('1', { filename: '/late-one.js' });
vm.runInThisContext('2', { filename: '/late-two.js' });

// A listener that throws on a message delivered later becomes a warning, as
// for any message, and the messages after it still arrive.
session.once('Debugger.scriptParsed', () => { throw new Error('boom'); });
vm.runInThisContext('3', { filename: '/late-three.js' });
vm.runInThisContext('4', { filename: '/late-four.js' });
let warned = false;
process.once('warning', (warning) => {
  assert.strictEqual(warning.message, 'boom');
  warned = true;
});

setImmediate(() => {
  const late = urls.filter((url) => url.includes('/late-'));
  assert.deepStrictEqual(late.map((url) => url.slice(url.lastIndexOf('/'))),
                         ['/late-one.js', '/late-two.js', '/late-three.js',
                          '/late-four.js']);
  process.nextTick(() => assert.ok(warned));
  session.disconnect();
});
