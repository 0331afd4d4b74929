'use strict';
// args: --experimental-vm-modules

// An import the requested module cannot satisfy names that module: from a
// static import (the fatal report too), a re-export, a dynamic import and a
// vm module.

const assert = require('assert');
const { spawnSync } = require('child_process');
const path = require('path');
const { pathToFileURL } = require('url');
const vm = require('vm');

const dir = path.join(__dirname, 'fixtures', 'missing-export');
const missing = (specifier, name) =>
  `The requested module '${specifier}' does not provide an export named '${name}'`;

const cases = [
  ['named.mjs', missing('./lib.mjs', 'nope')],
  ['default.mjs', missing('./lib.mjs', 'default')],
  ['ambiguous.mjs', "The requested module './stars.mjs' contains conflicting star exports for name 'x'"],
  // The declaration's own specifier, not one in a comment or a string name.
  ['via-reexport.mjs', missing('./lib.mjs', 'nope')],
  // A module requested twice: the second declaration names it too.
  ['repeated.mjs', missing('./lib.mjs', 'missing')],
];

(async () => {
  for (const [file, message] of cases) {
    await assert.rejects(import(pathToFileURL(path.join(dir, file)).href),
                         { name: 'SyntaxError', message }, file);
  }

  const fatal = spawnSync(process.execPath, [path.join(dir, 'named.mjs')], { encoding: 'utf8' });
  assert.strictEqual(fatal.status, 1);
  assert.match(fatal.stderr, /named\.mjs:1\n/);
  assert.match(fatal.stderr, new RegExp(`SyntaxError: ${missing('./lib.mjs', 'nope')}\n`));

  const dep = new vm.SourceTextModule('export const a = 1;');
  const main = new vm.SourceTextModule('import { a, absent } from "dep";');
  await assert.rejects(main.link(() => dep), { name: 'SyntaxError', message: missing('dep', 'absent') });

  // Other link errors keep their own text.
  const broken = new vm.SourceTextModule('import { a } from "dep";');
  await assert.rejects(broken.link(() => { throw new RangeError('no such dep'); }),
                       { name: 'RangeError', message: 'no such dep' });
  console.log('ok');
})().catch((err) => { console.error(err); process.exitCode = 1; });
