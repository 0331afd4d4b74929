'use strict';

// What tls and its deprecated alias _tls_common share: secure contexts and
// the conversion of the native certificate objects for scripts.

const {
  ArrayPrototypePush,
  JSONParse,
  ObjectPrototypeHasOwnProperty,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
} = primordials;

const {
  SecureContext,
  createSecureContext,
} = require('internal/tls/secure-context');

// "OCSP - URI:http://..." lines become { 'OCSP - URI': ['http://...'] }.
function parseInfoAccess(text) {
  const result = { __proto__: null };
  const lines = StringPrototypeSplit(text, '\n');
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    const colon = StringPrototypeIndexOf(line, ':');
    if (colon === -1) continue;
    const key = StringPrototypeSlice(line, 0, colon);
    let value = StringPrototypeSlice(line, colon + 1);
    if (value[0] === '"') {
      try {
        value = JSONParse(value);
      } catch {
        // Kept as written.
      }
    }
    if (ObjectPrototypeHasOwnProperty(result, key)) ArrayPrototypePush(result[key], value);
    else result[key] = [value];
  }
  return result;
}

function translatePeerCertificate(c) {
  if (!c) return null;
  if (c.issuerCertificate != null && c.issuerCertificate !== c) {
    c.issuerCertificate = translatePeerCertificate(c.issuerCertificate);
  }
  if (typeof c.infoAccess === 'string') c.infoAccess = parseInfoAccess(c.infoAccess);
  return c;
}

module.exports = {
  SecureContext,
  createSecureContext,
  translatePeerCertificate,
};
