// args: --expose-internals
'use strict';

// Constructs that need code generation are refused before anything runs,
// with a SyntaxError that names the construct and its file:line:column.

const assert = require('assert');
const { stripTypeScriptModuleTypes } = require('internal/modules/typescript');

const code = 'ERR_UNSUPPORTED_TYPESCRIPT_SYNTAX';
const rows = [
  ['enum E { A, B }', 'an enum', 1, 1],
  ['let a = 1;\nconst enum E { A }', 'an enum', 2, 1],
  ['export enum E { A }', 'an enum', 1, 8],
  ['function f() {\n  enum Inner { A }\n}', 'an enum', 2, 3],
  ['namespace N { export const x = 1; }', 'a namespace with values', 1, 1],
  ['module M { function f() {} }', 'a namespace with values', 1, 1],
  ['export namespace N.M { export let y = 2; }', 'a namespace with values', 1, 8],
  ['class A {\n  constructor(private x: number) {}\n}', 'a parameter property', 2, 15],
  ['class A { constructor(readonly x = 1) {} }', 'a parameter property', 1, 23],
  ['import fs = require("fs");', 'import = require()', 1, 1],
  ['import alias = N.member;', 'an import alias', 1, 1],
  ['export import alias = N.member;', 'an import alias', 1, 1],
  ['export = value;', 'export =', 1, 1],
  ['@sealed class A {}', 'a decorator', 1, 1],
  ['class A {\n  @log m() {}\n}', 'a decorator', 2, 3],
  ['class A { m(@inject x) {} }', 'a decorator', 1, 13],
];

for (const [source, construct, line, column] of rows) {
  assert.throws(() => stripTypeScriptModuleTypes(source, '/dir/refused.ts'), (error) => {
    assert.strictEqual(error.name, 'SyntaxError', source);
    assert.strictEqual(error.code, code, source);
    assert.ok(error.message.includes(construct), `${source}: ${error.message}`);
    assert.ok(error.message.endsWith(`(/dir/refused.ts:${line}:${column})`),
              `${source}: ${error.message}`);
    assert.strictEqual(error.lineNumber, line, source);
    assert.strictEqual(error.columnNumber, column, source);
    return true;
  });
}

// Inside `declare`, the same constructs are types only and erased.
for (const source of ['declare enum E { A }', 'declare const enum E { A }',
                      'declare namespace N { const x: number; }',
                      'declare module "m" { export = x; import y = require("y"); }',
                      'declare class A { constructor(private x: number); }']) {
  assert.strictEqual(stripTypeScriptModuleTypes(source, '/dir/ambient.ts').trim(), ';', source);
}

// A refused file runs none of its code: the loader refuses it first.
const path = require('path');
const fixture = path.join(__dirname, 'fixtures', 'refused-late.ts');
globalThis.ranBeforeEnum = false;
assert.throws(() => require(fixture), { code, name: 'SyntaxError' });
assert.strictEqual(globalThis.ranBeforeEnum, false);
console.log('ok');
