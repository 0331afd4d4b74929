'use strict';

// X509Certificate: a script view of one certificate. The native handle
// computes each value; the object caches what it has read.

const {
  SafeMap,
  Symbol,
} = primordials;

const {
  parseX509,
  X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT,
  X509_CHECK_FLAG_NEVER_CHECK_SUBJECT,
  X509_CHECK_FLAG_NO_WILDCARDS,
  X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS,
  X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS,
  X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS,
} = internalBinding('crypto');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
  },
} = require('internal/errors');
const {
  validateBoolean,
  validateObject,
  validateString,
} = require('internal/validators');
const { isArrayBufferView } = require('internal/util/types');
const { Buffer } = require('buffer');
const {
  PublicKeyObject,
  isKeyObject,
  kHandle: kKeyHandle,
} = require('internal/crypto/keys');

const {
  markTransferMode,
  kClone,
  kDeserialize,
} = require('internal/worker/js_transferable');

const kHandle = Symbol('kHandle');
const kCache = Symbol('kCache');
// Builds the empty certificate a clone arrives in.
const kCloning = Symbol('kCloning');

function isX509Certificate(value) {
  return value?.[kHandle] !== undefined;
}

function getFlags(options = {}) {
  validateObject(options, 'options');
  const {
    subject = 'default',
    wildcards = true,
    partialWildcards = true,
    multiLabelWildcards = false,
    singleLabelSubdomains = false,
  } = options;
  let flags = 0;
  validateString(subject, 'options.subject');
  validateBoolean(wildcards, 'options.wildcards');
  validateBoolean(partialWildcards, 'options.partialWildcards');
  validateBoolean(multiLabelWildcards, 'options.multiLabelWildcards');
  validateBoolean(singleLabelSubdomains, 'options.singleLabelSubdomains');
  switch (subject) {
    case 'default': break;
    case 'always': flags |= X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT; break;
    case 'never': flags |= X509_CHECK_FLAG_NEVER_CHECK_SUBJECT; break;
    default:
      throw new ERR_INVALID_ARG_VALUE('options.subject', subject);
  }
  if (!wildcards) flags |= X509_CHECK_FLAG_NO_WILDCARDS;
  if (!partialWildcards) flags |= X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS;
  if (multiLabelWildcards) flags |= X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS;
  if (singleLabelSubdomains) flags |= X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS;
  return flags;
}

class X509Certificate {
  constructor(buffer) {
    markTransferMode(this, true, false);
    if (buffer === kCloning) return;
    if (typeof buffer === 'string') buffer = Buffer.from(buffer);
    if (!isArrayBufferView(buffer)) {
      // A native handle handed over by the TLS socket.
      if (buffer !== null && typeof buffer === 'object' &&
          typeof buffer.fingerprint256 === 'function') {
        this[kHandle] = buffer;
        this[kCache] = new SafeMap();
        return;
      }
      throw new ERR_INVALID_ARG_TYPE('buffer',
                                     ['string', 'Buffer', 'TypedArray', 'DataView'],
                                     buffer);
    }
    this[kHandle] = parseX509(buffer);
    this[kCache] = new SafeMap();
  }

  // A clone shares the native certificate; it has no issuer chain.
  [kClone]() {
    return {
      data: { handle: this[kHandle] },
      deserializeInfo: 'internal/crypto/x509:ClonedX509Certificate',
    };
  }

  [kDeserialize]({ handle }) {
    this[kHandle] = handle;
    this[kCache] = new SafeMap();
  }

  #cached(name) {
    const cache = this[kCache];
    if (!cache.has(name)) cache.set(name, this[kHandle][name]());
    return cache.get(name);
  }

  get subject() { return this.#cached('subject'); }
  get subjectAltName() { return this.#cached('subjectAltName'); }
  get issuer() { return this.#cached('issuer'); }
  get infoAccess() { return this.#cached('infoAccess'); }
  get validFrom() { return this.#cached('validFrom'); }
  get validTo() { return this.#cached('validTo'); }
  get validFromDate() { return this.#cached('validFromDate'); }
  get validToDate() { return this.#cached('validToDate'); }
  get fingerprint() { return this.#cached('fingerprint'); }
  get fingerprint256() { return this.#cached('fingerprint256'); }
  get fingerprint512() { return this.#cached('fingerprint512'); }
  get keyUsage() { return this.#cached('keyUsage'); }
  get serialNumber() { return this.#cached('serialNumber'); }
  get signatureAlgorithm() { return this.#cached('signatureAlgorithm'); }
  get signatureAlgorithmOid() { return this.#cached('signatureAlgorithmOid'); }
  get raw() { return this.#cached('raw'); }
  get ca() { return this.#cached('checkCA'); }

  get issuerCertificate() {
    const issuer = this[kHandle].getIssuerCert();
    if (issuer === undefined) return undefined;
    return new X509Certificate(issuer);
  }

  get publicKey() {
    if (!this[kCache].has('publicKey')) {
      this[kCache].set('publicKey', new PublicKeyObject(this[kHandle].publicKey()));
    }
    return this[kCache].get('publicKey');
  }

  toString() { return this.#cached('pem'); }
  toJSON() { return this.toString(); }

  checkHost(name, options) {
    validateString(name, 'name');
    return this[kHandle].checkHost(name, getFlags(options));
  }

  checkEmail(email, options) {
    validateString(email, 'email');
    return this[kHandle].checkEmail(email, getFlags(options));
  }

  checkIP(ip) {
    validateString(ip, 'ip');
    // Subject flags do not apply to IP addresses.
    return this[kHandle].checkIP(ip, 0);
  }

  checkIssued(otherCert) {
    if (!isX509Certificate(otherCert)) {
      throw new ERR_INVALID_ARG_TYPE('otherCert', 'X509Certificate', otherCert);
    }
    return this[kHandle].checkIssued(otherCert[kHandle]);
  }

  checkPrivateKey(pkey) {
    if (!isKeyObject(pkey)) {
      throw new ERR_INVALID_ARG_TYPE('pkey', 'KeyObject', pkey);
    }
    if (pkey.type !== 'private') {
      throw new ERR_INVALID_ARG_VALUE('pkey', pkey, 'must be a private key');
    }
    return this[kHandle].checkPrivateKey(pkey[kKeyHandle]);
  }

  verify(pkey) {
    if (!isKeyObject(pkey)) {
      throw new ERR_INVALID_ARG_TYPE('pkey', 'KeyObject', pkey);
    }
    if (pkey.type === 'secret') {
      throw new ERR_INVALID_ARG_VALUE('pkey', pkey, 'must be a public or private key');
    }
    return this[kHandle].verify(pkey[kKeyHandle]);
  }

  toLegacyObject() {
    return this[kHandle].toLegacy();
  }
}

// Called with `new` by the messaging layer: returns a real certificate
// object (private members need the class's own constructor) that waits for
// its handle.
function ClonedX509Certificate() {
  return new X509Certificate(kCloning);
}
ClonedX509Certificate.prototype = X509Certificate.prototype;

module.exports = {
  ClonedX509Certificate,
  X509Certificate,
  isX509Certificate,
};
