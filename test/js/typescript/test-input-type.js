'use strict';

// TypeScript given with -e, -p or on standard input under the
// --input-type forms, TypeScript main files, and --check.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');
const kinds = path.join(__dirname, 'fixtures', 'kinds');

function run(args, input) {
  const child = spawnSync(process.execPath, args, { input: input ?? '', encoding: 'utf8', cwd: kinds });
  return { status: child.status, stdout: child.stdout, stderr: child.stderr };
}

const moduleCode = 'const x: number = 1; console.log(x, typeof import.meta, typeof require);';
const commonCode = 'const y: string = "c"; console.log(y, typeof require);';
const rows = [
  [['--input-type=module-typescript', '-e', moduleCode], '', '1 object undefined\n'],
  [['--input-type=commonjs-typescript', '-e', commonCode], '', 'c function\n'],
  [['--input-type=commonjs-typescript', '-p', 'let v: string = "printed"; v'], '', 'printed\n'],
  [['--input-type=module-typescript'], moduleCode, '1 object undefined\n'],
  [['--input-type=commonjs-typescript'], commonCode, 'c function\n'],
  [['--experimental-strip-types', '--input-type=module-typescript', '-e', moduleCode], '',
   '1 object undefined\n'],
  // Main files of every kind.
  [['detect-esm.ts'], '', ''],
  [['-p', 'require("./mod.mts").kind + require("./common.cts").kind'], '', 'mtscts\n'],
  [['type-module/index.ts'], '', ''],
  [['from-mts.mts'], '', ''],
];
for (const [args, input, stdout] of rows) {
  const result = run(args, input);
  assert.deepStrictEqual(result, { status: 0, stdout, stderr: '' }, args.join(' '));
}

// Errors name the input, with line and column, and run nothing.
const failing = [
  [['--input-type=module-typescript', '-e', 'console.log(1);\nenum E { A }'], '',
   /\[eval\]:2\n[^]*ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX/],
  [['--input-type=commonjs-typescript'], 'console.log(1);\nlet x: = 1;',
   /\[stdin\]:2\n[^]*SyntaxError: Unexpected token '=' \(\[stdin\]:2:8\)/],
  [['--check', path.join(kinds, '..', 'refused-late.ts')], '',
   /refused-late\.ts:3\nenum Late \{ A = before \}\n\^\n[^]*ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX/],
  [['--check', '--input-type=module-typescript'], 'let a: = 1;',
   /SyntaxError: Unexpected token '='/],
];
for (const [args, input, stderr] of failing) {
  const result = run(args, input);
  assert.strictEqual(result.status, 1, args.join(' '));
  assert.strictEqual(result.stdout, '', args.join(' '));
  assert.match(result.stderr, stderr);
}

// --check passes a file whose stripped text compiles.
assert.deepStrictEqual(run(['--check', 'detect-cjs.ts']), { status: 0, stdout: '', stderr: '' });

// The option check knows the four forms and nothing else.
const bad = run(['--input-type=typescript', '-e', '1']);
assert.strictEqual(bad.status, 9);
assert.match(bad.stderr, /invalid value for --input-type: "typescript" \(expected module, commonjs, module-typescript or commonjs-typescript\)/);
console.log('ok');
