'use strict';

// process.loadEnvFile sets variables that are not set yet and reports the
// real reason a file cannot be opened.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-env-'));
const file = path.join(dir, 'vars.env');
fs.writeFileSync(file, 'VORN_T_DOTENV=from-file\nVORN_T_KEEP=file\n');
process.env.VORN_T_KEEP = 'kept';
process.loadEnvFile(file);
assert.strictEqual(process.env.VORN_T_DOTENV, 'from-file');
assert.strictEqual(process.env.VORN_T_KEEP, 'kept');

// [path, expected error]
const failures = [
  [path.join(dir, 'missing.env'), { code: 'ENOENT', syscall: 'open' }],
  [path.join(file, 'below-a-file'), { code: 'ENOTDIR', syscall: 'open' }],
  [dir, { code: 'ERR_INVALID_ARG_TYPE',
          message: `Contents of '${dir}' should be a valid string.` }],
];
for (const [where, error] of failures) {
  assert.throws(() => process.loadEnvFile(where), error, where);
}

const start = process.cwd();
process.chdir(dir);
assert.throws(() => process.loadEnvFile(), { code: 'ENOENT', path: '.env' });
fs.writeFileSync('.env', 'VORN_T_DEFAULT=yes\n');
process.loadEnvFile();
assert.strictEqual(process.env.VORN_T_DEFAULT, 'yes');
process.chdir(start);
fs.rmSync(dir, { recursive: true });
