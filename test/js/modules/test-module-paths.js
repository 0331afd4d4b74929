'use strict';

// module.paths: the dependency folders from a module's directory up to the
// root. Modules of one directory loaded in one require() each get their own
// list, a change to one list reaches no other module, and a replaced
// Module._vornModulePaths is what the loader uses.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const Module = require('module');

const root = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-module-paths-')));
function write(file, text) {
  fs.mkdirSync(path.dirname(path.join(root, file)), { recursive: true });
  fs.writeFileSync(path.join(root, file), text);
}
function expected(dir) {
  const list = [];
  for (let d = dir; ; d = path.dirname(d)) {
    if (path.basename(d) !== 'vorn_modules') list.push(path.join(d, 'vorn_modules'));
    if (d === '/') break;
  }
  return list;
}

try {
  // "first" adds a folder to its own list and finds a package there; its
  // sibling "second", loaded later in the same require(), must not see it.
  write('app/main.js', `
    const first = require('./first');
    const second = require('./second');
    module.exports = { first, second, main: module.paths };`);
  write('app/first.js', `
    module.paths.push(${JSON.stringify(path.join(root, 'extra'))});
    module.exports = { paths: module.paths, found: require('only-extra') };`);
  write('app/second.js', `
    let found;
    try { found = require('only-extra'); } catch (err) { found = err.code; }
    module.exports = { paths: module.paths, found };`);
  write('extra/only-extra/index.js', 'module.exports = "from extra";');
  write('app/vorn_modules/dep/index.js', 'module.exports = module.paths;');
  write('app/use-dep.js', 'module.exports = require("dep");');

  const app = path.join(root, 'app');
  const { first, second, main } = require(path.join(app, 'main.js'));
  assert.strictEqual(first.found, 'from extra');
  assert.strictEqual(second.found, 'MODULE_NOT_FOUND');
  assert.deepStrictEqual(second.paths, expected(app));
  assert.deepStrictEqual(main, expected(app));
  assert.deepStrictEqual(first.paths, [...expected(app), path.join(root, 'extra')]);
  assert.notStrictEqual(main, second.paths);

  // A module inside a dependency folder: that folder is not searched twice.
  const depPaths = require(path.join(app, 'use-dep.js'));
  assert.deepStrictEqual(depPaths, expected(path.join(app, 'vorn_modules', 'dep')));
  assert.ok(!depPaths.includes(path.join(app, 'vorn_modules', 'vorn_modules')));

  // A replaced search-path function is honoured.
  write('patched/a.js', 'module.exports = module.paths;');
  write('patched/b.js', 'module.exports = module.paths;');
  write('patched/main.js', 'module.exports = [require("./a"), require("./b")];');
  const original = Module._vornModulePaths;
  Module._vornModulePaths = (from) => [`custom:${from}`];
  try {
    const patched = path.join(root, 'patched');
    assert.deepStrictEqual(require(path.join(patched, 'main.js')),
                           [[`custom:${patched}`], [`custom:${patched}`]]);
  } finally {
    Module._vornModulePaths = original;
  }
} finally {
  fs.rmSync(root, { recursive: true, force: true });
}
console.log('ok');
