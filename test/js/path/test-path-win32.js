'use strict';

// path.win32 (also require('path/win32')): Windows paths as plain string
// work on this platform. Drive letters, UNC and device roots, mixed
// separators, resolution against the working directory (which has no
// drive here), case-insensitive comparison. And path.matchesGlob in both
// flavours.

const assert = require('assert');
const path = require('path');
const w = path.win32;

assert.strictEqual(require('path/win32'), w);
assert.strictEqual(w.win32, w);
assert.strictEqual(w.posix, path.posix);
assert.strictEqual(w.sep, '\\');
assert.strictEqual(w.delimiter, ';');
assert.ok(require('module').builtinModules.includes('path/win32'));

function table(name, rows) {
  for (const [args, expected] of rows) {
    assert.deepStrictEqual(w[name](...args), expected, `win32.${name}(${args.map((a) => JSON.stringify(a)).join(', ')})`);
  }
}

table('isAbsolute', [
  [['C:\\'], true], [['C:/x'], true], [['c:\\x'], true], [['C:'], false], [['C:x'], false],
  [['\\x'], true], [['/x'], true], [['\\\\server\\share'], true], [['\\\\?\\C:\\x'], true],
  [['x\\y'], false], [[''], false],
]);

table('normalize', [
  [[''], '.'],
  [['C:'], 'C:.'],
  [['C:\\'], 'C:\\'],
  [['C:/a/../b//c/'], 'C:\\b\\c\\'],
  [['C:a\\..\\..\\b'], 'C:..\\b'],
  [['C:\\..\\x'], 'C:\\x'],
  [['a/b/../../..'], '..'],
  [['./'], '.\\'],
  [['a\\/b'], 'a\\b'],
  [['\\\\server\\share'], '\\\\server\\share\\'],
  [['//server/share/a/../b'], '\\\\server\\share\\b'],
  [['\\\\server\\share\\..\\..'], '\\\\server\\share\\'],
  [['\\\\server'], '\\server'],
  [['\\\\?\\C:\\a\\..\\b'], '\\\\?\\C:\\b'],
  [['\\\\.\\pipe\\name'], '\\\\.\\pipe\\name'],
]);

table('join', [
  [[], '.'],
  [['', ''], '.'],
  [['a', 'b', '..', 'c'], 'a\\c'],
  [['a/', '/b'], 'a\\b'],
  [['C:\\a', 'b'], 'C:\\a\\b'],
  [['\\\\server', 'share'], '\\\\server\\share\\'],
  [['//', 'server', 'share', 'x'], '\\\\server\\share\\x'],
  [['/', '/server', 'share'], '\\server\\share'],
  [['\\\\\\server', 'share'], '\\server\\share'],
]);

const cwd = process.cwd().replaceAll('/', '\\');
table('resolve', [
  [['C:\\a', 'b'], 'C:\\a\\b'],
  [['C:\\a', 'D:\\b'], 'D:\\b'],
  [['C:\\a', 'D:b'], 'D:\\b'],
  [['D:\\x', 'C:\\a', 'd:b'], 'd:\\x\\b'],
  [['C:\\a', '\\b'], 'C:\\b'],
  [['C:\\a\\b', '..\\..\\..\\c'], 'C:\\c'],
  [['C:'], 'C:\\'],
  [['\\\\server\\share\\a', '..\\..\\b'], '\\\\server\\share\\b'],
  [['a', 'b'], `${cwd}\\a\\b`],
  [[], cwd],
  [['\\x', 'y'], '\\x\\y'],
]);

table('relative', [
  [['C:\\a\\b', 'C:\\a\\c'], '..\\c'],
  [['C:\\a', 'C:\\a\\b\\c'], 'b\\c'],
  [['C:\\a\\b\\c', 'C:\\'], '..\\..\\..'],
  [['C:\\A\\b', 'c:\\a\\B'], ''],
  [['C:\\a\\B\\c', 'c:\\A\\b\\d'], '..\\d'],
  [['C:\\a', 'D:\\a'], 'D:\\a'],
  [['\\\\srv\\sh\\a', '\\\\srv\\sh\\b'], '..\\b'],
  [['\\\\srv\\sh\\a', '\\\\srv\\other\\a'], '\\\\srv\\other\\a'],
  [['a', 'a\\b'], 'b'],
]);

table('toNamespacedPath', [
  [['C:\\a'], '\\\\?\\C:\\a'],
  [['C:/a/../b'], '\\\\?\\C:\\b'],
  [['\\\\srv\\sh\\x'], '\\\\?\\UNC\\srv\\sh\\x'],
  [['\\\\?\\C:\\x'], '\\\\?\\C:\\x'],
  [['\\\\.\\pipe\\x'], '\\\\.\\pipe\\x'],
  [['relative'], 'relative'],
  [[''], ''],
  [[5], 5],
]);

table('dirname', [
  [['C:\\a\\b'], 'C:\\a'], [['C:\\a'], 'C:\\'], [['C:\\'], 'C:\\'], [['C:a'], 'C:'], [['C:'], 'C:'],
  [['\\a'], '\\'], [['a'], '.'], [['a\\b\\'], 'a'], [['a/b'], 'a'], [[''], '.'],
  [['\\\\srv\\sh\\a'], '\\\\srv\\sh\\'], [['\\\\srv\\sh'], '\\\\srv\\sh'],
]);

table('basename', [
  [['C:\\a\\b.txt'], 'b.txt'], [['C:\\a\\b.txt', '.txt'], 'b'], [['C:b'], 'b'], [['C:'], ''],
  [['a\\b\\'], 'b'], [['/a/b'], 'b'], [['a\\b.txt', '.TXT'], 'b.txt'], [['b.txt', 'b.txt'], 'b.txt'],
]);

table('extname', [
  [['C:\\a\\b.txt'], '.txt'], [['C:.txt'], ''], [['a.b\\c'], ''], [['file.'], '.'], [['..'], ''],
  [['a\\.hidden'], ''], [['a/b.tar.gz'], '.gz'],
]);

table('parse', [
  [['C:\\a\\b.txt'], { root: 'C:\\', dir: 'C:\\a', base: 'b.txt', ext: '.txt', name: 'b' }],
  [['C:b.txt'], { root: 'C:', dir: 'C:', base: 'b.txt', ext: '.txt', name: 'b' }],
  [['C:\\'], { root: 'C:\\', dir: 'C:\\', base: '', ext: '', name: '' }],
  [['\\\\srv\\sh\\dir\\f'], { root: '\\\\srv\\sh\\', dir: '\\\\srv\\sh\\dir', base: 'f', ext: '', name: 'f' }],
  [['a/b/c.d.e'], { root: '', dir: 'a/b', base: 'c.d.e', ext: '.e', name: 'c.d' }],
  [['\\x'], { root: '\\', dir: '\\', base: 'x', ext: '', name: 'x' }],
  [[''], { root: '', dir: '', base: '', ext: '', name: '' }],
]);

for (const p of ['C:\\a\\b.txt', 'C:\\', '\\\\srv\\sh\\dir\\f', 'a\\b']) {
  assert.strictEqual(w.format(w.parse(p)), p);
}
assert.strictEqual(w.format({ dir: 'C:\\x', name: 'f', ext: 'js' }), 'C:\\x\\f.js');

for (const name of ['normalize', 'isAbsolute', 'join', 'resolve', 'dirname', 'basename', 'extname', 'parse']) {
  assert.throws(() => w[name](null), { code: 'ERR_INVALID_ARG_TYPE' }, name);
}
assert.throws(() => w.relative('a', 1), { code: 'ERR_INVALID_ARG_TYPE' });

// matchesGlob, POSIX and Windows.
for (const [p, pattern, expected] of [
  ['a/b/c.js', '**/*.js', true],
  ['a/b/c.js', 'a/*.js', false],
  ['a/b/c.js', 'a/*/c.js', true],
  ['/x/y', '/x/*', true],
  ['x/y', '/x/*', false],
  ['/x/y', 'x/*', false],
  ['/x/y', '**/y', true],
  ['a/.hidden', 'a/*', false],
  ['a/.hidden', 'a/.*', true],
  ['a/b', 'a/{b,c}', true],
  ['a/b', 'a/[!b]', false],
  ['./a/b', 'a/b', true],
  ['a//b', 'a/b', true],
  ['a/b', './a/?', true],
]) {
  assert.strictEqual(path.matchesGlob(p, pattern), expected, `matchesGlob(${p}, ${pattern})`);
}
for (const [p, pattern, expected] of [
  ['C:\\a\\b.js', 'C:/a/*.js', true],
  ['C:\\A\\B.JS', 'c:\\a\\*.js', true],
  ['C:\\a\\b\\c.js', 'C:\\a\\*.js', false],
  ['\\\\srv\\sh\\x', '//srv/sh/*', true],
  ['a\\b', 'a/b', true],
]) {
  assert.strictEqual(w.matchesGlob(p, pattern), expected, `win32.matchesGlob(${p}, ${pattern})`);
}
assert.throws(() => path.matchesGlob(1, 'x'), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => w.matchesGlob('x', null), { code: 'ERR_INVALID_ARG_TYPE' });

// POSIX parse of a name made only of dots has no extension.
assert.deepStrictEqual(path.parse('/..'), { root: '/', dir: '/', base: '..', ext: '', name: '..' });
