// args: --expose-gc
'use strict';

// What update(), final() and getAuthTag() hand back: Buffers of their own
// that stay intact through collections while earlier ones are freed, in
// every set-up a cipher can take (one-step for the usual key and IV, two
// steps otherwise), and GCM tags of every accepted length.

const assert = require('assert');
const crypto = require('crypto');

const key = crypto.randomBytes(32);
const iv = crypto.randomBytes(12);
const block = crypto.randomBytes(4096);

function seal(cipher, k, v, data, options) {
  const c = crypto.createCipheriv(cipher, k, v, options);
  const out = Buffer.concat([c.update(data), c.final()]);
  return { out, tag: cipher.includes('gcm') || cipher.includes('poly') ? c.getAuthTag() : null };
}

function open(cipher, k, v, sealed, tag, options) {
  const d = crypto.createDecipheriv(cipher, k, v, options);
  if (tag !== null) d.setAuthTag(tag);
  return Buffer.concat([d.update(sealed), d.final()]);
}

// Outputs kept across many new ciphers and forced collections: each one
// still holds its own bytes (nothing freed under it, nothing shared).
{
  const kept = [];
  for (let i = 0; i < 600; i++) {
    const data = Buffer.from(block);
    data.writeUInt32LE(i, 0);
    const { out, tag } = seal('aes-256-gcm', key, iv, data);
    assert.ok(Buffer.isBuffer(out) && Buffer.isBuffer(tag));
    assert.strictEqual(out.length, data.length);
    assert.strictEqual(tag.length, 16);
    if (i % 50 === 0) {
      kept.push({ i, out, tag });
      globalThis.gc();
    }
  }
  for (const { i, out, tag } of kept) {
    assert.strictEqual(open('aes-256-gcm', key, iv, out, tag).readUInt32LE(0), i);
  }
  // Writes to one output reach no other.
  const a = seal('aes-256-gcm', key, iv, block);
  const b = seal('aes-256-gcm', key, iv, block);
  a.out.fill(0);
  a.tag.fill(0);
  assert.deepStrictEqual(open('aes-256-gcm', key, iv, b.out, b.tag), block);
}

// Empty input and output: an empty Buffer, and the tag of nothing.
{
  const c = crypto.createCipheriv('aes-256-gcm', key, iv);
  const empty = c.update(Buffer.alloc(0));
  assert.ok(Buffer.isBuffer(empty));
  assert.strictEqual(empty.length, 0);
  assert.strictEqual(c.final().length, 0);
  assert.strictEqual(c.getAuthTag().length, 16);
}

// Set-ups in one step and in two agree with each other's decryption, and a
// truncated GCM tag is the start of the full one.
{
  const cases = [
    ['aes-256-gcm', key, iv],                            // one step
    ['aes-256-gcm', key, crypto.randomBytes(16)],        // IV length set first
    ['aes-128-gcm', key.subarray(0, 16), iv],
    ['aes-256-cbc', key, crypto.randomBytes(16)],
    ['aes-256-ctr', key, crypto.randomBytes(16)],
    ['aes-128-ecb', key.subarray(0, 16), null],
    ['chacha20-poly1305', key, iv],                      // two steps
  ];
  for (const [cipher, k, v] of cases) {
    const { out, tag } = seal(cipher, k, v, block);
    assert.deepStrictEqual(open(cipher, k, v, out, tag), block, cipher);
  }
  const full = seal('aes-256-gcm', key, iv, block);
  for (const authTagLength of [4, 8, 12, 13, 14, 15, 16]) {
    const short = seal('aes-256-gcm', key, iv, block, { authTagLength });
    assert.deepStrictEqual(short.out, full.out, `${authTagLength}`);
    assert.deepStrictEqual(short.tag, full.tag.subarray(0, authTagLength), `${authTagLength}`);
    assert.deepStrictEqual(open('aes-256-gcm', key, iv, short.out, short.tag, { authTagLength }),
                           block);
  }
  for (const authTagLength of [0, 3, 5, 11, 17]) {
    assert.throws(() => crypto.createCipheriv('aes-256-gcm', key, iv, { authTagLength }), {
      code: 'ERR_CRYPTO_INVALID_AUTH_TAG',
      message: `Invalid authentication tag length: ${authTagLength}`,
    });
  }
}
