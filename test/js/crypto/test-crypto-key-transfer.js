'use strict';
// args: --expose-internals --no-warnings

// Keys cloned between threads share their native material: a KeyObject
// arrives as the same class holding the same key, a CryptoKey keeps its
// algorithm (as a copy), usages and extractable flag, and both sides can
// use their key (one signs, the other verifies). The sender's keys stay
// usable.

const assert = require('assert');
const crypto = require('crypto');
const vm = require('vm');
const {
  Worker, MessageChannel, receiveMessageOnPort, moveMessagePortToContext,
} = require('worker_threads');
const { internalBinding } = require('internal/test/binding');

const { subtle } = crypto.webcrypto;
const once = (emitter, event) => new Promise((resolve) => emitter.once(event, resolve));

const secret = crypto.createSecretKey(Buffer.from('0123456789abcdef'));
const { publicKey: rsaPublic, privateKey: rsaPrivate } =
  crypto.generateKeyPairSync('rsa', { modulusLength: 1024 });
const { publicKey: edPublic, privateKey: edPrivate } = crypto.generateKeyPairSync('ed25519');

function assertSameKeyObject(copy, original) {
  assert.notStrictEqual(copy, original);
  assert.strictEqual(Object.getPrototypeOf(copy), Object.getPrototypeOf(original));
  assert.ok(copy instanceof crypto.KeyObject);
  assert.strictEqual(copy.type, original.type);
  assert.ok(copy.equals(original));
  assert.strictEqual(copy.asymmetricKeyType, original.asymmetricKeyType);
  if (original.type === 'secret') {
    assert.deepStrictEqual(copy.export(), original.export());
  } else {
    assert.deepStrictEqual(copy.export({ format: 'jwk' }), original.export({ format: 'jwk' }));
  }
}

async function assertSameCryptoKey(copy, original) {
  assert.notStrictEqual(copy, original);
  assert.ok(copy instanceof CryptoKey);
  assert.strictEqual(copy.type, original.type);
  assert.strictEqual(copy.extractable, original.extractable);
  assert.deepStrictEqual(copy.usages, original.usages);
  assert.deepStrictEqual(copy.algorithm, original.algorithm);
  assert.notStrictEqual(copy.algorithm, original.algorithm);
  assert.ok(crypto.KeyObject.from(copy).equals(crypto.KeyObject.from(original)));
  if (!original.extractable) {
    await assert.rejects(subtle.exportKey('jwk', copy), { name: 'InvalidAccessError' });
  }
}

async function main() {
  // structuredClone of every kind of KeyObject, alone and twice in a value.
  for (const key of [secret, rsaPublic, rsaPrivate, edPublic, edPrivate]) {
    assertSameKeyObject(structuredClone(key), key);
    const pair = structuredClone([key, key]);
    assert.strictEqual(pair[0], pair[1]);
  }

  // CryptoKeys: algorithm, usages and extractable survive, the key works.
  const hmac = await subtle.generateKey({ name: 'HMAC', hash: 'SHA-256' }, false,
                                        ['sign', 'verify']);
  const ecdsa = await subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true,
                                         ['sign', 'verify']);
  const aes = await subtle.importKey('raw', new Uint8Array(16), 'AES-GCM', false,
                                     ['decrypt', 'encrypt']);
  for (const key of [hmac, ecdsa.publicKey, ecdsa.privateKey, aes]) {
    await assertSameCryptoKey(structuredClone(key), key);
  }
  {
    const data = Buffer.from('payload');
    const copy = structuredClone(hmac);
    assert.ok(await subtle.verify('HMAC', copy, await subtle.sign('HMAC', hmac, data), data));
  }

  // Through a port on the same thread; keys in a larger value.
  {
    const { port1, port2 } = new MessageChannel();
    port1.postMessage({ keys: [secret, rsaPrivate], crypto: aes });
    const { message } = receiveMessageOnPort(port2);
    assertSameKeyObject(message.keys[0], secret);
    assertSameKeyObject(message.keys[1], rsaPrivate);
    await assertSameCryptoKey(message.crypto, aes);
    port1.close();
  }

  // Keys are cloned, never moved: listing one is refused.
  assert.throws(() => structuredClone(secret, { transfer: [secret] }),
                { name: 'DataCloneError', message: 'Found invalid value in transferList.' });

  // The slot readers refuse anything but their own class.
  {
    const { getKeyObjectSlots, getCryptoKeySlots } = internalBinding('crypto');
    const message = (type) => `Value of "this" must be of type ${type}`;
    for (const value of [{}, hmac]) {
      assert.throws(() => getKeyObjectSlots(value),
                    { code: 'ERR_INVALID_THIS', message: message('KeyObject') });
    }
    for (const value of [{}, secret]) {
      assert.throws(() => getCryptoKeySlots(value),
                    { code: 'ERR_INVALID_THIS', message: message('CryptoKey') });
    }
  }

  // A key delivered to a port moved into a vm context cannot be revived
  // there: the receiver gets a messageerror.
  {
    const { port1, port2 } = new MessageChannel();
    const context = vm.createContext();
    const moved = moveMessagePortToContext(port2, context);
    const error = new Promise((resolve) => { moved.onmessageerror = resolve; });
    moved.start();
    port1.postMessage(secret);
    const event = await error;
    assert.strictEqual(event.data.code, 'ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE');
    port1.close();
    moved.close();
  }

  // To a worker and back: the worker signs with keys it received, this
  // thread verifies; a non-extractable key stays so over there; a key
  // made in the worker comes back usable here.
  {
    const worker = new Worker(`
      const crypto = require('crypto');
      const { parentPort } = require('worker_threads');
      const { subtle } = crypto.webcrypto;
      parentPort.once('message', async ({ rsaPrivate, edPrivate, hmac, ecdsaPrivate, data }) => {
        const exported = await subtle.exportKey('raw', hmac).then(() => 'exported',
                                                                  (err) => err.name);
        parentPort.postMessage({
          classes: [rsaPrivate.constructor.name, hmac.constructor.name],
          rsa: crypto.sign('sha256', data, rsaPrivate),
          ed: crypto.sign(null, data, edPrivate),
          hmac: await subtle.sign('HMAC', hmac, data),
          ecdsa: await subtle.sign({ name: 'ECDSA', hash: 'SHA-256' }, ecdsaPrivate, data),
          hmacAlgorithm: hmac.algorithm,
          hmacUsages: hmac.usages,
          hmacExtractable: hmac.extractable,
          exported,
          made: crypto.createSecretKey(Buffer.from('made in worker')),
          madeCryptoKey: await subtle.importKey('raw', Buffer.from('k'), { name: 'HMAC', hash: 'SHA-1' },
                                                true, ['sign']),
        });
      });`, { eval: true });
    const exited = once(worker, 'exit');
    const data = Buffer.from('signed in a worker');
    worker.postMessage({ rsaPrivate, edPrivate, hmac, ecdsaPrivate: ecdsa.privateKey, data });
    const reply = await once(worker, 'message');
    assert.deepStrictEqual(reply.classes, ['PrivateKeyObject', 'CryptoKey']);
    assert.ok(crypto.verify('sha256', data, rsaPublic, reply.rsa));
    assert.ok(crypto.verify(null, data, edPublic, reply.ed));
    assert.ok(await subtle.verify('HMAC', hmac, reply.hmac, data));
    assert.ok(await subtle.verify({ name: 'ECDSA', hash: 'SHA-256' }, ecdsa.publicKey,
                                  reply.ecdsa, data));
    assert.deepStrictEqual(reply.hmacAlgorithm, hmac.algorithm);
    assert.deepStrictEqual(reply.hmacUsages, ['sign', 'verify']);
    assert.strictEqual(reply.hmacExtractable, false);
    assert.strictEqual(reply.exported, 'InvalidAccessError');
    assert.strictEqual(reply.made.export().toString(), 'made in worker');
    assert.deepStrictEqual(Buffer.from(await subtle.exportKey('raw', reply.madeCryptoKey)),
                           Buffer.from('k'));
    await exited;
  }

  // The sender's keys are still usable after all of this.
  assert.ok(crypto.verify('sha256', Buffer.from('x'), rsaPublic,
                          crypto.sign('sha256', Buffer.from('x'), rsaPrivate)));
}

main().then(() => console.log('ok'));
