'use strict';

// Relative requests made from inside module files: what require() loads is
// the file require.resolve() names (extension order, a file before a
// directory, real paths, normalised components, names outside ASCII), and a
// replaced resolution step, an added extension or a replaced
// fs.realpathSync is used by require() as by resolve(). The loaded file
// runs as its package and its text say, a failed load leaves nothing
// behind, and replaced load steps are the ones that run.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-relative-')));
const write = (file, text = 'exports.file = __filename;\n') => {
  fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
  fs.writeFileSync(path.join(root, file), text);
};
// Requests are made by from/asker.js, or by the asker of another folder.
const asker = 'module.exports = (r) => require(r);\n' +
  'module.exports.resolve = (r) => require.resolve(r);\n';
write('from/asker.js', asker);
write('from/a.js');
write('from/exact');
write('from/exact.js');
write('from/data.json', '{"file": "data.json"}');
write('from/both.js');
write('from/both/index.js');
write('from/only-dir/index.js');
write('from/pkg/package.json', '{"main": "main.js"}');
write('from/pkg/main.js');
write('from/ext-dir.js/index.js');
write('from/ext-dir.json', '{"file": "ext-dir.json"}');
write('up/x.js');
// Where a join that forgot a ".." would land.
write('from/up/x.js');
write('from/other/a.js');
write('real/target.js');
write('real/inner.js');
write('sp ace/%41/é.js');
write('sp ace/%41/asker.js', asker);
fs.symlinkSync(path.join(root, 'real/target.js'), path.join(root, 'from/link.js'));
fs.symlinkSync(path.join(root, 'real'), path.join(root, 'from/dirlink'));
const fifo = path.join(root, 'from/fifo.js');
assert.strictEqual(spawnSync('mkfifo', [fifo]).status, 0);

const from = require(path.join(root, 'from/asker'));
const odd = require(path.join(root, 'sp ace/%41/asker'));
// JSON files name themselves relative to from/.
const fileOf = (exports) => (path.isAbsolute(exports.file) ? exports.file :
  path.join(root, 'from', exports.file));

const cases = [
  // asker, request, the file it loads (from the root)
  [from, './a', 'from/a.js'],
  [from, './a.js', 'from/a.js'],
  [from, './exact', 'from/exact'],
  [from, './data', 'from/data.json'],
  [from, './both', 'from/both.js'],
  [from, './only-dir', 'from/only-dir/index.js'],
  [from, './pkg', 'from/pkg/main.js'],
  [from, './ext-dir', 'from/ext-dir.json'],
  [from, '../up/x', 'up/x.js'],
  [from, './no-such/../a', 'from/a.js'],
  [from, './other/../a', 'from/a.js'],
  [from, '././/a', 'from/a.js'],
  [from, '../from/./a', 'from/a.js'],
  [from, '../../../../../../../../..' + root + '/up/x', 'up/x.js'],
  [from, './link', 'real/target.js'],
  [from, './dirlink/inner', 'real/inner.js'],
  [odd, './é', 'sp ace/%41/é.js'],
  [odd, '../%41/é.js', 'sp ace/%41/é.js'],
];
for (const [ask, request, file] of cases) {
  const expected = path.join(root, file);
  assert.strictEqual(ask.resolve(request), expected, request);
  assert.strictEqual(fileOf(ask(request)), expected, request);
}

// Each module's parent is the module that first required it, an own
// property left out of its keys; the entry module has none.
const askerModule = require.cache[path.join(root, 'from/asker.js')];
for (const file of ['from/a.js', 'up/x.js', 'real/target.js']) {
  assert.deepStrictEqual(Object.getOwnPropertyDescriptor(require.cache[path.join(root, file)], 'parent'),
                         { value: askerModule, writable: true, enumerable: false, configurable: true }, file);
  assert.ok(!Object.keys(require.cache[path.join(root, file)]).includes('parent'), file);
}
assert.strictEqual(askerModule.parent, module);
assert.strictEqual(module.parent, null);
const made = new Module('/nowhere/made.js');
assert.deepStrictEqual(Object.getOwnPropertyDescriptor(made, 'parent'),
                       { value: undefined, writable: true, enumerable: false, configurable: true });

// Nothing found, or not a regular file: the loader's own errors.
assert.throws(() => from('./missing'), (err) => {
  assert.strictEqual(err.code, 'MODULE_NOT_FOUND');
  assert.deepStrictEqual(err.requireStack.slice(0, 2),
                         [path.join(root, 'from/asker.js'), __filename]);
  return true;
});
assert.throws(() => from('./a.js/'), { code: 'MODULE_NOT_FOUND' });
assert.throws(() => from('./fifo'), { code: 'ERR_MODULE_NOT_A_FILE' });

// A module whose filename was changed resolves from the new place.
write('moved/asker.js', 'module.filename = ' +
  JSON.stringify(path.join(root, 'up/anything.js')) + ';\n' + asker);
assert.strictEqual(require(path.join(root, 'moved/asker'))('./x').file,
                   path.join(root, 'up/x.js'));

// An added extension is tried after the built-in ones, by require as by
// resolve; a request found by the new extension loads through it.
write('from/note.txt', 'a note');
Module._extensions['.txt'] = (module, filename) => {
  module.exports = { file: filename, text: fs.readFileSync(filename, 'utf8') };
};
try {
  assert.strictEqual(from.resolve('./note'), path.join(root, 'from/note.txt'));
  assert.deepStrictEqual(from('./note'),
                         { file: path.join(root, 'from/note.txt'), text: 'a note' });
} finally {
  delete Module._extensions['.txt'];
}

// Replaced resolution steps are what require() uses.
write('from/redirected.js');
for (const name of ['_resolveFilename', '_findPath', '_resolveLookupPaths']) {
  const original = Module[name];
  const seen = [];
  Module[name] = function(request, ...rest) {
    seen.push(request);
    if (name === '_resolveFilename' && request === './elsewhere') {
      return path.join(root, 'from/redirected.js');
    }
    return Reflect.apply(original, this, [request, ...rest]);
  };
  try {
    write(`from/seen-${name}.js`);
    assert.strictEqual(from(`./seen-${name}`).file,
                       path.join(root, `from/seen-${name}.js`), name);
    assert.ok(seen.includes(`./seen-${name}`), `${name}: ${seen}`);
    if (name === '_resolveFilename') {
      assert.strictEqual(from('./elsewhere').file,
                         path.join(root, 'from/redirected.js'));
    }
  } finally {
    Module[name] = original;
  }
}

// A replaced fs.realpathSync gives the paths modules are keyed by.
write('fresh/through-fs.js');
const realpathSync = fs.realpathSync;
const asked = [];
fs.realpathSync = function(p, ...rest) {
  asked.push(p);
  return Reflect.apply(realpathSync, this, [p, ...rest]);
};
try {
  assert.strictEqual(from('../fresh/through-fs').file,
                     path.join(root, 'fresh/through-fs.js'));
  assert.ok(asked.some((p) => p.startsWith(path.join(root, 'fresh'))), `${asked}`);
} finally {
  fs.realpathSync = realpathSync;
}

// How a found "name.js" runs: ES module syntax without a package type, a
// package of type "module", a longer registered extension.
write('from/esm-syntax.js', 'export const file = import.meta.filename;\n');
write('from/typed/package.json', '{"type": "module"}');
write('from/typed/t.js', 'export const file = import.meta.filename;\n');
write('from/typed/c.cjs');
write('from/two.dots.js');
assert.strictEqual(from('./esm-syntax').file, path.join(root, 'from/esm-syntax.js'));
assert.strictEqual(from('./typed/t').file, path.join(root, 'from/typed/t.js'));
assert.strictEqual(from('./typed/c.cjs').file, path.join(root, 'from/typed/c.cjs'));
Module._extensions['.dots.js'] = (module, filename) => {
  module.exports = { file: filename, by: '.dots.js' };
};
try {
  assert.deepStrictEqual(from('./two.dots'),
                         { file: path.join(root, 'from/two.dots.js'), by: '.dots.js' });
} finally {
  delete Module._extensions['.dots.js'];
}

// A module that throws while it loads is forgotten, with its place among
// its parent's children; the error points at its own line; the next
// require runs it again.
write('from/throws.js', 'exports.before = true;\n\nthrow new Error(`load ${++globalThis.loads}`);\n');
globalThis.loads = 0;
const parentModule = require.cache[path.join(root, 'from/asker.js')];
for (const n of [1, 2]) {
  assert.throws(() => from('./throws'), (err) => {
    assert.strictEqual(err.message, `load ${n}`);
    assert.match(err.stack.split('\n')[1], /throws\.js:3:/);
    return true;
  });
  assert.strictEqual(require.cache[path.join(root, 'from/throws.js')], undefined);
  assert.ok(!parentModule.children.some((m) => m.id === path.join(root, 'from/throws.js')));
}

// Replaced load steps run for a found "name.js", each with what the one
// before it gives.
for (const [owner, name, file] of [[Module.prototype, 'load', 'step-load'],
  [Module._extensions, '.js', 'step-js'], [Module.prototype, '_compile', 'step-compile']]) {
  const original = owner[name];
  const calls = [];
  owner[name] = function(...args) {
    calls.push(args.find((a) => typeof a === 'string' && path.isAbsolute(a)));
    return Reflect.apply(original, this, args);
  };
  try {
    write(`from/${file}.js`);
    assert.strictEqual(from(`./${file}`).file, path.join(root, `from/${file}.js`));
    assert.deepStrictEqual(calls, [path.join(root, `from/${file}.js`)], name);
  } finally {
    owner[name] = original;
  }
}

fs.rmSync(root, { recursive: true });
console.log('ok');
