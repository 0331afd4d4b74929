'use strict';

// A localStorage file that cannot be opened, or that a newer version
// wrote, makes every operation throw a coded error with its cause.

// args: --localstorage-file=/nonexistent-dir/vorn/ls.db
const assert = require('assert');

for (const call of [() => localStorage.getItem('a'), () => localStorage.setItem('a', 'b'),
                    () => localStorage.length, () => Object.keys(localStorage)]) {
  assert.throws(call, (err) => {
    assert.strictEqual(err.code, 'ERR_INVALID_STATE');
    assert.strictEqual(err.message, 'unable to open database file');
    assert.strictEqual(err.cause.code, 'ERR_SQLITE_ERROR');
    assert.strictEqual(err.cause.errcode, 14);
    return true;
  });
}
// sessionStorage is unaffected.
sessionStorage.setItem('a', 'b');
assert.strictEqual(sessionStorage.getItem('a'), 'b');
