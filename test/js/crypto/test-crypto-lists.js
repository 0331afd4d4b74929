'use strict';

// Digest and cipher lists and cipher information.

const assert = require('assert');
const crypto = require('crypto');

const hashes = crypto.getHashes();
for (const name of ['sha256', 'sha512', 'md5', 'RSA-SHA256', 'shake256', 'sha3-256']) {
  assert.ok(hashes.includes(name), name);
}
// One spelling per name, ignoring case.
const lower = hashes.map((h) => h.toLowerCase());
assert.strictEqual(new Set(lower).size, lower.length);
// Every listed digest works.
for (const name of hashes) crypto.createHash(name).update('x').digest();

const ciphers = crypto.getCiphers();
for (const name of ['aes-256-gcm', 'aes-128-cbc', 'chacha20-poly1305', 'aes256']) {
  assert.ok(ciphers.includes(name), name);
}
ciphers.push('mutated');
assert.ok(!crypto.getCiphers().includes('mutated'));

// [arguments, expected result]
const infos = [
  [['AES-128-CBC'], { mode: 'cbc', name: 'aes-128-cbc', nid: 419, keyLength: 16, blockSize: 16, ivLength: 16 }],
  [['aes-128-ecb'], { mode: 'ecb', name: 'aes-128-ecb', nid: 418, keyLength: 16, blockSize: 16 }],
  [['chacha20-poly1305'], { mode: 'stream', name: 'chacha20-poly1305', nid: 1018, keyLength: 32, ivLength: 12 }],
  [[419], { mode: 'cbc', name: 'aes-128-cbc', nid: 419, keyLength: 16, blockSize: 16, ivLength: 16 }],
  [['aes-256-gcm', { ivLength: 1000 }], { mode: 'gcm', name: 'id-aes256-gcm', nid: 901, keyLength: 32, blockSize: 1, ivLength: 1000 }],
  [['aes-128-ccm', { ivLength: 7 }], { mode: 'ccm', name: 'id-aes128-ccm', nid: 896, keyLength: 16, blockSize: 1, ivLength: 7 }],
  [['aes-128-ccm', { ivLength: 14 }], undefined],
  [['aes-128-cbc', { ivLength: 12 }], undefined],
  [['aes-128-cbc', { keyLength: 20 }], undefined],
  [['no-such-cipher'], undefined],
  [[''], undefined],
];
for (const [args, expected] of infos) {
  const info = crypto.getCipherInfo(...args);
  assert.deepStrictEqual(info === undefined ? undefined : { ...info }, expected, JSON.stringify(args));
}
