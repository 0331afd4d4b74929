'use strict';

// A device or a FIFO that resolution finds (a link named like a module, a
// FIFO with a module's extension) is refused before anything is read: read
// as a module, /dev/zero would never end and a FIFO would wait for a writer.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-device-module-'));
const names = [];
for (const ext of ['.vorn', '.js', '.json', '.cjs', '']) {
  const link = path.join(dir, `zero${ext}`);
  fs.symlinkSync('/dev/zero', link);
  names.push(link);
}
const fifo = path.join(dir, 'fifo.js');
assert.strictEqual(spawnSync('mkfifo', [fifo]).status, 0);
names.push(fifo);

function refused(error) {
  assert.strictEqual(error.code, 'ERR_MODULE_NOT_A_FILE');
  assert.match(error.message, /^Cannot load .* as a module: it is not a regular file$/);
  return true;
}

(async () => {
  for (const name of names) {
    assert.throws(() => require(name), refused, name);
    await assert.rejects(import(name), refused, name);
  }
  // A regular file still loads, through a link too.
  fs.writeFileSync(path.join(dir, 'real.js'), 'module.exports = 7;');
  fs.symlinkSync(path.join(dir, 'real.js'), path.join(dir, 'link.js'));
  assert.strictEqual(require(path.join(dir, 'link.js')), 7);
  fs.rmSync(dir, { recursive: true });
  console.log('ok');
})();
