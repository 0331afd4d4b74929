'use strict';

// A file that begins with a byte order mark and then a hashbang line runs,
// as the main script and when loaded, in every kind of file, with its line
// numbers kept.

const assert = require('assert');
const { execFileSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-bom-hashbang-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const head = '\ufeff#!/usr/bin/env vorn\n';
// [file name, body after the hashbang line]
const files = [
  ['plain.js', 'const line = new Error().stack.split("\\n")[1].match(/:(\\d+):\\d+\\)?$/)[1];\n' +
               'console.log("js", line);\nmodule.exports = line;\n'],
  ['module.mjs', 'const line = new Error().stack.split("\\n")[1].match(/:(\\d+):\\d+\\)?$/)[1];\n' +
                 'console.log("mjs", line);\nexport default line;\n'],
  ['common.cjs', 'console.log("cjs", new Error().stack.split("\\n")[1].match(/:(\\d+):\\d+\\)?$/)[1]);\n'],
  ['typed.ts', 'const n: number = new Error().stack!.split("\\n")[1].match(/:(\\d+):\\d+\\)?$/)![1] as any;\n' +
               'console.log("ts", n);\n'],
];
for (const [name, body] of files) {
  const file = path.join(dir, name);
  fs.writeFileSync(file, head + body);
  const out = execFileSync(process.execPath, [file], { encoding: 'utf8' });
  assert.strictEqual(out, `${path.extname(name).slice(1)} 2\n`, name);
}

// Loaded rather than run: require() and import().
assert.strictEqual(require(path.join(dir, 'plain.js')), '2');
import(path.join(dir, 'module.mjs')).then((ns) => {
  assert.strictEqual(ns.default, '2');
  console.log('ok');
});
