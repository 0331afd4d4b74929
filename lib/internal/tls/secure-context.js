'use strict';

// Applies the options of tls.createSecureContext() to a native context, in
// the order the native side expects: trust before the certificate, so the
// issuer lookup can find it, and the key last.

const {
  ArrayIsArray,
  ArrayPrototypeFilter,
  ArrayPrototypeJoin,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
} = primordials;

const {
  codes: {
    ERR_CRYPTO_INVALID_KEYTYPE,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_TLS_INVALID_PROTOCOL_VERSION,
    ERR_TLS_PROTOCOL_VERSION_CONFLICT,
  },
} = require('internal/errors');
const {
  validateInt32,
  validateObject,
  validateString,
} = require('internal/validators');
const { isArrayBufferView } = require('internal/util/types');
const { getOptionValue } = require('internal/options');
const { Buffer } = require('buffer');

const binding = internalBinding('crypto');
const { SecureContext: NativeSecureContext } = binding;

const TLS1_VERSION = 0x301;
const TLS1_1_VERSION = 0x302;
const TLS1_2_VERSION = 0x303;
const TLS1_3_VERSION = 0x304;

const versionNumbers = {
  __proto__: null,
  'TLSv1': TLS1_VERSION,
  'TLSv1.1': TLS1_1_VERSION,
  'TLSv1.2': TLS1_2_VERSION,
  'TLSv1.3': TLS1_3_VERSION,
};

function defaultMinVersion() {
  if (getOptionValue('--tls-min-v1.0')) return 'TLSv1';
  if (getOptionValue('--tls-min-v1.1')) return 'TLSv1.1';
  if (getOptionValue('--tls-min-v1.3')) return 'TLSv1.3';
  return 'TLSv1.2';
}

function defaultMaxVersion() {
  if (getOptionValue('--tls-max-v1.2')) return 'TLSv1.2';
  return 'TLSv1.3';
}

const defaults = {
  minVersion: defaultMinVersion(),
  maxVersion: defaultMaxVersion(),
  ciphers: getOptionValue('--tls-cipher-list'),
  ecdhCurve: 'auto',
};

function toVersionNumber(version, name, defaultVersion) {
  if (version == null) return versionNumbers[defaultVersion];
  validateString(version, name);
  const number = versionNumbers[version];
  if (number === undefined) {
    throw new ERR_TLS_INVALID_PROTOCOL_VERSION(version, name);
  }
  return number;
}

function validateKeyOrCertOption(name, value) {
  if (typeof value !== 'string' && !isArrayBufferView(value)) {
    throw new ERR_INVALID_ARG_TYPE(
      `options.${name}`, ['string', 'Buffer', 'TypedArray', 'DataView'], value);
  }
}

function forEachValue(value, fn) {
  if (ArrayIsArray(value)) {
    for (let i = 0; i < value.length; i++) fn(value[i]);
  } else if (value != null) {
    fn(value);
  }
}

// Splits a mixed list: TLSv1.3 suites go to their own setting.
function splitCiphers(ciphers) {
  const parts = StringPrototypeSplit(ciphers, ':');
  const suites = ArrayPrototypeFilter(parts, (c) => StringPrototypeStartsWith(c, 'TLS_'));
  const rest = ArrayPrototypeFilter(parts, (c) => !StringPrototypeStartsWith(c, 'TLS_'));
  return {
    cipherList: ArrayPrototypeJoin(rest, ':'),
    cipherSuites: ArrayPrototypeJoin(suites, ':'),
  };
}

class SecureContext {
  constructor(secureProtocol, secureOptions, minVersion, maxVersion) {
    if (!(this instanceof SecureContext)) {
      return new SecureContext(secureProtocol, secureOptions, minVersion, maxVersion);
    }
    if (secureProtocol) {
      validateString(secureProtocol, 'secureProtocol');
      if (minVersion != null) {
        throw new ERR_TLS_PROTOCOL_VERSION_CONFLICT(minVersion, secureProtocol);
      }
      if (maxVersion != null) {
        throw new ERR_TLS_PROTOCOL_VERSION_CONFLICT(maxVersion, secureProtocol);
      }
    }
    this.context = new NativeSecureContext();
    this.context.init(secureProtocol,
                      toVersionNumber(minVersion, 'minVersion', defaults.minVersion),
                      toVersionNumber(maxVersion, 'maxVersion', defaults.maxVersion));
    if (secureOptions) {
      validateInt32(secureOptions, 'secureOptions');
      this.context.setOptions(secureOptions);
    }
  }
}

function configSecureContext(context, options = {}) {
  validateObject(options, 'options');
  const {
    ca, cert, ciphers = defaults.ciphers, clientCertEngine, crl, dhparam,
    ecdhCurve = defaults.ecdhCurve, key, passphrase, pfx, privateKeyIdentifier,
    privateKeyEngine, sessionIdContext, sessionTimeout, sigalgs, ticketKeys,
  } = options;

  if (ca) {
    forEachValue(ca, (value) => {
      validateKeyOrCertOption('ca', value);
      context.addCACert(value);
    });
  } else {
    context.addRootCerts();
  }
  if (options.allowPartialTrustChain) context.setAllowPartialTrustChain();

  forEachValue(cert, (value) => {
    validateKeyOrCertOption('cert', value);
    context.setCert(value);
  });

  if (key) {
    forEachValue(key, (value) => {
      let pem = value;
      let phrase = passphrase;
      if (value !== null && typeof value === 'object' && !isArrayBufferView(value)) {
        pem = value.pem;
        phrase = value.passphrase ?? passphrase;
      }
      if (typeof pem === 'object' && pem !== null && !isArrayBufferView(pem) &&
          pem.type !== undefined) {
        // Key objects need the key module; a secret one is never a key.
        if (pem.type !== 'private') throw new ERR_CRYPTO_INVALID_KEYTYPE();
        pem = pem.export({ format: 'pem', type: 'pkcs8' });
      }
      validateKeyOrCertOption('key', pem);
      if (phrase != null) validateString(phrase, 'options.passphrase');
      context.setKey(pem, phrase);
    });
  } else if (privateKeyIdentifier !== undefined || privateKeyEngine !== undefined) {
    validateString(privateKeyIdentifier, 'options.privateKeyIdentifier');
    validateString(privateKeyEngine, 'options.privateKeyEngine');
    context.setEngineKey(privateKeyIdentifier, privateKeyEngine);
  }

  if (sigalgs !== undefined) {
    validateString(sigalgs, 'options.sigalgs');
    if (sigalgs === '') throw new ERR_INVALID_ARG_VALUE('options.sigalgs', sigalgs);
    context.setSigalgs(sigalgs);
  }

  validateString(ciphers, 'options.ciphers');
  const { cipherList, cipherSuites } = splitCiphers(ciphers);
  context.setCipherSuites(cipherSuites);
  if (cipherSuites === '' && cipherList === '') {
    throw new ERR_INVALID_ARG_VALUE('options.ciphers', ciphers,
                                    'names no cipher this runtime knows');
  }
  context.setCiphers(cipherList);
  // The list is all a peer may agree on. Naming no TLS 1.3 suite leaves
  // that version nothing to use: the context then speaks TLS 1.2 at most,
  // so a peer that offers both versions agrees on 1.2 instead of being
  // refused for want of a suite.
  if (cipherSuites === '' && context.getMinProto() < TLS1_3_VERSION) {
    const max = context.getMaxProto();
    if (max === 0 || max > TLS1_2_VERSION) context.setMaxProto(TLS1_2_VERSION);
  }

  validateString(ecdhCurve, 'options.ecdhCurve');
  context.setECDHCurve(ecdhCurve);

  if (dhparam !== undefined) {
    if (dhparam !== 'auto' && dhparam !== true) validateKeyOrCertOption('dhparam', dhparam);
    const warning = context.setDHParam(dhparam === 'auto' ? true : dhparam);
    if (warning) process.emitWarning(warning, 'SecurityWarning');
  }

  if (crl !== undefined) {
    forEachValue(crl, (value) => {
      validateKeyOrCertOption('crl', value);
      context.addCRL(value);
    });
  }

  if (sessionIdContext !== undefined) {
    validateString(sessionIdContext, 'options.sessionIdContext');
    context.setSessionIdContext(sessionIdContext);
  }

  if (pfx !== undefined) {
    forEachValue(pfx, (value) => {
      let buf = value;
      let phrase = passphrase;
      if (value !== null && typeof value === 'object' && !isArrayBufferView(value)) {
        buf = value.buf;
        phrase = value.passphrase ?? passphrase;
      }
      if (phrase !== undefined) {
        context.loadPKCS12(buf, Buffer.from(phrase));
      } else {
        context.loadPKCS12(buf);
      }
    });
  }

  if (clientCertEngine !== undefined) {
    validateString(clientCertEngine, 'options.clientCertEngine');
    context.setClientCertEngine(clientCertEngine);
  }

  if (ticketKeys !== undefined) {
    if (!isArrayBufferView(ticketKeys)) {
      throw new ERR_INVALID_ARG_TYPE('options.ticketKeys', ['Buffer', 'TypedArray', 'DataView'], ticketKeys);
    }
    if (ticketKeys.byteLength !== 48) {
      throw new ERR_INVALID_ARG_VALUE('options.ticketKeys', ticketKeys.byteLength,
                                      'must be exactly 48 bytes');
    }
    context.setTicketKeys(ticketKeys);
  }

  if (sessionTimeout !== undefined) {
    validateInt32(sessionTimeout, 'options.sessionTimeout', 0);
    context.setSessionTimeout(sessionTimeout);
  }
}

// The options createSecureContext() reads. A TLS server keeps each as a
// property of the same name, where code reads them back (a client that
// trusts the server's own `cert`, say).
const secureContextOptionNames = [
  'allowPartialTrustChain', 'ca', 'cert', 'ciphers', 'clientCertEngine', 'crl', 'dhparam',
  'ecdhCurve', 'honorCipherOrder', 'key', 'maxVersion', 'minVersion', 'passphrase', 'pfx',
  'privateKeyEngine', 'privateKeyIdentifier', 'secureOptions', 'secureProtocol',
  'sessionIdContext', 'sessionTimeout', 'sigalgs', 'ticketKeys',
];

function createSecureContext(options = {}) {
  validateObject(options, 'options');
  const { honorCipherOrder, minVersion, maxVersion, secureProtocol } = options;
  let { secureOptions } = options;
  // The server's cipher order wins over the client's.
  if (honorCipherOrder) secureOptions |= 0x400000;
  const c = new SecureContext(secureProtocol, secureOptions, minVersion, maxVersion);
  configSecureContext(c.context, options);
  return c;
}

module.exports = {
  SecureContext,
  configSecureContext,
  createSecureContext,
  defaults,
  secureContextOptionNames,
  splitCiphers,
};
