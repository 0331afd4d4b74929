'use strict';

// Key objects: secret, public and private keys over native key handles,
// their construction from PEM, DER, JWK and raw bytes, and their export.

const {
  ArrayPrototypeIndexOf,
  ArrayPrototypePush,
  BigInt,
  ObjectDefineProperties,
  ObjectDefineProperty,
  ObjectFreeze,
  ReflectConstruct,
  SafeWeakMap,
  SafeWeakSet,
  Symbol,
  SymbolToStringTag,
  Uint8Array,
} = primordials;

const {
  binding: {
    KeyObjectHandle,
    createCryptoKeyClass,
    createNativeKeyObjectClass,
    getCryptoKeySlots,
    kKeyEncodingPKCS1,
    kKeyEncodingPKCS8,
    kKeyEncodingSEC1,
    kKeyEncodingSPKI,
    kKeyFormatDER,
    kKeyFormatJWK,
    kKeyFormatPEM,
    kKeyFormatRawPrivate,
    kKeyFormatRawPublic,
    kKeyFormatRawSeed,
    kKeyTypePrivate,
    kKeyTypePublic,
    kKeyTypeSecret,
  },
  getArrayBufferOrView,
} = require('internal/crypto/util');
const { Buffer } = require('buffer');
const {
  codes: {
    ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS,
    ERR_CRYPTO_INVALID_JWK,
    ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE,
    ERR_ILLEGAL_CONSTRUCTOR,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');
const { customInspectSymbol } = require('internal/util');
const { isAnyArrayBuffer, isArrayBufferView } = require('internal/util/types');
const {
  validateObject,
  validateOneOf,
  validateString,
} = require('internal/validators');

const kHandle = Symbol('kHandle');
const kKeyType = Symbol('kKeyType');
const kAsymmetricKeyDetails = Symbol('kAsymmetricKeyDetails');

const kKeyTypeNames = ['secret', 'public', 'private'];

const kBytesTypes = ['string', 'ArrayBuffer', 'Buffer', 'TypedArray', 'DataView'];

// The classes sit on a native base so that messaging can clone a key to
// another thread by sharing its native record; the native side keeps the
// secret, public and private classes to revive such keys.
const {
  0: KeyObject,
  1: SecretKeyObject,
  2: PublicKeyObject,
  3: PrivateKeyObject,
  4: AsymmetricKeyObject,
} = createNativeKeyObjectClass((NativeKeyObject) => {
  /** The common base of secret, public and private key objects. */
  class KeyObject extends NativeKeyObject {
    constructor(type, handle) {
      if (!(handle instanceof KeyObjectHandle)) {
        throw new ERR_INVALID_ARG_TYPE('handle', 'object', handle);
      }
      validateOneOf(type, 'type', kKeyTypeNames);
      super(handle);
      this[kKeyType] = type;
      ObjectDefineProperty(this, kHandle, {
        __proto__: null,
        value: handle,
        enumerable: false,
        configurable: false,
        writable: false,
      });
    }

    /** The key object behind a CryptoKey. */
    static from(key) {
      if (!isCryptoKeyLike(key)) throw new ERR_INVALID_ARG_TYPE('key', 'CryptoKey', key);
      return key[kKeyObject];
    }

    get type() {
      return this[kKeyType];
    }

    equals(otherKeyObject) {
      if (!isKeyObject(otherKeyObject)) {
        throw new ERR_INVALID_ARG_TYPE('otherKeyObject', 'KeyObject', otherKeyObject);
      }
      return otherKeyObject.type === this.type &&
        this[kHandle].equals(otherKeyObject[kHandle]);
    }

    get [SymbolToStringTag]() {
      return 'KeyObject';
    }
  }

  class SecretKeyObject extends KeyObject {
    constructor(handle) {
      super('secret', handle);
    }

    get symmetricKeySize() {
      return this[kHandle].getSymmetricKeySize();
    }

    export(options) {
      if (options !== undefined) {
        validateObject(options, 'options');
        const { format } = options;
        if (format === 'jwk') return this[kHandle].exportJwk({}, false);
        if (format !== undefined && format !== 'buffer') {
          throw new ERR_INVALID_ARG_VALUE('options.format', format);
        }
      }
      return this[kHandle].export();
    }
  }

  class AsymmetricKeyObject extends KeyObject {
    get asymmetricKeyType() {
      return this[kHandle].getAsymmetricKeyType();
    }

    get asymmetricKeyDetails() {
      switch (this.asymmetricKeyType) {
        case 'rsa':
        case 'rsa-pss':
        case 'dsa':
        case 'ec':
          this[kAsymmetricKeyDetails] ??= normalizeDetails(this[kHandle].keyDetail({}));
          return { ...this[kAsymmetricKeyDetails] };
        default:
          return {};
      }
    }
  }

  class PublicKeyObject extends AsymmetricKeyObject {
    constructor(handle) {
      super('public', handle);
    }

    export(options) {
      if (options?.format === 'jwk') return this[kHandle].exportJwk({}, false);
      const { format, type } = parsePublicKeyEncoding(options, this.asymmetricKeyType);
      return this[kHandle].export(format, type);
    }
  }

  class PrivateKeyObject extends AsymmetricKeyObject {
    constructor(handle) {
      super('private', handle);
    }

    export(options) {
      if (options?.format === 'jwk') {
        if (options.passphrase !== undefined) {
          throw new ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS('jwk', 'does not support encryption');
        }
        return this[kHandle].exportJwk({}, false);
      }
      const { format, type, cipher, passphrase } =
        parsePrivateKeyEncoding(options, this.asymmetricKeyType);
      return this[kHandle].export(format, type, cipher, passphrase);
    }
  }

  return [KeyObject, SecretKeyObject, PublicKeyObject, PrivateKeyObject, AsymmetricKeyObject];
});

function normalizeDetails(details) {
  if (details.publicExponent !== undefined) {
    details.publicExponent = bigIntFromBytes(new Uint8Array(details.publicExponent));
  }
  return ObjectFreeze(details);
}

function bigIntFromBytes(bytes) {
  let value = 0n;
  for (let i = 0; i < bytes.length; i++) value = (value << 8n) | BigInt(bytes[i]);
  return value;
}

// ---------------------------------------------------------------------------
// Encoding options

function parseKeyFormat(format, defaultFormat, name) {
  if (format === undefined && defaultFormat !== undefined) return defaultFormat;
  if (format === 'pem') return kKeyFormatPEM;
  if (format === 'der') return kKeyFormatDER;
  if (format === 'jwk') return kKeyFormatJWK;
  if (format === 'raw-public') return kKeyFormatRawPublic;
  if (format === 'raw-private') return kKeyFormatRawPrivate;
  if (format === 'raw-seed') return kKeyFormatRawSeed;
  throw new ERR_INVALID_ARG_VALUE(name, format);
}

function parseKeyType(type, required, keyType, isPublic, name) {
  if (type === undefined && !required) return undefined;
  if (type === 'pkcs1') {
    if (keyType !== undefined && keyType !== 'rsa') {
      throw new ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS(type, 'can only be used for RSA keys');
    }
    return kKeyEncodingPKCS1;
  }
  if (type === 'spki' && isPublic !== false) return kKeyEncodingSPKI;
  if (type === 'pkcs8' && isPublic !== true) return kKeyEncodingPKCS8;
  if (type === 'sec1' && isPublic !== true) {
    if (keyType !== undefined && keyType !== 'ec') {
      throw new ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS(type, 'can only be used for EC keys');
    }
    return kKeyEncodingSEC1;
  }
  throw new ERR_INVALID_ARG_VALUE(name, type);
}

function optionName(prefix, name) {
  return prefix === '' ? name : `${prefix}.${name}`;
}

function parseKeyFormatAndType(enc, keyType, isPublic, prefix) {
  const { format: formatStr, type: typeStr } = enc;
  const isInput = keyType === undefined;
  const format = parseKeyFormat(formatStr, isInput ? kKeyFormatPEM : undefined,
                                optionName(prefix, 'format'));
  const isRequired = (!isInput || format === kKeyFormatDER) && format !== kKeyFormatJWK;
  const type = parseKeyType(typeStr, isRequired, keyType, isPublic,
                            optionName(prefix, 'type'));
  return { format, type };
}

/** Export options of a public key: { format, type }. */
function parsePublicKeyEncoding(enc, keyType, prefix = '') {
  validateObject(enc, prefix === '' ? 'options' : prefix);
  return parseKeyFormatAndType(enc, keyType, true, prefix);
}

/** Export options of a private key: { format, type, cipher, passphrase }. */
function parsePrivateKeyEncoding(enc, keyType, prefix = '') {
  validateObject(enc, prefix === '' ? 'options' : prefix);
  const { format, type } = parseKeyFormatAndType(enc, keyType, false, prefix);
  let { cipher, passphrase } = enc;
  const { encoding } = enc;
  if (cipher != null) {
    validateString(cipher, optionName(prefix, 'cipher'));
    if (format === kKeyFormatDER &&
        (type === kKeyEncodingPKCS1 || type === kKeyEncodingSEC1)) {
      throw new ERR_CRYPTO_INCOMPATIBLE_KEY_OPTIONS(
        `${type === kKeyEncodingPKCS1 ? 'pkcs1' : 'sec1'} in DER format`,
        'does not support encryption');
    }
    if (passphrase === undefined) {
      throw new ERR_INVALID_ARG_VALUE(optionName(prefix, 'passphrase'), passphrase);
    }
    passphrase = getArrayBufferOrView(passphrase, optionName(prefix, 'passphrase'), encoding);
  } else {
    cipher = undefined;
    if (passphrase !== undefined) {
      throw new ERR_INVALID_ARG_VALUE(optionName(prefix, 'cipher'), cipher);
    }
  }
  return { format, type, cipher, passphrase };
}

// ---------------------------------------------------------------------------
// Key input

const kConsumePublic = 0;
const kConsumePrivate = 1;
const kCreatePublic = 2;
const kCreatePrivate = 3;

function isStringOrBuffer(value) {
  return typeof value === 'string' || isArrayBufferView(value) || isAnyArrayBuffer(value);
}

function keyDataFromBytes(data, encoding, name) {
  if (typeof data === 'string') {
    return encoding === undefined || encoding === 'utf8' || encoding === 'buffer' ?
      data : Buffer.from(data, encoding);
  }
  return getArrayBufferOrView(data, name);
}

function prepareKeyObject(key, ctx) {
  const type = key.type;
  if (type === 'secret') {
    throw new ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE(type,
                                                 ctx === kConsumePrivate || ctx === kCreatePrivate ?
                                                   'private' : 'private or public');
  }
  if ((ctx === kConsumePrivate || ctx === kCreatePrivate) && type !== 'private') {
    throw new ERR_CRYPTO_INVALID_KEY_OBJECT_TYPE(type, 'private');
  }
  return { data: key[kHandle] };
}

/**
 * The five native key slots { data, format, type, passphrase, namedCurve }
 * of a key argument: a PEM string or bytes, a KeyObject, or an options
 * object { key, format, type, passphrase, encoding, asymmetricKeyType,
 * namedCurve }.
 */
function prepareAsymmetricKey(key, ctx) {
  if (isKeyObject(key)) return prepareKeyObject(key, ctx);
  if (isCryptoKeyLike(key)) return prepareKeyObject(key[kKeyObject], ctx);
  if (isStringOrBuffer(key)) {
    return { format: kKeyFormatPEM, data: keyDataFromBytes(key, undefined, 'key') };
  }
  if (typeof key === 'object' && key !== null) {
    const { key: data, encoding, format } = key;
    if (isKeyObject(data)) return prepareKeyObject(data, ctx);
    if (isCryptoKeyLike(data)) return prepareKeyObject(data[kKeyObject], ctx);
    if (format === 'jwk') {
      validateObject(data, 'key.key');
      return { data, format: kKeyFormatJWK };
    }
    if (format === 'raw-public' || format === 'raw-private' || format === 'raw-seed') {
      const isPublic = format === 'raw-public';
      if (isPublic ? ctx === kConsumePrivate || ctx === kCreatePrivate : false) {
        throw new ERR_INVALID_ARG_VALUE('key.format', format);
      }
      if (!isAnyArrayBuffer(data) && !isArrayBufferView(data)) {
        throw new ERR_INVALID_ARG_TYPE('key.key', ['ArrayBuffer', 'Buffer', 'TypedArray', 'DataView'], data);
      }
      validateString(key.asymmetricKeyType, 'key.asymmetricKeyType');
      let namedCurve = null;
      if (key.asymmetricKeyType === 'ec') {
        validateString(key.namedCurve, 'key.namedCurve');
        namedCurve = key.namedCurve;
      }
      return {
        data,
        format: parseKeyFormat(format, undefined, 'key.format'),
        type: key.asymmetricKeyType,
        namedCurve,
      };
    }
    if (!isStringOrBuffer(data)) {
      throw new ERR_INVALID_ARG_TYPE('key.key', [...kBytesTypes, 'KeyObject', 'CryptoKey'], data);
    }
    const isPublic = ctx === kConsumePrivate || ctx === kCreatePrivate ? false : undefined;
    const parsed = parseKeyFormatAndType(key, undefined, isPublic, 'key');
    let passphrase;
    if (key.passphrase !== undefined) {
      passphrase = getArrayBufferOrView(key.passphrase, 'key.passphrase', encoding);
    }
    return {
      data: keyDataFromBytes(data, encoding, 'key.key'),
      format: parsed.format,
      type: parsed.type,
      passphrase,
    };
  }
  throw new ERR_INVALID_ARG_TYPE('key', [...kBytesTypes, 'KeyObject', 'CryptoKey'], key);
}

function preparePrivateKey(key) {
  return prepareAsymmetricKey(key, kConsumePrivate);
}

function preparePublicOrPrivateKey(key) {
  return prepareAsymmetricKey(key, kConsumePublic);
}

function createSecretKey(key, encoding) {
  key = getArrayBufferOrView(key, 'key', encoding);
  const handle = new KeyObjectHandle();
  handle.init(kKeyTypeSecret, key);
  return new SecretKeyObject(handle);
}

function prepareCreateInput(key, ctx) {
  if (isKeyObject(key) || isCryptoKeyLike(key) ||
      (typeof key === 'object' && key !== null && (isKeyObject(key.key) || isCryptoKeyLike(key.key)))) {
    const object = isKeyObject(key) ? key : isKeyObject(key.key) ? key.key :
      (isCryptoKeyLike(key) ? key : key.key)[kKeyObject];
    if (ctx === kCreatePrivate || object.type !== 'private') {
      throw new ERR_INVALID_ARG_TYPE('key', [...kBytesTypes], key);
    }
    return { data: object[kHandle] };
  }
  if (typeof key === 'object' && key !== null && !isStringOrBuffer(key) &&
      key.format === 'jwk' && (typeof key.key !== 'object' || key.key === null)) {
    throw new ERR_INVALID_ARG_TYPE('key.key', 'object', key.key);
  }
  return prepareAsymmetricKey(key, ctx);
}

function createPublicKey(key) {
  const { format, type, data, passphrase, namedCurve } =
    prepareCreateInput(key, kCreatePublic);
  const handle = new KeyObjectHandle();
  handle.init(kKeyTypePublic, data, format ?? null, type ?? null,
              passphrase ?? null, namedCurve ?? null);
  return new PublicKeyObject(handle);
}

function createPrivateKey(key) {
  const { format, type, data, passphrase, namedCurve } =
    prepareCreateInput(key, kCreatePrivate);
  const handle = new KeyObjectHandle();
  handle.init(kKeyTypePrivate, data, format ?? null, type ?? null,
              passphrase ?? null, namedCurve ?? null);
  return new PrivateKeyObject(handle);
}

/** A key object of the right class for a native handle. */
function keyObjectFromHandle(handle) {
  switch (handle.getKeyType()) {
    case kKeyTypeSecret: return new SecretKeyObject(handle);
    case kKeyTypePublic: return new PublicKeyObject(handle);
    case kKeyTypePrivate: return new PrivateKeyObject(handle);
  }
}

function isKeyObject(obj) {
  return obj != null && obj[kKeyType] !== undefined && obj[kHandle] !== undefined;
}

// CryptoKeys (Web Crypto) give their key object under this symbol.
const kKeyObject = Symbol('kKeyObject');

function isCryptoKeyLike(obj) {
  return obj != null && typeof obj === 'object' && obj[kKeyObject] !== undefined;
}

// ---------------------------------------------------------------------------
// CryptoKey

// The usages a key allows travel as a bit set: bit i is kUsageNames[i].
const kUsageNames = [
  'encrypt', 'decrypt', 'sign', 'verify',
  'deriveKey', 'deriveBits', 'wrapKey', 'unwrapKey',
];

const kType = Symbol('kType');
const kExtractable = Symbol('kExtractable');
const kAlgorithm = Symbol('kAlgorithm');
const kUsages = Symbol('kUsages');

// Every CryptoKey of this realm, made here or revived from a message.
const cryptoKeys = new SafeWeakSet();
// Their script-side view, read from the native slots once. A revived key
// gets its slots only after the whole message was read, so this is lazy.
const cryptoKeyViews = new SafeWeakMap();

function usagesToMask(usages) {
  let mask = 0;
  for (let i = 0; i < usages.length; i++) {
    const bit = ArrayPrototypeIndexOf(kUsageNames, usages[i]);
    if (bit !== -1) mask |= 1 << bit;
  }
  return mask;
}

function usagesFromMask(mask) {
  const usages = [];
  for (let i = 0; i < kUsageNames.length; i++) {
    if (mask & (1 << i)) ArrayPrototypePush(usages, kUsageNames[i]);
  }
  return ObjectFreeze(usages);
}

function cryptoKeyView(key) {
  let view = cryptoKeyViews.get(key);
  if (view === undefined) {
    const {
      0: kind, 1: extractable, 2: algorithm, 3: mask, 4: handle,
    } = getCryptoKeySlots(key);
    view = {
      type: kKeyTypeNames[kind],
      extractable,
      algorithm: ObjectFreeze(algorithm),
      usages: usagesFromMask(mask),
      keyObject: keyObjectFromHandle(handle),
    };
    cryptoKeyViews.set(key, view);
  }
  return view;
}

function isCryptoKey(value) {
  return value != null && typeof value === 'object' && cryptoKeys.has(value);
}

function checkCryptoKey(value) {
  if (!isCryptoKey(value)) throw new ERR_INVALID_THIS('CryptoKey');
}

const {
  0: CryptoKey,
  1: InternalCryptoKey,
} = createCryptoKeyClass((NativeCryptoKey) => {
  /** A key of the Web Crypto interface; scripts cannot construct one. */
  class CryptoKey extends NativeCryptoKey {
    constructor() {
      throw new ERR_ILLEGAL_CONSTRUCTOR();
    }

    get type() {
      checkCryptoKey(this);
      return cryptoKeyView(this).type;
    }

    get extractable() {
      checkCryptoKey(this);
      return cryptoKeyView(this).extractable;
    }

    get algorithm() {
      checkCryptoKey(this);
      return cryptoKeyView(this).algorithm;
    }

    get usages() {
      checkCryptoKey(this);
      return cryptoKeyView(this).usages;
    }

    [customInspectSymbol](depth, options, inspect) {
      if (depth < 0) return this;
      const { type, extractable, algorithm, usages } = cryptoKeyView(this);
      const fields = { type, extractable, algorithm, usages };
      return `CryptoKey ${inspect(fields, {
        ...options, depth: options.depth == null ? null : options.depth - 1,
      })}`;
    }
  }

  // The constructor native code and newCryptoKey() use: handle, algorithm,
  // usage bits, extractable (the last three undefined for a revived key).
  function InternalCryptoKey(handle, algorithm, usages, extractable) {
    const key = ReflectConstruct(NativeCryptoKey,
                                 [handle, algorithm, usages, extractable], CryptoKey);
    cryptoKeys.add(key);
    return key;
  }

  return [CryptoKey, InternalCryptoKey];
});

function viewGetter(field) {
  return {
    __proto__: null,
    configurable: true,
    get() {
      return isCryptoKey(this) ? cryptoKeyView(this)[field] : undefined;
    },
  };
}

ObjectDefineProperties(CryptoKey.prototype, {
  [SymbolToStringTag]: { __proto__: null, value: 'CryptoKey', configurable: true },
  type: { __proto__: null, enumerable: true },
  extractable: { __proto__: null, enumerable: true },
  algorithm: { __proto__: null, enumerable: true },
  usages: { __proto__: null, enumerable: true },
  [kKeyObject]: viewGetter('keyObject'),
  [kType]: viewGetter('type'),
  [kExtractable]: viewGetter('extractable'),
  [kAlgorithm]: viewGetter('algorithm'),
  [kUsages]: viewGetter('usages'),
});

/** A CryptoKey over `keyObject`; `usages` are usage names. */
function createCryptoKey(keyObject, algorithm, usages, extractable) {
  const mask = usagesToMask(usages);
  const key = new InternalCryptoKey(keyObject[kHandle], ObjectFreeze(algorithm), mask,
                                    !!extractable);
  cryptoKeyViews.set(key, {
    type: keyObject.type,
    extractable: !!extractable,
    algorithm,
    usages: usagesFromMask(mask),
    keyObject,
  });
  return key;
}

/** Checks a JWK's "kty" before it reaches the native reader. */
function validateJwk(jwk, name) {
  validateObject(jwk, name);
  if (typeof jwk.kty !== 'string') throw new ERR_CRYPTO_INVALID_JWK();
}

module.exports = {
  AsymmetricKeyObject,
  CryptoKey,
  KeyObject,
  PrivateKeyObject,
  PublicKeyObject,
  SecretKeyObject,
  createPrivateKey,
  createPublicKey,
  createSecretKey,
  checkCryptoKey,
  createCryptoKey,
  isCryptoKey,
  isCryptoKeyLike,
  isKeyObject,
  kAlgorithm,
  kExtractable,
  kHandle,
  kKeyObject,
  kType,
  kUsageNames,
  kUsages,
  keyObjectFromHandle,
  parsePrivateKeyEncoding,
  parsePublicKeyEncoding,
  preparePrivateKey,
  preparePublicOrPrivateKey,
  validateJwk,
};
