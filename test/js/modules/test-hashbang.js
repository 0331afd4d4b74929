#!/usr/bin/env vorn
'use strict';
// A file whose first line is a hashbang runs as the main script and loads
// with require; line numbers after it stay true.
const assert = require('assert');
const lib = require('./fixtures/hashbang-lib');
assert.strictEqual(lib.line, '3');
console.log('ran', new Error().stack.split('\n')[1].match(/:(\d+):\d+\)?$/)[1]);
