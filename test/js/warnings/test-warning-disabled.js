'use strict';
// args: --no-warnings --throw-deprecation

// --no-warnings removes the printer but not the event; --throw-deprecation
// turns a deprecation into an exception at the call.

const assert = require('assert');

let events = 0;
process.on('warning', () => events++);
process.emitWarning('quiet');
assert.throws(() => process.emitWarning('gone', 'DeprecationWarning', 'DEP0001'),
              { name: 'DeprecationWarning', code: 'DEP0001' });
process.on('exit', () => assert.strictEqual(events, 1));
