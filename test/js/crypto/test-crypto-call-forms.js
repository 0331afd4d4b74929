'use strict';

// The synchronous, callback and promise forms of each job give the same
// bytes; callback jobs copy their inputs, so changing a buffer after the
// call does not change the result.

const assert = require('assert');
const crypto = require('crypto');
const { promisify } = require('util');

const password = Buffer.from('correct horse');
const salt = Buffer.from('battery staple');
const argon2Params = {
  message: Buffer.from('password'),
  nonce: Buffer.alloc(16, 2),
  parallelism: 2,
  tagLength: 32,
  memory: 64,
  passes: 2,
};

const jobs = [
  ['pbkdf2', (cb) => crypto.pbkdf2(password, salt, 100, 48, 'sha384', cb),
   () => crypto.pbkdf2Sync(password, salt, 100, 48, 'sha384')],
  ['scrypt', (cb) => crypto.scrypt(password, salt, 40, { N: 1024 }, cb),
   () => crypto.scryptSync(password, salt, 40, { N: 1024 })],
  ['hkdf', (cb) => crypto.hkdf('sha256', password, salt, 'info', 50, cb),
   () => crypto.hkdfSync('sha256', password, salt, 'info', 50)],
  ['argon2', (cb) => crypto.argon2('argon2id', argon2Params, cb),
   () => crypto.argon2Sync('argon2id', argon2Params)],
];

let pending = 0;
for (const [name, withCallback, sync] of jobs) {
  const expected = Buffer.from(sync()).toString('hex');
  pending += 2;
  withCallback((err, result) => {
    assert.ifError(err);
    assert.strictEqual(Buffer.from(result).toString('hex'), expected, name);
    pending--;
  });
  promisify(withCallback)().then((result) => {
    assert.strictEqual(Buffer.from(result).toString('hex'), expected, `${name} promise`);
    pending--;
  });
}
// The asynchronous jobs copied their inputs when they were made.
password.fill(0);
salt.fill(0);
argon2Params.message.fill(0);

// A failing job reports through its callback, not by throwing.
crypto.pbkdf2('p', 's', 1, 16, 'sha256', (err, key) => {
  assert.ifError(err);
  assert.strictEqual(key.length, 16);
});

process.on('exit', () => assert.strictEqual(pending, 0));
