'use strict';

// A seeded sweep of hostile values over public functions: every call may
// throw or reject, but none may end the process (a native assertion, an
// abort, a crash). The seed is fixed so a failure repeats; the script
// backtrace of a native assertion names the call.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const os = require('os');
const path = require('path');
const util = require('util');
const Module = require('module');

const SEED = 0x5eed2026;
let state = SEED;
function random() {  // xorshift32
  state ^= state << 13; state >>>= 0;
  state ^= state >>> 17;
  state ^= state << 5; state >>>= 0;
  return state / 0x100000000;
}
const pick = (list) => list[Math.floor(random() * list.length)];

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-sweep-'));
process.chdir(dir);
const file = path.join(dir, 'file');
fs.writeFileSync(file, 'sweep data\n');
// Writes and truncations go to their own file: a position of 2**31 makes
// it large (sparse), and whole-file reads must stay quick.
const wfile = path.join(dir, 'w');
const fd = fs.openSync(wfile, 'w+');

const throwingGetter = {};
Object.defineProperty(throwingGetter, 'length', { get() { throw new Error('getter'); } });
Object.defineProperty(throwingGetter, 'toString', { get() { throw new Error('getter'); } });
const throwingProxy = new Proxy({}, {
  get() { throw new Error('proxy get'); },
  has() { throw new Error('proxy has'); },
  ownKeys() { throw new Error('proxy ownKeys'); },
  getOwnPropertyDescriptor() { throw new Error('proxy descriptor'); },
  getPrototypeOf() { throw new Error('proxy prototype'); },
});
const detached = new ArrayBuffer(8);
// A view made before the transfer: views cannot be made over a detached
// buffer afterwards.
const detachedView = new Uint8Array(detached);
try {
  structuredClone(detached, { transfer: [detached] });
} catch {
  // Without transfers the buffer stays attached; the sweep still runs.
}

const hostile = [
  -0, NaN, Infinity, -Infinity, 2 ** 31, -(2 ** 31) - 1, 2 ** 32, 2 ** 53, -1, 1.5,
  0, 1, '', 'x', 'x'.repeat(5000), '\u0000', 'utf8', 1n, -1n, 2n ** 64n, Symbol('s'),
  null, undefined, true, {}, [], [1], { length: NaN }, { length: -1 },
  { length: 2 ** 53 }, { length: Infinity }, throwingGetter, throwingProxy,
  () => {}, Buffer.alloc(0), Buffer.from('abc'), new Uint8Array(4), detached,
  detachedView, new Date(NaN), /re/,
];

const buf = () => Buffer.from('0123456789abcdef');
const noop = () => {};
// [name, function of (a, b, c)]
const targets = [
  ['fs.openSync', (a, b) => fs.closeSync(fs.openSync(file, a, b))],
  ['fs.openSync path', (a) => fs.closeSync(fs.openSync(a))],
  ['fs.readSync', (a, b, c) => fs.readSync(fd, buf(), a, b, c)],
  ['fs.readSync options', (a) => fs.readSync(fd, buf(), a)],
  ['fs.writeSync', (a, b, c) => fs.writeSync(fd, buf(), a, b, c)],
  ['fs.writeSync string', (a, b) => fs.writeSync(fd, 'text', a, b)],
  ['fs.fstatSync', (a) => fs.fstatSync(a)],
  ['fs.statSync', (a, b) => fs.statSync(a, b)],
  ['fs.lstatSync', (a) => fs.lstatSync(a)],
  ['fs.existsSync', (a) => fs.existsSync(a)],
  ['fs.accessSync', (a) => fs.accessSync(file, a)],
  ['fs.readFileSync', (a, b) => fs.readFileSync(a, b)],
  ['fs.readFileSync options', (a) => fs.readFileSync(file, a)],
  ['fs.writeFileSync', (a, b) => fs.writeFileSync(path.join(dir, 'w2'), a, b)],
  ['fs.appendFileSync', (a) => fs.appendFileSync(path.join(dir, 'w'), a)],
  ['fs.ftruncateSync', (a) => fs.ftruncateSync(fd, a)],
  ['fs.truncateSync', (a) => fs.truncateSync(path.join(dir, 'w'), a)],
  ['fs.fchmodSync', (a) => fs.fchmodSync(fd, a)],
  ['fs.chmodSync', (a) => fs.chmodSync(file, a)],
  ['fs.futimesSync', (a, b) => fs.futimesSync(fd, a, b)],
  ['fs.utimesSync', (a, b) => fs.utimesSync(file, a, b)],
  ['fs.fsyncSync', (a) => fs.fsyncSync(a)],
  ['fs.closeSync', (a) => { if (typeof a !== 'number' || a > 2 ** 20) fs.closeSync(a); }],
  ['fs.mkdirSync', (a, b) => fs.mkdirSync(path.join(dir, 'm', String(typeof a)), b)],
  ['fs.mkdtempSync', (a) => fs.mkdtempSync(a)],
  ['fs.readdirSync', (a, b) => fs.readdirSync(a, b)],
  ['fs.opendirSync', (a) => { const d = fs.opendirSync(dir, a); d.readSync(); d.closeSync(); }],
  ['fs.rmSync', (a) => fs.rmSync(path.join(dir, 'none'), a)],
  ['fs.rmSync options', (a, b) => fs.rmSync(path.join(dir, 'none'), { force: true, maxRetries: a, retryDelay: b })],
  ['fs.copyFileSync', (a) => fs.copyFileSync(file, path.join(dir, 'copy'), a)],
  ['fs.cpSync', (a) => fs.cpSync(file, path.join(dir, 'cp'), a)],
  ['fs.renameSync', (a) => fs.renameSync(path.join(dir, 'none'), a)],
  ['fs.readlinkSync', (a, b) => fs.readlinkSync(a, b)],
  ['fs.realpathSync', (a, b) => fs.realpathSync(a, b)],
  ['fs.symlinkSync', (a, b) => fs.symlinkSync(file, path.join(dir, 'link'), a)],
  ['fs.read callback', (a, b, c) => fs.read(fd, buf(), a, b, c, noop)],
  ['fs.write callback', (a, b, c) => fs.write(fd, buf(), a, b, c, noop)],
  ['fs.open callback', (a) => fs.open(file, a, noop)],
  ['fs.stat callback', (a) => fs.stat(a, noop)],
  ['fs.createReadStream', (a) => fs.createReadStream(file, a).destroy()],
  ['fs.createWriteStream', (a) => fs.createWriteStream(path.join(dir, 'ws'), a).destroy()],
  ['fsp.open', (a, b) => fsp.open(file, a, b).then((h) => h.close())],
  ['fsp.readFile', (a) => fsp.readFile(a)],
  ['fsp.writeFile', (a) => fsp.writeFile(path.join(dir, 'pw'), a)],
  ['fsp.rm', (a) => fsp.rm(path.join(dir, 'none'), a)],
  ['FileHandle.read', (a, b, c) => fsp.open(file, 'r').then((h) => h.read(buf(), a, b, c).finally(() => h.close()))],
  ['FileHandle.write', (a, b, c) => fsp.open(wfile, 'r+').then((h) => h.write(buf(), a, b, c).finally(() => h.close()))],
  ['FileHandle.truncate', (a) => fsp.open(path.join(dir, 'w'), 'a+').then((h) => h.truncate(a).finally(() => h.close()))],
  ['os.getPriority', (a) => os.getPriority(a)],
  ['os.setPriority', (a) => os.setPriority(0, typeof a === 'number' && a >= 0 ? a : a)],
  ['os.userInfo', (a) => os.userInfo(a)],
  ['os misc', (a) => [os.cpus(), os.loadavg(), os.networkInterfaces(), os.constants, a]],
  ['process.umask', (a) => { const old = process.umask(a); process.umask(old); }],
  ['process.hrtime', (a) => process.hrtime(a)],
  ['process.cpuUsage', (a) => process.cpuUsage(a)],
  ['process.memoryUsage', () => process.memoryUsage()],
  ['process.nextTick', (a, b) => process.nextTick(a, b)],
  ['process.loadEnvFile', (a) => process.loadEnvFile(a)],
  ['process.chdir', (a) => { try { process.chdir(a); } finally { process.chdir(dir); } }],
  ['process.getActiveResourcesInfo', () => process.getActiveResourcesInfo()],
  ['process.setUncaughtExceptionCaptureCallback', (a) => {
    process.setUncaughtExceptionCaptureCallback(a);
    process.setUncaughtExceptionCaptureCallback(null);
  }],
  ['Buffer.from', (a, b, c) => Buffer.from(a, b, c)],
  ['Buffer.alloc', (a, b, c) => Buffer.alloc(typeof a === 'number' && a > 2 ** 20 ? -1 : a, b, c)],
  ['Buffer.byteLength', (a, b) => Buffer.byteLength(a, b)],
  ['Buffer.concat', (a, b) => Buffer.concat(a, b)],
  ['Buffer.compare', (a, b) => Buffer.compare(a, b)],
  ['buf.toString', (a, b, c) => buf().toString(a, b, c)],
  ['buf.write', (a, b, c) => buf().write(a, b, c)],
  ['buf.fill', (a, b, c) => buf().fill(a, b, c)],
  ['buf.copy', (a, b, c) => buf().copy(buf(), a, b, c)],
  ['buf.indexOf', (a, b, c) => buf().indexOf(a, b, c)],
  ['buf.includes', (a, b) => buf().includes(a, b)],
  ['buf.subarray', (a, b) => buf().subarray(a, b)],
  ['buf.equals', (a) => buf().equals(a)],
  ['buf.compare', (a, b, c) => buf().compare(a, b, c)],
  ['buf.readUInt32LE', (a) => buf().readUInt32LE(a)],
  ['buf.readBigInt64BE', (a) => buf().readBigInt64BE(a)],
  ['buf.readIntLE', (a, b) => buf().readIntLE(a, b)],
  ['buf.writeInt32BE', (a, b) => buf().writeInt32BE(a, b)],
  ['buf.writeDoubleLE', (a, b) => buf().writeDoubleLE(a, b)],
  ['buf.writeBigUInt64LE', (a, b) => buf().writeBigUInt64LE(a, b)],
  ['buf.swap32', () => buf().swap32()],
  ['buf.toJSON', () => buf().toJSON()],
  ['util.inspect', (a, b) => util.inspect(a, b)],
  ['util.format', (a, b, c) => util.format(a, b, c)],
  ['util.formatWithOptions', (a, b) => util.formatWithOptions(a, '%s %d %j %o', b, b, b, b)],
  ['util.isDeepStrictEqual', (a, b) => util.isDeepStrictEqual(a, b)],
  ['util.getSystemErrorName', (a) => util.getSystemErrorName(a)],
  ['util.types', (a) => Object.values(util.types).map((f) => f(a))],
  ['util.promisify', (a) => util.promisify(a)],
  ['util.deprecate', (a, b) => util.deprecate(a, b)],
  ['util.stripVTControlCharacters', (a) => util.stripVTControlCharacters(a)],
  ['util.styleText', (a, b) => util.styleText(a, b)],
  ['util.parseArgs', (a) => util.parseArgs(a)],
  ['util.toUSVString', (a) => util.toUSVString(a)],
  ['path.join', (a, b) => path.join(a, b)],
  ['path.resolve', (a, b) => path.resolve(a, b)],
  ['path.normalize', (a) => path.normalize(a)],
  ['path.relative', (a, b) => path.relative(a, b)],
  ['path.parse', (a) => path.parse(a)],
  ['path.format', (a) => path.format(a)],
  ['path.basename', (a, b) => path.basename(a, b)],
  ['path.extname', (a) => path.extname(a)],
  ['path.toNamespacedPath', (a) => path.toNamespacedPath(a)],
  ['Module._findPath', (a, b) => Module._findPath(a, b)],
  ['Module._resolveFilename', (a) => Module._resolveFilename(a, null)],
  ['Module.createRequire', (a) => Module.createRequire(a)],
  ['Module.isBuiltin', (a) => Module.isBuiltin(a)],
  ['require', (a) => require(a)],
];

let calls = 0;
const pending = [];
function attempt(name, fn, args) {
  calls++;
  try {
    const result = fn(...args);
    if (result && typeof result.then === 'function') pending.push(result.catch(noop));
  } catch {
    // Coded errors, range errors, anything thrown is fine.
  }
}

// Every hostile value in every argument position, then random mixes.
for (const [name, fn] of targets) {
  for (let position = 0; position < 3; position++) {
    for (const value of hostile) {
      const args = [undefined, undefined, undefined];
      args[position] = value;
      attempt(name, fn, args);
    }
  }
}
for (let i = 0; i < 4000; i++) {
  const [name, fn] = pick(targets);
  attempt(name, fn, [pick(hostile), pick(hostile), pick(hostile)]);
}

Promise.all(pending).then(() => {
  fs.closeSync(fd);
  process.chdir(os.tmpdir());
  fs.rmSync(dir, { recursive: true, force: true });
  assert.ok(calls > 10000);
  console.log('ok');
});
