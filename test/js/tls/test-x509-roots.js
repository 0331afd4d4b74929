'use strict';

// X509Certificate over the compiled-in roots: every root is a CA that
// issued and signed itself, and the handle's views agree with each other.

const assert = require('assert');
const { X509Certificate, createPublicKey } = require('crypto');
const tls = require('tls');

let previous;
for (const pem of tls.rootCertificates) {
  const cert = new X509Certificate(pem);
  assert.strictEqual(cert.ca, true);
  assert.strictEqual(cert.checkIssued(cert), true, cert.subject);
  assert.strictEqual(cert.verify(cert.publicKey), true, cert.subject);
  assert.match(cert.fingerprint256, /^([0-9A-F]{2}:){31}[0-9A-F]{2}$/);
  assert.match(cert.fingerprint, /^([0-9A-F]{2}:){19}[0-9A-F]{2}$/);
  assert.match(cert.serialNumber, /^[0-9A-F]+$/);
  assert.strictEqual(cert.toString().replace(/\s/g, ''), pem.replace(/\s/g, ''));
  assert.ok(cert.validToDate instanceof Date);
  assert.ok(cert.validFromDate < cert.validToDate);
  assert.strictEqual(new X509Certificate(cert.raw).fingerprint256, cert.fingerprint256);
  const legacy = cert.toLegacyObject();
  assert.strictEqual(legacy.fingerprint256, cert.fingerprint256);
  assert.strictEqual(legacy.serialNumber, cert.serialNumber);
  assert.strictEqual(legacy.ca, true);
  assert.deepStrictEqual(legacy.raw, cert.raw);
  assert.strictEqual(Object.getPrototypeOf(legacy.subject), null);
  assert.ok(['rsa', 'ec'].includes(cert.publicKey.asymmetricKeyType));
  if (cert.publicKey.asymmetricKeyType === 'rsa') {
    assert.strictEqual(legacy.bits, cert.publicKey.asymmetricKeyDetails.modulusLength);
    assert.match(legacy.exponent, /^0x[0-9A-F]+$/);
    assert.strictEqual(legacy.asn1Curve, undefined);
  } else {
    assert.ok(legacy.asn1Curve);
    assert.deepStrictEqual(
      createPublicKey(cert.publicKey.export({ type: 'spki', format: 'pem' }))
        .asymmetricKeyType, 'ec');
  }
  if (previous) {
    assert.strictEqual(cert.checkIssued(previous), false);
    assert.strictEqual(cert.verify(previous.publicKey), false);
  }
  previous = cert;
}

// Names, addresses and bad input.
{
  const cert = new X509Certificate(tls.rootCertificates[0]);
  assert.strictEqual(cert.checkHost('example.com'), undefined);
  assert.strictEqual(cert.checkIP('127.0.0.1'), undefined);
  assert.throws(() => cert.checkHost('a.com', { subject: 'sometimes' }),
                { code: 'ERR_INVALID_ARG_VALUE' });
  assert.throws(() => new X509Certificate(Buffer.from('not a certificate')),
                (err) => /error:/.test(err.message) || err.code !== undefined);
  assert.throws(() => new X509Certificate(42), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => cert.checkIssued({}), { code: 'ERR_INVALID_ARG_TYPE' });
  assert.throws(() => cert.checkPrivateKey(cert.publicKey),
                { code: 'ERR_INVALID_ARG_VALUE' });
}
