'use strict';

// OpenSSL keeps failures in a per-thread queue that later calls read their
// own outcome from. Whatever one failing call leaves there must not reach
// the next call: every failure, after every other one, reports its own
// reason, and good operations after them succeed.

const assert = require('assert');
const crypto = require('crypto');

const key = crypto.randomBytes(32);
const iv = crypto.randomBytes(12);
// Fixed, so that decrypting with the wrong key below always ends in bad
// padding (random bytes would pass for padding about once in 256 runs).
const cbcKey = Buffer.alloc(32, 5);
const cbcIv = Buffer.alloc(16, 7);
const cbcText = (() => {
  const c = crypto.createCipheriv('aes-256-cbc', cbcKey, cbcIv);
  return Buffer.concat([c.update('some text to decrypt'), c.final()]);
})();
const { privateKey } = crypto.generateKeyPairSync('ec', { namedCurve: 'P-256' });
const pem = privateKey.export({ type: 'pkcs8', format: 'pem' });

const failures = [
  ['gcm decrypt with a wrong tag', () => {
    const d = crypto.createDecipheriv('aes-256-gcm', key, iv);
    d.setAuthTag(Buffer.alloc(16));
    d.update(Buffer.alloc(20));
    d.final();
  }, { code: undefined, message: 'Unsupported state or unable to authenticate data' }],
  ['bad key length', () => crypto.createCipheriv('aes-256-gcm', key.subarray(0, 16), iv),
   { code: 'ERR_CRYPTO_INVALID_KEYLEN', message: 'Invalid key length' }],
  ['gcm tag length refused after a one-step set-up',
   () => crypto.createCipheriv('aes-256-gcm', key, iv, { authTagLength: 5 }),
   { code: 'ERR_CRYPTO_INVALID_AUTH_TAG', message: 'Invalid authentication tag length: 5' }],
  ['cbc decrypt with a wrong key', () => {
    const d = crypto.createDecipheriv('aes-256-cbc', Buffer.alloc(32, 1), cbcIv);
    d.update(cbcText);
    d.final();
  }, { code: 'ERR_OSSL_BAD_DECRYPT', reason: 'bad decrypt' }],
  ['partial block without padding', () => {
    const c = crypto.createCipheriv('aes-256-ecb', key, null).setAutoPadding(false);
    c.update(Buffer.alloc(5));
    c.final();
  }, { code: 'ERR_OSSL_WRONG_FINAL_BLOCK_LENGTH', reason: 'wrong final block length' }],
  ['private key that is no key', () => crypto.createPrivateKey('not a key'),
   { code: 'ERR_OSSL_UNSUPPORTED', library: 'DECODER routines' }],
];

function goodOperations(what) {
  const c = crypto.createCipheriv('aes-256-gcm', key, iv);
  const sealed = Buffer.concat([c.update('plain'), c.final()]);
  const d = crypto.createDecipheriv('aes-256-gcm', key, iv);
  d.setAuthTag(c.getAuthTag());
  assert.strictEqual(Buffer.concat([d.update(sealed), d.final()]).toString(), 'plain', what);
  const cbc = crypto.createDecipheriv('aes-256-cbc', cbcKey, cbcIv);
  assert.strictEqual(Buffer.concat([cbc.update(cbcText), cbc.final()]).toString(),
                     'some text to decrypt', what);
  // Key parsing reads its outcome from the queue.
  assert.strictEqual(crypto.createPrivateKey(pem).asymmetricKeyType, 'ec', what);
}

// Every failure after every failure (itself included), then good work.
for (const [first, firstFn, firstExpected] of failures) {
  for (const [second, secondFn, secondExpected] of failures) {
    assert.throws(firstFn, firstExpected, first);
    assert.throws(secondFn, secondExpected, `${second} after ${first}`);
    goodOperations(`good operations after ${first} and ${second}`);
  }
}

// The same across the thread pool: failed jobs leave nothing for the jobs
// that follow on the same threads.
function generate(type, options) {
  return new Promise((resolve, reject) => {
    crypto.generateKeyPair(type, options, (err, pub, priv) => (err ? reject(err) : resolve(priv)));
  });
}
(async () => {
  const tooSmallRsa = { modulusLength: 16 };
  const tooSmallDh = { prime: Buffer.from([4]), generator: 2 };
  for (let round = 0; round < 8; round++) {
    const results = await Promise.allSettled([
      generate('rsa', tooSmallRsa),
      generate('dh', tooSmallDh),
      generate('ec', { namedCurve: 'P-256' }),
      generate('rsa', tooSmallRsa),
      generate('dh', tooSmallDh),
      generate('ed25519'),
    ]);
    assert.deepStrictEqual(
      results.map((r) => (r.status === 'fulfilled' ? r.value.asymmetricKeyType : r.reason.code)),
      ['ERR_OSSL_KEY_SIZE_TOO_SMALL', 'ERR_OSSL_DH_MODULUS_TOO_SMALL', 'ec',
       'ERR_OSSL_KEY_SIZE_TOO_SMALL', 'ERR_OSSL_DH_MODULUS_TOO_SMALL', 'ed25519']);
  }
  goodOperations('good operations after the pool');
  console.log('ok');
})().catch((err) => {
  console.error(err);
  process.exitCode = 1;
});
