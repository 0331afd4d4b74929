'use strict';

// Objects whose state lives in native code travel through structuredClone
// and through a real worker as the same kind of object (sharing what their
// kind shares across threads), or are refused with a DataCloneError. None
// may arrive as an empty object.

const assert = require('assert');
const crypto = require('crypto');
const dns = require('dns');
const fs = require('fs');
const tls = require('tls');
const zlib = require('zlib');
const { BlockList } = require('net');
const { createHistogram, monitorEventLoopDelay } = require('perf_hooks');
const vm = require('vm');
const { MessageChannel, Worker, moveMessagePortToContext } = require('worker_threads');

// Same summary on both threads: what a user reads from each kind.
const describeSource = `
  const { BlockList } = require('net');
  const { X509Certificate } = require('crypto');
  async function describe(value) {
    if (value instanceof File) {
      return { kind: 'File', name: value.name, lastModified: value.lastModified,
               type: value.type, text: await value.text() };
    }
    if (value instanceof Blob) {
      return { kind: 'Blob', type: value.type, size: value.size, text: await value.text(),
               slice: await value.slice(1, 3).text() };
    }
    if (value instanceof BlockList) {
      return { kind: 'BlockList', rules: value.rules,
               blocked: value.check('10.0.0.7'), open: value.check('10.1.0.7') };
    }
    if (value instanceof X509Certificate) {
      return { kind: 'X509Certificate', subject: value.subject,
               fingerprint256: value.fingerprint256, ca: value.ca };
    }
    if (value instanceof WebAssembly.Module) {
      return { kind: 'WebAssembly.Module', exports: WebAssembly.Module.exports(value),
               answer: new WebAssembly.Instance(value).exports.answer() };
    }
    if (value instanceof Error) {
      return { kind: 'Error', message: value.message, cycle: value.cause === value };
    }
    if (typeof value?.percentile === 'function') {
      return { kind: 'Histogram', count: value.count, min: value.min, max: value.max };
    }
    return { kind: 'other', proto: Object.prototype.toString.call(value) };
  }
`;
// eslint-disable-next-line no-eval
const describe = eval(`(() => { ${describeSource}; return describe; })()`);

// (module (func (export "answer") (result i32) i32.const 42))
const wasmBytes = new Uint8Array([
  0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 127, 3, 2, 1, 0, 7, 10, 1, 6,
  97, 110, 115, 119, 101, 114, 0, 0, 10, 6, 1, 4, 0, 65, 42, 11,
]);

function cloneable() {
  const blockList = new BlockList();
  blockList.addSubnet('10.0.0.0', 16);
  const histogram = createHistogram();
  histogram.record(5);
  histogram.record(9);
  const loopDelay = monitorEventLoopDelay();
  const cyclic = new Error('self');
  cyclic.cause = cyclic;
  return {
    blob: new Blob(['abcd'], { type: 'text/plain' }),
    file: new File(['file body'], 'a.txt', { type: 'text/x', lastModified: 1234 }),
    blockList,
    histogram,
    loopDelay,
    x509: new crypto.X509Certificate(tls.rootCertificates[0]),
    wasm: new WebAssembly.Module(wasmBytes),
    cyclic,
  };
}

const uncloneable = {
  hash: () => crypto.createHash('sha256'),
  hmac: () => crypto.createHmac('sha256', 'k'),
  cipher: () => crypto.createCipheriv('aes-128-cbc', Buffer.alloc(16), Buffer.alloc(16)),
  sign: () => crypto.createSign('sha256'),
  ecdh: () => crypto.createECDH('prime256v1'),
  diffieHellman: () => crypto.createDiffieHellman(512),
  textDecoder: () => new TextDecoder(),
  url: () => new URL('http://example.com/a?b=c'),
  searchParams: () => new URLSearchParams('a=b'),
  gzip: () => zlib.createGzip(),
  resolver: () => new dns.Resolver(),
  dir: () => fs.opendirSync(__dirname),
  watcher: () => fs.watch(__dirname),
};

function assertDataCloneError(fn, name) {
  assert.throws(fn, (err) => err.name === 'DataCloneError', name);
}

async function main() {
  // structuredClone: the copy reads as the original does.
  const values = cloneable();
  for (const [name, value] of Object.entries(values)) {
    const copy = structuredClone(value);
    assert.notStrictEqual(copy, value, name);
    assert.deepStrictEqual(await describe(copy), await describe(value), name);
  }
  // The copy keeps the class, not only the data.
  assert.ok(structuredClone(values.file) instanceof File);
  assert.strictEqual(typeof structuredClone(values.histogram).record, 'function');
  // A sampling histogram arrives as a plain one, sharing the counts.
  assert.strictEqual(structuredClone(values.loopDelay).enable, undefined);

  for (const [name, make] of Object.entries(uncloneable)) {
    const value = make();
    assertDataCloneError(() => structuredClone(value), name);
    assertDataCloneError(() => structuredClone({ nested: [value] }), name);
    if (typeof value.close === 'function' && name !== 'gzip') value.close();
  }

  // A real worker: each value arrives and is described there; the shared
  // kinds see what the worker adds.
  const worker = new Worker(`
    ${describeSource}
    const { parentPort } = require('worker_threads');
    parentPort.once('message', async (values) => {
      const seen = {};
      for (const [name, value] of Object.entries(values)) seen[name] = await describe(value);
      values.blockList.addAddress('10.1.0.7');
      values.histogram.record(1000);
      parentPort.postMessage({ seen, values });
    });`, { eval: true });
  const messageErrors = [];
  worker.on('messageerror', (e) => messageErrors.push(e));
  const reply = new Promise((resolve, reject) => {
    worker.once('message', resolve);
    worker.once('error', reject);
  });
  for (const [name, make] of Object.entries(uncloneable)) {
    const value = make();
    assertDataCloneError(() => worker.postMessage({ value }), `worker ${name}`);
    if (typeof value.close === 'function' && name !== 'gzip') value.close();
  }
  const expected = {};
  for (const [name, value] of Object.entries(values)) expected[name] = await describe(value);
  worker.postMessage(values);
  const { seen, values: back } = await reply;
  for (const [name, value] of Object.entries(values)) {
    assert.deepStrictEqual(seen[name], expected[name], `worker ${name}`);
    assert.deepStrictEqual(await describe(back[name]), await describe(value), `back ${name}`);
  }
  assert.strictEqual(values.blockList.check('10.1.0.7'), true);
  assert.strictEqual(values.histogram.count, 3);
  assert.strictEqual(values.histogram.max, 1000);
  assert.deepStrictEqual(messageErrors, []);
  await worker.terminate();
  values.loopDelay.disable();

  // A message that cannot be revived where it arrives (a blob for a port
  // moved into a vm context) is reported, never dropped in silence.
  const { port1, port2 } = new MessageChannel();
  const moved = moveMessagePortToContext(port2, vm.createContext({}));
  const failure = new Promise((resolve) => { moved.onmessageerror = resolve; });
  moved.start();
  port1.postMessage(new Blob(['x']));
  assert.strictEqual((await failure).data.code, 'ERR_MESSAGE_TARGET_CONTEXT_UNAVAILABLE');
  port1.close();
}

main().then(() => console.log('ok'));
