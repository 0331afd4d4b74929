'use strict';

// Key generation: generateKeyPair(Sync) for every asymmetric family and
// generateKey(Sync) for HMAC and AES keys.

const {
  FunctionPrototypeCall,
  NumberIsInteger,
} = primordials;

const {
  binding: {
    DhKeyPairGenJob,
    DsaKeyPairGenJob,
    EVP_PKEY_ED25519,
    EVP_PKEY_ED448,
    EVP_PKEY_X25519,
    EVP_PKEY_X448,
    EcKeyPairGenJob,
    NidKeyPairGenJob,
    OPENSSL_EC_EXPLICIT_CURVE,
    OPENSSL_EC_NAMED_CURVE,
    RsaKeyPairGenJob,
    SecretKeyGenJob,
    kKeyVariantRSA_PSS,
    kKeyVariantRSA_SSA_PKCS1_v1_5,
  },
  getArrayBufferOrView,
  kCryptoJobAsync,
  kCryptoJobSync,
  runSync,
} = require('internal/crypto/util');
const {
  keyObjectFromHandle,
  parsePrivateKeyEncoding,
  parsePublicKeyEncoding,
} = require('internal/crypto/keys');
const {
  codes: {
    ERR_INCOMPATIBLE_OPTION_PAIR,
    ERR_INVALID_ARG_VALUE,
    ERR_MISSING_OPTION,
  },
} = require('internal/errors');
const {
  validateFunction,
  validateInt32,
  validateObject,
  validateOneOf,
  validateString,
  validateUint32,
} = require('internal/validators');
const { isArrayBufferView, isAnyArrayBuffer } = require('internal/util/types');

/** The encoding tail: public (format, type), private (format, type, cipher, passphrase). */
function encodingArguments(type, options) {
  const { publicKeyEncoding, privateKeyEncoding } = options ?? {};
  let publicArgs = [undefined, undefined];
  let privateArgs = [undefined, undefined, undefined, undefined];
  if (publicKeyEncoding != null) {
    validateObject(publicKeyEncoding, 'options.publicKeyEncoding');
    if (publicKeyEncoding.format === 'jwk') {
      publicArgs = [2, undefined];
    } else {
      const { format, type: encType } = parsePublicKeyEncoding(
        publicKeyEncoding, type, 'options.publicKeyEncoding');
      publicArgs = [format, encType];
    }
  }
  if (privateKeyEncoding != null) {
    validateObject(privateKeyEncoding, 'options.privateKeyEncoding');
    if (privateKeyEncoding.format === 'jwk') {
      privateArgs = [2, undefined, undefined, undefined];
    } else {
      const { format, type: encType, cipher, passphrase } = parsePrivateKeyEncoding(
        privateKeyEncoding, type, 'options.privateKeyEncoding');
      privateArgs = [format, encType, cipher, passphrase];
    }
  }
  return [...publicArgs, ...privateArgs];
}

function needOptions(options) {
  validateObject(options, 'options');
  return options;
}

/** The job class and its algorithm arguments for a key type. */
function algorithmArguments(type, options) {
  switch (type) {
    case 'rsa':
    case 'rsa-pss': {
      const { modulusLength, publicExponent = 0x10001 } = needOptions(options);
      validateUint32(modulusLength, 'options.modulusLength');
      validateUint32(publicExponent, 'options.publicExponent');
      if (type === 'rsa') {
        return [RsaKeyPairGenJob, kKeyVariantRSA_SSA_PKCS1_v1_5, modulusLength, publicExponent];
      }
      const { hashAlgorithm, mgf1HashAlgorithm, saltLength } = options;
      if (saltLength !== undefined) validateInt32(saltLength, 'options.saltLength', 0);
      if (hashAlgorithm !== undefined) validateString(hashAlgorithm, 'options.hashAlgorithm');
      if (mgf1HashAlgorithm !== undefined) {
        validateString(mgf1HashAlgorithm, 'options.mgf1HashAlgorithm');
      }
      return [RsaKeyPairGenJob, kKeyVariantRSA_PSS, modulusLength, publicExponent,
              hashAlgorithm, mgf1HashAlgorithm, saltLength];
    }
    case 'dsa': {
      const { modulusLength, divisorLength = -1 } = needOptions(options);
      validateUint32(modulusLength, 'options.modulusLength');
      if (divisorLength !== -1) validateInt32(divisorLength, 'options.divisorLength', 0);
      return [DsaKeyPairGenJob, modulusLength, divisorLength];
    }
    case 'ec': {
      const { namedCurve, paramEncoding = 'named' } = needOptions(options);
      validateString(namedCurve, 'options.namedCurve');
      validateOneOf(paramEncoding, 'options.paramEncoding', ['named', 'explicit']);
      return [EcKeyPairGenJob, namedCurve,
              paramEncoding === 'named' ? OPENSSL_EC_NAMED_CURVE : OPENSSL_EC_EXPLICIT_CURVE];
    }
    case 'ed25519': return [NidKeyPairGenJob, EVP_PKEY_ED25519];
    case 'ed448': return [NidKeyPairGenJob, EVP_PKEY_ED448];
    case 'x25519': return [NidKeyPairGenJob, EVP_PKEY_X25519];
    case 'x448': return [NidKeyPairGenJob, EVP_PKEY_X448];
    case 'dh': {
      const { group, primeLength, prime, generator } = needOptions(options);
      if (group != null) {
        if (prime != null) throw new ERR_INCOMPATIBLE_OPTION_PAIR('group', 'prime');
        if (primeLength != null) throw new ERR_INCOMPATIBLE_OPTION_PAIR('group', 'primeLength');
        if (generator != null) throw new ERR_INCOMPATIBLE_OPTION_PAIR('group', 'generator');
        validateString(group, 'options.group');
        return [DhKeyPairGenJob, group];
      }
      let primeArg;
      if (prime != null) {
        if (primeLength != null) throw new ERR_INCOMPATIBLE_OPTION_PAIR('prime', 'primeLength');
        if (!isArrayBufferView(prime) && !isAnyArrayBuffer(prime)) {
          throw new ERR_INVALID_ARG_VALUE('options.prime', prime);
        }
        primeArg = getArrayBufferOrView(prime, 'options.prime');
      } else if (primeLength != null) {
        validateInt32(primeLength, 'options.primeLength', 0);
        primeArg = primeLength;
      } else {
        throw new ERR_MISSING_OPTION('At least one of the group, prime, or primeLength options');
      }
      let gen = 2;
      if (generator != null) {
        validateInt32(generator, 'options.generator', 0);
        gen = generator;
      }
      return [DhKeyPairGenJob, primeArg, gen];
    }
    default: {
      // The post-quantum names are known; what is missing is the library.
      const { getPqcNidFromName } = require('internal/crypto/kem');
      throw new ERR_INVALID_ARG_VALUE('type', type, getPqcNidFromName(type) !== 0 ?
        'must be a key type OpenSSL 3.0 supports (post-quantum keys need OpenSSL 3.5 or later)' :
        'must be a supported key type');
    }
  }
}

function toKeyPair(pair) {
  const wrap = (value) => (value?.getKeyType !== undefined ? keyObjectFromHandle(value) : value);
  return { publicKey: wrap(pair[0]), privateKey: wrap(pair[1]) };
}

function createJob(mode, type, options) {
  validateString(type, 'type');
  const [Job, ...args] = algorithmArguments(type, options);
  return new Job(mode, ...args, ...encodingArguments(type, options));
}

function generateKeyPairSync(type, options) {
  return toKeyPair(runSync(createJob(kCryptoJobSync, type, options)));
}

function generateKeyPair(type, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = undefined;
  }
  validateFunction(callback, 'callback');
  const job = createJob(kCryptoJobAsync, type, options);
  job.ondone = (err, pair) => {
    if (err) return FunctionPrototypeCall(callback, job, err);
    const { publicKey, privateKey } = toKeyPair(pair);
    FunctionPrototypeCall(callback, job, null, publicKey, privateKey);
  };
  job.run();
}

function secretKeyJob(mode, type, options) {
  validateString(type, 'type');
  validateObject(options, 'options');
  const { length } = options;
  switch (type) {
    case 'hmac':
      validateInteger(length, 'options.length', 8, 2 ** 31 - 1);
      break;
    case 'aes':
      validateOneOf(length, 'options.length', [128, 192, 256]);
      break;
    default:
      throw new ERR_INVALID_ARG_VALUE('type', type, "must be a supported key type");
  }
  return new SecretKeyGenJob(mode, length);
}

function validateInteger(value, name, min, max) {
  validateUint32(value, name);
  if (!NumberIsInteger(value) || value < min || value > max) {
    validateInt32(value, name, min, max);
  }
}

function generateKeySync(type, options) {
  return keyObjectFromHandle(runSync(secretKeyJob(kCryptoJobSync, type, options)));
}

function generateKey(type, options, callback) {
  validateFunction(callback, 'callback');
  const job = secretKeyJob(kCryptoJobAsync, type, options);
  job.ondone = (err, handle) => {
    if (err) return FunctionPrototypeCall(callback, job, err);
    FunctionPrototypeCall(callback, job, null, keyObjectFromHandle(handle));
  };
  job.run();
}

module.exports = {
  generateKey,
  generateKeyPair,
  generateKeyPairSync,
  generateKeySync,
};
