'use strict';

// Shared helpers of the file-system script tests: a scratch directory per
// test, a check of the system-error shape, and a runner that drives one
// table of cases through the synchronous, callback and promise forms.

const assert = require('assert');
const fs = require('fs');
const path = require('path');

function makeTmpDir(tag) {
  return fs.mkdtempSync(`/tmp/vorn-fs-${tag}-`);
}

function removeTree(dir) {
  fs.rmSync(dir, { recursive: true, force: true });
}

// A system error carries its libuv code, the negative errno, the system
// call and the paths it was about.
function checkSysError(err, expected, label) {
  assert.ok(err instanceof Error, `${label}: not an Error: ${err}`);
  assert.strictEqual(err.code, expected.code, `${label}: code (${err.message})`);
  assert.strictEqual(typeof err.errno, 'number', `${label}: errno`);
  assert.ok(err.errno < 0, `${label}: errno ${err.errno} is not negative`);
  if (expected.syscall !== undefined) {
    assert.strictEqual(err.syscall, expected.syscall, `${label}: syscall`);
  }
  if ('path' in expected) assert.strictEqual(err.path, expected.path, `${label}: path`);
  if ('dest' in expected) assert.strictEqual(err.dest, expected.dest, `${label}: dest`);
  assert.ok(err.message.startsWith(`${expected.code}:`), `${label}: message ${err.message}`);
}

function callbackToPromise(fn) {
  return new Promise((resolve, reject) => {
    fn((err, ...values) => (err ? reject(err) : resolve(values[0])));
  });
}

/**
 * Runs every case in each of the three forms, each in a fresh directory.
 * A case has `setup(dir)` returning a context, `sync(ctx)`, `callback(ctx, cb)`
 * and `promise(ctx)`, and either `check(result, ctx, form)` or `error(ctx)`
 * giving the expected system error.
 */
async function runThreeForms(tag, cases) {
  const root = makeTmpDir(tag);
  let n = 0;
  try {
    for (const c of cases) {
      for (const form of ['sync', 'callback', 'promise']) {
        if (c[form] === undefined) continue;
        const dir = path.join(root, `${n++}`);
        fs.mkdirSync(dir);
        const ctx = c.setup ? c.setup(dir) : { dir };
        ctx.dir ??= dir;
        const label = `${c.name} (${form})`;
        let result;
        let error;
        try {
          if (form === 'sync') result = c.sync(ctx);
          else if (form === 'callback') result = await callbackToPromise((cb) => c.callback(ctx, cb));
          else result = await c.promise(ctx);
        } catch (err) {
          error = err;
        }
        if (c.error) {
          assert.ok(error !== undefined, `${label}: expected ${c.error(ctx).code}, got success`);
          checkSysError(error, c.error(ctx), label);
        } else {
          if (error !== undefined) throw error;
          if (c.check) c.check(result, ctx, form);
        }
      }
    }
  } finally {
    removeTree(root);
  }
  return n;
}

// Runs an async test body; a failure prints and makes the exit status 1.
function main(body) {
  body().then(undefined, (err) => {
    console.error(err);
    process.exitCode = 1;
  });
}

module.exports = {
  checkSysError,
  main,
  makeTmpDir,
  removeTree,
  runThreeForms,
};
