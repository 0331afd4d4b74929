'use strict';

// What the user's own text looks like through the runtime after a rewrite:
// the column of an error made after follows an await on its line, and whether a
// function's text is the one in the file.
// Usage: vorn [--expose-internals --require bench/await_context/rewrite.js] positions.js

const fs = require('fs');

async function f() { const v = await 1; throw new Error(`after ${v}`); }

f().catch((error) => {
  const line = error.stack.split('\n')[1].trim();
  const text = fs.readFileSync(__filename, 'utf8');
  const want = text.indexOf('new Error(`') - text.lastIndexOf('\n', text.indexOf('new Error(`'));
  console.log(`error made at ${line.slice(line.lastIndexOf('/') + 1)} (in the file: column ${want})`);
  console.log(`f.toString() is the file's text: ${text.includes(f.toString())}`);
});
