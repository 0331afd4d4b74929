// args: --expose-internals
'use strict';
// The engine shell's host functions for profiler log tools: output to the
// right streams, a file's text, standard input line by line (a character
// split between two reads stays whole, the last line needs no line end),
// and quit's exit code.
const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'prof-polyfill-'));
const file = path.join(dir, 'log.txt');
fs.writeFileSync(file, 'tick,1\nticks,2\n');

const script = `
const { print, printErr, putstr, read, readline, quit } = require('internal/v8_prof_polyfill');
const lines = [];
for (let l = readline(); l !== null; l = readline()) lines.push(l);
print('lines', lines.length, lines.map((l) => l.length).join('/'), lines[0].slice(-1), lines.at(-1));
printErr('to', 'stderr');
putstr('no end');
print('|' + JSON.stringify(read(process.argv[1])));
try { read(1); } catch (e) { print(e.code); }
quit(3);
print('not reached');
`;
const input = 'a'.repeat(65535) + '\u00e9\n\nsecond\nlast';
const r = spawnSync(process.execPath, ['--expose-internals', '-e', script, file], { input });
assert.strictEqual(r.status, 3, r.stderr.toString());
assert.strictEqual(r.stdout.toString(),
                   'lines 4 65536/0/6/4 \u00e9 last\n' +
                   'no end|"tick,1\\nticks,2\\n"\n' +
                   'ERR_INVALID_ARG_TYPE\n');
assert.strictEqual(r.stderr.toString(), 'to stderr\n');

// Empty input: the first line is already the end.
const empty = spawnSync(process.execPath, ['--expose-internals', '-e',
  "console.log(require('internal/v8_prof_polyfill').readline())"], { input: '' });
assert.strictEqual(empty.stdout.toString(), 'null\n');
fs.rmSync(dir, { recursive: true });
