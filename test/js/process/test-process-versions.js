'use strict';
// args: --expose-internals

// process.version, versions, release, arch and platform.

const assert = require('assert');

assert.strictEqual(process.version, `v${process.versions.vorn}`);
const keys = Object.keys(process.versions);
assert.strictEqual(keys[0], 'vorn');
assert.strictEqual(keys.length, 31);
const rest = keys.slice(1);
assert.deepStrictEqual([...rest].sort(), rest, 'keys after vorn are sorted');
// The engine and the libraries this executable carries report themselves.
assert.match(process.versions.v8, /^mozjs-\d+\.\d+/);
assert.match(process.versions.uv, /^\d+\.\d+\.\d+$/);
assert.match(process.versions.openssl, /^3\.\d+\.\d+$/);
assert.match(process.versions.zlib, /^\d+\.\d+/);
assert.strictEqual(process.versions.modules, '147');
assert.strictEqual(process.versions.ngtcp2, '');
// Our own libraries built into the executable, each with its version.
for (const name of ['halvex', 'ordane', 'parvel', 'tarnel', 'fennick', 'sabrel']) {
  assert.match(process.versions[name], /^\d+\.\d+\.\d+$/, name);
}

// Read-only: a strict-mode assignment throws and changes nothing.
assert.throws(() => { process.versions.uv = 'changed'; }, TypeError);
assert.notStrictEqual(process.versions.uv, 'changed');
assert.throws(() => { process.arch = 'arm'; }, TypeError);
assert.strictEqual(process.arch, 'x64');
assert.strictEqual(process.platform, 'linux');
assert.strictEqual(process.release.name, 'vorn');
assert.ok(process.release.sourceUrl.includes(process.version));
assert.ok(process.release.headersUrl.includes(process.version));
assert.strictEqual(typeof process.features.inspector, 'boolean');
// The type stripper is built in and --strip-types is on by default.
assert.strictEqual(process.features.typescript, 'strip');
assert.strictEqual(process.config.variables.vorn_use_sabrel, true);

// The libraries themselves say the same.
assert.strictEqual(require('internal/deps/fennick/fennick').version, process.versions.fennick);
assert.strictEqual(require('internal/deps/sabrel/dist/index').version, process.versions.sabrel);
// The bundled parser and its walker are the installed package itself.
const acorn = require('internal/deps/acorn/acorn/dist/acorn');
assert.match(process.versions.acorn, /^\d+\.\d+\.\d+$/);
assert.strictEqual(acorn.version, process.versions.acorn);
const walk = require('internal/deps/acorn/acorn-walk/dist/walk');
const names = [];
walk.simple(acorn.parse('a + b(c)', { ecmaVersion: 'latest' }), {
  Identifier(node) { names.push(node.name); },
});
assert.deepStrictEqual(names, ['a', 'b', 'c']);
