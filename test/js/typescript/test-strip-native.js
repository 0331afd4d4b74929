// args: --expose-internals
'use strict';

// The stripper runs natively: the checked-in corpus comes out as expected
// through the script interface too, for one-byte and two-byte texts, and
// nesting too deep for the stack is the engine's own recursion error, not
// a crash.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { transformSync } = require('internal/deps/sabrel/dist/index');

const corpus = path.join(__dirname, '..', '..', 'unit', 'sabrel', 'corpus');
let twoByte = 0;
for (const name of fs.readdirSync(corpus).filter((n) => n.endsWith('.ts'))) {
  const source = fs.readFileSync(path.join(corpus, name), 'utf8');
  const expected = fs.readFileSync(path.join(corpus, name.replace(/\.ts$/, '.out')), 'utf8');
  assert.strictEqual(transformSync(source, { filename: name }).code, expected, name);
  if (/[^\u0000-\u00ff]/.test(source)) twoByte++;
}
assert.ok(twoByte > 0);

// Deep but reasonable nesting parses, as it did in script.
const nested = 'x = ' + '(a as T, '.repeat(5000) + '1' + ')'.repeat(5000) + ';';
assert.strictEqual(transformSync(nested).code, nested.replaceAll(' as T', '     '));

let engineError;
function recurse() { return recurse() + 1; }
try { recurse(); } catch (error) { engineError = error; }
const deep = 'x = ' + '('.repeat(2000000) + '1' + ')'.repeat(2000000) + ';';
assert.throws(() => transformSync(deep, { filename: 'deep.ts' }), (error) => {
  assert.strictEqual(error.constructor, engineError.constructor);
  assert.strictEqual(error.message, engineError.message);
  return true;
});
// The process goes on and the stripper still works.
assert.strictEqual(transformSync('let a: number = 1;').code, 'let a         = 1;');
console.log('ok');
