'use strict';

// Packages in vorn_modules folders (main, exports with conditions,
// patterns, scopes), require.resolve with paths and createRequire.

const assert = require('assert');
const path = require('path');
const { createRequire } = require('module');
const fixtures = path.join(__dirname, 'fixtures');

const fixtureRequire = createRequire(path.join(fixtures, 'any.js'));
assert.strictEqual(fixtureRequire('plain').name, 'plain');
assert.strictEqual(fixtureRequire('cond'), 'cond-require');
assert.strictEqual(fixtureRequire('cond/feature'), 'cond-feature');
assert.strictEqual(fixtureRequire('cond/utils/str'), 'cond-utils-str');
assert.strictEqual(fixtureRequire('@scope/thing'), 'scoped');
assert.throws(() => fixtureRequire('cond/lib/hidden.js'),
              { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });

// The same from a directory (trailing slash) and from a file URL.
assert.strictEqual(createRequire(fixtures + '/')('plain').name, 'plain');
assert.strictEqual(createRequire(`file://${path.join(fixtures, 'x.js')}`)('./ext'), 'a.js');
assert.throws(() => createRequire('relative/path.js'), { code: 'ERR_INVALID_ARG_VALUE' });

// Lookup paths and explicit search paths.
const plainMain = path.join(fixtures, 'vorn_modules', 'plain', 'main.js');
assert.strictEqual(require.resolve('plain', { paths: [fixtures] }), plainMain);
assert.throws(() => require.resolve('plain'), { code: 'MODULE_NOT_FOUND' });
const lookup = require.resolve.paths('plain');
assert.strictEqual(lookup[0], path.join(__dirname, 'vorn_modules'));
assert.ok(!lookup.some((p) => p.endsWith('vorn_modules/vorn_modules')));
assert.deepStrictEqual(require.resolve.paths('./x'), [__dirname]);
assert.strictEqual(require.resolve.paths('fs'), null);
console.log('ok');
