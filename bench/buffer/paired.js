'use strict';
// Buffer operations against the same work done with plain typed arrays, in
// one process: each pair runs in turn (A B A B ...) and the ratio is taken
// round by round, so machine load drifts out of it.
//
// Usage: vorn bench/buffer/paired.js [filter]      paired timings
//        vorn bench/buffer/paired.js --loop NAME N  one allocation loop, for
//                                                   /usr/bin/time -v
const ROUNDS = 15;
const ROUND_MS = 40;

function text(size, wide) {
  const unit = wide ? 'añb€c😀d ' : 'lorem ipsum dolor sit amet, ';
  let s = '';
  while (s.length < size) s += unit;
  return s.slice(0, size);
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const B64_CODES = new Uint8Array(B64.length);
const B64_VALUES = new Int16Array(128).fill(-1);
for (let i = 0; i < B64.length; i++) {
  B64_CODES[i] = B64.charCodeAt(i);
  B64_VALUES[B64.charCodeAt(i)] = i;
}
const HEX_CODES = new Uint8Array(16);
for (let i = 0; i < 16; i++) HEX_CODES[i] = '0123456789abcdef'.charCodeAt(i);
const latin1 = new TextDecoder('latin1');
const encoder = new TextEncoder();
const decoder = new TextDecoder();

// Hand-written typed-array codecs: what a program without Buffer does.
function base64Encode(bytes) {
  const out = new Uint8Array(Math.ceil(bytes.length / 3) * 4);
  let o = 0;
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out[o++] = B64_CODES[n >> 18];
    out[o++] = B64_CODES[(n >> 12) & 63];
    out[o++] = B64_CODES[(n >> 6) & 63];
    out[o++] = B64_CODES[n & 63];
  }
  if (i < bytes.length) {
    const n = (bytes[i] << 16) | ((i + 1 < bytes.length ? bytes[i + 1] : 0) << 8);
    out[o++] = B64_CODES[n >> 18];
    out[o++] = B64_CODES[(n >> 12) & 63];
    out[o++] = i + 1 < bytes.length ? B64_CODES[(n >> 6) & 63] : 61;
    out[o++] = 61;
  }
  return latin1.decode(out);
}

function base64Decode(string) {
  let length = string.length;
  while (length > 0 && string.charCodeAt(length - 1) === 61) length--;
  const out = new Uint8Array((length * 3) >> 2);
  let o = 0;
  let bits = 0;
  let count = 0;
  for (let i = 0; i < length; i++) {
    bits = (bits << 6) | B64_VALUES[string.charCodeAt(i)];
    if (++count === 4) {
      out[o++] = bits >> 16;
      out[o++] = (bits >> 8) & 255;
      out[o++] = bits & 255;
      bits = 0;
      count = 0;
    }
  }
  if (count === 3) {
    out[o++] = bits >> 10;
    out[o++] = (bits >> 2) & 255;
  } else if (count === 2) {
    out[o++] = bits >> 4;
  }
  return out;
}

function hexEncode(bytes) {
  const out = new Uint8Array(bytes.length * 2);
  for (let i = 0; i < bytes.length; i++) {
    out[2 * i] = HEX_CODES[bytes[i] >> 4];
    out[2 * i + 1] = HEX_CODES[bytes[i] & 15];
  }
  return latin1.decode(out);
}

function hexValue(c) {
  return c <= 57 ? c - 48 : (c | 32) - 87;
}

function hexDecode(string) {
  const out = new Uint8Array(string.length >> 1);
  for (let i = 0; i < out.length; i++) {
    out[i] = (hexValue(string.charCodeAt(2 * i)) << 4) |
             hexValue(string.charCodeAt(2 * i + 1));
  }
  return out;
}

function pairs() {
  const list = [];
  for (const [label, size] of [['1KB', 1024], ['1MB', 1 << 20]]) {
    const ascii = text(size, false);
    const wide = text(size >> 1, true);
    const bytes = Buffer.from(ascii);
    const plain = new Uint8Array(bytes);
    const b64 = bytes.toString('base64');
    const hex = bytes.toString('hex');
    list.push(
      [`from utf8 ascii ${label}`, () => Buffer.from(ascii, 'utf8'),
       () => encoder.encode(ascii)],
      [`from utf8 wide ${label}`, () => Buffer.from(wide, 'utf8'),
       () => encoder.encode(wide)],
      [`toString utf8 ${label}`, () => bytes.toString('utf8'),
       () => decoder.decode(plain)],
      [`from base64 ${label}`, () => Buffer.from(b64, 'base64'),
       () => base64Decode(b64)],
      [`toString base64 ${label}`, () => bytes.toString('base64'),
       () => base64Encode(plain)],
      [`from hex ${label}`, () => Buffer.from(hex, 'hex'),
       () => hexDecode(hex)],
      [`toString hex ${label}`, () => bytes.toString('hex'),
       () => hexEncode(plain)]);
  }
  for (const size of [16, 256, 4096]) {
    list.push([`allocUnsafe(${size})`, () => Buffer.allocUnsafe(size),
               () => new Uint8Array(size)]);
  }
  for (const size of [64, 8192, 65536]) {
    list.push(
      [`allocUnsafeSlow(${size})`, () => Buffer.allocUnsafeSlow(size),
       () => new Uint8Array(new ArrayBuffer(size))],
      [`alloc(${size})`, () => Buffer.alloc(size),
       () => new Uint8Array(size)]);
  }
  return list;
}

// Nanoseconds of CPU time (all threads: collection included) per call of
// `fn` over about ROUND_MS. CPU time rather than wall-clock time keeps a
// loaded machine's preemption out of the figures.
function cpuNow() {
  const { user, system } = process.cpuUsage();
  return (user + system) * 1000;
}

// Results go into a ring so that the compiler cannot drop the work, and
// objects live a little while, as they do in programs.
const ring = new Array(256);

function measure(fn, batch) {
  let calls = 0;
  const start = cpuNow();
  const end = start + ROUND_MS * 1e6;
  let now = start;
  while (now < end) {
    for (let i = 0; i < batch; i++) ring[i & 255] = fn();
    calls += batch;
    now = cpuNow();
  }
  if (ring[0] === undefined) throw new Error('no result');
  return (now - start) / calls;
}

// Calls per batch: enough for a millisecond, so reading the CPU clock
// between batches costs nothing next to the work.
function batchFor(fn) {
  let batch = 1;
  for (;;) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < batch; i++) ring[i & 255] = fn();
    if (Number(process.hrtime.bigint() - start) >= 1e6 || batch >= 1 << 20)
      return batch;
    batch *= 2;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

function format(ns) {
  return ns >= 1e6 ? `${(ns / 1e6).toFixed(2)} ms` :
    ns >= 1e3 ? `${(ns / 1e3).toFixed(2)} µs` : `${ns.toFixed(0)} ns`;
}

function runPairs(filter) {
  console.log(`${'operation'.padEnd(28)} ${'Buffer'.padStart(10)} ` +
              `${'typed'.padStart(10)}  ratio`);
  for (const [name, a, b] of pairs()) {
    if (filter && !name.includes(filter)) continue;
    const batchA = batchFor(a);
    const batchB = batchFor(b);
    const timesA = [];
    const timesB = [];
    const ratios = [];
    for (let round = 0; round < ROUNDS; round++) {
      const ta = measure(a, batchA);
      const tb = measure(b, batchB);
      timesA.push(ta);
      timesB.push(tb);
      ratios.push(ta / tb);
    }
    console.log(`${name.padEnd(28)} ${format(median(timesA)).padStart(10)} ` +
                `${format(median(timesB)).padStart(10)}  ` +
                `${median(ratios).toFixed(2)}`);
  }
}

const LOOPS = {
  'allocUnsafeSlow': () => Buffer.allocUnsafeSlow(8192),
  'allocUnsafe': () => Buffer.allocUnsafe(1024),
  'from': () => Buffer.from('x'.repeat(100)),
  'ArrayBuffer': () => new ArrayBuffer(8192),
};

const args = process.argv.slice(2);
if (args[0] === '--loop') {
  const make = LOOPS[args[1]];
  const count = +(args[2] || 200000);
  let sink;
  const start = process.hrtime.bigint();
  for (let i = 0; i < count; i++) sink = make();
  const ns = Number(process.hrtime.bigint() - start) / count;
  const usage = process.memoryUsage();
  console.log(`${args[1]} x ${count}: ${format(ns)} per call, rss ` +
              `${(usage.rss / 1048576).toFixed(0)} MiB, arrayBuffers ` +
              `${(usage.arrayBuffers / 1048576).toFixed(0)} MiB ` +
              `(${sink.byteLength})`);
} else {
  runPairs(args[0]);
}
