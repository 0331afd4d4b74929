'use strict';

// Placeholder until this module is written: it loads, and calling one of
// its functions throws ERR_NOT_SUPPORTED_YET.
module.exports = require('internal/util').placeholderModule('crypto', [
  'Certificate', 'Cipheriv', 'Decipheriv', 'DiffieHellman',
  'DiffieHellmanGroup', 'ECDH', 'Hash', 'Hmac', 'KeyObject', 'Sign', 'Verify',
  'X509Certificate', 'checkPrime', 'checkPrimeSync', 'createCipheriv',
  'createDecipheriv', 'createDiffieHellman', 'createDiffieHellmanGroup',
  'createECDH', 'createHash', 'createHmac', 'createPrivateKey',
  'createPublicKey', 'createSecretKey', 'createSign', 'createVerify',
  'generateKey', 'generateKeyPair', 'generateKeyPairSync', 'generateKeySync',
  'generatePrime', 'generatePrimeSync', 'getCipherInfo', 'getCiphers',
  'getCurves', 'getDiffieHellman', 'getFips', 'getHashes', 'getRandomValues',
  'hash', 'hkdf', 'hkdfSync', 'pbkdf2', 'pbkdf2Sync', 'privateDecrypt',
  'privateEncrypt', 'publicDecrypt', 'publicEncrypt', 'randomBytes',
  'randomFill', 'randomFillSync', 'randomInt', 'randomUUID', 'scrypt',
  'scryptSync', 'secureHeapUsed', 'setEngine', 'setFips', 'sign',
  'timingSafeEqual', 'verify',
]);
