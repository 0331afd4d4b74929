'use strict';

// A seeded sweep of hostile values over every function and class method
// of every built-in module, the web globals and the legacy bindings that
// process.binding() hands out: every call may throw, reject or emit an
// error, but none may end the process (a native assertion, an abort, a
// crash). The seed is fixed so a failure repeats; the script backtrace of
// a native assertion names the call.
//
// Left out, each for a reason of its own: calls that end or signal the
// process, read the terminal, run tests, fork this very script, install
// a domain over every later error, write to standard output, take heap
// snapshots, open the debugger or wait for one, or resolve names over the
// network (the DNS calls are swept
// with loopback names below instead).

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { builtinModules } = require('module');

const { hostile, seeded } = require('./hostile-values');

const { pick } = seeded(0x5eed2027);

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-sweep-modules-'));
// A module may end the process early: the folder goes whichever way it ends.
process.on('exit', () => {
  try {
    process.chdir(os.tmpdir());
    fs.rmSync(dir, { recursive: true, force: true });
  } catch {
    // Leaving a temporary folder behind is not the sweep's failure.
  }
});
process.chdir(dir);

const skipModules = new Set([
  'process', 'repl', 'cluster', 'console', 'domain', 'vorn:test', 'vorn:test/reporters',
]);
const skipNames = new RegExp([
  '^v8\\.(writeHeapSnapshot|getHeapSnapshot|setHeapSnapshotNearHeapLimit)$',
  '^child_process\\.fork$',
  // Opening the debugger listens on a port (9229 by default) and waiting
  // for a debugger blocks until one attaches.
  '^inspector(/promises)?\\.(open|waitForDebugger)$',
  // Closing descriptors libuv owns (-0 is stdin) is the fs sweep's care.
  '^fs\\.(close|closeSync)$',
  '^dns(/promises)?\\.(lookup|lookupService|resolve\\w*|reverse)$',
  '^dns(/promises)?\\.Resolver#(resolve\\w*|reverse)$',
  // Writers to whatever descriptor or stream they are given: -0 is stdin.
  '^binding:(fs|tty_wrap)\\.',
].join('|'));

// Instances for classes that need arguments to exist.
const crypto = require('crypto');
const factories = {
  'crypto.Hash': () => crypto.createHash('sha256'),
  'crypto.Hmac': () => crypto.createHmac('sha256', 'k'),
  'crypto.Cipheriv': () => crypto.createCipheriv('aes-128-gcm', Buffer.alloc(16), Buffer.alloc(12)),
  'crypto.Decipheriv': () => crypto.createDecipheriv('aes-128-cbc', Buffer.alloc(16), Buffer.alloc(16)),
  'crypto.DiffieHellman': () => crypto.createDiffieHellman(512),
  'crypto.DiffieHellmanGroup': () => crypto.getDiffieHellman('modp14'),
  'crypto.ECDH': () => crypto.createECDH('prime256v1'),
  'crypto.KeyObject': () => crypto.createSecretKey(Buffer.alloc(16)),
  'crypto.Sign': () => crypto.createSign('sha256'),
  'crypto.Verify': () => crypto.createVerify('sha256'),
  'dgram.Socket': () => require('dgram').createSocket('udp4'),
  'vorn:sqlite.DatabaseSync': () => new (require('vorn:sqlite').DatabaseSync)(':memory:'),
  'vorn:sqlite.StatementSync': () =>
    new (require('vorn:sqlite').DatabaseSync)(':memory:').prepare('SELECT ?'),
  'zlib.Gzip': () => require('zlib').createGzip(),
  'zlib.BrotliCompress': () => require('zlib').createBrotliCompress(),
  'v8.Deserializer': () => new (require('v8').Deserializer)(Buffer.from([0xff, 0x0f, 0x30])),
  'net.BlockList': () => new (require('net').BlockList)(),
};

function instanceOf(label, Class) {
  try {
    return factories[label] ? factories[label]() : new Class();
  } catch {
    return undefined;
  }
}

// [label, function, this] for every function reachable one level down,
// and every method of every class on an instance.
function targetsOf(label, object) {
  const out = [];
  let keys;
  try {
    keys = Reflect.ownKeys(object).filter((k) => typeof k === 'string');
  } catch {
    return out;
  }
  for (const key of keys) {
    let value;
    try {
      value = object[key];
    } catch {
      continue;
    }
    if (typeof value !== 'function') continue;
    const name = `${label}.${key}`;
    if (!skipNames.test(name)) out.push([name, value, object]);
    if (!value.prototype || !/^[A-Z]/.test(key)) continue;
    const instance = instanceOf(name, value);
    if (instance === undefined || instance === null) continue;
    for (const method of Reflect.ownKeys(value.prototype)) {
      if (typeof method !== 'string' || method === 'constructor') continue;
      const descriptor = Reflect.getOwnPropertyDescriptor(value.prototype, method);
      if (typeof descriptor?.value !== 'function') continue;
      const methodName = `${name}#${method}`;
      if (!skipNames.test(methodName)) out.push([methodName, descriptor.value, instance]);
    }
  }
  return out;
}

const targets = [];
const only = process.env.SWEEP_MODULES ? new Set(process.env.SWEEP_MODULES.split(',')) : null;
for (const id of builtinModules) {
  if (skipModules.has(id) || (only && !only.has(id))) continue;
  let exports;
  try {
    exports = require(id);
  } catch {
    continue;  // Not built yet, or behind a flag.
  }
  targets.push(...targetsOf(id, exports));
}
const webGlobals = [
  'TextEncoder', 'TextDecoder', 'URL', 'URLSearchParams', 'Blob', 'File', 'BroadcastChannel',
  'MessageChannel', 'CompressionStream', 'DecompressionStream', 'Headers', 'Request', 'Response',
  'FormData', 'EventTarget', 'AbortController', 'AbortSignal', 'DOMException', 'URLPattern',
  'structuredClone', 'atob', 'btoa', 'queueMicrotask', 'fetch', 'WebSocket', 'EventSource',
];
for (const name of webGlobals) {
  if (globalThis[name] !== undefined) targets.push(...targetsOf('globalThis', { [name]: globalThis[name] }));
}
// Objects whose methods live on their prototype only.
function methodsOf(label, instance) {
  const proto = Object.getPrototypeOf(instance);
  return Reflect.ownKeys(proto)
    .filter((key) => typeof key === 'string' && key !== 'constructor' &&
            typeof Reflect.getOwnPropertyDescriptor(proto, key).value === 'function')
    .map((key) => [`${label}#${key}`, proto[key], instance]);
}
targets.push(...methodsOf('crypto.subtle', crypto.subtle));
targets.push(...methodsOf('performance', performance));
for (const name of process.env.SWEEP_BINDINGS === '0' ? [] : ['buffer', 'cares_wrap', 'constants', 'contextify', 'fs', 'fs_event_wrap',
                    'js_stream', 'os', 'pipe_wrap', 'process_wrap', 'spawn_sync', 'stream_wrap',
                    'tcp_wrap', 'tty_wrap', 'udp_wrap', 'uv', 'zlib']) {
  targets.push(...targetsOf(`binding:${name}`, process.binding(name)));
}

// The name lookups, with loopback names only.
const dns = require('dns');
const dnsp = require('dns/promises');
const loopback = ['localhost', '127.0.0.1', '::1'];
targets.push(
  ['dns.lookup loopback', (a, b) => dns.lookup(pick(loopback), a, b)],
  ['dns.lookup loopback options', (a) => dns.lookup(pick(loopback), { family: a, hints: a, all: a },
                                                    () => {})],
  ['dns.lookupService', (a, b) => dns.lookupService('127.0.0.1', a, b)],
  ['dns/promises.lookup loopback', (a) => dnsp.lookup(pick(loopback), a)],
);

// Errors of abandoned sockets, requests and jobs arrive later, unheard.
process.on('uncaughtException', () => {});
process.on('unhandledRejection', () => {});

let calls = 0;
function attempt(name, fn, self, args) {
  calls++;
  try {
    const result = Reflect.apply(fn, self, args);
    if (result && typeof result.then === 'function') result.then(null, () => {});
  } catch {
    // Coded errors, type errors, anything thrown is fine.
  }
}

// Every hostile value in each of the first two argument positions, then
// random mixes of three.
for (const [name, fn, self] of targets) {
  for (let position = 0; position < 2; position++) {
    for (const value of hostile) {
      const args = [undefined, undefined];
      args[position] = value;
      attempt(name, fn, self, args);
    }
  }
}
// Longer local runs: RANDOM_CALLS=20000 (and SWEEP_MODULES=net,dgram or
// SWEEP_BINDINGS=0 to narrow them).
for (let i = 0; i < +(process.env.RANDOM_CALLS ?? 300); i++) {
  const [name, fn, self] = pick(targets);
  attempt(name, fn, self, [pick(hostile), pick(hostile), pick(hostile)]);
}

// Let abandoned callbacks and jobs run, then leave whatever still waits.
setTimeout(() => {
  process.chdir(os.tmpdir());
  fs.rmSync(dir, { recursive: true, force: true });
  assert.ok(targets.length > 1000, `${targets.length} targets`);
  console.log('ok');
  process.exit(0);
}, 500);
