// args: --expose-internals
'use strict';

// JavaScript has no types to strip: the runtime's own built-in scripts,
// 2 MB of real code of every shape, come back unchanged and raise nothing.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { natives } = internalBinding('builtins');
const { transformSync } = require('internal/deps/sabrel/dist/index');

let count = 0;
for (const id of Object.keys(natives)) {
  const source = natives[id];
  const { code } = transformSync(source, { filename: `vorn:${id}` });
  assert.strictEqual(code, source, id);
  count++;
}
assert.ok(count > 300, `${count} built-in scripts`);
console.log('ok');
