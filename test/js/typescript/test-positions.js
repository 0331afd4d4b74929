'use strict';

// Erasing keeps positions: stack frames of a TypeScript file name the same
// line and column as a hand-checked copy of it with its types blanked.

const assert = require('assert');
const ts = require('./fixtures/positions.ts');
const js = require('./fixtures/positions-blanked.js');
assert.deepStrictEqual(ts, js);
// The numbers themselves: where each call stands in the TypeScript text
// (two results carry a number in front, added by the code).
assert.deepStrictEqual(ts, ['9:61', '110:95', '13:114', '215:44', '17:8', '18:37']);
console.log('ok');
