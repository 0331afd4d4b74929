'use strict';

// Web Crypto rejections: each failure settles the promise (never throws)
// with the DOMException name or TypeError the interface defines.

const assert = require('assert');

const { subtle } = globalThis.crypto;
const rsaGen = { name: 'RSA-OAEP', modulusLength: 1024, publicExponent: new Uint8Array([1, 0, 1]), hash: 'SHA-256' };

(async () => {
  const aes = await subtle.generateKey({ name: 'AES-GCM', length: 128 }, false, ['encrypt']);
  const cbc = await subtle.generateKey({ name: 'AES-CBC', length: 128 }, true, ['encrypt', 'decrypt']);
  // A fixed key whose decryption of a zero block ends in 0xe5, never valid
  // padding (a random key would pad correctly one time in about 256).
  const cbcFixed = await subtle.importKey('raw', new Uint8Array(16).fill(7), 'AES-CBC', false, ['decrypt']);
  const cbcWrap = await subtle.generateKey({ name: 'AES-CBC', length: 128 }, true, ['encrypt', 'unwrapKey']);
  const kw = await subtle.generateKey({ name: 'AES-KW', length: 128 }, true, ['wrapKey', 'unwrapKey']);
  const hmac = await subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, true, ['sign']);
  const p256 = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-256' }, true, ['deriveBits']);
  const p384 = await subtle.generateKey({ name: 'ECDH', namedCurve: 'P-384' }, true, ['deriveBits']);
  const ecdsa384 = await subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-384' }, true, ['sign']);
  const ed448 = await subtle.generateKey('Ed448', true, ['sign', 'verify']);
  const oaep = await subtle.generateKey(rsaGen, true, ['encrypt', 'decrypt']);
  const pbkdf2 = await subtle.importKey('raw', new Uint8Array(4), 'PBKDF2', false, ['deriveBits']);
  const spki384 = await subtle.exportKey('spki', ecdsa384.publicKey);
  const jwk = await subtle.exportKey('jwk', cbc);
  const iv = new Uint8Array(16);

  const cases = [
    ['unknown digest', () => subtle.digest('SHA-0', iv), 'NotSupportedError'],
    ['digest name of another operation', () => subtle.digest('AES-GCM', iv), 'NotSupportedError'],
    ['unknown curve', () => subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-192' }, true, ['sign']),
     'NotSupportedError'],
    ['AES key of 100 bits', () => subtle.generateKey({ name: 'AES-CBC', length: 100 }, true, ['encrypt']),
     'OperationError'],
    ['AES raw key of 5 bytes', () => subtle.importKey('raw', new Uint8Array(5), 'AES-CBC', true, ['encrypt']),
     'DataError'],
    ['usage the algorithm lacks', () => subtle.generateKey({ name: 'AES-CBC', length: 128 }, true, ['sign']),
     'SyntaxError'],
    ['secret key without usages', () => subtle.generateKey({ name: 'HMAC', hash: 'SHA-1' }, true, []),
     'SyntaxError'],
    ['key pair without private usages', () => subtle.generateKey('Ed448', true, ['verify']), 'SyntaxError'],
    ['key without the usage', () => subtle.decrypt({ name: 'AES-GCM', iv }, aes, iv), 'InvalidAccessError'],
    ['key of another algorithm', () => subtle.encrypt({ name: 'AES-CBC', iv }, aes, iv), 'InvalidAccessError'],
    ['export of a non-extractable key', () => subtle.exportKey('raw', aes), 'InvalidAccessError'],
    ['spki of a private key', () => subtle.exportKey('spki', oaep.privateKey), 'InvalidAccessError'],
    ['raw of an RSA key', () => subtle.exportKey('raw', oaep.publicKey), 'NotSupportedError'],
    ['HKDF key marked extractable', () => subtle.importKey('raw', iv, 'HKDF', true, ['deriveBits']),
     'SyntaxError'],
    ['JWK of another kty', () => subtle.importKey('jwk', { ...jwk, kty: 'RSA' }, 'AES-CBC', true, ['encrypt']),
     'DataError'],
    ['JWK with ext false', () => subtle.importKey('jwk', { ...jwk, ext: false }, 'AES-CBC', true, ['encrypt']),
     'DataError'],
    ['JWK key_ops without the usage',
     () => subtle.importKey('jwk', { ...jwk, key_ops: ['decrypt'] }, 'AES-CBC', true, ['encrypt']), 'DataError'],
    ['JWK alg of another mode', () => subtle.importKey('jwk', { ...jwk, alg: 'A128GCM' }, 'AES-CBC', true, ['encrypt']),
     'DataError'],
    ['garbage SPKI', () => subtle.importKey('spki', new Uint8Array(20), rsaGen, true, ['encrypt']), 'DataError'],
    ['SPKI of another curve', () => subtle.importKey('spki', spki384, { name: 'ECDSA', namedCurve: 'P-256' },
                                                      true, ['verify']), 'DataError'],
    ['CBC iv of 15 bytes', () => subtle.encrypt({ name: 'AES-CBC', iv: iv.subarray(1) }, cbc, iv), 'OperationError'],
    ['CBC bad padding', () => subtle.decrypt({ name: 'AES-CBC', iv }, cbcFixed, iv), 'OperationError'],
    ['GCM tag of 100 bits', () => subtle.encrypt({ name: 'AES-GCM', iv, tagLength: 100 }, aes, iv),
     'OperationError'],
    ['KW of 12 bytes', () => subtle.wrapKey('raw', hmac, kw, 'AES-KW').then(() =>
      subtle.unwrapKey('raw', new Uint8Array(12), kw, 'AES-KW', 'AES-CBC', true, ['encrypt'])),
    'OperationError'],
    ['PBKDF2 without iterations', () => subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt: iv, iterations: 0 }, pbkdf2, 128), 'OperationError'],
    ['PBKDF2 length not whole bytes', () => subtle.deriveBits(
      { name: 'PBKDF2', hash: 'SHA-256', salt: iv, iterations: 1 }, pbkdf2, 7), 'OperationError'],
    ['ECDH with a key of another curve', () => subtle.deriveBits(
      { name: 'ECDH', public: p384.publicKey }, p256.privateKey, 128), 'InvalidAccessError'],
    ['ECDH with a private key as public', () => subtle.deriveBits(
      { name: 'ECDH', public: p256.privateKey }, p256.privateKey, 128), 'InvalidAccessError'],
    ['OAEP decryption of garbage', () => subtle.decrypt('RSA-OAEP', oaep.privateKey, new Uint8Array(128)),
     'OperationError'],
    ['Ed448 with a context', () => subtle.sign({ name: 'Ed448', context: new Uint8Array(1) },
                                                ed448.privateKey, iv), 'NotSupportedError'],
    ['unwrapping key without the usage', () => subtle.unwrapKey(
      'raw', new Uint8Array(16), cbc, { name: 'AES-CBC', iv }, 'AES-CBC', true, ['encrypt']),
    'InvalidAccessError'],
    ['wrapped JWK that is not JSON', () => subtle.encrypt({ name: 'AES-CBC', iv }, cbcWrap, Buffer.from('{')).then(
      (sealed) => subtle.unwrapKey('jwk', sealed, cbcWrap, { name: 'AES-CBC', iv }, 'AES-CBC', true, ['encrypt'])),
    'DataError'],
  ];
  for (const [label, run, name] of cases) {
    await assert.rejects(run, (err) => {
      assert.strictEqual(err.name, name, `${label}: ${err.name} ${err.message}`);
      assert.ok(err instanceof DOMException, label);
      return true;
    });
  }

  // Argument conversions fail with TypeErrors.
  const typeErrors = [
    ['missing iv', () => subtle.encrypt({ name: 'AES-CBC' }, cbc, iv)],
    ['missing algorithm name', () => subtle.digest({}, iv)],
    ['data not a buffer', () => subtle.digest('SHA-256', 'text')],
    ['key not a CryptoKey', () => subtle.encrypt({ name: 'AES-CBC', iv }, {}, iv)],
    ['unknown usage', () => subtle.generateKey({ name: 'AES-CBC', length: 128 }, true, ['fly'])],
    ['unknown format', () => subtle.exportKey('pem', cbc)],
    ['JWK data not an object', () => subtle.importKey('jwk', 'x', 'AES-CBC', true, ['encrypt'])],
    ['too few arguments', () => subtle.encrypt({ name: 'AES-CBC', iv }, cbc)],
    ['wrong receiver', () => subtle.digest.call({}, 'SHA-256', iv)],
  ];
  for (const [label, run] of typeErrors) {
    await assert.rejects(run, TypeError, label);
  }
})().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
