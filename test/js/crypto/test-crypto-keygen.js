'use strict';

// Key generation for every family, the shapes of its results, signatures
// and RSA encryption with generated keys, and the refusals: small MODP
// groups and PKCS#1 v1.5 private decryption.

const assert = require('assert');
const crypto = require('crypto');

const message = Buffer.from('generated keys sign this');

// [type, options, expected details, signing digest (undefined: cannot sign)]
const families = [
  ['rsa', { modulusLength: 1024 }, { modulusLength: 1024, publicExponent: 65537n }, 'sha256'],
  ['rsa', { modulusLength: 1024, publicExponent: 3 }, { modulusLength: 1024, publicExponent: 3n }, 'sha256'],
  ['rsa-pss', { modulusLength: 1024, hashAlgorithm: 'sha256', saltLength: 20 },
   { modulusLength: 1024, publicExponent: 65537n, hashAlgorithm: 'sha256',
     mgf1HashAlgorithm: 'sha256', saltLength: 20 }, 'sha256'],
  ['dsa', { modulusLength: 1024, divisorLength: 160 }, { modulusLength: 1024, divisorLength: 160 }, 'sha1'],
  ['ec', { namedCurve: 'P-384' }, { namedCurve: 'secp384r1' }, 'sha384'],
  ['ec', { namedCurve: 'secp256k1' }, { namedCurve: 'secp256k1' }, 'sha256'],
  ['ed25519', undefined, {}, null],
  ['ed448', undefined, {}, null],
  ['x25519', undefined, {}, undefined],
  ['x448', undefined, {}, undefined],
  ['dh', { group: 'modp5' }, {}, undefined],
  ['dh', { primeLength: 512, generator: 2 }, {}, undefined],
];

for (const [type, options, details, digest] of families) {
  const { publicKey, privateKey } = crypto.generateKeyPairSync(type, options);
  assert.strictEqual(publicKey.type, 'public', type);
  assert.strictEqual(privateKey.type, 'private', type);
  assert.strictEqual(privateKey.asymmetricKeyType, type);
  assert.deepStrictEqual(privateKey.asymmetricKeyDetails, details, type);
  assert.ok(crypto.createPublicKey(privateKey).equals(publicKey), type);
  if (digest !== undefined) {
    const signature = crypto.sign(digest, message, privateKey);
    assert.ok(crypto.verify(digest, message, publicKey, signature), type);
    assert.ok(!crypto.verify(digest, Buffer.from('other'), publicKey, signature), type);
  }
}

// Encoded results: strings, buffers and JWK objects instead of key objects.
{
  const { publicKey, privateKey } = crypto.generateKeyPairSync('ec', {
    namedCurve: 'P-256',
    publicKeyEncoding: { type: 'spki', format: 'der' },
    privateKeyEncoding: { type: 'sec1', format: 'pem', cipher: 'aes-128-cbc', passphrase: 'top' },
  });
  assert.ok(Buffer.isBuffer(publicKey));
  assert.match(privateKey, /^-----BEGIN EC PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED/);
  assert.throws(() => crypto.createPrivateKey(privateKey), { code: 'ERR_MISSING_PASSPHRASE' });
  const key = crypto.createPrivateKey({ key: privateKey, passphrase: 'top' });
  assert.ok(crypto.createPublicKey({ key: publicKey, format: 'der', type: 'spki' })
    .equals(crypto.createPublicKey(key)));

  const jwks = crypto.generateKeyPairSync('ed25519', {
    publicKeyEncoding: { format: 'jwk' },
    privateKeyEncoding: { format: 'jwk' },
  });
  assert.deepStrictEqual(Object.keys(jwks.publicKey).sort(), ['crv', 'kty', 'x']);
  assert.strictEqual(jwks.privateKey.x, jwks.publicKey.x);
  const back = crypto.createPrivateKey({ key: jwks.privateKey, format: 'jwk' });
  assert.strictEqual(back.export({ format: 'jwk' }).d, jwks.privateKey.d);
}

// RSA JWK round trip, and RSA-PSS keys refuse JWK export.
{
  const { privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 });
  const jwk = privateKey.export({ format: 'jwk' });
  assert.deepStrictEqual(Object.keys(jwk).sort(), ['d', 'dp', 'dq', 'e', 'kty', 'n', 'p', 'q', 'qi']);
  assert.ok(crypto.createPrivateKey({ key: jwk, format: 'jwk' }).equals(privateKey));
  assert.throws(() => crypto.createPrivateKey({ key: { ...jwk, p: jwk.q, q: jwk.p.slice(0, -2) }, format: 'jwk' }),
                { code: 'ERR_CRYPTO_INVALID_JWK', message: 'Invalid JWK RSA key' });
  const pss = crypto.generateKeyPairSync('rsa-pss', { modulusLength: 1024 }).privateKey;
  assert.throws(() => pss.export({ format: 'jwk' }),
                { code: 'ERR_CRYPTO_JWK_UNSUPPORTED_KEY_TYPE', message: 'Unsupported JWK Key Type.' });
}

// RSA encryption in both directions, OAEP labels and digests.
{
  const { publicKey, privateKey } = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 });
  const plain = Buffer.from('session key');
  const { RSA_PKCS1_PADDING, RSA_PKCS1_OAEP_PADDING, RSA_NO_PADDING } = crypto.constants;
  // [encrypt options, decrypt options]
  const cases = [
    [{}, {}],
    [{ oaepHash: 'sha256' }, { oaepHash: 'sha256' }],
    [{ oaepHash: 'sha384', oaepLabel: Buffer.from('label') }, { oaepHash: 'sha384', oaepLabel: Buffer.from('label') }],
    [{ padding: RSA_PKCS1_OAEP_PADDING }, { padding: RSA_PKCS1_OAEP_PADDING }],
  ];
  for (const [encOptions, decOptions] of cases) {
    const sealed = crypto.publicEncrypt({ key: publicKey, ...encOptions }, plain);
    assert.strictEqual(sealed.length, 128);
    assert.deepStrictEqual(crypto.privateDecrypt({ key: privateKey, ...decOptions }, sealed), plain);
  }
  const wrongLabel = crypto.publicEncrypt({ key: publicKey, oaepLabel: Buffer.from('a') }, plain);
  assert.throws(() => crypto.privateDecrypt({ key: privateKey, oaepLabel: Buffer.from('b') }, wrongLabel),
                { library: 'rsa routines' });
  // PKCS#1 v1.5 private decryption is refused outright; encryption and the
  // signature-style pair still work.
  const v15 = crypto.publicEncrypt({ key: publicKey, padding: RSA_PKCS1_PADDING }, plain);
  assert.throws(() => crypto.privateDecrypt({ key: privateKey, padding: RSA_PKCS1_PADDING }, v15),
                { code: 'ERR_INVALID_ARG_VALUE', message: 'RSA_PKCS1_PADDING is not supported for private decryption' });
  const signed = crypto.privateEncrypt(privateKey, plain);
  assert.deepStrictEqual(crypto.publicDecrypt(publicKey, signed), plain);
  const raw = Buffer.alloc(128, 1);
  assert.deepStrictEqual(
    crypto.privateDecrypt({ key: privateKey, padding: RSA_NO_PADDING },
                          crypto.publicEncrypt({ key: publicKey, padding: RSA_NO_PADDING }, raw)),
    raw);
  assert.throws(() => crypto.publicEncrypt({ key: publicKey, oaepHash: 'nope' }, plain),
                { code: 'ERR_OSSL_EVP_INVALID_DIGEST' });
}

// Secret keys.
for (const [type, length] of [['hmac', 8], ['hmac', 1024], ['aes', 128], ['aes', 256]]) {
  const key = crypto.generateKeySync(type, { length });
  assert.strictEqual(key.type, 'secret');
  assert.strictEqual(key.symmetricKeySize, length / 8);
}

// Refusals and option errors.
const errors = [
  ['modp1', () => crypto.generateKeyPairSync('dh', { group: 'modp1' }),
   { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP', message: /^DH group modp1 is refused: its 768-bit prime is too small/ }],
  ['modp2', () => crypto.getDiffieHellman('modp2'),
   { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP', message: /^DH group modp2 is refused: its 1024-bit prime/ }],
  ['unknown group', () => crypto.generateKeyPairSync('dh', { group: 'modp99' }),
   { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP', message: 'Unknown DH group' }],
  ['post-quantum key type', () => crypto.generateKeyPairSync('ml-kem-768'),
   { code: 'ERR_INVALID_ARG_VALUE', message: /post-quantum keys need OpenSSL 3.5 or later/ }],
  ['unknown key type', () => crypto.generateKeyPairSync('x9'),
   { code: 'ERR_INVALID_ARG_VALUE', message: /must be a supported key type/ }],
  ['group and prime', () => crypto.generateKeyPairSync('dh', { group: 'modp14', prime: Buffer.alloc(8) }),
   { code: 'ERR_INCOMPATIBLE_OPTION_PAIR' }],
  ['dh without parameters', () => crypto.generateKeyPairSync('dh', {}),
   { code: 'ERR_MISSING_OPTION' }],
  ['unknown type', () => crypto.generateKeyPairSync('rsa2', {}), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['rsa without length', () => crypto.generateKeyPairSync('rsa', {}), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['rsa without options', () => crypto.generateKeyPairSync('rsa'), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['unknown curve', () => crypto.generateKeyPairSync('ec', { namedCurve: 'P-1' }),
   { code: 'ERR_CRYPTO_INVALID_CURVE', message: 'Invalid EC curve name' }],
  ['bad param encoding', () => crypto.generateKeyPairSync('ec', { namedCurve: 'P-256', paramEncoding: 'x' }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['pss unknown digest', () => crypto.generateKeyPairSync('rsa-pss', { modulusLength: 1024, hashAlgorithm: 'nope' }),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' }],
  ['pss negative salt', () => crypto.generateKeyPairSync('rsa-pss', { modulusLength: 1024, saltLength: -1 }),
   { code: 'ERR_OUT_OF_RANGE' }],
  ['pkcs1 for ec', () => crypto.generateKeyPairSync('ec', { namedCurve: 'P-256', publicKeyEncoding: { type: 'pkcs1', format: 'pem' } }),
   { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS' }],
  ['cipher without passphrase', () => crypto.generateKeyPairSync('ed25519', { privateKeyEncoding: { type: 'pkcs8', format: 'pem', cipher: 'aes-128-cbc' } }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['unknown cipher', () => crypto.generateKeyPairSync('ed25519', { privateKeyEncoding: { type: 'pkcs8', format: 'pem', cipher: 'nope', passphrase: 'x' } }),
   { code: 'ERR_CRYPTO_UNKNOWN_CIPHER' }],
  ['aes length', () => crypto.generateKeySync('aes', { length: 100 }), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['secret type', () => crypto.generateKeySync('des', { length: 64 }), { code: 'ERR_INVALID_ARG_VALUE' }],
  ['rsa too small', () => crypto.generateKeyPairSync('rsa', { modulusLength: 128 }), { code: 'ERR_OSSL_KEY_SIZE_TOO_SMALL' }],
];
for (const [what, fn, expected] of errors) {
  assert.throws(fn, expected, what);
}

// The callback forms.
let pending = 3;
crypto.generateKeyPair('ec', { namedCurve: 'P-256', publicKeyEncoding: { type: 'spki', format: 'pem' } },
                       (err, publicKey, privateKey) => {
                         assert.ifError(err);
                         assert.match(publicKey, /^-----BEGIN PUBLIC KEY-----/);
                         assert.strictEqual(privateKey.asymmetricKeyType, 'ec');
                         pending--;
                       });
crypto.generateKeyPair('rsa', { modulusLength: 16 }, (err) => {
  assert.ok(err instanceof Error);
  pending--;
});
crypto.generateKey('hmac', { length: 64 }, (err, key) => {
  assert.ifError(err);
  assert.strictEqual(key.symmetricKeySize, 8);
  pending--;
});
process.on('exit', () => assert.strictEqual(pending, 0));
