'use strict';

// What a package says about its own files: ".cjs" stays CommonJS in a
// "type": "module" package, "imports" maps (exact names, patterns,
// conditions, package targets), a package requiring itself by name, and a
// syntax error cut off at the end of a file.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const scopes = path.join(__dirname, 'fixtures', 'scopes');

assert.strictEqual(require('./fixtures/scopes/esm-pkg/legacy.cjs'),
                   'commonjs in a module package');

const main = require('./fixtures/scopes/selfref/main.js');
assert.strictEqual(main.self, 'sub');
assert.deepStrictEqual(main.pat, ['lib-a', 'lib-b']);
assert.strictEqual(main.cond, 'lib-a');
assert.strictEqual(main.dep, 'plain');
assert.strictEqual(main.deps, 'cond-feature');
// The package's own entry point through its name.
assert.strictEqual(main.req('selfref'), main);
assert.strictEqual(main.req.resolve('#pat/b'), path.join(scopes, 'selfref', 'lib', 'b.js'));

const pjson = path.join(scopes, 'selfref', 'package.json');
const from = path.join(scopes, 'selfref', 'main.js');
assert.throws(() => main.req('#nope'), {
  code: 'ERR_PACKAGE_IMPORT_NOT_DEFINED',
  message: `Package import specifier "#nope" is not defined in package ${pjson} ` +
           `imported from ${from}`,
});
assert.throws(() => main.req('#pat/missing'), { code: 'MODULE_NOT_FOUND' });
assert.throws(() => main.req('#escape'), { code: 'ERR_INVALID_PACKAGE_TARGET' });
assert.throws(() => main.req('selfref/hidden'), { code: 'ERR_PACKAGE_PATH_NOT_EXPORTED' });
// Outside any package with imports, a "#" name is just as undefined.
assert.throws(() => require('#anything'), { code: 'ERR_PACKAGE_IMPORT_NOT_DEFINED' });

// A body cut short: the error names the file's last line, with a caret.
const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-cut-'));
try {
  const file = path.join(dir, 'cut.js');
  fs.writeFileSync(file, 'const a = 1;\nfunction f() {\n  return 2;\n\n');
  assert.throws(() => require(file), (err) => {
    assert.strictEqual(err.name, 'SyntaxError');
    assert.ok(err.stack.startsWith(`${file}:3\n  return 2;\n          ^\n`), err.stack);
    return true;
  });
} finally {
  fs.rmSync(dir, { recursive: true });
}
console.log('ok');
