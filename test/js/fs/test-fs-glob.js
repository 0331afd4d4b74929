'use strict';

// fs.globSync, fs.glob and fs.promises.glob over one fixture tree: every
// case must give the same sorted matches in all three forms. Covers '*',
// '?', classes, braces, '**' (zero or more directories, never into hidden
// ones), hidden entries, '..', absolute patterns, exclusions and Dirents.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { makeTmpDir, removeTree } = require('./fs_fixture');

const root = makeTmpDir('glob');
for (const file of ['a.js', 'b.js', 'c.txt', '.hidden.js', 'lib/x.js', 'lib/y.ts',
                    'lib/deep/z.js', 'lib/deep/er/w.js', '.git/config.js',
                    'src/a1.js', 'src/a2.js', 'src/b1.js', 'weird[1].js']) {
  fs.mkdirSync(path.join(root, path.dirname(file)), { recursive: true });
  fs.writeFileSync(path.join(root, file), '');
}
fs.symlinkSync('lib', path.join(root, 'link'));

const cases = [
  ['*.js', ['a.js', 'b.js', 'weird[1].js']],
  ['?.js', ['a.js', 'b.js']],
  ['[ab].js', ['a.js', 'b.js']],
  ['[!a].js', ['b.js']],
  ['src/a[0-9].js', ['src/a1.js', 'src/a2.js']],
  ['{a,c}.*', ['a.js', 'c.txt']],
  ['src/{a,b}{1,2}.js', ['src/a1.js', 'src/a2.js', 'src/b1.js']],
  ['.*', ['.git', '.hidden.js']],
  ['**/*.js', ['a.js', 'b.js', 'lib/deep/er/w.js', 'lib/deep/z.js', 'lib/x.js',
               'src/a1.js', 'src/a2.js', 'src/b1.js', 'weird[1].js']],
  ['lib/**', ['lib', 'lib/deep', 'lib/deep/er', 'lib/deep/er/w.js', 'lib/deep/z.js',
              'lib/x.js', 'lib/y.ts']],
  ['lib/**/**/z.js', ['lib/deep/z.js']],
  ['lib/**/er', ['lib/deep/er']],
  ['lib/./x.js', ['lib/x.js']],
  ['lib/deep/../x.js', ['lib/x.js']],
  ['link/*.ts', ['link/y.ts']],
  ['weird\\[1\\].js', ['weird[1].js']],
  ['nothing/*', []],
  ['a.js/*', []],
  [['a.js', 'b.js', 'a.js'], ['a.js', 'b.js']],
];

const forms = {
  sync: (pattern, options) => fs.globSync(pattern, options),
  callback: (pattern, options) => new Promise((resolve, reject) => {
    fs.glob(pattern, options, (err, matches) => (err ? reject(err) : resolve(matches)));
  }),
  promise: async (pattern, options) => {
    const out = [];
    for await (const match of fs.promises.glob(pattern, options)) out.push(match);
    return out;
  },
};

async function main() {
  for (const [name, run] of Object.entries(forms)) {
    for (const [pattern, want] of cases) {
      const got = (await run(pattern, { cwd: root })).sort();
      assert.deepStrictEqual(got, want, `${name} ${pattern}`);
    }

    // Exclusion by pattern does not descend; by function sees the path.
    assert.deepStrictEqual(
      (await run('**/*.js', { cwd: root, exclude: ['lib/deep', 'src/*1.js'] })).sort(),
      ['a.js', 'b.js', 'lib/x.js', 'src/a2.js', 'weird[1].js'], `${name} exclude list`);
    assert.deepStrictEqual(
      (await run('*', { cwd: root, exclude: (p) => p !== 'c.txt' })), ['c.txt'],
      `${name} exclude function`);

    // Absolute patterns give absolute paths; cwd may be a file URL.
    assert.deepStrictEqual(await run(`${root}/lib/*.js`), [`${root}/lib/x.js`], `${name} absolute`);
    assert.deepStrictEqual(await run('*.txt', { cwd: new URL(`file://${root}/`) }), ['c.txt'],
                           `${name} URL cwd`);

    // Dirents carry the directory that holds them.
    const dirents = await run('lib/*', { cwd: root, withFileTypes: true });
    const seen = dirents.map((d) => [d.name, d.isDirectory(), d.parentPath]).sort();
    assert.deepStrictEqual(seen, [['deep', true, `${root}/lib`], ['x.js', false, `${root}/lib`],
                                  ['y.ts', false, `${root}/lib`]], `${name} dirents`);
  }

  for (const bad of [1, null, [1], { a: 1 }]) {
    assert.throws(() => fs.globSync(bad), { code: 'ERR_INVALID_ARG_TYPE' }, String(bad));
    assert.throws(() => fs.promises.glob(bad), { code: 'ERR_INVALID_ARG_TYPE' });
  }
  assert.throws(() => fs.glob('*', {}), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => fs.globSync('*', { cwd: 1 }), { code: 'ERR_INVALID_ARG_TYPE' });
}

main().finally(() => removeTree(root));
