'use strict';

// -0 given where an integer is expected passes the script-side checks and
// reaches the native layer, which must take it as 0: each call returns a
// normal result or throws a coded error, never ends the process. One
// process runs the whole table, so an assertion in any row fails the test.

const assert = require('assert');
const crypto = require('crypto');
const dgram = require('dgram');
const dns = require('dns');
const net = require('net');
const tls = require('tls');
const { spawn, spawnSync, execFileSync } = require('child_process');

const key = crypto.randomBytes(16);
const iv = crypto.randomBytes(12);
const rsa = crypto.generateKeyPairSync('rsa', { modulusLength: 1024 });
const empty = (value) => assert.strictEqual(Buffer.from(value).length, 0);
const bufferSize = (method) => new Promise((resolve, reject) => {
  const socket = dgram.createSocket('udp4');
  socket.bind(0, '127.0.0.1', () => {
    try {
      socket[method](-0);
      resolve();
    } catch (err) {
      reject(err);
    } finally {
      socket.close();
    }
  });
});
// Spawning as uid or gid 0 works for root and is refused for anyone else.
const asRootOrRefused = (options) => {
  const result = spawnSync('true', options);
  if (result.error) assert.strictEqual(result.error.code, 'EPERM');
  else assert.strictEqual(result.status, 0);
};

// [label, call, expected: undefined for success, else the error's code]
const cases = [
  ['createDiffieHellman(-0)', () => crypto.createDiffieHellman(-0), 'ERR_OSSL_DH_MODULUS_TOO_SMALL'],
  ['pbkdf2Sync keylen', () => empty(crypto.pbkdf2Sync('p', 's', 1, -0, 'sha256'))],
  ['scryptSync keylen', () => empty(crypto.scryptSync('p', 's', -0))],
  ['scryptSync N', () => crypto.scryptSync('p', 's', 16, { N: -0 }), 'ERR_CRYPTO_INVALID_SCRYPT_PARAMS'],
  ['hkdfSync keylen', () => empty(crypto.hkdfSync('sha256', 'k', 's', 'i', -0))],
  ['subtle HKDF length', async () => {
    const k = await crypto.subtle.importKey('raw', key, 'HKDF', false, ['deriveBits']);
    empty(await crypto.subtle.deriveBits({ name: 'HKDF', hash: 'SHA-256', salt: key, info: key }, k, -0));
  }],
  ['generateKeyPairSync modulusLength', () => crypto.generateKeyPairSync('rsa', { modulusLength: -0 }),
   'ERR_OSSL_KEY_SIZE_TOO_SMALL'],
  ['subtle.generateKey modulusLength', () => crypto.subtle.generateKey(
    { name: 'RSASSA-PKCS1-v1_5', modulusLength: -0, publicExponent: new Uint8Array([1, 0, 1]),
      hash: 'SHA-256' }, true, ['sign']), 'OperationError'],
  ['createHash outputLength', () => empty(crypto.createHash('shake256', { outputLength: -0 }).digest())],
  ['crypto.hash outputLength', () => assert.strictEqual(
    crypto.hash('shake256', 'x', { outputLength: -0 }), '')],
  ['GCM authTagLength', () => crypto.createCipheriv('aes-128-gcm', key, iv, { authTagLength: -0 }),
   'ERR_CRYPTO_INVALID_AUTH_TAG'],
  ['CCM authTagLength', () => crypto.createCipheriv('aes-128-ccm', key, iv, { authTagLength: -0 }),
   'ERR_CRYPTO_INVALID_AUTH_TAG'],
  ['CCM setAAD plaintextLength', () => crypto.createCipheriv('aes-128-ccm', key, iv, { authTagLength: 16 })
    .setAAD(Buffer.from('a'), { plaintextLength: -0 })],
  ['checkPrimeSync checks', () => assert.strictEqual(
    crypto.checkPrimeSync(Buffer.from([7]), { checks: -0 }), true)],
  ['checkPrimeSync()', () => crypto.checkPrimeSync(), 'ERR_INVALID_ARG_TYPE'],
  ['checkPrime() with a callback', () => crypto.checkPrime(undefined, () => {}), 'ERR_INVALID_ARG_TYPE'],
  ['sign saltLength', () => crypto.sign('sha256', Buffer.from('x'), {
    key: rsa.privateKey, padding: crypto.constants.RSA_PKCS1_PSS_PADDING, saltLength: -0 })],
  ['publicEncrypt padding', () => crypto.publicEncrypt({ key: rsa.publicKey, padding: -0 }, Buffer.from('x')),
   'ERR_OSSL_RSA_UNKNOWN_PADDING_TYPE'],
  ['createSecureContext sessionTimeout', () => tls.createSecureContext({ sessionTimeout: -0 })],
  ['Resolver timeout', () => new dns.Resolver({ timeout: -0 })],
  ['Resolver maxTimeout', () => new dns.Resolver({ maxTimeout: -0 })],
  ['lookup family', () => new Promise((resolve, reject) => {
    dns.lookup('127.0.0.1', { family: -0 }, (err, address) => {
      if (err) reject(err);
      else resolve(assert.strictEqual(address, '127.0.0.1'));
    });
  })],
  ['spawn uid', () => new Promise((resolve) => {
    spawn('true', { uid: -0 }).on('error', resolve).on('close', resolve);
  })],
  ['spawn gid', () => new Promise((resolve) => {
    spawn('true', { gid: -0 }).on('error', resolve).on('close', resolve);
  })],
  ['spawnSync uid', () => asRootOrRefused({ uid: -0 })],
  ['spawnSync gid', () => asRootOrRefused({ gid: -0 })],
  ['execFileSync gid', () => {
    try {
      execFileSync('true', { gid: -0 });
    } catch (err) {
      assert.strictEqual(err.code, 'EPERM');
    }
  }],
  ['dgram setRecvBufferSize', () => bufferSize('setRecvBufferSize')],
  ['dgram setSendBufferSize', () => bufferSize('setSendBufferSize')],
  ['BlockList addSubnet prefix', () => {
    const list = new net.BlockList();
    list.addSubnet('10.0.0.0', -0);
    assert.strictEqual(list.check('192.168.1.1'), true);
  }],
];

(async () => {
  for (const [label, call, code] of cases) {
    let error;
    try {
      await call();
    } catch (err) {
      error = err;
    }
    if (code === undefined) {
      assert.strictEqual(error, undefined, `${label}: ${error}`);
    } else {
      assert.ok(error, `${label}: no error`);
      assert.strictEqual(typeof error.code === 'string' ? error.code : error.name, code,
                         `${label}: ${error}`);
    }
  }
  console.log('ok');
})();
