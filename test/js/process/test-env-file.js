// args: --env-file=fixtures/app.env
'use strict';

// Variables from --env-file fill in what the environment lacks and never
// replace a variable that is already set.

const assert = require('assert');

assert.strictEqual(process.env.VORN_TEST_FROM_FILE, 'from file');
assert.strictEqual(process.env.VORN_TEST_QUOTED, 'a b # not a comment');
// PATH is always set, so the file's value must not win.
assert.notStrictEqual(process.env.PATH, 'replaced');
