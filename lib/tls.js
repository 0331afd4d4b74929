'use strict';

// TLS clients and servers over TCP, secure contexts, and the checks a
// client applies to the server's certificate.

const {
  ArrayIsArray,
  ArrayPrototypeForEach,
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSome,
  ObjectDefineProperty,
  ObjectFreeze,
  RegExpPrototypeExec,
  StringPrototypeIncludes,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
  hardenRegExp,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_TLS_CERT_ALTNAME_FORMAT,
    ERR_TLS_CERT_ALTNAME_INVALID,
  },
} = require('internal/errors');
const net = require('net');
const binding = internalBinding('crypto');
const { defaults, SecureContext, createSecureContext } =
  require('internal/tls/secure-context');
const {
  CLIENT_RENEG_LIMIT,
  CLIENT_RENEG_WINDOW,
  Server,
  TLSSocket,
  connect,
  convertALPNProtocols,
  createServer,
} = require('internal/tls/wrap');

// Loading the module starts parsing the built-in roots in the background.
binding.startLoadingCertificatesOffThread();

let ciphers;
function getCiphers() {
  if (ciphers === undefined) {
    const list = [];
    const names = binding.getSSLCiphers();
    for (let i = 0; i < names.length; i++) {
      const name = StringPrototypeToLowerCase(names[i]);
      if (!ArrayPrototypeIncludes(list, name)) ArrayPrototypePush(list, name);
    }
    ciphers = list;
  }
  return [...ciphers];
}

let rootCertificates;
function cacheRootCertificates() {
  rootCertificates ??= ObjectFreeze(binding.getBundledRootCertificates());
  return rootCertificates;
}

// One certificate list of the given kind, as PEM texts.
function getCACertificates(type = 'default') {
  switch (type) {
    case 'bundled': return cacheRootCertificates();
    case 'system': return binding.getSystemCACertificates();
    case 'extra': return binding.getExtraCACertificates();
    case 'default': {
      const list = [...cacheRootCertificates(), ...binding.getExtraCACertificates()];
      return list;
    }
  }
  throw new ERR_INVALID_ARG_VALUE('type', type);
}

// Splits "DNS:a, IP Address:1.2.3.4" honouring quoted entries.
function splitAltNames(altNames) {
  const result = [];
  let current = '';
  let quoted = false;
  for (let i = 0; i < altNames.length; i++) {
    const c = altNames[i];
    if (quoted) {
      if (c === '\\') {
        i++;
        if (i === altNames.length) throw new ERR_TLS_CERT_ALTNAME_FORMAT();
        current += altNames[i];
      } else if (c === '"') {
        quoted = false;
      } else {
        current += c;
      }
    } else if (c === '"') {
      quoted = true;
    } else if (c === ',' && altNames[i + 1] === ' ') {
      ArrayPrototypePush(result, current);
      current = '';
      i++;
    } else {
      current += c;
    }
  }
  if (quoted) throw new ERR_TLS_CERT_ALTNAME_FORMAT();
  ArrayPrototypePush(result, current);
  return result;
}

const kTrailingDot = hardenRegExp(/[.]$/);

function unfqdn(host) {
  return StringPrototypeReplace(host, kTrailingDot, '');
}

function toLowerCaseLabels(host) {
  return StringPrototypeSplit(StringPrototypeToLowerCase(unfqdn(host)), '.');
}

// A wildcard only stands for one whole leftmost label, and never matches
// an IP address or a name with too few labels.
function check(hostParts, pattern, wildcards) {
  if (!pattern) return false;
  const patternParts = toLowerCaseLabels(pattern);
  if (hostParts.length !== patternParts.length) return false;
  if (ArrayPrototypeIncludes(patternParts, '')) return false;
  const isBad = (s) => RegExpPrototypeExec(/[^\u0021-\u007F]/u, s) !== null;
  if (ArrayPrototypeSome(patternParts, isBad)) return false;
  for (let i = hostParts.length - 1; i > 0; i -= 1) {
    if (hostParts[i] !== patternParts[i]) return false;
  }
  const hostSubdomain = hostParts[0];
  const patternSubdomain = patternParts[0];
  const patternSubdomainParts = StringPrototypeSplit(patternSubdomain, '*', 3);
  if (patternSubdomainParts.length === 1 ||
      StringPrototypeIncludes(patternSubdomain, 'xn--')) {
    return hostSubdomain === patternSubdomain;
  }
  if (!wildcards) return false;
  if (patternSubdomainParts.length > 2) return false;
  if (patternParts.length <= 2) return false;
  const { 0: prefix, 1: suffix } = patternSubdomainParts;
  if (prefix.length + suffix.length > hostSubdomain.length) return false;
  if (!StringPrototypeStartsWith(hostSubdomain, prefix)) return false;
  if (StringPrototypeSlice(hostSubdomain, hostSubdomain.length - suffix.length) !== suffix) {
    return false;
  }
  return true;
}

// IPv6 texts compare in their canonical form ("::1" and "0:0::1" alike).
function canonicalIP(ip) {
  if (net.isIPv6(ip)) {
    const url = new (require('internal/url').URL)(`http://[${ip}]/`);
    return StringPrototypeSlice(url.hostname, 1, -1);
  }
  return ip;
}

function checkServerIdentity(hostname, cert) {
  const subject = cert.subject;
  const altNames = cert.subjectaltname;
  const dnsNames = [];
  const ips = [];
  hostname = '' + hostname;
  if (altNames) {
    const splitNames = splitAltNames(altNames);
    ArrayPrototypeForEach(splitNames, (name) => {
      if (StringPrototypeStartsWith(name, 'DNS:')) {
        ArrayPrototypePush(dnsNames, StringPrototypeSlice(name, 4));
      } else if (StringPrototypeStartsWith(name, 'IP Address:')) {
        ArrayPrototypePush(ips, canonicalIP(StringPrototypeSlice(name, 11)));
      }
    });
  }
  let valid = false;
  let reason = 'Unknown reason';
  hostname = unfqdn(hostname);
  if (net.isIP(hostname)) {
    valid = ArrayPrototypeIncludes(ips, canonicalIP(hostname));
    if (!valid) {
      reason = `IP: ${hostname} is not in the cert's list: ` +
        ArrayPrototypeJoin(ips, ', ');
    }
  } else if (dnsNames.length > 0 || subject?.CN) {
    const hostParts = toLowerCaseLabels(hostname);
    const wildcard = (pattern) => check(hostParts, pattern, true);
    if (dnsNames.length > 0) {
      valid = ArrayPrototypeSome(dnsNames, wildcard);
      if (!valid) {
        reason = `Host: ${hostname}. is not in the cert's altnames: ${altNames}`;
      }
    } else {
      // The common name counts only when there are no DNS alt names.
      const cn = subject.CN;
      if (ArrayIsArray(cn)) valid = ArrayPrototypeSome(cn, wildcard);
      else if (cn) valid = wildcard(cn);
      if (!valid) reason = `Host: ${hostname}. is not cert's CN: ${cn}`;
    }
  } else {
    reason = 'Cert does not contain a DNS name';
  }
  if (!valid) return new ERR_TLS_CERT_ALTNAME_INVALID(reason, hostname, cert);
}

module.exports = {
  CLIENT_RENEG_LIMIT,
  CLIENT_RENEG_WINDOW,
  DEFAULT_CIPHERS: defaults.ciphers,
  DEFAULT_ECDH_CURVE: defaults.ecdhCurve,
  DEFAULT_MIN_VERSION: defaults.minVersion,
  DEFAULT_MAX_VERSION: defaults.maxVersion,
  SecureContext,
  Server,
  TLSSocket,
  checkServerIdentity,
  connect,
  convertALPNProtocols(protocols, out) {
    convertALPNProtocols(protocols, out);
  },
  createSecureContext,
  createServer,
  getCACertificates,
  getCiphers,
};

ObjectDefineProperty(module.exports, 'rootCertificates', {
  __proto__: null,
  configurable: false,
  enumerable: true,
  get: cacheRootCertificates,
});
