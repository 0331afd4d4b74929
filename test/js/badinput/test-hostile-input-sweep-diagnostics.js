'use strict';

// A seeded sweep of hostile values over the diagnostics and threading
// surfaces: trace_events, v8, inspector (the module, its promise form and
// the legacy process.binding('inspector')), module, process.report and
// worker_threads, and the legacy bindings config, icu and tls_wrap. Every
// function, every class method on an instance and on foreign receivers,
// every constructor and every settable property is called in a child
// process under a time limit: a call may throw, reject or emit an error,
// but it may not end the process, outlast the limit, or throw an error
// without a code.
//
// Run targets by hand: vorn test-hostile-input-sweep-diagnostics.js child
// '["call v8.serialize"]'.

const assert = require('assert');
const { spawn } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const SEED = 0x5eed2028;
// A child that takes this long is taken for hung: the calls of one target
// end in well under a second.
const CHILD_LIMIT_MS = 120_000;

function makeRandom(seed) {
  let state = seed;
  return () => {  // xorshift32
    state ^= state << 13; state >>>= 0;
    state ^= state >>> 17;
    state ^= state << 5; state >>>= 0;
    return state / 0x100000000;
  };
}

// What the hostile values throw themselves; such errors need no code.
class HostileError extends Error {}

function hostileValues() {
  const throwingProxy = new Proxy({}, {
    get() { throw new HostileError('proxy get'); },
    ownKeys() { throw new HostileError('proxy ownKeys'); },
    getPrototypeOf() { throw new HostileError('proxy prototype'); },
  });
  return [
    // Falsy values that are not nullish, and their neighbours.
    0, -0, false, '', NaN, 0n, null, undefined,
    Infinity, -Infinity, -1, 1.5, 2 ** 31, -(2 ** 31) - 1, 2 ** 32, 2 ** 53,
    1n, -1n, 2n ** 64n, 'x', '\u0000', 'x'.repeat(300), '\ud800', Symbol('s'), true,
    {}, [], [1], [0n], { length: -1 }, { length: 2 ** 32 - 1 },
    throwingProxy, () => {}, new Proxy(() => {}, {}), Buffer.alloc(0), Buffer.from('abc'),
    new Uint8Array(3), new ArrayBuffer(2), new Date(NaN), /re/, Object.create(null),
    { __proto__: null, toString: 1 }, { then: 1 }, new Error('e'),
  ];
}

// Errors that need no code: the plain errors of deserialization and of
// values the serializer cannot clone, and the language's own TypeError for
// a value with no primitive form where an argument is converted (a web
// API's event type or channel name, for instance).
const plainErrors = new RegExp([
  '^Error: Read(Uint32|Uint64|Double|RawBytes)\\(\\) failed$',
  '^Error: Unable to deserialize cloned data',
  ' could not be cloned\\.$',
  "^TypeError: can't convert .* to (number|string|primitive type)$",
].join('|'));

// Functions whose calls would reach beyond the child: listening on the
// default debugger port, waiting for a debugger, running this very script
// again as a main module, or taking a heap snapshot per call (each takes
// seconds; their arguments are checked in the v8 tests).
const skipNames = new RegExp([
  '^inspector(/promises)?\\.(open|waitForDebugger)$',
  '^binding:inspector\\.(open|waitForDebugger)$',
  '^module\\.(runMain|_initPaths)$',
  '^v8\\.(writeHeapSnapshot|getHeapSnapshot|setHeapSnapshotNearHeapLimit)$',
].join('|'));

// Instances for classes that need arguments to exist.
function factories() {
  const v8 = require('v8');
  const trace = require('trace_events');
  const { SourceMap } = require('module');
  return {
    'v8.Serializer': () => new v8.Serializer(),
    'v8.DefaultSerializer': () => new v8.DefaultSerializer(),
    'v8.Deserializer': () => new v8.Deserializer(Buffer.from([0xff, 0x0f, 0x30])),
    'v8.DefaultDeserializer': () => new v8.DefaultDeserializer(Buffer.from([0xff, 0x0f, 0x30])),
    'v8.GCProfiler': () => new v8.GCProfiler(),
    'module.SourceMap': () => new SourceMap({
      version: 3, sources: ['a.js'], names: [], mappings: 'AAAA;AACA',
    }),
    'module.Module': () => new (require('module'))('sweep'),
    'trace_events.Tracing': () => trace.createTracing({ categories: ['sweep'] }),
    'worker_threads.Worker': () => new (require('worker_threads').Worker)(
      'require("worker_threads").parentPort.on("message", () => {})', { eval: true }),
    'worker_threads.BroadcastChannel': () => new (require('worker_threads').BroadcastChannel)('sweep'),
    'worker_threads.MessagePort': () => new (require('worker_threads').MessageChannel)().port1,
    'inspector.Session': () => new (require('inspector').Session)(),
    'inspector/promises.Session': () => new (require('inspector/promises').Session)(),
    'binding:inspector.Connection': () => new (process.binding('inspector').Connection)(() => {}),
  };
}

// Every target as [label, kind, function, receiver]; kinds: 'call',
// 'construct', 'set' (function is the property name).
function collectTargets() {
  const made = factories();
  const targets = [];
  const seen = new Set();
  // Codes are asked of the public surface called as meant: not of methods
  // on foreign receivers (they need only not crash), not of internals
  // (underscore and symbol names), and not of a class called without new
  // (the language's own error).
  const add = (label, kind, fn, self, coded = true) => {
    if (skipNames.test(label) || seen.has(`${kind} ${label}`)) return;
    seen.add(`${kind} ${label}`);
    const internal = /[.#](_|\[)/.test(label);
    targets.push([label, kind, fn, self, coded && !internal]);
  };
  const methodsOf = (label, proto, instance) => {
    for (const key of Reflect.ownKeys(proto)) {
      if (key === 'constructor') continue;
      const name = typeof key === 'symbol' ? `[${key.description}]` : key;
      const descriptor = Reflect.getOwnPropertyDescriptor(proto, key);
      const fns = [descriptor.value, descriptor.get, descriptor.set]
        .filter((f) => typeof f === 'function');
      for (const fn of fns) {
        const tag = fn === descriptor.get ? ' get' : fn === descriptor.set ? ' set' : '';
        if (instance !== undefined) add(`${label}#${name}${tag}`, 'call', fn, instance);
        // Foreign receivers: a plain object, and one that only inherits.
        add(`${label}#${name}${tag} on {}`, 'call', fn, {}, false);
        add(`${label}#${name}${tag} on a bare heir`, 'call', fn, Object.create(proto), false);
      }
    }
  };
  const walk = (label, object) => {
    for (const key of Reflect.ownKeys(object)) {
      if (typeof key !== 'string') continue;
      const descriptor = Reflect.getOwnPropertyDescriptor(object, key);
      const name = `${label}.${key}`;
      if (descriptor.set !== undefined) add(name, 'set', key, object);
      const value = descriptor.get !== undefined ? safeGet(object, key) : descriptor.value;
      if (typeof value === 'object' && value !== null && /^[A-Z]/.test(key) &&
          Object.getPrototypeOf(value) === Object.prototype) {
        walk(name, value);  // inspector.Network, inspector.DOMStorage, ...
        continue;
      }
      if (typeof value !== 'function') continue;
      const isClass = /^class\b/.test(Function.prototype.toString.call(value));
      add(name, 'call', value, object, !isClass);
      if (!value.prototype || !/^[A-Z]/.test(key)) continue;
      add(name, 'construct', value, undefined);
      let instance;
      try {
        instance = made[name] ? made[name]() : new value();
      } catch {
        instance = undefined;
      }
      methodsOf(name, value.prototype, instance);
    }
  };
  for (const id of ['trace_events', 'v8', 'inspector', 'inspector/promises', 'module',
                    'worker_threads']) {
    walk(id, require(id));
  }
  walk('process.report', process.report);
  // The legacy bindings that the modules sweep leaves to this one.
  for (const name of ['inspector', 'config', 'icu', 'tls_wrap']) {
    walk(`binding:${name}`, process.binding(name));
  }
  return targets;
}

function safeGet(object, key) {
  try {
    return object[key];
  } catch {
    return undefined;
  }
}

// A target may end the child early: the folder goes whichever way it ends.
function removeOnExit(dir) {
  process.on('exit', () => {
    try {
      process.chdir(os.tmpdir());
      fs.rmSync(dir, { recursive: true, force: true });
    } catch {
      // Leaving a temporary folder behind is not the sweep's failure.
    }
  });
}

// --- child: the calls of one target ---------------------------------------------

function runChild(labels) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-sweep-diag-'));
  removeOnExit(dir);
  process.chdir(dir);
  const targets = collectTargets();
  const hostile = hostileValues();
  const random = makeRandom(SEED);
  const pick = () => hostile[Math.floor(random() * hostile.length)];
  const results = {};
  let current;
  const note = (label, coded, error, args) => {
    if (error === null || typeof error !== 'object' || 'code' in error ||
        error instanceof HostileError || hostile.includes(error)) {
      return;
    }
    // DOMExceptions name themselves and carry their own numeric code.
    if (error.constructor?.name === 'DOMException') return;
    const text = `${error.constructor?.name}: ${error.message}`;
    if (!coded || plainErrors.test(text)) return;
    const uncoded = results[label];
    if (!uncoded.some(([seen]) => seen === text)) uncoded.push([text, describe(args)]);
  };
  // Late errors are charged to the target that ran last; the parent runs a
  // target alone before reporting it. One that nobody could catch at the
  // call needs a code whatever the receiver was.
  process.on('uncaughtException', (error) => note(current, true, error, ['(asynchronous)']));
  process.on('unhandledRejection', (error) => note(current, true, error, ['(asynchronous)']));
  for (const label of labels) {
    const target = targets.find(([name, kind]) => `${kind} ${name}` === label);
    if (target === undefined) throw new Error(`no target ${label}`);
    const [, kind, fn, self, coded] = target;
    current = label;
    results[label] = [];
    const attempt = (args) => {
      try {
        let result;
        if (kind === 'call') result = Reflect.apply(fn, self, args);
        else if (kind === 'construct') result = Reflect.construct(fn, args);
        else Reflect.set(self, fn, args[0]);
        if (result && typeof result.then === 'function') {
          result.then(null, (e) => note(label, coded, e, args));
        }
        if (result && typeof result.on === 'function' && typeof result.emit === 'function') {
          result.on('error', (e) => note(label, coded, e, args));
        }
      } catch (error) {
        note(label, coded, error, args);
      }
    };
    for (let position = 0; position < 2; position++) {
      for (const value of hostile) {
        const args = [undefined, undefined];
        args[position] = value;
        attempt(args);
      }
    }
    for (let i = 0; i < 20; i++) attempt([pick(), pick(), pick()]);
  }
  // Let abandoned callbacks, jobs and events run, then leave whatever
  // still waits.
  setTimeout(() => {
    process.chdir(os.tmpdir());
    fs.rmSync(dir, { recursive: true, force: true });
    process.stdout.write(JSON.stringify(results) + '\n');
    process.exit(0);
  }, 200);
}

function describe(args) {
  return args.map((a) => {
    if (typeof a === 'symbol' || typeof a === 'bigint') return `${String(a)}${typeof a === 'bigint' ? 'n' : ''}`;
    if (typeof a === 'function') return 'function';
    if (typeof a === 'string') return JSON.stringify(a.slice(0, 20));
    try {
      return Array.isArray(a) ? `array(${a.length})` : String(a);
    } catch {
      return typeof a;
    }
  }).join(', ');
}

// --- parent: one child per target, a few at a time ------------------------------

function runChildAsync(labels) {
  return new Promise((resolve) => {
    const child = spawn(process.execPath, [__filename, 'child', JSON.stringify(labels)], {
      stdio: ['ignore', 'pipe', 'pipe'],
      timeout: CHILD_LIMIT_MS,
      killSignal: 'SIGKILL',
    });
    let stdout = '';
    let stderr = '';
    child.stdout.on('data', (chunk) => { stdout += chunk; });
    child.stderr.on('data', (chunk) => { stderr += chunk; });
    child.on('close', (status, signal) => {
      const line = stdout.split('\n').find((l) => l.startsWith('{'));
      if (signal !== null || status !== 0 || line === undefined) {
        const why = signal === 'SIGKILL' ? 'hung (time limit)' :
          signal ? `signal ${signal}` : `exit ${status}`;
        resolve({ failed: `${why}\n${stderr.slice(-1500)}` });
      } else {
        resolve({ uncoded: JSON.parse(line) });
      }
    });
  });
}

// Targets run in batches, one child each; a batch that fails or reports an
// uncoded error is run again one target per child, so that what is
// reported belongs to that target alone.
async function runParent() {
  const labels = collectTargets().map(([name, kind]) => `${kind} ${name}`);
  assert.ok(labels.length > 200, `${labels.length} targets`);
  const batches = [];
  for (let i = 0; i < labels.length; i += 25) batches.push(labels.slice(i, i + 25));
  const failures = [];
  const check = async (batch) => {
    const result = await runChildAsync(batch);
    const clean = result.uncoded !== undefined &&
                  batch.every((label) => result.uncoded[label]?.length === 0);
    if (clean) return;
    if (batch.length > 1) {
      for (const label of batch) await check([label]);
      return;
    }
    if (result.failed !== undefined) {
      failures.push(`${batch[0]}: ${result.failed}`);
      return;
    }
    for (const [text, args] of result.uncoded[batch[0]]) {
      failures.push(`${batch[0]}: uncoded ${text} (arguments ${args})`);
    }
  };
  let next = 0;
  const worker = async () => {
    while (next < batches.length) await check(batches[next++]);
  };
  await Promise.all(Array.from({ length: Math.min(4, os.availableParallelism()) }, worker));
  assert.deepStrictEqual(failures, []);
  console.log('ok');
  // Listing the targets made instances (a worker, a channel) that would
  // keep this process alive.
  process.exit(0);
}

if (process.argv[2] === 'child') {
  runChild(JSON.parse(process.argv[3]));
} else {
  runParent();
}
