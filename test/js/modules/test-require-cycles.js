'use strict';

// A cycle hands the second module the first one's partial exports.

const assert = require('assert');

const a = require('./fixtures/cycle/a');
assert.strictEqual(a.sawFromB, 'early');
assert.strictEqual(a.late, 'a-late');
assert.strictEqual(require('./fixtures/cycle/b').sawA, 'early');
console.log('ok');
