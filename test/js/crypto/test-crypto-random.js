'use strict';

// Random bytes, fills, integers, UUIDs and primes.

const assert = require('assert');
const crypto = require('crypto');

assert.strictEqual(crypto.randomBytes(0).length, 0);
const a = crypto.randomBytes(32);
assert.strictEqual(a.length, 32);
assert.notDeepStrictEqual(a, crypto.randomBytes(32));

// Fills touch only the asked range.
const buf = Buffer.alloc(16);
crypto.randomFillSync(buf, 4, 8);
assert.ok(buf.subarray(0, 4).equals(Buffer.alloc(4)));
assert.ok(buf.subarray(12).equals(Buffer.alloc(4)));
const words = new Uint32Array(4);
crypto.randomFillSync(words, 1, 2);
assert.strictEqual(words[0], 0);
assert.strictEqual(words[3], 0);
assert.throws(() => crypto.randomFillSync(Buffer.alloc(4), 2, 3), { code: 'ERR_OUT_OF_RANGE' });

const target = Buffer.alloc(8);
crypto.randomFill(target, 2, (err, filled) => {
  assert.ifError(err);
  assert.strictEqual(filled, target);
  assert.strictEqual(target[0] | target[1], 0);
});

crypto.randomBytes(10, (err, bytes) => {
  assert.ifError(err);
  assert.strictEqual(bytes.length, 10);
});

for (let i = 0; i < 200; i++) {
  const n = crypto.randomInt(-3, 4);
  assert.ok(Number.isInteger(n) && n >= -3 && n < 4, `${n}`);
}
crypto.randomInt(10, (err, n) => {
  assert.ifError(err);
  assert.ok(n >= 0 && n < 10);
});

const uuid = crypto.randomUUID();
assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
assert.notStrictEqual(uuid, crypto.randomUUID());

// Version 7: the first 48 bits are the Unix time in milliseconds, and one
// thread's UUIDs sort in the order they were made, also many per
// millisecond (more than the 12-bit sequence holds).
{
  const before = Date.now();
  const made = [];
  for (let i = 0; i < 10000; i++) made.push(crypto.randomUUIDv7());
  const after = Date.now();
  for (const u of made) {
    assert.match(u, /^[0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  }
  for (let i = 1; i < made.length; i++) assert.ok(made[i - 1] < made[i], `${made[i - 1]} < ${made[i]}`);
  const ms = (u) => parseInt(u.slice(0, 8) + u.slice(9, 13), 16);
  assert.ok(ms(made[0]) >= before && ms(made[0]) <= after, `${ms(made[0])} in [${before}, ${after}]`);
  // Running ahead of the clock is allowed only as far as the sequence
  // overflowed: at most one millisecond per 2048 UUIDs.
  assert.ok(ms(made[made.length - 1]) <= after + made.length / 2048);
  // The random part differs between UUIDs of the same millisecond.
  assert.notStrictEqual(made[0].slice(19), made[1].slice(19));
  assert.match(crypto.randomUUIDv7({ disableEntropyCache: true }), /^[0-9a-f-]{36}$/);
  for (const [options, code] of [[1, 'ERR_INVALID_ARG_TYPE'], [{ disableEntropyCache: 1 }, 'ERR_INVALID_ARG_TYPE']]) {
    assert.throws(() => crypto.randomUUIDv7(options), { code });
  }
}

const values = new Uint16Array(8);
assert.strictEqual(crypto.getRandomValues(values), values);
assert.throws(() => crypto.getRandomValues(new Float64Array(2)), { name: 'TypeMismatchError' });
assert.throws(() => crypto.getRandomValues(new Uint8Array(65537)), { name: 'QuotaExceededError' });

// Primes.
const prime = crypto.generatePrimeSync(64, { bigint: true });
assert.strictEqual(typeof prime, 'bigint');
assert.strictEqual(prime.toString(2).length, 64);
assert.ok(crypto.checkPrimeSync(prime));
assert.ok(!crypto.checkPrimeSync(2n ** 61n + 1n));
assert.ok(crypto.checkPrimeSync(2n ** 61n - 1n));
const congruent = crypto.generatePrimeSync(32, { add: 12n, rem: 11n, bigint: true });
assert.strictEqual(congruent % 12n, 11n);
crypto.generatePrime(48, (err, p) => {
  assert.ifError(err);
  assert.ok(p instanceof ArrayBuffer);
  crypto.checkPrime(p, (err2, result) => {
    assert.ifError(err2);
    assert.strictEqual(result, true);
  });
});

// A buffer transferred away while its fill runs is not reported as filled:
// the callback gets an error and the promisified form rejects.
{
  const { promisify } = require('util');
  const settled = [];
  const targets = {
    ArrayBuffer: (ab) => ab,
    Uint8Array: (ab) => new Uint8Array(ab, 8),
    DataView: (ab) => new DataView(ab),
  };
  for (const [kind, wrap] of Object.entries(targets)) {
    const ab = new ArrayBuffer(1 << 16);
    crypto.randomFill(wrap(ab), (err, filled) => {
      assert.strictEqual(err?.code, 'ERR_INVALID_STATE', kind);
      assert.strictEqual(filled, undefined);
      settled.push(`callback ${kind}`);
    });
    structuredClone(ab, { transfer: [ab] });
    const ab2 = new ArrayBuffer(1 << 16);
    promisify(crypto.randomFill)(wrap(ab2)).then(
      () => assert.fail(`the fill of a transferred ${kind} resolved`),
      (err) => {
        assert.strictEqual(err.code, 'ERR_INVALID_STATE', kind);
        settled.push(`promise ${kind}`);
      });
    structuredClone(ab2, { transfer: [ab2] });
  }
  process.on('exit', () => assert.strictEqual(settled.length, 6, settled.join()));
}
