'use strict';

// Web Crypto Argon2d, Argon2i and Argon2id: the RFC 9106 vectors through
// deriveBits and deriveKey, and the parameters refused.

const assert = require('assert');

const { subtle } = globalThis.crypto;
const hex = (buffer) => Buffer.from(buffer).toString('hex');
const ptn = (n) => Uint8Array.from({ length: n }, (_, i) => i % 251);
const operationError = { name: 'OperationError' };

async function argon2() {
  const tags = {
    Argon2d: '512b391b6f1162975371d30919734294f868e3be3984f3c1a13a4db9fabe4acb',
    Argon2i: 'c814d9d1dc7f37aa13f0d77f2494bda1c8de6b016dd388d29952a4c4672b6ce8',
    Argon2id: '0d640df58d78766c08c037a34a8b53c9d01ef0452d75b65eb52520e96b01e659',
  };
  const params = {
    nonce: new Uint8Array(16).fill(2), parallelism: 4, memory: 32, passes: 3,
    secretValue: new Uint8Array(8).fill(3), associatedData: new Uint8Array(12).fill(4),
  };
  for (const [name, want] of Object.entries(tags)) {
    const key = await subtle.importKey('raw-secret', new Uint8Array(32).fill(1), name, false,
                                       ['deriveBits', 'deriveKey']);
    assert.strictEqual(hex(await subtle.deriveBits({ name, ...params }, key, 256)), want, name);
    const derived = await subtle.deriveKey({ name, ...params }, key, { name: 'HMAC', hash: 'SHA-256', length: 256 },
                                           true, ['sign']);
    assert.strictEqual(hex(await subtle.exportKey('raw', derived)), want);
  }
  const key = await subtle.importKey('raw-secret', ptn(8), 'Argon2id', false, ['deriveBits']);
  const bad = [
    ['a short nonce', { nonce: ptn(7) }, 256],
    ['too little memory', { memory: 31 }, 256],
    ['another version', { version: 0x10 }, 256],
    ['a tag under four bytes', {}, 24],
    ['a length in bits', {}, 260],
  ];
  for (const [what, change, length] of bad) {
    await assert.rejects(subtle.deriveBits({ name: 'Argon2id', ...params, ...change }, key, length),
                         operationError, what);
  }
  await assert.rejects(subtle.importKey('raw-secret', ptn(8), 'Argon2id', true, ['deriveBits']),
                       { name: 'SyntaxError' });
  await assert.rejects(subtle.importKey('raw', ptn(8), 'Argon2i', false, ['deriveBits']),
                       { name: 'NotSupportedError' });
}

argon2().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
