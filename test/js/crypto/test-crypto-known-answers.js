'use strict';

// Digests, HMAC, ciphers and key derivations give the answers of the
// committed table (computed with the openssl tool; see make_kat.py).

const assert = require('assert');
const crypto = require('crypto');
const kat = require('./kat.json');

for (const { algorithm, input, outputLength, hex } of kat.digests) {
  const options = outputLength === undefined ? undefined : { outputLength };
  const label = `${algorithm}(${input.length} chars)`;
  assert.strictEqual(crypto.createHash(algorithm, options).update(input).digest('hex'), hex, label);
  // Split updates and the one-shot form agree.
  const h = crypto.createHash(algorithm, options);
  h.update(input.slice(0, 7));
  h.update(Buffer.from(input.slice(7)));
  assert.strictEqual(h.digest().toString('hex'), hex, label);
  assert.strictEqual(crypto.hash(algorithm, input, options ? { outputLength } : 'hex'), hex, label);
}

for (const { algorithm, key, input, hex } of kat.hmacs) {
  assert.strictEqual(crypto.createHmac(algorithm, key).update(input).digest('hex'), hex,
                     `hmac ${algorithm} key ${key.length}`);
}

for (const { cipher, key, iv, plain, hex } of kat.ciphers) {
  const k = Buffer.from(key, 'hex');
  const v = iv === null ? null : Buffer.from(iv, 'hex');
  const c = crypto.createCipheriv(cipher, k, v);
  const out = Buffer.concat([c.update(Buffer.from(plain, 'hex')), c.final()]);
  assert.strictEqual(out.toString('hex'), hex, cipher);
  const d = crypto.createDecipheriv(cipher, k, v);
  const back = d.update(hex, 'hex', 'hex') + d.final('hex');
  assert.strictEqual(back, plain, cipher);
}

for (const { cipher, key, iv, aad, plain, hex, tag } of kat.aead) {
  const options = { authTagLength: tag.length / 2 };
  const plaintextLength = plain.length / 2;
  const c = crypto.createCipheriv(cipher, Buffer.from(key, 'hex'), Buffer.from(iv, 'hex'), options);
  c.setAAD(Buffer.from(aad, 'hex'), { plaintextLength });
  const out = Buffer.concat([c.update(Buffer.from(plain, 'hex')), c.final()]);
  assert.strictEqual(out.toString('hex'), hex, cipher);
  assert.strictEqual(c.getAuthTag().toString('hex'), tag, cipher);

  // Decryption works with the right tag and fails with a flipped bit in the
  // tag, the data or the additional data, giving no plaintext.
  const cases = [['intact', tag, hex, aad]];
  const flip = (h) => (parseInt(h[0], 16) ^ 1).toString(16) + h.slice(1);
  cases.push(['tag', flip(tag), hex, aad], ['data', tag, flip(hex), aad], ['aad', tag, hex, flip(aad)]);
  for (const [what, t, data, a] of cases) {
    const d = crypto.createDecipheriv(cipher, Buffer.from(key, 'hex'), Buffer.from(iv, 'hex'), options);
    d.setAuthTag(Buffer.from(t, 'hex'));
    d.setAAD(Buffer.from(a, 'hex'), { plaintextLength });
    const part = d.update(Buffer.from(data, 'hex'));
    if (what === 'intact') {
      assert.strictEqual(Buffer.concat([part, d.final()]).toString('hex'), plain, cipher);
    } else {
      if (cipher.endsWith('ccm')) assert.strictEqual(part.length, 0, `${cipher} ${what}`);
      assert.throws(() => d.final(), {
        message: 'Unsupported state or unable to authenticate data',
      }, `${cipher} tampered ${what}`);
    }
  }
}

for (const { digest, password, salt, iterations, keylen, hex } of kat.kdfs.pbkdf2) {
  assert.strictEqual(crypto.pbkdf2Sync(password, salt, iterations, keylen, digest).toString('hex'), hex);
}
for (const { digest, key, salt, info, keylen, hex } of kat.kdfs.hkdf) {
  const out = crypto.hkdfSync(digest, Buffer.from(key, 'hex'), Buffer.from(salt, 'hex'),
                              Buffer.from(info, 'hex'), keylen);
  assert.ok(out instanceof ArrayBuffer);
  assert.strictEqual(Buffer.from(out).toString('hex'), hex);
}
for (const { password, salt, N, r, p, keylen, hex } of kat.kdfs.scrypt) {
  const out = crypto.scryptSync(password, salt, keylen, { N, r, p, maxmem: 64 << 20 });
  assert.strictEqual(out.toString('hex'), hex);
}
