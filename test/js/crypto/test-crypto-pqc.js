'use strict';
// args: --expose-internals

// Post-quantum keys on OpenSSL 3.0: the table and its look-ups answer, and
// every use fails with a coded error or a NotSupportedError naming the
// OpenSSL version needed.

const assert = require('assert');
const crypto = require('crypto');
const kem = require('internal/crypto/kem');

const nids = kem.kPqcAlgorithms.map((row) => row.nid).sort((a, b) => a - b);
assert.deepStrictEqual(nids, Array.from({ length: 18 }, (_, i) => 1454 + i));

for (const [id, pqc, seed, rawPrivate, signs, type] of [
  [1453, false, false, false, false, undefined],
  [1454, true, true, false, false, 'ml-kem-512'],
  [1457, true, true, false, true, 'ml-dsa-44'],
  [1460, true, false, true, true, 'slh-dsa-sha2-128s'],
  [1471, true, false, true, true, 'slh-dsa-shake-256f'],
  [1472, false, false, false, false, undefined],
  [1087, false, false, false, false, undefined],  // Ed25519
]) {
  assert.strictEqual(kem.isPqcKeyId(id), pqc, `${id}`);
  assert.strictEqual(kem.isPqcSeedKeyId(id), seed, `${id}`);
  assert.strictEqual(kem.isPqcRawPrivateKeyId(id), rawPrivate, `${id}`);
  assert.strictEqual(kem.isPqcSignatureKeyId(id), signs, `${id}`);
  assert.strictEqual(kem.getPqcAsymmetricKeyType(id), type, `${id}`);
}
for (const [name, nid] of [['ML-DSA-65', 1458], ['ml-dsa-65', 1458], ['ML-DSA-6', 0],
                           ['ML-DSA-650', 0], ['slh-dsa-shake-128f', 1467]]) {
  assert.strictEqual(kem.getPqcNidFromName(name), nid, name);
}

const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
const failed = (message) => ({ code: 'ERR_CRYPTO_OPERATION_FAILED', message });
assert.throws(() => kem.encapsulate(publicKey), failed('Encapsulation failed'));
assert.throws(() => kem.decapsulate(privateKey, Buffer.alloc(65)), failed('Decapsulation failed'));
// The key is read first: a public key cannot decapsulate, and a value that
// is no key fails as such.
assert.throws(() => kem.decapsulate(publicKey, Buffer.alloc(65)), { code: /ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE|ERR_INVALID_ARG_TYPE/ });
assert.throws(() => kem.encapsulate(42), { code: 'ERR_INVALID_ARG_TYPE' });
assert.throws(() => kem.encapsulate('not a key'), (err) => err.code !== 'ERR_CRYPTO_OPERATION_FAILED');
assert.throws(() => kem.decapsulate(privateKey.export({ type: 'pkcs8', format: 'pem' }), Buffer.alloc(65)),
              failed('Decapsulation failed'));
assert.throws(() => kem.encapsulate(publicKey, 'no'), { code: 'ERR_INVALID_ARG_TYPE' });
let called = false;
kem.encapsulate(publicKey, (err, result) => {
  called = true;
  assert.strictEqual(err.code, 'ERR_CRYPTO_OPERATION_FAILED');
  assert.strictEqual(result, undefined);
});
assert.strictEqual(called, false);  // never synchronously
process.on('exit', () => assert.ok(called));

(async () => {
  const { subtle } = globalThis.crypto;
  const refused = { name: 'NotSupportedError', message: /needs OpenSSL 3\.5 or later/ };
  await assert.rejects(subtle.generateKey('ML-KEM-768', true, []), refused);
  await assert.rejects(subtle.generateKey({ name: 'ml-dsa-44' }, true, ['sign']), refused);
  await assert.rejects(subtle.importKey('raw-public', new Uint8Array(1312), 'ML-DSA-44', true, ['verify']),
                       refused);
  // Names nobody knows stay unrecognised.
  await assert.rejects(subtle.generateKey('ML-KEM-999', true, ['sign']),
                       { name: 'NotSupportedError', message: 'Unrecognized algorithm name' });
})().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
