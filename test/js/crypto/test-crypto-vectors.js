'use strict';

// Published vectors: Argon2 (RFC 9106 section 5), scrypt (RFC 7914) and
// HKDF (RFC 5869 test case 3: empty salt and info).

const assert = require('assert');
const crypto = require('crypto');

const argon2 = {
  argon2d: '512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb',
  argon2i: 'c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8',
  argon2id: '0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659',
};
for (const [algorithm, tag] of Object.entries(argon2)) {
  const out = crypto.argon2Sync(algorithm, {
    message: Buffer.alloc(32, 1),
    nonce: Buffer.alloc(16, 2),
    secret: Buffer.alloc(8, 3),
    associatedData: Buffer.alloc(12, 4),
    parallelism: 4,
    tagLength: 32,
    memory: 32,
    passes: 3,
  });
  assert.strictEqual(out.toString('hex'), tag, algorithm);
}

assert.strictEqual(
  crypto.scryptSync('pleaseletmein', 'SodiumChloride', 64, { N: 16384, r: 8, p: 1 }).toString('hex'),
  '7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2' +
  'd5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887');

assert.strictEqual(
  Buffer.from(crypto.hkdfSync('sha256', Buffer.alloc(22, 0x0b), '', '', 42)).toString('hex'),
  '8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8');
