'use strict';

// Web Crypto digest names and what the other algorithms need of them: the
// OpenSSL name, the block size (the default HMAC key length) and the JWK
// suffix.

const kDigests = {
  __proto__: null,
  'SHA-1': { openssl: 'sha1', blockBits: 512, jwk: '1' },
  'SHA-256': { openssl: 'sha256', blockBits: 512, jwk: '256' },
  'SHA-384': { openssl: 'sha384', blockBits: 1024, jwk: '384' },
  'SHA-512': { openssl: 'sha512', blockBits: 1024, jwk: '512' },
  'SHA3-256': { openssl: 'sha3-256', blockBits: 1088 },
  'SHA3-384': { openssl: 'sha3-384', blockBits: 832 },
  'SHA3-512': { openssl: 'sha3-512', blockBits: 576 },
};

/** Fixed-length digests the digest operation offers. */
const kDigestNames = [
  'SHA-1', 'SHA-256', 'SHA-384', 'SHA-512', 'SHA3-256', 'SHA3-384', 'SHA3-512',
];

function digestName(name) {
  return kDigests[name].openssl;
}

function digestBlockBits(name) {
  return kDigests[name].blockBits;
}

/** The JWK suffix of a digest ("256" for SHA-256), or undefined. */
function jwkDigestSuffix(name) {
  return kDigests[name]?.jwk;
}

module.exports = {
  digestBlockBits,
  digestName,
  jwkDigestSuffix,
  kDigestNames,
};
