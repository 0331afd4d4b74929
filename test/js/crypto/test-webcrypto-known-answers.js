'use strict';

// crypto.subtle gives the answers of the committed table (openssl tool and
// OpenSSL-backed AEAD) and of the RFC vectors for key wrapping, X25519 and
// Ed25519.

const assert = require('assert');
const kat = require('./kat.json');

const { subtle } = globalThis.crypto;
const hex = (buffer) => Buffer.from(buffer).toString('hex');
const bytes = (text, encoding = 'hex') => new Uint8Array(Buffer.from(text, encoding));
const b64u = (text) => Buffer.from(text, 'hex').toString('base64url');

const kDigestNames = {
  'sha1': 'SHA-1', 'sha256': 'SHA-256', 'sha384': 'SHA-384', 'sha512': 'SHA-512',
  'sha3-256': 'SHA3-256', 'sha3-512': 'SHA3-512',
};

async function digests() {
  for (const { algorithm, input, outputLength, hex: want } of kat.digests) {
    const data = Buffer.from(input);
    if (kDigestNames[algorithm]) {
      assert.strictEqual(hex(await subtle.digest(kDigestNames[algorithm], data)), want, algorithm);
      // A view into a larger buffer digests only its own bytes.
      const padded = Buffer.concat([Buffer.from('xx'), data, Buffer.from('yy')]);
      const view = new Uint8Array(padded.buffer, padded.byteOffset + 2, data.length);
      assert.strictEqual(hex(await subtle.digest({ name: kDigestNames[algorithm] }, view)), want);
    } else if (algorithm === 'shake128' || algorithm === 'shake256') {
      const name = algorithm === 'shake128' ? 'cSHAKE128' : 'cSHAKE256';
      const length = (outputLength ?? (algorithm === 'shake128' ? 16 : 32)) * 8;
      assert.strictEqual(hex(await subtle.digest({ name, length }, data)), want, name);
      // Bit lengths that are not whole bytes clear the surplus bits.
      const cut = new Uint8Array(await subtle.digest({ name, length: length - 3 }, data));
      assert.strictEqual(cut[cut.length - 1], parseInt(want.slice(-2), 16) & 0xf8);
    }
  }
}

async function hmacs() {
  for (const { algorithm, key, input, hex: want } of kat.hmacs) {
    const hash = kDigestNames[algorithm];
    if (!hash || key.length === 0) continue;
    const k = await subtle.importKey('raw', Buffer.from(key), { name: 'HMAC', hash }, false,
                                     ['sign', 'verify']);
    const signature = await subtle.sign('HMAC', k, Buffer.from(input));
    assert.strictEqual(hex(signature), want, `HMAC ${hash}`);
    assert.strictEqual(await subtle.verify('HMAC', k, signature, Buffer.from(input)), true);
    const bad = new Uint8Array(signature); bad[0] ^= 1;
    assert.strictEqual(await subtle.verify('HMAC', k, bad, Buffer.from(input)), false);
    assert.strictEqual(await subtle.verify('HMAC', k, bad.subarray(1), Buffer.from(input)), false);
  }
}

async function aesKey(name, key, usages = ['encrypt', 'decrypt']) {
  return subtle.importKey('raw', bytes(key), name, true, usages);
}

async function ciphers() {
  for (const { cipher, key, iv, plain, hex: want } of kat.ciphers) {
    let algorithm;
    if (/^aes-\d+-cbc$/.test(cipher)) algorithm = { name: 'AES-CBC', iv: bytes(iv) };
    else if (/^aes-\d+-ctr$/.test(cipher)) algorithm = { name: 'AES-CTR', counter: bytes(iv), length: 64 };
    else continue;
    const k = await aesKey(algorithm.name, key);
    assert.strictEqual(hex(await subtle.encrypt(algorithm, k, bytes(plain))), want, cipher);
    assert.strictEqual(hex(await subtle.decrypt(algorithm, k, bytes(want))), plain, cipher);
  }
  for (const { cipher, key, iv, aad, plain, hex: want, tag } of kat.aead) {
    const mode = cipher.split('-').pop();
    let name;
    if (cipher === 'chacha20-poly1305') name = 'ChaCha20-Poly1305';
    else if (mode === 'gcm' || mode === 'ocb') name = `AES-${mode.toUpperCase()}`;
    else continue;
    const k = await subtle.importKey(name === 'ChaCha20-Poly1305' ? 'raw-secret' : 'raw',
                                     bytes(key), name, false, ['encrypt', 'decrypt']);
    const algorithm = { name, iv: bytes(iv), additionalData: bytes(aad), tagLength: tag.length * 4 };
    const sealed = await subtle.encrypt(algorithm, k, bytes(plain));
    assert.strictEqual(hex(sealed), want + tag, cipher);
    assert.strictEqual(hex(await subtle.decrypt(algorithm, k, sealed)), plain, cipher);
    // A changed tag, ciphertext or AAD fails as an OperationError.
    for (const change of ['tag', 'text', 'aad']) {
      const copy = new Uint8Array(sealed);
      const a = { ...algorithm };
      if (change === 'tag') copy[copy.length - 1] ^= 1;
      else if (change === 'text') copy[0] ^= 1;
      else a.additionalData = bytes('00');
      await assert.rejects(subtle.decrypt(a, k, copy), { name: 'OperationError' }, `${cipher} ${change}`);
    }
  }
}

// AES-CTR counts in the low `length` bits only: with length 8 and a counter
// ending in 0xff, the second block uses a counter ending in 0x00 and the
// other bits unchanged (not carried).
async function ctrWrap() {
  const key = '000102030405060708090a0b0c0d0e0f';
  const k = await aesKey('AES-CTR', key);
  const counter = bytes('00000000000000000000000000000aff');
  const data = new Uint8Array(48);
  const out = new Uint8Array(await subtle.encrypt({ name: 'AES-CTR', counter, length: 8 }, k, data));
  const ecb = require('crypto').createCipheriv('aes-128-ecb', Buffer.from(key, 'hex'), null);
  const stream = Buffer.concat([ecb.update(Buffer.from(
    '00000000000000000000000000000aff' + '00000000000000000000000000000a00' +
    '00000000000000000000000000000a01', 'hex')), ecb.final()]);
  assert.strictEqual(hex(out), stream.subarray(0, 48).toString('hex'));
  // More blocks than the counter space holds is refused.
  const tooMany = new Uint8Array(16 * 3);
  await assert.rejects(subtle.encrypt({ name: 'AES-CTR', counter, length: 1 }, k, tooMany),
                       { name: 'OperationError' });
}

// RFC 3394 section 4.1: 128-bit data wrapped with a 128-bit KEK.
async function keyWrap() {
  const kek = await subtle.importKey('raw', bytes('000102030405060708090a0b0c0d0e0f'), 'AES-KW',
                                     false, ['wrapKey', 'unwrapKey']);
  const data = bytes('00112233445566778899aabbccddeeff');
  const inner = await subtle.importKey('raw', data, 'AES-CBC', true, ['encrypt']);
  const wrapped = await subtle.wrapKey('raw', inner, kek, 'AES-KW');
  assert.strictEqual(hex(wrapped), '1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5');
  const back = await subtle.unwrapKey('raw', wrapped, kek, 'AES-KW', 'AES-CBC', true, ['decrypt']);
  assert.strictEqual(hex(await subtle.exportKey('raw', back)), hex(data));
  const bad = new Uint8Array(wrapped); bad[3] ^= 1;
  await assert.rejects(subtle.unwrapKey('raw', bad, kek, 'AES-KW', 'AES-CBC', true, ['decrypt']),
                       { name: 'OperationError' });
}

async function derivations() {
  for (const { digest, password, salt, iterations, keylen, hex: want } of kat.kdfs.pbkdf2) {
    const k = await subtle.importKey('raw', Buffer.from(password), 'PBKDF2', false, ['deriveBits']);
    const hash = kDigestNames[digest];
    const bits = await subtle.deriveBits({ name: 'PBKDF2', hash, salt: Buffer.from(salt), iterations },
                                         k, keylen * 8);
    assert.strictEqual(hex(bits), want, `PBKDF2 ${digest}`);
  }
  for (const { digest, key, salt, info, keylen, hex: want } of kat.kdfs.hkdf) {
    const k = await subtle.importKey('raw', bytes(key), 'HKDF', false, ['deriveBits', 'deriveKey']);
    const algorithm = { name: 'HKDF', hash: kDigestNames[digest], salt: bytes(salt), info: bytes(info) };
    assert.strictEqual(hex(await subtle.deriveBits(algorithm, k, keylen * 8)), want, `HKDF ${digest}`);
    if (keylen >= 16) {
      // deriveKey takes the first 128 bits for an AES-128 key.
      const aes = await subtle.deriveKey(algorithm, k, { name: 'AES-GCM', length: 128 }, true, ['encrypt']);
      assert.strictEqual(hex(await subtle.exportKey('raw', aes)), want.slice(0, 32));
    }
  }
}

// RFC 7748 section 6.1 and RFC 8032 section 7.1 (test 1).
async function curves() {
  const alice = await subtle.importKey('jwk', {
    kty: 'OKP', crv: 'X25519',
    d: b64u('77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a'),
    x: b64u('8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a'),
  }, 'X25519', false, ['deriveBits']);
  const bob = await subtle.importKey(
    'raw', bytes('de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f'),
    'X25519', true, []);
  const shared = '4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742';
  assert.strictEqual(hex(await subtle.deriveBits({ name: 'X25519', public: bob }, alice, 256)), shared);
  assert.strictEqual(hex(await subtle.deriveBits({ name: 'X25519', public: bob }, alice, null)), shared);
  // A length that is not whole bytes clears the surplus bits.
  assert.strictEqual(hex(await subtle.deriveBits({ name: 'X25519', public: bob }, alice, 12)), '4a50');
  await assert.rejects(subtle.deriveBits({ name: 'X25519', public: bob }, alice, 264),
                       { name: 'OperationError' });

  const pub = await subtle.importKey(
    'raw', bytes('d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a'),
    'Ed25519', true, ['verify']);
  const priv = await subtle.importKey('jwk', {
    kty: 'OKP', crv: 'Ed25519',
    d: b64u('9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60'),
    x: b64u('d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a'),
  }, 'Ed25519', false, ['sign']);
  const want = 'e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bac' +
    'c61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b';
  const signature = await subtle.sign('Ed25519', priv, new Uint8Array(0));
  assert.strictEqual(hex(signature), want);
  assert.strictEqual(await subtle.verify('Ed25519', pub, signature, new Uint8Array(0)), true);
  assert.strictEqual(await subtle.verify('Ed25519', pub, signature, new Uint8Array(1)), false);
}

(async () => {
  await digests();
  await hmacs();
  await ciphers();
  await ctrWrap();
  await keyWrap();
  await derivations();
  await curves();
})().then(() => {}, (err) => { console.error(err); process.exitCode = 1; });
