// args: --expose-internals
'use strict';

// Top-level lexical declarations of shell input: which names they declare,
// and that the rewritten code keeps everything else where it was.

const assert = require('assert');
const vm = require('vm');
const {
  prepareConstants,
  prepareDeclarations,
  rewriteDeclarations,
} = require('internal/repl/utils');

const cases = [
  // [input, declared names, constants]
  ['let x = 1', ['x'], []],
  ['const c = 1', ['c'], ['c']],
  ['let a, b', ['a', 'b'], []],
  ['let a = f(1, 2), b = [3, 4]', ['a', 'b'], []],
  ['const { a, b: [c, ...d], ["k"]: e, f = 1, ...g } = o', ['a', 'c', 'd', 'e', 'f', 'g'], ['a', 'c', 'd', 'e', 'f', 'g']],
  ['let [, a = {}, [b] = [], ...c] = xs', ['a', 'b', 'c'], []],
  ['let a = 1\nlet b = 2', ['a', 'b'], []],
  ['let a = x\n  .y, b = 2', ['a', 'b'], []],
  ['foo()\nconst [z] = [1]', ['z'], ['z']],
  ['class A extends mix({}) { m() { let inner = 1; } }', ['A'], []],
  ['let s = `${"let q = 1"}`; const t = /let r/g', ['s', 't'], ['t']],
  // Not top-level, or not a declaration.
  ['{ let x = 1 }', [], []],
  ['for (let i = 0; i < 1; i++) {}', [], []],
  ['if (a) { const b = 1 }', [], []],
  ['"let x = 1"', [], []],
  ['// let x = 1', [], []],
  ['x = class B {}', [], []],
  ['let = 5', [], []],
  ['function f() { let y }', [], []],
];
for (const [input, names, constants] of cases) {
  const out = rewriteDeclarations(input);
  assert.deepStrictEqual(out.names, names, input);
  assert.deepStrictEqual(out.constants, constants, input);
  if (names.length === 0) assert.strictEqual(out.code, input);
}

// let/const keep their length, so error positions stay right.
assert.strictEqual(rewriteDeclarations('const a = 1; let b = 2').code, 'var   a = 1; var b = 2');
// A class declaration ends where its body does, whatever the next line is.
assert.strictEqual(rewriteDeclarations('class A {}\n(1)').code, 'var A = class A {};\n(1)');

// Run as the shell does, each line in turn: names can be declared again,
// a failed declaration leaves its name usable, constants refuse assignment
// and closures see the one global binding.
const context = vm.createContext({});
function line(code) {
  const { code: rewritten, names, constants } = rewriteDeclarations(code);
  const script = new vm.Script(rewritten);
  prepareDeclarations(context, names);
  prepareConstants(context, constants);
  return script.runInContext(context);
}
line('let x = 1');
line('let x = 2');
assert.strictEqual(line('x'), 2);
assert.throws(() => line('let y = notDefinedAnywhere'), { name: 'ReferenceError' });
assert.strictEqual(line('y'), undefined);
line('let y = 3');
assert.strictEqual(line('y'), 3);
line('const c = 1');
assert.throws(() => line('c = 2'), { name: 'TypeError', message: "invalid assignment to const 'c'" });
line('const c = 5');
assert.strictEqual(line('c'), 5);
assert.throws(() => line('c = 6'), { name: 'TypeError', message: "invalid assignment to const 'c'" });
// Within its own line too, destructured names as well.
assert.throws(() => line('const { d, e: [f] } = { d: 1, e: [2] }; f = 3'),
              { name: 'TypeError', message: "invalid assignment to const 'f'" });
assert.strictEqual(line('d + f'), 3);
line('class K { v() { return 1 } }');
line('class K { v() { return 2 } }');
assert.strictEqual(line('new K().v()'), 2);
line('let n = 0; function bump() { return ++n }');
line('bump(); bump()');
assert.strictEqual(line('n'), 2);
