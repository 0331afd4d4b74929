'use strict';

// A line of one string prints exactly as the formatter would print it, and
// printing it loads no formatter: hello world stays cheap.

const assert = require('assert');
const { spawnSync } = require('child_process');
const util = require('util');

// [what, the console call's arguments as source, expected line(s)]
const cases = [
  ['plain', "'hello'", 'hello'],
  ['empty', "''", ''],
  ['a directive with nothing to fill it', "'%s and %d%%'", util.format('%s and %d%%')],
  ['a percent at the end', "'100%'", util.format('100%')],
  ['line breaks', "'a\\nb'", 'a\nb'],
  ['astral and NUL', "'\\u{1F600}\\u0000x'", '\u{1F600}\u0000x'],
];

const script = cases.map(([, source]) => `console.log(${source});`).join('\n') +
  // Indentation still applies to every line of a lone string.
  "\nconsole.group(); console.log('in\\ngroup'); console.groupEnd();" +
  "\nconsole.error('to stderr');" +
  "\nconst loaded = process.moduleLoadList.includes('NativeModule internal/util/inspect');" +
  "\nconsole.error(loaded ? 'formatter loaded' : 'formatter not loaded');";

const child = spawnSync(process.execPath, ['-e', script], { encoding: 'utf8', timeout: 60000 });
assert.strictEqual(child.status, 0, child.stderr);
const expected = cases.map(([, , line]) => line).join('\n') + '\n  in\n  group\n';
assert.strictEqual(child.stdout, expected);
assert.strictEqual(child.stderr, 'to stderr\nformatter not loaded\n');

// Anything else still goes through the formatter, which then loads.
const other = spawnSync(process.execPath, ['-e', `
  console.log('%s=%d', 'n', 4);
  console.log(['a']);
  console.log(5);
  console.log('two', 'strings');
  console.error(process.moduleLoadList.includes('NativeModule internal/util/inspect'));
`], { encoding: 'utf8', timeout: 60000 });
assert.strictEqual(other.status, 0, other.stderr);
assert.strictEqual(other.stdout, "n=4\n[ 'a' ]\n5\ntwo strings\n");
assert.strictEqual(other.stderr, 'true\n');
