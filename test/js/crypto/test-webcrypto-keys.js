'use strict';

// CryptoKeys: generation for every algorithm family, export and import in
// each format the family has (the exported bytes survive a round trip), key
// algorithm records, usage splitting across key pairs, the interface
// objects and KeyObject.from.

const assert = require('assert');
const { KeyObject, webcrypto } = require('crypto');

const { subtle } = globalThis.crypto;
const e65537 = new Uint8Array([1, 0, 1]);
const rsa = (name) => ({ name, modulusLength: 1024, publicExponent: e65537, hash: 'SHA-384' });

// [generate algorithm, usages, formats of the public (or secret) key,
//  formats of the private key, expected key algorithm]
const families = [
  [{ name: 'AES-CTR', length: 192 }, ['encrypt', 'decrypt'], ['raw', 'jwk'], [],
   { name: 'AES-CTR', length: 192 }],
  [{ name: 'AES-KW', length: 256 }, ['wrapKey', 'unwrapKey'], ['raw', 'jwk'], [],
   { name: 'AES-KW', length: 256 }],
  [{ name: 'HMAC', hash: 'SHA-512' }, ['sign', 'verify'], ['raw', 'jwk'], [],
   { name: 'HMAC', length: 1024, hash: { name: 'SHA-512' } }],
  [{ name: 'HMAC', hash: 'SHA-256', length: 72 }, ['sign'], ['raw', 'jwk'], [],
   { name: 'HMAC', length: 72, hash: { name: 'SHA-256' } }],
  [{ name: 'ChaCha20-Poly1305' }, ['encrypt'], ['raw-secret', 'jwk'], [], { name: 'ChaCha20-Poly1305' }],
  [rsa('RSASSA-PKCS1-v1_5'), ['sign', 'verify'], ['spki', 'jwk'], ['pkcs8', 'jwk'],
   { name: 'RSASSA-PKCS1-v1_5', modulusLength: 1024, publicExponent: e65537, hash: { name: 'SHA-384' } }],
  [rsa('RSA-PSS'), ['sign', 'verify'], ['spki', 'jwk'], ['pkcs8', 'jwk'],
   { name: 'RSA-PSS', modulusLength: 1024, publicExponent: e65537, hash: { name: 'SHA-384' } }],
  [rsa('RSA-OAEP'), ['encrypt', 'decrypt', 'wrapKey', 'unwrapKey'], ['spki', 'jwk'], ['pkcs8', 'jwk'],
   { name: 'RSA-OAEP', modulusLength: 1024, publicExponent: e65537, hash: { name: 'SHA-384' } }],
  [{ name: 'ECDSA', namedCurve: 'P-521' }, ['sign', 'verify'], ['raw', 'spki', 'jwk'], ['pkcs8', 'jwk'],
   { name: 'ECDSA', namedCurve: 'P-521' }],
  [{ name: 'ECDH', namedCurve: 'P-256' }, ['deriveBits'], ['raw', 'spki', 'jwk'], ['pkcs8', 'jwk'],
   { name: 'ECDH', namedCurve: 'P-256' }],
  [{ name: 'Ed25519' }, ['sign', 'verify'], ['raw', 'spki', 'jwk'], ['pkcs8', 'jwk'], { name: 'Ed25519' }],
  [{ name: 'Ed448' }, ['sign', 'verify'], ['raw', 'spki', 'jwk'], ['pkcs8', 'jwk'], { name: 'Ed448' }],
  [{ name: 'X25519' }, ['deriveKey'], ['raw', 'spki', 'jwk'], ['pkcs8', 'jwk'], { name: 'X25519' }],
  [{ name: 'X448' }, ['deriveBits'], ['raw', 'spki', 'jwk'], ['pkcs8', 'jwk'], { name: 'X448' }],
];

const kPublicUsages = ['encrypt', 'verify', 'wrapKey'];

function same(a, b, label) {
  if (a instanceof ArrayBuffer) {
    assert.deepStrictEqual(Buffer.from(a), Buffer.from(b), label);
  } else {
    assert.deepStrictEqual(a, b, label);
  }
}

async function roundTrip(key, format, importAlgorithm, label) {
  const exported = await subtle.exportKey(format, key);
  const again = await subtle.importKey(format, exported, importAlgorithm, true, key.usages);
  assert.deepStrictEqual(again.algorithm, key.algorithm, label);
  same(await subtle.exportKey(format, again), exported, label);
  if (format === 'jwk') {
    assert.deepStrictEqual(exported.key_ops, key.usages, label);
    assert.strictEqual(exported.ext, true, label);
  }
}

(async () => {
  for (const [algorithm, usages, publicFormats, privateFormats, expected] of families) {
    const label = algorithm.name;
    const result = await subtle.generateKey(algorithm, true, usages);
    const importAlgorithm = { ...algorithm };
    if (result.publicKey === undefined) {
      assert.strictEqual(result.type, 'secret', label);
      assert.deepStrictEqual(result.algorithm, expected, label);
      assert.deepStrictEqual(result.usages, usages, label);
      for (const format of publicFormats) await roundTrip(result, format, importAlgorithm, `${label} ${format}`);
      continue;
    }
    const { publicKey, privateKey } = result;
    assert.deepStrictEqual(publicKey.algorithm, expected, label);
    assert.deepStrictEqual(privateKey.algorithm, expected, label);
    // Usages split by half; the public half is always extractable.
    assert.deepStrictEqual(publicKey.usages, usages.filter((u) => kPublicUsages.includes(u)), label);
    assert.deepStrictEqual(privateKey.usages, usages.filter((u) => !kPublicUsages.includes(u)), label);
    for (const format of publicFormats) await roundTrip(publicKey, format, importAlgorithm, `${label} ${format}`);
    for (const format of privateFormats) await roundTrip(privateKey, format, importAlgorithm, `${label} ${format}`);

    const locked = await subtle.generateKey(algorithm, false, usages);
    assert.strictEqual(locked.publicKey.extractable, true, label);
    assert.strictEqual(locked.privateKey.extractable, false, label);
  }

  // Usages come back in canonical order without repeats.
  const aes = await subtle.generateKey({ name: 'aes-gcm', length: 128 }, true,
                                       ['decrypt', 'encrypt', 'decrypt']);
  assert.deepStrictEqual(aes.usages, ['encrypt', 'decrypt']);
  assert.strictEqual(aes.algorithm.name, 'AES-GCM');
  assert.ok(Object.isFrozen(aes.algorithm) && Object.isFrozen(aes.usages));

  // KeyObject.from shares the key material.
  const keyObject = KeyObject.from(aes);
  assert.strictEqual(keyObject.type, 'secret');
  assert.deepStrictEqual(keyObject.export(), Buffer.from(await subtle.exportKey('raw', aes)));
  assert.throws(() => KeyObject.from({}), { code: 'ERR_INVALID_ARG_TYPE' });

  // Wrapping as raw bytes with RSA-OAEP and as JWK with AES-GCM.
  const oaep = await subtle.generateKey(rsa('RSA-OAEP'), true, ['wrapKey', 'unwrapKey']);
  const rsaWrapped = await subtle.wrapKey('raw', aes, oaep.publicKey, 'RSA-OAEP');
  const aesBack = await subtle.unwrapKey('raw', rsaWrapped, oaep.privateKey, 'RSA-OAEP',
                                         'AES-GCM', true, ['decrypt']);
  same(await subtle.exportKey('raw', aesBack), await subtle.exportKey('raw', aes), 'RSA-OAEP unwrap');
  const gcm = { name: 'AES-GCM', iv: new Uint8Array(12) };
  const kek = await subtle.generateKey({ name: 'AES-GCM', length: 256 }, false, ['wrapKey', 'unwrapKey']);
  const hmac = await subtle.generateKey({ name: 'HMAC', hash: 'SHA-1' }, true, ['sign', 'verify']);
  const wrapped = await subtle.wrapKey('jwk', hmac, kek, gcm);
  const unwrapped = await subtle.unwrapKey('jwk', wrapped, kek, gcm,
                                           { name: 'HMAC', hash: 'SHA-1' }, true, ['verify']);
  same(await subtle.exportKey('raw', unwrapped), await subtle.exportKey('raw', hmac), 'unwrapped');
  const signature = await subtle.sign('HMAC', hmac, new Uint8Array(3));
  assert.strictEqual(await subtle.verify('HMAC', unwrapped, signature, new Uint8Array(3)), true);

  // The interface objects.
  assert.strictEqual(webcrypto, globalThis.crypto);
  assert.strictEqual(require('crypto').subtle, subtle);
  assert.ok(globalThis.crypto instanceof Crypto);
  assert.ok(subtle instanceof SubtleCrypto);
  assert.ok(aes instanceof CryptoKey);
  assert.strictEqual(Object.prototype.toString.call(aes), '[object CryptoKey]');
  for (const Class of [Crypto, CryptoKey, SubtleCrypto]) {
    assert.throws(() => new Class(), { code: 'ERR_ILLEGAL_CONSTRUCTOR' });
  }
  const { get } = Object.getOwnPropertyDescriptor(CryptoKey.prototype, 'algorithm');
  assert.throws(() => get.call({}), { code: 'ERR_INVALID_THIS' });
  assert.match(require('util').inspect(aes), /CryptoKey \{ type: 'secret', extractable: true/);
  assert.match(globalThis.crypto.randomUUID(), /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  assert.throws(() => globalThis.crypto.getRandomValues(new Float64Array(2)), { name: 'TypeMismatchError' });
  assert.throws(() => Crypto.prototype.getRandomValues.call({}, new Uint8Array(2)), { code: 'ERR_INVALID_THIS' });
  // The global has no setter but can be redefined.
  assert.throws(() => { globalThis.crypto = 5; }, TypeError);
  Object.defineProperty(globalThis, 'crypto', { value: 5 });
  assert.strictEqual(globalThis.crypto, 5);
})().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
