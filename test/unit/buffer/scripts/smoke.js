'use strict';
const { Buffer } = require('buffer');
const assert = require('assert');

assert.strictEqual(Buffer.from('€').toString('hex'), 'e282ac');
assert.strictEqual(Buffer.from('hello').toString(), 'hello');
assert.strictEqual(Buffer.alloc(3).toString('hex'), '000000');
assert.strictEqual(Buffer.concat([Buffer.from('a'), Buffer.from('bc')]).toString(), 'abc');
assert.strictEqual(Buffer.byteLength('€'), 3);
assert.ok(Buffer.isBuffer(Buffer.alloc(1)));
assert.strictEqual(Buffer.from('abcdef').slice(1, 3).toString(), 'bc');
