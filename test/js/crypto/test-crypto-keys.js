'use strict';

// Key objects from raw bytes and JWK, their exports and comparisons, and
// signatures with the keys that need no generator: Ed25519, X25519 and EC
// from a private scalar. The openssl cross-checks live in the e2e tests.

const assert = require('assert');
const crypto = require('crypto');

const edSeed = Buffer.alloc(32, 7);
const ecScalar = Buffer.alloc(32, 0); ecScalar[31] = 9;

const ed = crypto.createPrivateKey({ key: edSeed, format: 'raw-private', asymmetricKeyType: 'ed25519' });
const ec = crypto.createPrivateKey({ key: ecScalar, format: 'raw-private', asymmetricKeyType: 'ec', namedCurve: 'P-256' });
const x = crypto.createPrivateKey({ key: edSeed, format: 'raw-private', asymmetricKeyType: 'X25519' });

// Kinds, types and details.
for (const [key, type, details] of [
  [ed, 'ed25519', {}],
  [ec, 'ec', { namedCurve: 'prime256v1' }],
  [x, 'x25519', {}],
]) {
  assert.strictEqual(key.type, 'private');
  assert.strictEqual(key.asymmetricKeyType, type);
  assert.deepStrictEqual(key.asymmetricKeyDetails, details);
  const pub = crypto.createPublicKey(key);
  assert.strictEqual(pub.type, 'public');
  assert.strictEqual(pub.asymmetricKeyType, type);
  assert.ok(!pub.equals(key));
  // PEM and DER round trips of both halves.
  for (const format of ['pem', 'der']) {
    const privOut = key.export({ type: 'pkcs8', format });
    const pubOut = pub.export({ type: 'spki', format });
    assert.strictEqual(typeof privOut, format === 'pem' ? 'string' : 'object');
    const options = format === 'der' ? { format } : {};
    assert.ok(crypto.createPrivateKey({ key: privOut, type: 'pkcs8', ...options }).equals(key));
    assert.ok(crypto.createPublicKey({ key: pubOut, type: 'spki', ...options }).equals(pub));
    // A private key where a public one is accepted yields its public half.
    assert.ok(crypto.createPublicKey({ key: privOut, type: 'pkcs8', ...options }).equals(pub));
  }
  // JWK round trips.
  const jwk = key.export({ format: 'jwk' });
  assert.ok(crypto.createPrivateKey({ key: jwk, format: 'jwk' }).equals(key));
  const pubJwk = pub.export({ format: 'jwk' });
  assert.strictEqual(pubJwk.d, undefined);
  assert.ok(crypto.createPublicKey({ key: pubJwk, format: 'jwk' }).equals(pub));
  assert.ok(crypto.createPublicKey({ key: jwk, format: 'jwk' }).equals(pub));
}
assert.deepStrictEqual(Object.keys(ec.export({ format: 'jwk' })).sort(), ['crv', 'd', 'kty', 'x', 'y']);
assert.strictEqual(ec.export({ format: 'jwk' }).crv, 'P-256');
assert.strictEqual(ed.export({ format: 'jwk' }).d, edSeed.toString('base64url'));
assert.strictEqual(crypto.createPrivateKey(ec.export({ type: 'sec1', format: 'pem' })).asymmetricKeyType, 'ec');

// Secret keys.
const secret = crypto.createSecretKey(Buffer.from('0123456789abcdef0123456789abcdef'));
assert.strictEqual(secret.type, 'secret');
assert.strictEqual(secret.symmetricKeySize, 32);
assert.deepStrictEqual(secret.export({ format: 'jwk' }),
                       { kty: 'oct', k: 'MDEyMzQ1Njc4OWFiY2RlZjAxMjM0NTY3ODlhYmNkZWY' });
assert.ok(secret.equals(crypto.createSecretKey('0123456789abcdef0123456789abcdef', 'utf8')));
assert.ok(!secret.equals(crypto.createSecretKey(Buffer.alloc(31))));
assert.strictEqual(crypto.createSecretKey(Buffer.alloc(0)).export().length, 0);
assert.strictEqual(crypto.createHmac('sha256', secret).update('x').digest('hex'),
                   crypto.createHmac('sha256', secret.export()).update('x').digest('hex'));

// Signatures.
const message = Buffer.from('a message');
const edSig = crypto.sign(null, message, ed);
assert.strictEqual(edSig.length, 64);
assert.ok(crypto.verify(null, message, crypto.createPublicKey(ed), edSig));
assert.ok(!crypto.verify(null, Buffer.from('other'), ed, edSig));

const der = crypto.createSign('sha256').update(message).sign(ec);
const p1363 = crypto.sign('sha256', message, { key: ec, dsaEncoding: 'ieee-p1363' });
assert.strictEqual(p1363.length, 64);
assert.ok(der[0] === 0x30 && der.length <= 72);
const ecPub = crypto.createPublicKey(ec);
assert.ok(crypto.createVerify('sha256').update(message).verify(ecPub, der));
assert.ok(crypto.verify('sha256', message, ecPub, der));
assert.ok(crypto.verify('sha256', message, { key: ecPub, dsaEncoding: 'ieee-p1363' }, p1363));
assert.ok(crypto.createVerify('sha256').update(message)
  .verify({ key: ecPub, dsaEncoding: 'ieee-p1363' }, p1363));
// A P1363 signature of the wrong length: false one-shot, an error streamed.
assert.strictEqual(crypto.verify('sha256', message, { key: ecPub, dsaEncoding: 'ieee-p1363' },
                                 p1363.subarray(1)), false);
assert.throws(() => crypto.createVerify('sha256').update(message)
  .verify({ key: ecPub, dsaEncoding: 'ieee-p1363' }, p1363.subarray(1)),
              { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Malformed signature' });
// An empty DER signature is simply false.
assert.strictEqual(crypto.createVerify('sha256').update(message).verify(ecPub, Buffer.alloc(0)), false);
// Streaming writes are hashed like update().
const streamed = crypto.createVerify('sha256');
streamed.write('a ');
streamed.end('message');
assert.ok(streamed.verify(ecPub, der));

// OpenSSL accepts an Ed25519 signature whose point R and public key are
// the identity (S = 0); such a signature proves nothing and must fail.
const identity = Buffer.alloc(32); identity[0] = 1;
const weakKey = crypto.createPublicKey({ key: identity, format: 'raw-public', asymmetricKeyType: 'ed25519' });
const weakSig = Buffer.concat([identity, Buffer.alloc(32)]);
assert.strictEqual(crypto.verify(null, Buffer.from('anything'), weakKey, weakSig), false);

// Coded errors.
const spent = crypto.createSign('sha256');
spent.sign(ec);
const errors = [
  ['unknown digest', () => crypto.createSign('no-such-digest'),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: no-such-digest', name: 'TypeError' }],
  ['sign twice', () => spent.sign(ec),
   { code: 'ERR_CRYPTO_INVALID_STATE', message: 'Not initialised' }],
  ['update after sign', () => spent.update('x'),
   { code: 'ERR_CRYPTO_INVALID_STATE' }],
  ['streaming Ed25519', () => crypto.createSign('sha256').sign(ed),
   { code: 'ERR_CRYPTO_UNSUPPORTED_OPERATION', message: 'Unsupported crypto operation' }],
  ['Ed25519 with a context', () => crypto.sign(null, message, { key: ed, context: Buffer.from('ctx') }),
   { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Context parameter is unsupported' }],
  ['context over 255 bytes', () => crypto.sign(null, message, { key: ed, context: Buffer.alloc(256) }),
   { code: 'ERR_OUT_OF_RANGE', message: 'context string must be at most 255 bytes' }],
  ['one-shot unknown digest', () => crypto.sign('nope', message, ec),
   { code: 'ERR_CRYPTO_INVALID_DIGEST', message: 'Invalid digest: nope' }],
  ['no key', () => crypto.createSign('sha256').sign(),
   { code: 'ERR_CRYPTO_SIGN_KEY_REQUIRED' }],
  ['secret key to sign', () => crypto.sign('sha256', message, secret),
   { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE', name: 'TypeError' }],
  ['public key to sign', () => crypto.sign('sha256', message, ecPub),
   { code: 'ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE' }],
  ['bad dsaEncoding', () => crypto.sign('sha256', message, { key: ec, dsaEncoding: 'x' }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['not a key', () => crypto.createPrivateKey(42), { code: 'ERR_INVALID_ARG_TYPE' }],
  ['garbage PEM', () => crypto.createPrivateKey('not a key'), { library: 'DECODER routines' }],
  ['DER without type', () => crypto.createPrivateKey({ key: Buffer.alloc(4), format: 'der' }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['unknown format', () => crypto.createPublicKey({ key: 'x', format: 'ber' }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['JWK without kty', () => crypto.createPublicKey({ key: {}, format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_JWK', message: 'Invalid JWK format' }],
  ['oct JWK as a public key', () => crypto.createPublicKey({ key: { kty: 'oct', k: 'AA' }, format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_JWK', message: 'oct is not a supported JWK key type' }],
  ['private key from a public JWK', () => crypto.createPrivateKey({ key: ecPub.export({ format: 'jwk' }), format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_JWK', message: 'JWK does not contain private key material' }],
  ['OKP JWK whose x is not d\'s', () => crypto.createPrivateKey({ key: { ...ed.export({ format: 'jwk' }), x: identity.toString('base64url') }, format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_JWK', message: 'Invalid JWK OKP key' }],
  ['EC JWK off the curve', () => crypto.createPublicKey({ key: { kty: 'EC', crv: 'P-256', x: 'AQ', y: 'AQ' }, format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_JWK', message: 'Invalid JWK EC key' }],
  ['EC JWK unknown curve', () => crypto.createPublicKey({ key: { kty: 'EC', crv: 'P-1', x: 'AQ', y: 'AQ' }, format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_CURVE', message: 'Invalid EC curve name' }],
  ['RSA JWK without e', () => crypto.createPublicKey({ key: { kty: 'RSA', n: 'AQAB' }, format: 'jwk' }),
   { code: 'ERR_CRYPTO_INVALID_JWK', message: 'Invalid JWK RSA key' }],
  ['raw EC scalar of 31 bytes', () => crypto.createPrivateKey({ key: Buffer.alloc(31, 1), format: 'raw-private', asymmetricKeyType: 'ec', namedCurve: 'P-256' }),
   { code: 'ERR_INVALID_ARG_VALUE', message: 'Invalid key data' }],
  ['raw RSA', () => crypto.createPublicKey({ key: Buffer.alloc(4), format: 'raw-public', asymmetricKeyType: 'rsa' }),
   { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS' }],
  ['raw post-quantum', () => crypto.createPublicKey({ key: Buffer.alloc(4), format: 'raw-public', asymmetricKeyType: 'ml-dsa-44' }),
   { code: 'ERR_INVALID_ARG_VALUE', message: 'Unsupported key type: ml-dsa-44 needs OpenSSL 3.5 or later' }],
  ['raw unknown type', () => crypto.createPublicKey({ key: Buffer.alloc(4), format: 'raw-public', asymmetricKeyType: 'EC' }),
   { code: 'ERR_INVALID_ARG_VALUE', message: 'Invalid asymmetricKeyType: EC' }],
  ['pkcs1 export of EC', () => ec.export({ type: 'pkcs1', format: 'pem' }),
   { code: 'ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS' }],
  ['unknown export cipher', () => ec.export({ type: 'pkcs8', format: 'pem', cipher: 'no-such', passphrase: 'p' }),
   { code: 'ERR_CRYPTO_UNKNOWN_CIPHER', message: 'Unknown cipher' }],
  ['passphrase without cipher', () => ec.export({ type: 'pkcs8', format: 'pem', passphrase: 'p' }),
   { code: 'ERR_INVALID_ARG_VALUE' }],
  ['secret compared with public', () => secret.equals('x'), { code: 'ERR_INVALID_ARG_TYPE' }],
];
for (const [what, fn, expected] of errors) {
  assert.throws(fn, expected, what);
}

// An encrypted export asks for its passphrase back.
const encrypted = ec.export({ type: 'pkcs8', format: 'pem', cipher: 'aes-256-cbc', passphrase: '' });
assert.throws(() => crypto.createPrivateKey(encrypted),
              { code: 'ERR_MISSING_PASSPHRASE', message: 'Passphrase required for encrypted key' });
assert.ok(crypto.createPrivateKey({ key: encrypted, passphrase: '' }).equals(ec));

// The callback form gives the same (deterministic) Ed25519 signature and
// the same verdicts, also for a key given as PEM text.
const edPem = ed.export({ type: 'pkcs8', format: 'pem' });
let pending = 2;
crypto.sign(null, message, edPem, (err, signature) => {
  assert.ifError(err);
  assert.deepStrictEqual(signature, edSig);
  crypto.verify(null, message, edPem, signature, (err2, ok) => {
    assert.ifError(err2);
    assert.strictEqual(ok, true);
    pending--;
  });
});
crypto.sign(null, message, { key: ed, context: Buffer.from('c') }, (err) => {
  assert.strictEqual(err.message, 'Context parameter is unsupported');
  pending--;
});
process.on('exit', () => assert.strictEqual(pending, 0));
