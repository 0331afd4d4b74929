'use strict';

// ML-KEM keys (FIPS 203). They need OpenSSL 3.5 or later and this build
// links OpenSSL 3.0: the names are known, so the key types can be asked
// about, but Web Crypto refuses every operation with a clear message.

const { ObjectFreeze } = primordials;

const { lazyDOMException } = require('internal/crypto/util');
const { registerAlgorithm } = require('internal/crypto/webcrypto_util');

// name, OpenSSL key identifier, key type, private-key forms
const kMlKemAlgorithms = ObjectFreeze([
  ObjectFreeze({ name: 'ML-KEM-768', nid: 1455, type: 'ml-kem-768', seed: true, rawPrivate: false, signs: false }),
  ObjectFreeze({ name: 'ML-KEM-1024', nid: 1456, type: 'ml-kem-1024', seed: true, rawPrivate: false, signs: false }),
  ObjectFreeze({ name: 'ML-KEM-512', nid: 1454, type: 'ml-kem-512', seed: true, rawPrivate: false, signs: false }),
]);

function unsupported(name) {
  return lazyDOMException(`${name} needs OpenSSL 3.5 or later; this build uses OpenSSL 3.0`,
                          'NotSupportedError');
}

/** Registers Web Crypto names whose every operation is refused. */
function registerUnsupported(name, ops) {
  const refusals = {};
  for (let i = 0; i < ops.length; i++) {
    refusals[ops[i]] = async () => { throw unsupported(name); };
  }
  // Normalising a key type for deriveKey or unwrapKey asks for these.
  refusals.getKeyLength = () => { throw unsupported(name); };
  registerAlgorithm({ name, ops: refusals });
}

for (let i = 0; i < kMlKemAlgorithms.length; i++) {
  registerUnsupported(kMlKemAlgorithms[i].name,
                      ['generateKey', 'importKey', 'exportKey', 'encapsulateBits',
                       'encapsulateKey', 'decapsulateBits', 'decapsulateKey']);
}

module.exports = {
  kMlKemAlgorithms,
  registerUnsupported,
  unsupported,
};
