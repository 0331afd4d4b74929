'use strict';

// ML-DSA (FIPS 204) and SLH-DSA (FIPS 205) signature keys. Like ML-KEM they
// need OpenSSL 3.5 or later: the names are known, every use is refused.

const { ObjectFreeze, StringPrototypeToLowerCase } = primordials;

const { registerUnsupported } = require('internal/crypto/ml_kem');

function row(name, nid, seed) {
  return ObjectFreeze({
    name, nid, type: StringPrototypeToLowerCase(name), seed, rawPrivate: !seed, signs: true,
  });
}

const kSignatureAlgorithms = ObjectFreeze([
  row('ML-DSA-44', 1457, true),
  row('ML-DSA-65', 1458, true),
  row('ML-DSA-87', 1459, true),
  row('SLH-DSA-SHA2-128f', 1461, false),
  row('SLH-DSA-SHA2-128s', 1460, false),
  row('SLH-DSA-SHA2-192f', 1463, false),
  row('SLH-DSA-SHA2-192s', 1462, false),
  row('SLH-DSA-SHA2-256f', 1465, false),
  row('SLH-DSA-SHA2-256s', 1464, false),
  row('SLH-DSA-SHAKE-128f', 1467, false),
  row('SLH-DSA-SHAKE-128s', 1466, false),
  row('SLH-DSA-SHAKE-192f', 1469, false),
  row('SLH-DSA-SHAKE-192s', 1468, false),
  row('SLH-DSA-SHAKE-256f', 1471, false),
  row('SLH-DSA-SHAKE-256s', 1470, false),
]);

for (let i = 0; i < 3; i++) {
  registerUnsupported(kSignatureAlgorithms[i].name,
                      ['generateKey', 'importKey', 'exportKey', 'sign', 'verify']);
}

module.exports = { kSignatureAlgorithms };
