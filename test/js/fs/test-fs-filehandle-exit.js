'use strict';

// FileHandles still open when the program ends do not stop it from ending
// normally, and whatever was written through them is in the file.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { main, makeTmpDir } = require('./fs_fixture');

main(async () => {
  const dir = makeTmpDir('fh-exit');
  const file = path.join(dir, 'left-open');
  const fh = await fsp.open(file, 'w');
  await fh.write('kept');
  assert.strictEqual(fs.readFileSync(file, 'utf8'), 'kept');
  // Keep a reference so collection does not close it first.
  globalThis.leftOpen = fh;
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
});
