'use strict';

// Hash, Hmac, Cipheriv and Decipheriv are transform streams: piping a file
// through them gives what update() and digest()/final() give.

const assert = require('assert');
const crypto = require('crypto');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { pipeline, Readable, Transform } = require('stream');

const file = path.join(fs.mkdtempSync(path.join(os.tmpdir(), 'crypto-streams-')), 'in');
// More than one read chunk, and not a multiple of the cipher block.
const content = Buffer.alloc(200 * 1024 + 5);
for (let i = 0; i < content.length; i++) content[i] = (i * 31) & 0xff;
fs.writeFileSync(file, content);

const key = Buffer.alloc(32, 7);
const iv = Buffer.alloc(16, 9);

function collect(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('end', () => resolve(
      typeof chunks[0] === 'string' ? chunks.join('') : Buffer.concat(chunks)));
    stream.on('error', reject);
  });
}

// [name, make the stream, the same bytes through the plain methods]
const cases = [
  ['Hash', () => crypto.createHash('sha256'),
   () => crypto.createHash('sha256').update(content).digest()],
  ['Hash (XOF length)', () => crypto.createHash('shake256', { outputLength: 64 }),
   () => crypto.createHash('shake256', { outputLength: 64 }).update(content).digest()],
  ['Hmac', () => crypto.createHmac('sha512', 'secret'),
   () => crypto.createHmac('sha512', 'secret').update(content).digest()],
  ['Cipheriv', () => crypto.createCipheriv('aes-256-cbc', key, iv), () => {
    const c = crypto.createCipheriv('aes-256-cbc', key, iv);
    return Buffer.concat([c.update(content), c.final()]);
  }],
];

(async () => {
  for (const [name, make, expected] of cases) {
    const stream = make();
    assert.ok(stream instanceof Transform, name);
    const got = await collect(fs.createReadStream(file).pipe(stream));
    assert.deepStrictEqual(got, expected(), name);
  }

  // A round trip through a pipeline, strings written with their encoding.
  const out = await new Promise((resolve, reject) => {
    const chunks = [];
    pipeline(
      Readable.from(['68656c6c6f', '20776f726c64'].map((h) => Buffer.from(h, 'hex').toString('latin1'))),
      new Transform({
        transform(chunk, enc, cb) { cb(null, chunk); },
      }),
      crypto.createCipheriv('aes-256-gcm', key, iv.subarray(0, 12)),
      crypto.createDecipheriv('aes-256-ctr', key, Buffer.concat([iv.subarray(0, 12), Buffer.from([0, 0, 0, 2])])),
      async function*(source) { for await (const c of source) chunks.push(c); },
      (err) => (err ? reject(err) : resolve(Buffer.concat(chunks))));
  });
  // GCM encrypts with CTR from counter 2, so CTR from there undoes it.
  assert.strictEqual(out.toString(), 'hello world');

  // write() with a string and its encoding; setEncoding on the output.
  const h = crypto.createHash('md5');
  h.setEncoding('hex');
  h.write('68656c6c6f', 'hex');
  h.end(' world', 'utf8');
  assert.strictEqual(await collect(h),
                     crypto.createHash('md5').update('hello world').digest('hex'));

  // The plain methods refuse after the stream ended: the digest is gone.
  const done = crypto.createHash('sha1');
  await collect(Readable.from([Buffer.from('x')]).pipe(done));
  assert.throws(() => done.digest(), { code: 'ERR_CRYPTO_HASH_FINALIZED' });
  assert.throws(() => done.update('y'), { code: 'ERR_CRYPTO_HASH_FINALIZED' });

  // A failing final step is the stream's error, not a throw.
  const bad = crypto.createDecipheriv('aes-256-cbc', key, iv);
  await assert.rejects(collect(Readable.from([Buffer.alloc(16)]).pipe(bad)),
                       { code: 'ERR_OSSL_BAD_DECRYPT' });
  const gcm = crypto.createDecipheriv('aes-256-gcm', key, iv.subarray(0, 12));
  gcm.setAuthTag(Buffer.alloc(16));
  await assert.rejects(collect(Readable.from([Buffer.from('abc')]).pipe(gcm)),
                       /Unsupported state or unable to authenticate data/);
})().then(() => fs.rmSync(path.dirname(file), { recursive: true }));
