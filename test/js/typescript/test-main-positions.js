'use strict';

// A TypeScript main module, large enough for the stripper to run hot,
// reports a thrown error and a syntax error at the line and column of the
// TypeScript text, on every way a main module is loaded.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { spawnSync } = require('child_process');

const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-ts-main-')));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

// Typed declarations in front: the interesting lines come after them.
const lines = [];
for (let i = 0; i < 2000; i++) {
  lines.push(i % 2 === 0 ?
    `interface Shape${i} { id: number; label?: string }` :
    `function area${i}(s: Shape${i - 1}, k: number = ${i}): number { return s.id * k; }`);
}
const prefix = lines.join('\n') + '\n';
const first = lines.length + 1;  // the first line after the prefix

const thrown = prefix + [
  'function fail(reason: string): never {',
  '  const why: string = reason as string; throw new Error(why);',
  '}',
  'fail("thrown");',
].join('\n') + '\n';
// The stripper parses the JavaScript too and refuses both of these.
const badTs = prefix + 'let x: = 1;\n';
const badJs = prefix + 'const a: number = 1;\nconst b: number = a + ;\n';
// Stripped fine; the engine refuses it.
const redeclared = prefix + 'const a: number = 1;\n  let a: string = "";\n';

// `new` stands at column 47; the call on the last line.
const thrownAt = (name) => [`${name}:${first + 1}:47)`, `${name}:${first + 3}:`, '\nError: thrown\n'];
// The line named, shown, and a caret under the fault.
const caret = (name, line, shown, column) =>
  [`${name}:${line}\n${shown}\n${' '.repeat(column - 1)}^\n`, 'SyntaxError'];
const badTsAt = (name) => [...caret(name, first, 'let x: = 1;', 8), `${name}:${first}:8)`];
const badJsAt = (name) =>
  [...caret(name, first + 1, 'const b: number = a + ;', 23), `${name}:${first + 1}:23)`];
const redeclaredAt = (name) =>
  caret(name, first + 1, '  let a         = "";', 7).concat('redeclaration of const a');

const cases = [
  // [file or null for standard input, text, extra arguments, what standard error holds]
  ['thrown.ts', thrown, [], thrownAt('/thrown.ts')],
  ['thrown.cts', thrown, [], thrownAt('/thrown.cts')],
  ['thrown.mts', thrown, [], thrownAt('/thrown.mts')],
  [null, thrown, ['--input-type=commonjs-typescript'], thrownAt('[stdin]')],
  // An ES module's name is a URL.
  [null, thrown, ['--input-type=module-typescript'], thrownAt('/%5Bstdin%5D')],
  ['bad-ts.ts', badTs, [], badTsAt('/bad-ts.ts')],
  ['bad-ts.mts', badTs, [], badTsAt('/bad-ts.mts')],
  ['bad-js.ts', badJs, [], badJsAt('/bad-js.ts')],
  ['bad-js.mts', badJs, [], badJsAt('/bad-js.mts')],
  ['redeclared.ts', redeclared, [], redeclaredAt('/redeclared.ts')],
  ['redeclared.mts', redeclared, [], redeclaredAt('/redeclared.mts')],
];

for (const [file, text, args, expected] of cases) {
  const argv = [...args];
  let input = text;
  if (file !== null) {
    fs.writeFileSync(path.join(dir, file), text);
    argv.push(file);
    input = '';
  }
  const child = spawnSync(process.execPath, argv, { cwd: dir, input, encoding: 'utf8' });
  const what = `${argv.join(' ')}: ${child.stderr}`;
  assert.strictEqual(child.status, 1, what);
  assert.strictEqual(child.stdout, '', what);
  for (const part of expected) {
    assert.ok(child.stderr.includes(part), `${JSON.stringify(part)} not in ${what}`);
  }
}
console.log('ok');
