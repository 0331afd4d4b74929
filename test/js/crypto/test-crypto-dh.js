'use strict';

// Key agreement: DiffieHellman and group objects, ECDH objects and point
// conversion, diffieHellman() over key objects and deriveBits, secrets that
// begin with a zero byte, and the refusals.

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

// Secrets that begin with a zero byte, from agreement_kat.json (made by the
// openssl tool, see make_agreement_kat.py): every way of agreeing gives all
// of the secret's bytes, the zero included.
const kat = require('./agreement_kat.json');
const webNames = { 'x25519': 'X25519', 'x448': 'X448', 'ec-p256': 'ECDH', 'ec-p384': 'ECDH' };
for (const [name, entry] of Object.entries(kat)) {
  const expected = Buffer.from(entry.secret, 'hex');
  assert.strictEqual(expected[0], 0, name);
  const privateKey = crypto.createPrivateKey(entry.privateKey);
  const publicKey = crypto.createPublicKey(entry.peerPublicKey);
  assert.deepStrictEqual(crypto.diffieHellman({ privateKey, publicKey }), expected, `${name}: sync`);
  // The peer, from its side.
  assert.deepStrictEqual(
    crypto.diffieHellman({ privateKey: crypto.createPrivateKey(entry.peerPrivateKey),
                           publicKey: crypto.createPublicKey(privateKey) }),
    expected, `${name}: the peer`);
  pending++;
  crypto.diffieHellman({ privateKey, publicKey }, (err, secret) => {
    assert.ifError(err);
    assert.deepStrictEqual(secret, expected, `${name}: async`);
    pending--;
  });
  if (name === 'dh-modp14') {
    const group = crypto.getDiffieHellman('modp14');
    const dh = crypto.createDiffieHellman(group.getPrime(), group.getGenerator());
    dh.setPrivateKey(Buffer.from(entry.private, 'hex'));
    assert.deepStrictEqual(dh.computeSecret(Buffer.from(entry.peerPublic, 'hex')), expected,
                           `${name}: DiffieHellman object`);
  } else if (name.startsWith('ec-')) {
    const jwk = privateKey.export({ format: 'jwk' });
    const peer = publicKey.export({ format: 'jwk' });
    const ecdh = crypto.createECDH(name === 'ec-p256' ? 'prime256v1' : 'secp384r1');
    ecdh.setPrivateKey(Buffer.from(jwk.d, 'base64url'));
    const point = Buffer.concat([Buffer.from([4]), Buffer.from(peer.x, 'base64url'),
                                 Buffer.from(peer.y, 'base64url')]);
    assert.deepStrictEqual(ecdh.computeSecret(point), expected, `${name}: ECDH object`);
  }
  const web = webNames[name];
  if (web) {
    pending++;
    (async () => {
      const algorithm = { name: web };
      if (web === 'ECDH') algorithm.namedCurve = name === 'ec-p256' ? 'P-256' : 'P-384';
      const own = await crypto.subtle.importKey(
        'pkcs8', privateKey.export({ type: 'pkcs8', format: 'der' }), algorithm, false, ['deriveBits']);
      const peer = await crypto.subtle.importKey(
        'spki', publicKey.export({ type: 'spki', format: 'der' }), algorithm, false, []);
      const bits = await crypto.subtle.deriveBits({ name: web, public: peer }, own, expected.length * 8);
      assert.deepStrictEqual(Buffer.from(bits), expected, `${name}: deriveBits`);
      const first = await crypto.subtle.deriveBits({ name: web, public: peer }, own, 8);
      assert.deepStrictEqual(Buffer.from(first), Buffer.from([0]), `${name}: first byte`);
      pending--;
    })();
  }
}

// A prime OpenSSL refuses gives no secret, never a buffer of zeros.
{
  const dh = crypto.createDiffieHellman(Buffer.from([23]), 5);
  assert.throws(() => dh.generateKeys(), { code: 'ERR_CRYPTO_OPERATION_FAILED' });
  dh.setPrivateKey(Buffer.from([6]));
  assert.throws(() => dh.computeSecret(Buffer.from([8])),
                { code: 'ERR_CRYPTO_OPERATION_FAILED', message: 'Failed to compute shared secret' });
}
