'use strict';

// Key encapsulation: RSA keys encapsulate (RSASVE), every other key type
// OpenSSL 3.0 reads is refused with a coded error.

const assert = require('assert');
const crypto = require('crypto');

const { publicKey, privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 });

// The sync form, with each way of giving a key.
const pem = privateKey.export({ type: 'pkcs8', format: 'pem' });
for (const key of [publicKey, privateKey, pem, { key: pem }]) {
  const { sharedKey, ciphertext } = crypto.encapsulate(key);
  assert.ok(Buffer.isBuffer(sharedKey) && Buffer.isBuffer(ciphertext));
  assert.strictEqual(sharedKey.length, 256);
  assert.strictEqual(ciphertext.length, 256);
  assert.deepStrictEqual(crypto.decapsulate(privateKey, ciphertext), sharedKey);
  assert.deepStrictEqual(crypto.decapsulate(pem, new Uint8Array(ciphertext)), sharedKey);
}
const first = crypto.encapsulate(publicKey);
const second = crypto.encapsulate(publicKey);
assert.notDeepStrictEqual(first.sharedKey, second.sharedKey);
assert.notDeepStrictEqual(first.ciphertext, second.ciphertext);

// Another private key recovers another secret, or fails; never this one.
const other = crypto.generateKeyPairSync('rsa', { modulusLength: 2048 }).privateKey;
let wrong;
try { wrong = crypto.decapsulate(other, first.ciphertext); } catch { /* refused */ }
assert.notDeepStrictEqual(wrong, first.sharedKey);

const failed = (message) => ({ code: 'ERR_CRYPTO_OPERATION_FAILED', message });
// Key types OpenSSL 3.0 has no encapsulation for.
const refused = [
  ['ec', { namedCurve: 'P-256' }], ['x25519'], ['x448'], ['ed25519'],
  ['rsa-pss', { modulusLength: 1024 }], ['dsa', { modulusLength: 1024 }],
  ['dh', { group: 'modp14' }],
];
for (const [type, options] of refused) {
  const pair = crypto.generateKeyPairSync(type, options);
  assert.throws(() => crypto.encapsulate(pair.publicKey), failed('Encapsulation failed'), type);
  assert.throws(() => crypto.decapsulate(pair.privateKey, Buffer.alloc(32)),
                failed('Decapsulation failed'), type);
}
// Ciphertexts of the wrong length, or not below the modulus.
for (const ciphertext of [Buffer.alloc(0), Buffer.alloc(255, 1), Buffer.alloc(257, 1), Buffer.alloc(256, 0xff)]) {
  assert.throws(() => crypto.decapsulate(privateKey, ciphertext), failed('Decapsulation failed'),
                `${ciphertext.length} bytes`);
}
assert.throws(() => crypto.decapsulate(publicKey, first.ciphertext),
              { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' });
assert.throws(() => crypto.decapsulate(privateKey, 42), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => crypto.encapsulate(publicKey, 'no'), { code: 'ERR_INVALID_ARG_TYPE' });

// The callback form, never called synchronously; the ciphertext buffer may
// change once the decapsulation started.
let calls = 0;
crypto.encapsulate(publicKey, (err, result) => {
  calls++;
  assert.ifError(err);
  const ciphertext = Buffer.from(result.ciphertext);
  crypto.decapsulate(privateKey, ciphertext, (err2, secret) => {
    calls++;
    assert.ifError(err2);
    assert.deepStrictEqual(secret, result.sharedKey);
  });
  ciphertext.fill(0);
});
crypto.decapsulate(privateKey, Buffer.alloc(3), (err, secret) => {
  calls++;
  assert.strictEqual(err.message, 'Decapsulation failed');
  assert.strictEqual(secret, undefined);
});
assert.strictEqual(calls, 0);
process.on('exit', () => assert.strictEqual(calls, 3));
