'use strict';

// "exports" and "imports" targets given as lists and as condition
// objects: from a list the first alternative that resolves wins and an
// invalid one is reported only when none does; from an object the first
// condition require() takes.
const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-target-lists-'));
process.on('exit', () => fs.rmSync(root, { recursive: true, force: true }));
const pkg = path.join(root, 'vorn_modules', 'lists');
fs.mkdirSync(pkg, { recursive: true });
for (const name of ['a', 'c', 'd', 'x'])
  fs.writeFileSync(path.join(pkg, `${name}.js`), `module.exports = '${name}';`);
fs.writeFileSync(path.join(pkg, 'package.json'), JSON.stringify({
  name: 'lists',
  exports: {
    './a': ['bad:', '../escape.js', './a.js'],
    './c': { import: './no.js', require: './c.js', default: './d.js' },
    './d': { import: './no.js', default: './d.js' },
    './invalid': ['bad:', '../escape.js'],
    './none': [],
    './nested': [{ import: './no.js' }, { require: ['./c.js'] }],
  },
  imports: {
    '#x': ['bad:', './x.js'],
    '#cond': { require: './c.js' },
    '#invalid': ['../escape.js'],
  },
}));
fs.writeFileSync(path.join(pkg, 'probe.js'),
                 'module.exports = (name) => require(name);');
const probe = require(path.join(pkg, 'probe.js'));
fs.writeFileSync(path.join(root, 'main.js'), 'module.exports = (name) => require(name);');
const load = require(path.join(root, 'main.js'));

// [specifier, loader, expected value or error code]
const cases = [
  ['lists/a', load, 'a'],
  ['lists/c', load, 'c'],
  ['lists/d', load, 'd'],
  ['lists/nested', load, 'c'],
  ['lists/invalid', load, 'ERR_INVALID_PACKAGE_TARGET'],
  ['lists/none', load, 'ERR_PACKAGE_PATH_NOT_EXPORTED'],
  ['#x', probe, 'x'],
  ['#cond', probe, 'c'],
  ['#invalid', probe, 'ERR_INVALID_PACKAGE_TARGET'],
];
for (const [name, loader, expected] of cases) {
  if (expected.startsWith('ERR_')) {
    assert.throws(() => loader(name), { code: expected }, name);
  } else {
    assert.strictEqual(loader(name), expected, name);
  }
}
