'use strict';

// Key agreement: DiffieHellman and group objects, ECDH objects and point
// conversion, diffieHellman() over key objects, and the refusals.

const assert = require('assert');
const crypto = require('crypto');

// Both sides of every form of agreement reach the same secret.
{
  const a = crypto.getDiffieHellman('modp5');
  const b = crypto.createDiffieHellman(a.getPrime('hex'), 'hex', a.getGenerator());
  assert.strictEqual(a.verifyError, 0);
  assert.strictEqual(b.verifyError, 0);
  const aPub = a.generateKeys('base64');
  const bPub = b.generateKeys();
  const secret = a.computeSecret(bPub);
  assert.strictEqual(secret.length, 192);
  assert.deepStrictEqual(b.computeSecret(aPub, 'base64'), secret);
  // A private value that is set keeps its public value derivable.
  const c = crypto.createDiffieHellman(a.getPrime(), a.getGenerator());
  c.setPrivateKey(a.getPrivateKey());
  c.setPublicKey(a.getPublicKey());
  assert.deepStrictEqual(c.computeSecret(bPub), secret);
  assert.throws(() => crypto.createDiffieHellman(a.getPrime()).getPublicKey(),
                { code: 'ERR_CRYPTO_INVALID_STATE', message: 'No public key - did you forget to generate one?' });
  for (const bad of [Buffer.from([1]), a.getPrime()]) {
    assert.throws(() => a.computeSecret(bad), { code: 'ERR_CRYPTO_INVALID_KEYLEN' });
  }
}

{
  const a = crypto.createECDH('prime256v1');
  const b = crypto.createECDH('prime256v1');
  const aPub = a.generateKeys(undefined, 'compressed');
  assert.strictEqual(aPub.length, 33);
  b.generateKeys();
  assert.deepStrictEqual(a.computeSecret(b.getPublicKey()), b.computeSecret(aPub));
  const uncompressed = crypto.ECDH.convertKey(aPub, 'prime256v1');
  assert.deepStrictEqual(uncompressed, a.getPublicKey());
  assert.strictEqual(crypto.ECDH.convertKey(uncompressed, 'prime256v1', null, 'hex', 'hybrid').length, 130);
  // A private key set from outside brings its public point.
  const c = crypto.createECDH('prime256v1');
  c.setPrivateKey(a.getPrivateKey());
  assert.deepStrictEqual(c.getPublicKey(), a.getPublicKey());
  assert.throws(() => a.computeSecret(Buffer.from([4, 1, 2])),
                { code: 'ERR_CRYPTO_ECDH_INVALID_PUBLIC_KEY' });
  assert.throws(() => a.getPublicKey(null, 'squeezed'), { code: 'ERR_CRYPTO_ECDH_INVALID_FORMAT' });
  assert.throws(() => crypto.createECDH('P-256'), { code: 'ERR_CRYPTO_INVALID_CURVE' });
  assert.throws(() => c.setPrivateKey(Buffer.alloc(32)), { code: 'ERR_CRYPTO_INVALID_KEYTYPE' });
}

const curves = crypto.getCurves();
for (const name of ['prime256v1', 'secp384r1', 'secp521r1', 'secp256k1']) {
  assert.ok(curves.includes(name), name);
}

// diffieHellman() for each family, both directions, sync and callback.
let pending = 0;
for (const [type, options] of [['x25519'], ['x448'], ['ec', { namedCurve: 'P-256' }],
                               ['dh', { group: 'modp14' }]]) {
  const a = crypto.generateKeyPairSync(type, options);
  const b = crypto.generateKeyPairSync(type, options);
  const ab = crypto.diffieHellman({ privateKey: a.privateKey, publicKey: b.publicKey });
  const ba = crypto.diffieHellman({ privateKey: b.privateKey, publicKey: a.publicKey });
  assert.deepStrictEqual(ab, ba, type);
  pending++;
  crypto.diffieHellman({ privateKey: a.privateKey, publicKey: b.publicKey }, (err, secret) => {
    assert.ifError(err);
    assert.deepStrictEqual(secret, ab);
    pending--;
  });
}
process.on('exit', () => assert.strictEqual(pending, 0));

const x = crypto.generateKeyPairSync('x25519');
const ed = crypto.generateKeyPairSync('ed25519');
const errors = [
  ['modp1 group', () => crypto.getDiffieHellman('modp1'), { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP' }],
  ['modp2 group', () => crypto.createDiffieHellmanGroup('modp2'), { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP' }],
  ['unknown group', () => crypto.getDiffieHellman('modp3'), { code: 'ERR_CRYPTO_UNKNOWN_DH_GROUP' }],
  ['generator 1', () => crypto.createDiffieHellman(Buffer.alloc(64, 0xff), 1), { code: 'ERR_OSSL_DH_BAD_GENERATOR' }],
  ['prime length 1', () => crypto.createDiffieHellman(1), { code: 'ERR_OSSL_DH_MODULUS_TOO_SMALL' }],
  ['mixed key types', () => crypto.diffieHellman({ privateKey: x.privateKey, publicKey: ed.publicKey }),
   { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY' }],
  ['public key as own key', () => crypto.diffieHellman({ privateKey: x.publicKey, publicKey: x.publicKey }),
   { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' }],
  ['no key objects', () => crypto.diffieHellman({ privateKey: 'x', publicKey: x.publicKey }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
];
for (const [what, fn, expected] of errors) {
  assert.throws(fn, expected, what);
}
