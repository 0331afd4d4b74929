'use strict';

// The globals `process` and `Buffer`: not enumerable, assignable (later
// reads see the new value), deletable and redefinable. Each case runs in a
// fresh process, since the cases replace the globals.

const assert = require('assert');
const { execFileSync } = require('child_process');

const run = (code) => execFileSync(process.execPath, ['-e', code], { encoding: 'utf8' }).trim();

const cases = [];
for (const [name, probe] of [['process', 'typeof process.nextTick'], ['Buffer', 'typeof Buffer.from']]) {
  cases.push(
    // code, what it prints
    [`const d = Object.getOwnPropertyDescriptor(globalThis, '${name}');` +
     `console.log(d.writable, d.enumerable, d.configurable, d.value === ${name}, ${probe})`,
     'true false true true function'],
    [`console.log(Object.keys(globalThis).includes('${name}'), '${name}' in globalThis)`,
     'false true'],
    // Sloppy assignment by bare name, then a read by bare name and through
    // globalThis; the original is still what built-ins use.
    [`const log = console.log; const { Buffer: B } = require('buffer');` +
     `${name} = 42; log(${name}, globalThis.${name}, typeof B.from)`,
     '42 42 function'],
    // Strict assignment from a function compiled later.
    [`const log = console.log; new Function('"use strict"; ${name} = "x"')(); log(${name})`, 'x'],
    [`const log = console.log; delete globalThis.${name}; log(typeof globalThis.${name}, '${name}' in globalThis)`,
     'undefined false'],
    [`const log = console.log; Object.defineProperty(globalThis, '${name}', { value: 7, writable: false });` +
     `try { new Function('"use strict"; ${name} = 8')(); } catch (e) { log(e.name, ${name}); }`,
     'TypeError 7'],
  );
}
for (const [code, expected] of cases) assert.strictEqual(run(code), expected, code);
console.log('ok');
