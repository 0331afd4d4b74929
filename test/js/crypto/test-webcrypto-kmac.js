'use strict';

// Web Crypto KMAC128 and KMAC256 against xof_kat.json (a reference checked
// against the NIST SP 800-185 samples and `openssl mac`): whole-byte tags
// go through OpenSSL, bit lengths and keys under four bytes through our
// own cSHAKE. Keys, JWK and the limits.

const assert = require('assert');
const kat = require('./xof_kat.json');

const { subtle } = globalThis.crypto;
const hex = (buffer) => Buffer.from(buffer).toString('hex');
const bytes = (text) => new Uint8Array(Buffer.from(text, 'hex'));
const ptn = (n) => Uint8Array.from({ length: n }, (_, i) => i % 251);

async function kmac() {
  for (const { variant, key, keyLength, data, outputLength, customization, hex: want } of kat.kmac) {
    const name = `KMAC${variant}`;
    const cryptoKey = await subtle.importKey('raw-secret', bytes(key), { name, length: keyLength },
                                             false, ['sign', 'verify']);
    assert.deepStrictEqual(cryptoKey.algorithm, { name, length: keyLength });
    const params = { name, outputLength, customization: bytes(customization) };
    const tag = await subtle.sign(params, cryptoKey, bytes(data));
    assert.strictEqual(hex(tag), want, `${name}, ${keyLength}-bit key, ${outputLength}-bit tag`);
    assert.strictEqual(await subtle.verify(params, cryptoKey, tag, bytes(data)), true);
    const tampered = new Uint8Array(tag);
    tampered[0] ^= 1;
    assert.strictEqual(await subtle.verify(params, cryptoKey, tampered, bytes(data)), false);
    assert.strictEqual(await subtle.verify(params, cryptoKey, tag.slice(1), bytes(data)), false);
  }

  const key = await subtle.generateKey({ name: 'KMAC256' }, true, ['sign', 'verify']);
  assert.deepStrictEqual(key.algorithm, { name: 'KMAC256', length: 256 });
  const jwk = await subtle.exportKey('jwk', key);
  assert.strictEqual(jwk.alg, 'K256');
  assert.strictEqual(jwk.kty, 'oct');
  const again = await subtle.importKey('jwk', jwk, 'KMAC256', true, ['verify']);
  const params = { name: 'KMAC256', outputLength: 256 };
  const tag = await subtle.sign(params, key, ptn(9));
  assert.strictEqual(await subtle.verify(params, again, tag, ptn(9)), true);
  assert.strictEqual(hex(await subtle.exportKey('raw-secret', again)),
                     hex(await subtle.exportKey('raw-secret', key)));

  // An empty tag is allowed and never verifies.
  const empty = await subtle.sign({ name: 'KMAC256', outputLength: 0 }, key, ptn(1));
  assert.strictEqual(empty.byteLength, 0);
  assert.strictEqual(await subtle.verify({ name: 'KMAC256', outputLength: 0 }, key, empty, ptn(1)), false);

  const long = await subtle.importKey('raw-secret', ptn(513), 'KMAC128', false, ['sign']);
  const failures = [
    ['a key over 512 bytes', () => subtle.sign({ name: 'KMAC128', outputLength: 256 }, long, ptn(1))],
    ['a customization over 512 bytes', () => subtle.sign(
      { name: 'KMAC256', outputLength: 256, customization: ptn(513) }, key, ptn(1))],
    ['a KMAC128 key for KMAC256', () => subtle.sign({ name: 'KMAC256', outputLength: 8 }, long, ptn(1))],
  ];
  for (const [what, run] of failures) {
    await assert.rejects(run(), { name: /OperationError|InvalidAccessError/ }, what);
  }
  await assert.rejects(subtle.importKey('jwk', { ...jwk, alg: 'K128' }, 'KMAC256', true, ['sign']),
                       { name: 'DataError' });
  await assert.rejects(subtle.importKey('raw-secret', ptn(4), { name: 'KMAC128', length: 40 }, true, ['sign']),
                       { name: 'DataError' });
  await assert.rejects(subtle.importKey('raw', ptn(4), 'KMAC128', true, ['sign']),
                       { name: 'NotSupportedError' });
}

kmac().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
