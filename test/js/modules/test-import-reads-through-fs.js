'use strict';

// Once fs is loaded, the ES module loader reads, stats and resolves real
// paths through its functions, so a script that replaced them sees the
// loader's calls; a NUL in a path is refused by fs as always.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pathToFileURL } = require('url');

const dir = fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-import-fs-')));
fs.writeFileSync(path.join(dir, 'a.mjs'), "export { b } from './b.mjs';\n");
fs.writeFileSync(path.join(dir, 'b.mjs'), 'export const b = 2;\n');

const seen = [];
for (const name of ['readFileSync', 'statSync', 'realpathSync']) {
  const original = fs[name];
  fs[name] = function(...args) {
    if (typeof args[0] === 'string' && args[0].startsWith(dir)) {
      seen.push(`${name} ${path.relative(dir, args[0])}`);
    }
    return original.apply(this, args);
  };
}

(async () => {
  const { b } = await import(pathToFileURL(path.join(dir, 'a.mjs')).href);
  assert.strictEqual(b, 2);
  assert.deepStrictEqual(seen.sort(), [
    'readFileSync a.mjs', 'readFileSync b.mjs',
    'realpathSync a.mjs', 'realpathSync b.mjs',
    'statSync a.mjs', 'statSync b.mjs',
  ]);
  fs.rmSync(dir, { recursive: true, force: true });
  console.log('ok');
})();
