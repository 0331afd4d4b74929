'use strict';

// Coded errors for bad input, cipher state rules and the faults the cipher
// layer must not have.

const assert = require('assert');
const crypto = require('crypto');

const key16 = Buffer.alloc(16, 1);
const key32 = Buffer.alloc(32, 1);
const iv16 = Buffer.alloc(16, 2);

// [what, function, expected error]
const errors = [
  ['unknown digest', () => crypto.createHash('no-such'),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Digest method not supported' }],
  ['unknown one-shot digest', () => crypto.hash('no-such', 'x'),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Digest method no-such is not supported' }],
  ['unknown verify digest', () => crypto.createVerify('no-such'),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: no-such' }],
  ['digest only the legacy provider has', () => crypto.createHash('md4'),
   { code: 'ERR_OSSL_EVP_UNSUPPORTED' }],
  ['DH prime length OpenSSL cannot make', () => crypto.createDiffieHellman(256),
   { code: 'ERR_INVALID_ARG_VALUE', message: /a 256-bit prime is too short/ }],
  ['xof length on a fixed digest', () => crypto.createHash('sha256', { outputLength: 16 }),
   { message: /not XOF or invalid length/ }],
  ['unknown hmac digest', () => crypto.createHmac('no-such', 'k'),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: no-such' }],
  ['unknown cipher', () => crypto.createCipheriv('no-such', key16, iv16),
   { code: 'ERR_CRYPTO_UNKNOWN_CIPHER', message: 'Unknown cipher' }],
  ['short key', () => crypto.createCipheriv('aes-256-cbc', key16, iv16),
   { code: 'ERR_CRYPTO_INVALID_KEYLEN', name: 'RangeError' }],
  ['ctr key of the wrong length', () => crypto.createCipheriv('aes-256-ctr', key16, iv16),
   { code: 'ERR_CRYPTO_INVALID_KEYLEN' }],
  ['wrong iv length', () => crypto.createCipheriv('aes-128-cbc', key16, Buffer.alloc(8)),
   { code: 'ERR_CRYPTO_INVALID_IV', name: 'TypeError' }],
  ['missing iv', () => crypto.createCipheriv('aes-128-cbc', key16, null),
   { code: 'ERR_CRYPTO_INVALID_IV' }],
  ['chacha20-poly1305 nonce over 12 bytes', () => crypto.createCipheriv('chacha20-poly1305', key32, Buffer.alloc(13)),
   { code: 'ERR_CRYPTO_INVALID_IV' }],
  ['ccm without a tag length', () => crypto.createCipheriv('aes-128-ccm', key16, Buffer.alloc(12)),
   { code: 'ERR_CRYPTO_INVALID_AUTH_TAG', message: 'authTagLength required for aes-128-ccm' }],
  ['gcm tag length 5', () => crypto.createCipheriv('aes-128-gcm', key16, Buffer.alloc(12), { authTagLength: 5 }),
   { code: 'ERR_CRYPTO_INVALID_AUTH_TAG', message: 'Invalid authentication tag length: 5' }],
  ['scrypt N not a power of two', () => crypto.scryptSync('p', 's', 16, { N: 3 }),
   { code: 'ERR_CRYPTO_INVALID_SCRYPT_PARAMS', message: /^Invalid scrypt params/ }],
  ['scrypt over maxmem', () => crypto.scryptSync('p', 's', 16, { N: 2 ** 20, maxmem: 1 << 20 }),
   { code: 'ERR_CRYPTO_INVALID_SCRYPT_PARAMS' }],
  ['hkdf too long', () => crypto.hkdfSync('sha256', 'k', 's', 'i', 255 * 32 + 1),
   { code: 'ERR_CRYPTO_INVALID_KEYLEN' }],
  ['pbkdf2 unknown digest', () => crypto.pbkdf2Sync('p', 's', 1, 8, 'no-such'),
   { code: 'ERR_CRYPTO_INVALID_DIGEST' }],
  ['timingSafeEqual lengths', () => crypto.timingSafeEqual(Buffer.alloc(2), Buffer.alloc(3)),
   { code: 'ERR_CRYPTO_TIMING_SAFE_EQUAL_LENGTH', name: 'RangeError' }],
  ['argon2 short nonce', () => crypto.argon2Sync('argon2id', { message: 'm', nonce: 'short', parallelism: 1, tagLength: 16, memory: 8, passes: 1 }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['randomInt range', () => crypto.randomInt(2 ** 48 + 1),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['public-key encryption with text that is no key', () => crypto.publicEncrypt('k', Buffer.alloc(1)),
   { library: 'DECODER routines' }],
];
for (const [what, fn, expected] of errors) {
  assert.throws(fn, expected, what);
}

// OpenSSL's own failures carry its decoration.
const bad = crypto.createDecipheriv('aes-128-cbc', key16, iv16);
bad.update(Buffer.alloc(16));
assert.throws(() => bad.final(), (err) => {
  assert.strictEqual(err.code, 'ERR_OSSL_BAD_DECRYPT');
  assert.strictEqual(err.reason, 'bad decrypt');
  assert.strictEqual(err.library, 'Provider routines');
  assert.match(err.message, /bad decrypt/);
  return true;
});

// State rules: nothing after final, tags only where they belong.
const c = crypto.createCipheriv('aes-128-gcm', key16, Buffer.alloc(12));
assert.throws(() => c.getAuthTag(), { code: 'ERR_CRYPTO_INVALID_STATE' });
c.update('data');
c.final();
assert.strictEqual(c.getAuthTag().length, 16);
assert.throws(() => c.final(), { code: 'ERR_CRYPTO_INVALID_STATE', message: 'Invalid state' });
assert.throws(() => c.update('more'), { message: 'Trying to add data in unsupported state' });
assert.throws(() => c.setAAD(Buffer.alloc(1)), { code: 'ERR_CRYPTO_INVALID_STATE' });

const d = crypto.createDecipheriv('aes-128-gcm', key16, Buffer.alloc(12));
assert.throws(() => d.setAuthTag(Buffer.alloc(15)), { code: 'ERR_CRYPTO_INVALID_AUTH_TAG' });
d.setAuthTag(Buffer.alloc(16));
assert.throws(() => d.setAuthTag(Buffer.alloc(16)), { code: 'ERR_CRYPTO_INVALID_STATE' });
// A GCM decipher without the right tag fails at final.
d.update(Buffer.alloc(4));
assert.throws(() => d.final(), { message: 'Unsupported state or unable to authenticate data' });

// Hashes refuse use after digest; copies keep going.
const h = crypto.createHash('sha256').update('a');
const copy = h.copy().update('b');
assert.strictEqual(h.digest('hex'), crypto.hash('sha256', 'a'));
assert.throws(() => h.update('x'), { code: 'ERR_CRYPTO_HASH_FINALIZED' });
assert.throws(() => h.digest(), { code: 'ERR_CRYPTO_HASH_FINALIZED' });
assert.strictEqual(copy.digest('hex'), crypto.hash('sha256', 'ab'));

// HMAC: a second digest is empty; an empty key is a key.
const mac = crypto.createHmac('sha256', '');
assert.strictEqual(mac.digest().length, 32);
assert.strictEqual(mac.digest('hex'), '');

// Padding off: a partial block is refused, a whole one passes through.
const nopad = crypto.createCipheriv('aes-128-ecb', key16, null).setAutoPadding(false);
assert.strictEqual(Buffer.concat([nopad.update(Buffer.alloc(16)), nopad.final()]).length, 16);
const partial = crypto.createCipheriv('aes-128-ecb', key16, null).setAutoPadding(false);
partial.update(Buffer.alloc(5));
assert.throws(() => partial.final(), { code: 'ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH' });
