'use strict';

// The tls module without a network: the compiled-in roots, host name
// checks, protocol and context option errors, cipher lists and defaults.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const tls = require('tls');

// rootCertificates is the committed table, in order, frozen.
{
  const header = fs.readFileSync(
    path.join(__dirname, '..', '..', '..', 'src', 'crypto', 'root_certs.h'),
    'latin1');
  const table = [];
  let current = null;
  for (const line of header.split('\n')) {
    const m = /^"(.*?)(\\n)?"(,?)$/.exec(line);
    if (!m) continue;
    current = (current ?? '') + m[1] + (m[2] ? '\n' : '');
    if (m[3] === ',') {
      table.push(current);
      current = null;
    }
  }
  assert.ok(table.length > 90, `table has ${table.length} roots`);
  assert.deepStrictEqual([...tls.rootCertificates], table);
  assert.ok(Object.isFrozen(tls.rootCertificates));
  assert.strictEqual(tls.rootCertificates, tls.rootCertificates);
  for (const pem of tls.rootCertificates) {
    assert.match(pem, /^-----BEGIN CERTIFICATE-----\n[^]*-----END CERTIFICATE-----$/);
  }
}

// Host names against certificate names.
{
  const cases = [
    // [host, subjectaltname, CN, matches]
    ['a.com', 'DNS:a.com', undefined, true],
    ['A.COM', 'DNS:a.com', undefined, true],
    ['a.com.', 'DNS:a.com', undefined, true],
    ['b.a.com', 'DNS:*.a.com', undefined, true],
    ['c.b.a.com', 'DNS:*.a.com', undefined, false],
    ['a.com', 'DNS:*.a.com', undefined, false],
    ['x.com', 'DNS:*.com', undefined, false],
    ['bar.foo.com', 'DNS:b*.foo.com', undefined, true],
    ['xn--abc.foo.com', 'DNS:xn--*.foo.com', undefined, false],
    ['a.com', 'DNS:b.com, DNS:a.com', undefined, true],
    ['a.com', undefined, 'a.com', true],
    ['a.com', 'DNS:b.com', 'a.com', false],  // CN ignored beside DNS names
    ['a.com', 'URI:http://a.com/', 'a.com', true],
    ['127.0.0.1', 'IP Address:127.0.0.1', undefined, true],
    ['127.0.0.1', 'DNS:127.0.0.1', undefined, false],
    ['::1', 'IP Address:0:0:0:0:0:0:0:1', undefined, true],
    ['a.com', undefined, undefined, false],
    ['evil.com', 'DNS:"a.com, DNS:evil.com"', undefined, false],
  ];
  for (const [host, san, cn, ok] of cases) {
    const cert = { subject: cn === undefined ? {} : { CN: cn } };
    if (san !== undefined) cert.subjectaltname = san;
    const err = tls.checkServerIdentity(host, cert);
    if (ok) {
      assert.strictEqual(err, undefined, `${host} vs ${san}/${cn}`);
    } else {
      assert.ok(err instanceof Error, `${host} vs ${san}/${cn} should fail`);
      assert.strictEqual(err.code, 'ERR_TLS_CERT_ALTNAME_INVALID');
      assert.strictEqual(err.host, host.replace(/\.$/, ''));
      assert.strictEqual(err.cert, cert);
    }
  }
  assert.throws(() => tls.checkServerIdentity('a.com', { subjectaltname: 'DNS:"a' }),
                { code: 'ERR_TLS_CERT_ALTNAME_FORMAT' });
}

// Secure context options.
{
  assert.strictEqual(tls.DEFAULT_MIN_VERSION, 'TLSv1.2');
  assert.strictEqual(tls.DEFAULT_MAX_VERSION, 'TLSv1.3');
  const bad = [
    [{ secureProtocol: 'SSLv3_method' }, 'ERR_TLS_INVALID_PROTOCOL_METHOD',
     'SSLv3 methods disabled'],
    [{ secureProtocol: 'SSLv2_client_method' }, 'ERR_TLS_INVALID_PROTOCOL_METHOD',
     'SSLv2 methods disabled'],
    [{ secureProtocol: 'Bogus_method' }, 'ERR_TLS_INVALID_PROTOCOL_METHOD',
     'Unknown method: Bogus_method'],
    [{ minVersion: 'TLSv0.9' }, 'ERR_TLS_INVALID_PROTOCOL_VERSION'],
    [{ secureProtocol: 'TLS_method', minVersion: 'TLSv1.2' },
     'ERR_TLS_PROTOCOL_VERSION_CONFLICT'],
    [{ ciphers: 'NOT-A-CIPHER' }, 'ERR_SSL_NO_CIPHER_MATCH'],
    [{ ecdhCurve: 'no-such-curve' }, 'ERR_CRYPTO_OPERATION_FAILED',
     'Failed to set ECDH curve'],
    [{ ticketKeys: Buffer.alloc(47) }, 'ERR_INVALID_ARG_VALUE'],
    [{ cert: 42 }, 'ERR_INVALID_ARG_TYPE'],
    [{ ca: '-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n',
       crl: 'not a crl' }, 'ERR_CRYPTO_OPERATION_FAILED', 'Failed to parse CRL'],
  ];
  for (const [options, code, message] of bad) {
    assert.throws(() => tls.createSecureContext(options), (err) => {
      assert.strictEqual(err.code, code, JSON.stringify(options));
      if (message) assert.strictEqual(err.message, message);
      return true;
    });
  }
  const ctx = tls.createSecureContext({ secureProtocol: 'TLSv1_1_method' });
  assert.strictEqual(ctx.context.getMinProto(), 0x302);
  assert.strictEqual(ctx.context.getMaxProto(), 0x302);
  const range = tls.createSecureContext({ minVersion: 'TLSv1.3' });
  assert.strictEqual(range.context.getMinProto(), 0x304);
  assert.strictEqual(range.context.getMaxProto(), 0x304);
  // Ticket keys read back as set; the context has no certificate yet.
  const keys = Buffer.alloc(48, 7);
  const withKeys = tls.createSecureContext({ ticketKeys: keys });
  assert.deepStrictEqual(withKeys.context.getTicketKeys(), keys);
  assert.strictEqual(withKeys.context.getCertificate(), null);
  withKeys.context.close();
  withKeys.context.close();
}

// Cipher names and ALPN wire format.
{
  const ciphers = tls.getCiphers();
  assert.ok(ciphers.includes('tls_aes_128_gcm_sha256'));
  assert.ok(ciphers.every((c) => c === c.toLowerCase()));
  const out = {};
  tls.convertALPNProtocols(['h2', 'http/1.1'], out);
  assert.deepStrictEqual([...out.ALPNProtocols],
                         [2, ...Buffer.from('h2'), 8, ...Buffer.from('http/1.1')]);
  assert.throws(() => tls.convertALPNProtocols(['x'.repeat(256)], {}),
                { code: 'ERR_INVALID_ARG_VALUE' });
}

// A connection to a port nobody listens on fails like a TCP one.
{
  const socket = tls.connect({ port: 1, host: '127.0.0.1' });
  let writeError;
  socket.write('never sent', (err) => { writeError = err; });
  socket.on('error', (err) => {
    assert.strictEqual(err.code, 'ECONNREFUSED');
    socket.on('close', () => {
      assert.ok(writeError, 'the held write failed when the socket closed');
    });
  });
}
