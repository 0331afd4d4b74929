'use strict';

// fs.cp, fs.promises.cp and fs.cpSync refuse the same copies with the same
// code and the same words.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-cp-words-'));
const p = (...parts) => path.join(dir, ...parts);
fs.mkdirSync(p('dir', 'sub'), { recursive: true });
fs.mkdirSync(p('other'));
fs.writeFileSync(p('file'), 'x');
fs.writeFileSync(p('file2'), 'y');

const cases = [
  ['the same file', p('file'), p('file'), {}],
  ['a directory onto a file', p('dir'), p('file'), { recursive: true }],
  ['a file onto a directory', p('file'), p('other'), {}],
  ['a directory into itself', p('dir'), p('dir', 'sub', 'x'), { recursive: true }],
  ['onto an existing file', p('file'), p('file2'), { force: false, errorOnExist: true }],
  ['a directory without recursive', p('dir'), p('copy'), {}],
  ['a missing source', p('nope'), p('copy'), {}],
];

(async () => {
  try {
    for (const [name, src, dest, options] of cases) {
      let sync;
      try {
        fs.cpSync(src, dest, options);
      } catch (err) {
        sync = err;
      }
      assert.ok(sync, name);
      const wanted = { code: sync.code, message: sync.message };
      await assert.rejects(fs.promises.cp(src, dest, options), wanted, name);
      const callbackError = await new Promise((resolve) => fs.cp(src, dest, options, resolve));
      assert.ok(callbackError, name);
      assert.strictEqual(callbackError.code, sync.code, name);
      assert.strictEqual(callbackError.message, sync.message, name);
    }
    console.log('ok');
  } finally {
    fs.rmSync(dir, { recursive: true });
  }
})();
