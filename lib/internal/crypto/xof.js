'use strict';

// Web Crypto digests with a chosen output length: cSHAKE, TurboSHAKE and
// KangarooTwelve.

const {
  ArrayBuffer,
  MathCeil,
  Uint8Array,
} = primordials;

const {
  binding: { CShakeJob, HashJob, KangarooTwelveJob, TurboShakeJob, kCryptoJobWebCrypto },
  lazyDOMException,
} = require('internal/crypto/util');
const { toBytes, toUnsigned, required } = require('internal/crypto/webidl');
const { operationError, registerAlgorithm } = require('internal/crypto/webcrypto_util');

const kMaxCustomization = 512;

function optionalBytes(dict, member) {
  return dict[member] === undefined ? undefined : toBytes(dict[member], `algorithm.${member}`);
}

// cSHAKE without a function name or customization is SHAKE; the output is
// asked for in whole bytes and the surplus bits are cleared here.
async function shake(name, data, length) {
  if (length === 0) return new ArrayBuffer(0);
  const out = await new HashJob(kCryptoJobWebCrypto, name, data, MathCeil(length / 8)).run();
  if (length % 8) {
    const bytes = new Uint8Array(out);
    bytes[bytes.length - 1] &= (0xff << (8 - (length % 8))) & 0xff;
  }
  return out;
}

for (const [name, shakeName] of [['cSHAKE128', 'shake128'], ['cSHAKE256', 'shake256']]) {
  registerAlgorithm({
    name,
    ops: {
      async digest({ length, functionName, customization }, data) {
        if (!functionName?.length && !customization?.length) {
          return shake(shakeName, data, length);
        }
        if (customization !== undefined && customization.length > kMaxCustomization) {
          throw operationError(new Error('customization is longer than 512 bytes'));
        }
        return new CShakeJob(kCryptoJobWebCrypto, name, data, functionName, customization,
                             length).run();
      },
    },
    params: (op, dict) => ({
      length: toUnsigned(required(dict, 'length', 'algorithm'), 'algorithm.length', 32),
      functionName: optionalBytes(dict, 'functionName'),
      customization: optionalBytes(dict, 'customization'),
    }),
  });
}

function checkOutputLength(length, paramsName) {
  if (length === 0 || length % 8 !== 0) {
    throw lazyDOMException(`Invalid ${paramsName} outputLength`, 'OperationError');
  }
}

for (const name of ['TurboSHAKE128', 'TurboSHAKE256']) {
  registerAlgorithm({
    name,
    ops: {
      async digest({ outputLength, domainSeparation }, data) {
        checkOutputLength(outputLength, 'TurboShakeParams');
        if (domainSeparation < 0x01 || domainSeparation > 0x7f) {
          throw lazyDOMException('TurboShakeParams.domainSeparation must be in range 0x01-0x7f',
                                 'OperationError');
        }
        return new TurboShakeJob(kCryptoJobWebCrypto, name, domainSeparation, outputLength / 8,
                                 data).run();
      },
    },
    params: (op, dict) => ({
      outputLength: toUnsigned(required(dict, 'outputLength', 'algorithm'),
                               'algorithm.outputLength', 32),
      domainSeparation: dict.domainSeparation === undefined ? 0x1f :
        toUnsigned(dict.domainSeparation, 'algorithm.domainSeparation', 8),
    }),
  });
}

for (const name of ['KT128', 'KT256']) {
  registerAlgorithm({
    name,
    ops: {
      async digest({ outputLength, customization }, data) {
        checkOutputLength(outputLength, 'KangarooTwelveParams');
        if (customization !== undefined && customization.length > kMaxCustomization) {
          throw lazyDOMException('KangarooTwelveParams.customization must be at most 512 bytes',
                                 'OperationError');
        }
        return new KangarooTwelveJob(kCryptoJobWebCrypto, name, customization, outputLength / 8,
                                     data).run();
      },
    },
    params: (op, dict) => ({
      outputLength: toUnsigned(required(dict, 'outputLength', 'algorithm'),
                               'algorithm.outputLength', 32),
      customization: optionalBytes(dict, 'customization'),
    }),
  });
}

module.exports = {};
