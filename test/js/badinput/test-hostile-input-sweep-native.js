// args: --experimental-ffi --expose-internals --no-warnings
'use strict';

// A seeded sweep of hostile values over the ways into native code: wasi
// (the class, its methods and every import of a started instance),
// vorn:ffi (libraries, signatures, callbacks, calls and raw memory) and
// process.dlopen. Each target runs in a child of its own with a time
// limit: a call may throw, return an errno or a status, but never crash,
// abort, hang or print a fatal error.
//
// Left out: raw memory at addresses that are not ours (reading address 1
// is what such a call is for), foreign functions given addresses, and
// proc_exit and proc_raise (they end the child, as asked).

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');

const SEED = 0x5eed2028;
let state = SEED;
function random() {  // xorshift32
  state ^= state << 13; state >>>= 0;
  state ^= state >>> 17;
  state ^= state << 5; state >>>= 0;
  return state / 0x100000000;
}
const pick = (list) => list[Math.floor(random() * list.length)];

// A folder of this process's own, gone whichever way the process ends.
function tempDir() {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-sweep-native-'));
  process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  return dir;
}

const throwingProxy = new Proxy({}, {
  get() { throw new Error('proxy get'); },
  has() { throw new Error('proxy has'); },
  ownKeys() { throw new Error('proxy ownKeys'); },
});
// No huge array-likes at large: converting one to a string or a list is
// the engine's own long loop. They appear only where a length is the point.
const hostile = [
  -0, NaN, Infinity, -1, 1.5, 2 ** 31, 2 ** 32 - 1, 2 ** 53, '', 'x', '\u0000',
  'i32', 'pointer', -1n, 0n, 2n ** 64n, Symbol('s'), null, undefined, true, {},
  [], ['i32'], throwingProxy,
  () => {}, Buffer.alloc(0), Buffer.alloc(16), new Uint8Array(8), new ArrayBuffer(4),
  { arguments: ['i32', 'i32'], return: 'i32' }, { arguments: new Array(2 ** 32 - 1) },
  { parameters: ['u64'], result: 'f64' }, { return: 'void', arguments: [{}] },
];

const ffi = require('vorn:ffi');
const libPath = path.join(path.dirname(process.execPath), 'libvornffitest.so');

// The smallest reactor: one page of memory and an empty _initialize.
const reactorBytes = new Uint8Array([
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,
  0x01, 0x04, 0x01, 0x60, 0x00, 0x00,              // type: () -> ()
  0x03, 0x02, 0x01, 0x00,                          // one function
  0x05, 0x03, 0x01, 0x00, 0x01,                    // memory, 1 page
  0x07, 0x18, 0x02,                                // two exports
  0x06, 0x6d, 0x65, 0x6d, 0x6f, 0x72, 0x79, 0x02, 0x00,
  0x0b, 0x5f, 0x69, 0x6e, 0x69, 0x74, 0x69, 0x61, 0x6c, 0x69, 0x7a, 0x65, 0x00, 0x00,
  0x0a, 0x04, 0x01, 0x02, 0x00, 0x0b,              // body: end
]);

function startedWasi() {
  const { WASI } = require('wasi');
  const wasi = new WASI({ version: 'preview1', args: ['a'], env: { A: 'b' } });
  const module = new WebAssembly.Module(reactorBytes);
  const instance = new WebAssembly.Instance(module, wasi.getImportObject());
  wasi.initialize(instance);
  return wasi;
}

// Guest addresses and lengths: inside the page, at its end and beyond.
const guest = [0, 1, 8, 65532, 65535, 65536, 2 ** 31, 2 ** 32 - 1, -1, 1e10, NaN, 'x'];

// name -> () => [[function, this, argument pools], ...]
const targets = {
  'wasi.WASI': () => {
    const { WASI } = require('wasi');
    return [[(o) => new WASI(o), null, [[...hostile,
      { version: 'preview1', args: hostile, env: { a: throwingProxy } },
      { version: 'preview1', preopens: { '/x': '\u0000' } },
      { version: 'preview1', stdin: -1, stdout: 2 ** 31, stderr: NaN },
      { version: 'preview1', returnOnExit: throwingProxy }]]]];
  },
  'wasi.WASI#methods': () => {
    const { WASI } = require('wasi');
    const wasi = new WASI({ version: 'preview1' });
    return ['start', 'initialize', 'getImportObject'].map((m) =>
      [wasi[m], wasi, [hostile]]);
  },
  'wasi imports': () => {
    const imports = startedWasi().wasiImport;
    return Object.keys(imports).filter((name) => name !== 'proc_exit' && name !== 'proc_raise')
      .map((name) => [imports[name], null, [guest, guest, guest, guest, guest, guest]]);
  },
  'ffi.DynamicLibrary': () => [
    [(p) => new ffi.DynamicLibrary(p), null,
     [[...hostile, 'a'.repeat(12e6), '/dev/zero', '/', libPath]]],
    [(p, d) => ffi.dlopen(p, d), null, [[null, libPath, ...hostile], hostile]],
  ],
  'ffi.DynamicLibrary#methods': () => {
    const lib = new ffi.DynamicLibrary(libPath);
    const proto = Object.getPrototypeOf(lib);
    return Object.getOwnPropertyNames(proto)
      .filter((m) => m !== 'constructor' && m !== 'close' &&
              typeof Object.getOwnPropertyDescriptor(proto, m).value === 'function')
      .map((m) => [proto[m], lib,
                   [[...hostile, 'noop', 'add_i32', 'missing'], hostile, hostile]]);
  },
  'ffi.dlclose dlsym': () => {
    const lib = new ffi.DynamicLibrary(libPath);
    return [[ffi.dlclose, null, [hostile]],
            [ffi.dlsym, null, [[...hostile, lib], [...hostile, 'noop']]]];
  },
  'ffi calls': () => {
    const lib = new ffi.DynamicLibrary(libPath);
    // Numbers only: a foreign function reads whatever address it is given.
    const numbers = hostile.filter((v) => typeof v !== 'bigint' &&
                                          !ArrayBuffer.isView(v) &&
                                          !(v instanceof ArrayBuffer));
    const calls = [];
    for (const [name, ret, args] of [
      ['noop', 'i32', ['i32']], ['add_i32', 'i32', ['i32', 'i32']],
      ['add_u64', 'u64', ['u64', 'u64']], ['add_f64', 'f64', ['f64', 'f64']],
      ['add_i8', 'i8', ['i8', 'i8']], ['six_ints', 'i64', new Array(6).fill('i32')],
      ['str_len', 'u64', ['string']], ['is_null', 'i32', ['pointer']],
    ]) {
      calls.push([lib.getFunction(name, { return: ret, arguments: args }), null,
                  args.map(() => numbers)]);
    }
    calls.push([(s, f) => lib.registerCallback(s, f), null,
                [hostile, [...hostile, () => 1]]]);
    return calls;
  },
  'ffi raw memory': () => {
    const own = Buffer.alloc(4096);
    const base = ffi.getRawPointer(own);
    // Addresses: null, invalid BigInts and our own buffer only.
    const pointers = [0n, -1n, 2n ** 64n, base, base + 60n, 1, null, undefined, 'x'];
    // Copies read the length's worth of bytes: only lengths inside our
    // buffer, or refused before anything is read.
    const lengths = [0, 1, 4, 2 ** 53, 2 ** 64, -1, NaN, 1.5, 'x', 0n];
    const calls = [];
    for (const name of Object.keys(ffi)) {
      if (!/^(get|set)(Int|Uint|Float)|^to(String|Buffer|ArrayBuffer)$/.test(name))
        continue;
      // Lengths and offsets beyond our buffer would read foreign memory:
      // with our own address only the checks that need no memory run.
      calls.push([ffi[name], null,
                  [pointers, name.startsWith('to') ? lengths : [0, -1, NaN, 2 ** 64],
                   [false, true, undefined, 1n]]]);
    }
    // toBuffer and toArrayBuffer past what the engine can hold, no copy.
    calls.push([(p, n) => ffi.toBuffer(p, n, false), null,
                [[base], [2 ** 34, 2 ** 53 - 1, 2 ** 40]]]);
    calls.push([(p, n) => ffi.toArrayBuffer(p, n, false), null,
                [[base], [2 ** 34, 2 ** 53 - 1, 2 ** 40]]]);
    for (const name of ['getRawPointer', 'exportString', 'exportBuffer',
                        'exportArrayBuffer', 'exportArrayBufferView']) {
      if (typeof ffi[name] !== 'function') continue;
      calls.push([ffi[name], null, [hostile, [0n, -1n, null, 'x'], [0, -1, 2 ** 53]]]);
    }
    return calls;
  },
  'process.dlopen': () => {
    const fifo = path.join(tempDir(), 'fifo.vorn');
    spawnSync('mkfifo', [fifo]);
    const files = [...hostile, 'a'.repeat(12e6), '/dev/zero', '/', fifo, libPath];
    return [[process.dlopen, process,
             [[...hostile, { exports: {} }, { exports: throwingProxy }],
              files, [...hostile, 0, 1, 2, 256]]]];
  },
  'require of a device': () => {
    const dir = tempDir();
    const names = [];
    for (const ext of ['.vorn', '.js', '.json', '.mjs', '']) {
      const link = path.join(dir, `zero${ext}`);
      fs.symlinkSync('/dev/zero', link);
      names.push(link);
    }
    const fifo = path.join(dir, 'fifo.js');
    spawnSync('mkfifo', [fifo]);
    names.push(fifo);
    return [[require, null, [names]],
            [(name) => import(name), null, [names]]];
  },
};

function argumentsFrom(pools) {
  return pools.map((pool) => pick(pool));
}

function runTarget(name) {
  const calls = targets[name]();
  assert.ok(calls.length > 0, name);
  // Errors of abandoned work arrive later, unheard.
  process.on('uncaughtException', () => {});
  process.on('unhandledRejection', () => {});
  let count = 0;
  for (const [fn, self, pools] of calls) {
    // Each value in each position once, then random mixes.
    const tries = [];
    pools.forEach((pool, position) => {
      for (const value of pool) {
        const args = argumentsFrom(pools);
        args[position] = value;
        tries.push(args);
      }
    });
    for (let i = 0; i < 100; i++) tries.push(argumentsFrom(pools));
    for (const args of tries) {
      count++;
      try {
        const result = Reflect.apply(fn, self, args);
        if (result && typeof result.then === 'function') result.then(null, () => {});
      } catch {
        // Errors of any kind are fine.
      }
    }
  }
  // The parent checks that the target ran to its end.
  process.stderr.write(`${name}: ${count} calls\n`);
}

if (process.env.VORN_NATIVE_SWEEP_TARGET !== undefined) {
  runTarget(process.env.VORN_NATIVE_SWEEP_TARGET);
} else {
  const failures = [];
  for (const name of Object.keys(targets)) {
    const child = spawnSync(process.execPath,
                            [...process.execArgv, __filename], {
                              env: { ...process.env, VORN_NATIVE_SWEEP_TARGET: name },
                              encoding: 'utf8',
                              timeout: 120000,
                              maxBuffer: 64 * 1024 * 1024,
                              stdio: ['ignore', 'pipe', 'pipe'],
                            });
    const fatal = /FATAL ERROR|Assertion failed|Aborted|Check failed/.exec(child.stderr);
    const finished = child.stderr.includes(`${name}: `) &&
                     / calls\n$/.test(child.stderr);
    if (child.signal !== null || child.error !== undefined || fatal !== null ||
        !finished) {
      failures.push(`${name}: ${child.signal ?? child.error ?? fatal?.[0] ?? 'unfinished'}\n` +
                    child.stderr.slice(-2000));
    }
  }
  assert.deepStrictEqual(failures, []);
  console.log('ok');
}
