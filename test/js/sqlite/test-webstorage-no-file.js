'use strict';

// Without --localstorage-file, localStorage is undefined with a warning,
// and probing for it never throws.

// stderr: localStorage is not available
const assert = require('assert');

assert.strictEqual(typeof localStorage, 'undefined');
assert.strictEqual(localStorage, undefined);
assert.strictEqual(typeof sessionStorage, 'object');
