// args: --expose-internals
'use strict';

// Text that only looks like types, "<" that is less-than, and the line
// breaks where erasing could join two statements: the output runs as the
// source means, or the file is refused at the right line and column.

const assert = require('assert');
const vm = require('vm');
const { stripTypeScriptModuleTypes } = require('internal/modules/typescript');
const { marked } = require('./strip_table');

function strip(source) {
  return stripTypeScriptModuleTypes(source, '/dir/ambiguous.ts');
}

// "<" and ">" as operators, beside type arguments.
const operators = [
  'x = a < b && c > d;',
  'x = a < b > c;',
  'x = (a < b) > c;',
  'x = a < b ? c : d;',
  'for (let i = 0; i < n; i++) x = i >> 1 >>> 2;',
  'x >>= 1; x >>>= 2; x <<= 3; x = a >= b;',
  'x = f(a < b, c > d);',
  'x = a < (b + c);',
  'x = arr.map((v) => v < 0 ? -v : v);',
];
for (const source of operators) assert.strictEqual(strip(source), source, source);

// Type-like text in strings, templates, regular expressions and comments.
const texts = [
  'x = "let y: number = 1; interface I {}";',
  "x = 'a as B; c!.d; <T>(v: T) => v';",
  'x = `type T = ${"<T>"} as const`;',
  'x = /<T>(x: T)|as\\s+const|[/]:/g;',
  'x = a / b / c;',
  '// interface Commented { x: number }\nx = 1;',
  '/* function f(a: number): void; */ x = 2;',
];
for (const source of texts) assert.strictEqual(strip(source), source, source);

const rows = [
  // Generic arrows and assertions in .ts files.
  'x = «<T,>»(v«: T») => v;',
  'x = «<T extends object = {}, U = T>»(v«: T», u«?: U») => v;',
  'x = async «<T>»(v«: T»)«: Promise<T>» => v;',
  'x = «<T>»(y);',
  'x = a ? (b) : c => d;',
  'x = a ? (b)«: T» => b : c;',
  // Non-ASCII names, a byte order mark, CRLF line ends.
  'const ünï«: Ä» = 1, 𝒳«: number» = 2;',
  '\ufefflet a«: number» = 1;\r\nfunction f(b«: string»)«: void» {}\r\n',
  // A line that begins with "(", "[" or "`" after erased text: where
  // TypeScript ended the statement, a ";" keeps it ended.
  'let a = b «;as T»\n(c)',
  'let a = b «;satisfies T»\n[0]',
  'let a = b «;as T»\n`t`',
  'let a = b« as T»\n+ c',
  'let a = 1\n«;type T = 1»\n(f)()',
  'let a = 1\n«;interface I {}»\n[1].map(f)',
  'class A {\n  a = 1\n  «;private» [k] = 2\n  «;declare d: number»\n  [j] = 3\n}',
];
for (const text of rows) {
  const { input, output } = marked(text);
  assert.strictEqual(strip(input), output, JSON.stringify(text));
}

// The ")" of an arrow function moves to the end of an erased return type
// that spans lines: a line break before "=>" is not allowed.
assert.strictEqual(strip('f = (a: number)\n  : number => a;'),
                   'f = (a         \n         ) => a;');
assert.strictEqual(strip('f = (a): Promise<\n  T\n> => a;'),
                   'f = (a           \n   \n) => a;');
const moved = strip('f = (a: number)\n  : number => a + 1;');
assert.strictEqual(vm.runInNewContext(`${moved}; f(1)`), 2);

// `<T>` before an object literal: the object must stay an expression (an
// arrow body or a statement would read its brace as a block). "(" takes the
// place of "<", the object moves one place left and ")" follows it; what
// comes after keeps its place. [source, output, value of the last expression]
const objectAssertions = [
  ['f = () => <any>{ a: 1 };', 'f = () => (   { a: 1 });', { a: 1 }],
  ['f = () => <any>{ a: 1, b: 2 };', 'f = () => (   { a: 1, b: 2 });', { a: 1, b: 2 }],
  ['f = () => <Map<string, T>> { c: 3 }; f()', 'f = () => (               { c: 3 }); f()', { c: 3 }],
  ['f = () => <any>{ o: <any>{ i: 1 } };', 'f = () => (   { o: (   { i: 1 }) });', { o: { i: 1 } }],
  ['f = () => <any>{\n  d: 4,\n};', 'f = () => (   {\n  d: 4,\n});', { d: 4 }],
  ['f = () => <any>{ e: 5 }.e;', 'f = () => (   { e: 5 }.e);', 5],
  ['<any>{ g: 7 };', '(   { g: 7 });', { g: 7 }],
  // Not an object: nothing moves.
  ['f = () => <any>[1];', 'f = () =>      [1];', [1]],
  // A comment before the object leaves no blank to move into: as before.
  ['f = () => <any>/**/({ h: 8 });', 'f = () =>      /**/({ h: 8 });', { h: 8 }],
];
for (const [source, output, value] of objectAssertions) {
  assert.strictEqual(strip(source), output, source);
  const run = vm.runInNewContext(`var f; ${output}; typeof f === 'function' ? f() : undefined`);
  if (source.startsWith('f')) assert.deepStrictEqual(JSON.parse(JSON.stringify(run)), value, source);
}

// `as` and `satisfies` with a keyword type, then "<": less-than, since such
// types take no type arguments. [source, output]
const keywordComparisons = [
  ['x = a as number < 1;', 'x = a           < 1;'],
  ['x = a as any < y;', 'x = a        < y;'],
  ['x = v satisfies number < 2;', 'x = v                  < 2;'],
  ['x = a as string <= b;', 'x = a           <= b;'],
  ['x = a as unknown as bigint < b;', 'x = a                      < b;'],
  ['x = a as number[] < b;', 'x = a             < b;'],
  ['x = a as Foo<number> < b;', 'x = a                < b;'],
];
for (const [source, output] of keywordComparisons) {
  assert.strictEqual(strip(source), output, source);
}
assert.strictEqual(vm.runInNewContext(strip('var a = 0.5; a as number < 1 && a as any > 0')), true);

// Unterminated and malformed text is refused where it goes wrong.
const errors = [
  ['function f<T(x) {}', 1, 13],
  ['class A<T {}', 1, 11],
  ['let x: Array<number = 1;', 1, 21],
  ['let ok = 1;\r\nlet x: = 2;', 2, 8],
  ['\ufefflet a = 1;\nlet s = "open;\n', 2, 9],
  ['let t = `abc ${x as number', 1, 27],
  ['let r = /abc;\n', 1, 9],
  ['x = 1;\n/* never closed', 2, 1],
  // Erasing `<T>` would leave a line break after return.
  ['function f() {\n  return <T>\n    x;\n}', 2, 10],
];
for (const [source, line, column] of errors) {
  assert.throws(() => strip(source), (error) => {
    assert.strictEqual(error.name, 'SyntaxError', source);
    assert.strictEqual(error.code, undefined, source);
    assert.deepStrictEqual([error.lineNumber, error.columnNumber], [line, column], source);
    assert.ok(error.message.endsWith(`(/dir/ambiguous.ts:${line}:${column})`), error.message);
    return true;
  });
}

// Deep nesting and long chains stay linear: each position is tried a
// bounded number of times.
const depth = 2000;
const nested = 'x = ' + '(a = '.repeat(depth) + '1' + ')'.repeat(depth) + ';';
assert.strictEqual(strip(nested), nested);
const chain = 'x = ' + Array.from({ length: 20000 }, (_, i) => `a${i}`).join(' < ') + ';';
assert.strictEqual(strip(chain), chain);
console.log('ok');
