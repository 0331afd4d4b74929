'use strict';

// console.trace prints the caller's frames, first of all the function that
// called it (the global console's methods forward to a Console), and
// console.table sizes its columns by terminal width.

const assert = require('assert');

const written = [];
const write = process.stderr.write;
process.stderr.write = (chunk) => { written.push(String(chunk)); return true; };
function inner() { console.trace('here', 1); }
function outer() { inner(); }
outer();
process.stderr.write = write;
const lines = written.join('').split('\n');
assert.strictEqual(lines[0], 'Trace: here 1');
assert.match(lines[1], /^ {4}at inner \(.*test-console-trace-and-table\.js:12:/);
assert.match(lines[2], /^ {4}at outer \(/);

// A joined pair of emoji is four columns wide (two each), plus its quotes.
console.table([{ name: '\u{1F468}\u200D\u{1F469}', n: 1 }, { name: 'ab', n: 22 }]);
