'use strict';

// crypto.subtle's digests of a chosen length (cSHAKE, TurboSHAKE,
// KangarooTwelve) against xof_kat.json: a reference sponge checked against
// the NIST SP 800-185 and RFC 9861 vectors.

const assert = require('assert');
const kat = require('./xof_kat.json');

const { subtle } = globalThis.crypto;
const hex = (buffer) => Buffer.from(buffer).toString('hex');
const bytes = (text) => new Uint8Array(Buffer.from(text, 'hex'));
const ptn = (n) => Uint8Array.from({ length: n }, (_, i) => i % 251);
const operationError = { name: 'OperationError' };

async function cshake() {
  for (const { variant, data, length, functionName, customization, hex: want } of kat.cshake) {
    const name = `cSHAKE${variant}`;
    const params = { name, length, functionName: bytes(functionName),
                     customization: bytes(customization) };
    assert.strictEqual(hex(await subtle.digest(params, bytes(data))), want, name);
  }
  // The customization is limited to 512 bytes, even for an empty output.
  await assert.rejects(subtle.digest({ name: 'cSHAKE128', length: 0, customization: ptn(513) },
                                     ptn(1)), operationError);
  // A function name alone is enough to leave plain SHAKE.
  const shake = await subtle.digest({ name: 'cSHAKE128', length: 256 }, ptn(3));
  const named = await subtle.digest({ name: 'cSHAKE128', length: 256, functionName: ptn(1) }, ptn(3));
  assert.notStrictEqual(hex(shake), hex(named));
}

async function turboshake() {
  for (const { variant, size, domain, length, hex: want } of kat.turboshake) {
    const name = `TurboSHAKE${variant}`;
    const params = { name, outputLength: length * 8, domainSeparation: domain };
    const out = await subtle.digest(params, ptn(size));
    assert.ok(out instanceof ArrayBuffer);
    assert.strictEqual(hex(out), want, `${name} of ${size} bytes`);
    if (domain === 0x1f) {
      delete params.domainSeparation;
      assert.strictEqual(hex(await subtle.digest(params, ptn(size))), want, 'default domain');
    }
  }
  const rejected = [
    [{ outputLength: 0 }, 'Invalid TurboShakeParams outputLength'],
    [{ outputLength: 12 }, 'Invalid TurboShakeParams outputLength'],
    [{ outputLength: 256, domainSeparation: 0 }, 'TurboShakeParams.domainSeparation must be in range 0x01-0x7f'],
    [{ outputLength: 256, domainSeparation: 0x80 }, 'TurboShakeParams.domainSeparation must be in range 0x01-0x7f'],
  ];
  for (const [params, message] of rejected) {
    await assert.rejects(subtle.digest({ name: 'TurboSHAKE128', ...params }, ptn(1)),
                         { name: 'OperationError', message });
  }
}

async function kangarootwelve() {
  for (const { variant, size, customization, length, hex: want } of kat.kangarootwelve) {
    const name = `KT${variant}`;
    const params = { name, outputLength: length * 8 };
    if (customization) params.customization = ptn(customization);
    assert.strictEqual(hex(await subtle.digest(params, ptn(size))), want,
                       `${name} of ${size} bytes, customization ${customization}`);
  }
  // An empty customization is no customization.
  const plain = await subtle.digest({ name: 'KT128', outputLength: 256 }, ptn(5));
  const empty = await subtle.digest({ name: 'KT128', outputLength: 256, customization: new Uint8Array(0) }, ptn(5));
  assert.strictEqual(hex(plain), hex(empty));
  await assert.rejects(subtle.digest({ name: 'KT256', outputLength: 7 }, ptn(1)),
                       { name: 'OperationError', message: 'Invalid KangarooTwelveParams outputLength' });
  await assert.rejects(subtle.digest({ name: 'KT128', outputLength: 256, customization: ptn(513) }, ptn(1)),
                       operationError);
  // The input is copied when the call is made: changing it afterwards does
  // not change the digest.
  const data = ptn(20000);
  const pending = subtle.digest({ name: 'KT128', outputLength: 256 }, data);
  data.fill(0);
  assert.strictEqual(hex(await pending), hex(await subtle.digest({ name: 'KT128', outputLength: 256 }, ptn(20000))));
}

(async () => {
  await cshake();
  await turboshake();
  await kangarootwelve();
})().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
