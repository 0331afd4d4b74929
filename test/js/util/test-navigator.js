'use strict';

// The global navigator describes this process and cannot be constructed.

const assert = require('assert');
const os = require('os');

assert.strictEqual(typeof navigator, 'object');
assert.strictEqual(navigator.hardwareConcurrency, os.availableParallelism());
assert.strictEqual(navigator.platform, process.platform);
assert.match(navigator.userAgent, /^Vorn\.js\/\d+$/);
assert.strictEqual(navigator.userAgent, `Vorn.js/${process.versions.vorn?.split('.')[0] ?? process.version.slice(1).split('.')[0]}`);
assert.strictEqual(typeof navigator.language, 'string');
assert.deepStrictEqual(navigator.languages, [navigator.language]);
assert.strictEqual(Object.prototype.toString.call(navigator), '[object Navigator]');
assert.throws(() => new Navigator(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
assert.ok(Object.keys(globalThis).includes('navigator'));
