'use strict';

// The WASI imports called straight from script over a one-page memory: the
// range checks, the argument kinds, the sandbox, and the errno each bad
// guest value gets.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { WASI } = require('wasi');

const E = { SUCCESS: 0, BADF: 8, INVAL: 28, LOOP: 32, NOBUFS: 42, NOENT: 44,
            NOTDIR: 54, OVERFLOW: 61, PERM: 63, NOTCAPABLE: 76 };
const kAllFileRights = (1n << 28n) - 1n;

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'wasi-imports-'));
const sandbox = path.join(root, 'sandbox');
fs.mkdirSync(sandbox);
fs.mkdirSync(path.join(root, 'sandboxes'));
fs.writeFileSync(path.join(root, 'sandboxes', 'x'), 'outside');
fs.writeFileSync(path.join(root, 'secret'), 'secret');
fs.writeFileSync(path.join(sandbox, 'file'), 'inside');
fs.symlinkSync('../secret', path.join(sandbox, 'up'));
fs.symlinkSync('/etc', path.join(sandbox, 'abs'));
fs.symlinkSync('..', path.join(sandbox, 'parent'));
fs.symlinkSync('file', path.join(sandbox, 'good'));

const wasi = new WASI({ version: 'preview1', preopens: { '/sandbox': sandbox } });
const imports = wasi.wasiImport;

// Not started: every import throws, even those that touch no memory.
for (const name of ['sched_yield', 'fd_close', 'args_sizes_get']) {
  assert.throws(() => imports[name](...new Array(imports[name].length).fill(0)),
                { code: 'ERR_WASI_NOT_STARTED', message: 'wasi.start() has not been called' });
}
assert.deepStrictEqual(Object.keys(wasi.getImportObject()), ['wasi_snapshot_preview1']);
assert.strictEqual(Object.keys(imports).length, 46);

const memory = new WebAssembly.Memory({ initial: 1 });
wasi.initialize({ exports: { memory } });
assert.throws(() => wasi.initialize({ exports: { memory } }),
              { code: 'ERR_WASI_ALREADY_STARTED' });

const u8 = () => new Uint8Array(memory.buffer);
const view = () => new DataView(memory.buffer);
function put(offset, text) {
  const bytes = Buffer.from(text);
  u8().set(bytes, offset);
  return bytes.length;
}
function iovec(at, buf, len) {
  view().setUint32(at, buf, true);
  view().setUint32(at + 4, len, true);
}
const END = 65536;

// Range and argument checks, in a table: [import, args, errno].
const rows = [
  ['args_sizes_get', [END, 0], E.OVERFLOW],
  ['args_sizes_get', [END - 3, 0], E.OVERFLOW],
  ['args_sizes_get', [END - 4, 0], E.SUCCESS],
  ['args_get', [0, 0], E.SUCCESS],  // no arguments: nothing to write
  ['environ_get', [0, 0], E.SUCCESS],
  ['clock_time_get', [0, 0n, END - 7], E.OVERFLOW],
  ['clock_time_get', [0, 0n, END - 8], E.SUCCESS],
  ['clock_time_get', [0, 0, 0], E.INVAL],         // Number for a BigInt
  ['clock_time_get', [0, 0n], E.INVAL],           // too few arguments
  ['clock_time_get', [-1, 0n, 0], E.INVAL],       // unknown clock
  ['clock_time_get', [1.5, 0n, 0], E.INVAL],
  ['clock_time_get', ['1', 0n, 0], E.INVAL],
  ['clock_res_get', [4, 0], E.INVAL],
  ['fd_seek', [3, 0, 0, 0], E.INVAL],             // Number for the i64 offset
  ['fd_close', [99], E.BADF],
  ['fd_close', [2 ** 32 - 1], E.BADF],
  ['fd_read', [0, END, 0, 0], E.OVERFLOW],        // iovs at the end, count 0
  ['fd_read', [0, 0, 2 ** 29, 16], E.OVERFLOW],   // 2^32 bytes of iovecs
  ['fd_write', [1, 0, 0, END], E.OVERFLOW],
  ['poll_oneoff', [0, 0, 2 ** 27, 0], E.OVERFLOW],
  ['poll_oneoff', [0, 0, 0, 0], E.INVAL],
  ['fd_prestat_dir_name', [3, 0, 1], E.NOBUFS],
  ['fd_prestat_dir_name', [3, END - 4, 8], E.OVERFLOW],
  ['fd_prestat_get', [0, 0], E.INVAL],
  ['fd_advise', [3, 0n, 0n, 0x103], E.BADF],      // advice 3 on a directory
  ['fd_fdstat_set_rights', [3, kAllFileRights << 2n, 0n], E.NOTCAPABLE],
  ['random_get', [END - 1, 2], E.OVERFLOW],
  ['random_get', [END, 0], E.OVERFLOW],
  ['random_get', [0, END], E.SUCCESS],
  ['proc_raise', [10], E.PERM],                   // USR1
  ['proc_raise', [0], 52],
  ['sock_accept', [3, 0, END], E.OVERFLOW],
  ['sched_yield', [], E.SUCCESS],
];
for (const [name, args, errno] of rows) {
  assert.strictEqual(imports[name](...args), errno, `${name}(${args.join(', ')})`);
}

// An iovec whose buffer runs one byte past the end.
iovec(0, END - 4, 5);
assert.strictEqual(imports.fd_write(1, 0, 1, 16), E.OVERFLOW);
// Pointers above 2 GiB reach the import as negative numbers: still errnos.
assert.strictEqual(imports.fd_write(1, -8, 1, 16), E.OVERFLOW);

// prestat: the preopen's name and length.
assert.strictEqual(imports.fd_prestat_get(3, 100), E.SUCCESS);
assert.strictEqual(u8()[100], 0);
assert.strictEqual(view().getUint32(104, true), 8);
assert.strictEqual(imports.fd_prestat_dir_name(3, 200, 8), E.SUCCESS);
assert.strictEqual(Buffer.from(u8().subarray(200, 208)).toString(), '/sandbox');

// The sandbox: every escape is ENOTCAPABLE, through path_open and the
// other path calls alike.
function open(p, follow = 1, oflags = 0) {
  const len = put(1000, p);
  return imports.path_open(3, follow, 1000, len, oflags, kAllFileRights, kAllFileRights, 0, 2000);
}
const escapes = ['..', '../secret', 'a/../../secret', '/etc/passwd', '../sandbox/file',
                 '../sandboxes/x', 'up', 'abs', 'parent/secret', 'parent/sandbox/file'];
for (const p of escapes) {
  assert.strictEqual(open(p), E.NOTCAPABLE, p);
  const len = put(1000, p);
  assert.strictEqual(imports.path_filestat_get(3, 1, 1000, len, 3000), E.NOTCAPABLE, p);
  // Removing a link removes the link itself, inside: only the other
  // escapes are refused.
  if (!['up', 'abs'].includes(p)) {
    assert.strictEqual(imports.path_unlink_file(3, 1000, len), E.NOTCAPABLE, p);
  }
}
assert.strictEqual(open('good', 0), E.LOOP);  // the link itself, not followed
assert.strictEqual(open('file/', 1), E.NOTDIR);
assert.strictEqual(imports.path_open(3, 0, 1000, 0, 0, 0n, 0n, 0, 2000), E.INVAL);
put(1000, 'f\0x');
assert.strictEqual(imports.path_open(3, 0, 1000, 3, 0, 0n, 0n, 0, 2000), E.INVAL);
assert.strictEqual(fs.readFileSync(path.join(root, 'secret'), 'utf8'), 'secret');

// A file inside: read through the link, into memory that grew meanwhile.
assert.strictEqual(open('good'), E.SUCCESS);
const fd = view().getUint32(2000, true);
assert.strictEqual(fd, 4);
memory.grow(1);
iovec(END + 8, END + 100, 64);
assert.strictEqual(imports.fd_read(fd, END + 8, 1, END + 16), E.SUCCESS);
assert.strictEqual(view().getUint32(END + 16, true), 6);
assert.strictEqual(Buffer.from(u8().subarray(END + 100, END + 106)).toString(), 'inside');
assert.strictEqual(imports.fd_seek(fd, -2n, 2, 0), E.SUCCESS);
assert.strictEqual(view().getBigUint64(0, true), 4n);
assert.strictEqual(imports.fd_seek(fd, 0n, 3, 0), E.INVAL);
assert.strictEqual(imports.fd_close(fd), E.SUCCESS);

// poll_oneoff: a 1.5 ms clock gives one clock event with its user data;
// the count is written, then every slot.
const sub = 4000;
u8().fill(0, sub, sub + 96);
view().setBigUint64(sub, 77n, true);
u8()[sub + 8] = 0;                           // clock
view().setBigUint64(sub + 24, 1_500_000n, true);
view().setBigUint64(sub + 48, 78n, true);
u8()[sub + 56] = 0;
view().setBigUint64(sub + 48 + 24, 50_000_000n, true);
u8().fill(0xAA, 5000, 5064);
assert.strictEqual(imports.poll_oneoff(sub, 5000, 2, 6000), E.SUCCESS);
assert.strictEqual(view().getUint32(6000, true), 1);
assert.strictEqual(view().getBigUint64(5000, true), 77n);
assert.strictEqual(u8()[5010], 0);           // type clock
assert.strictEqual(u8()[5016], 0xAA);        // clock events leave bytes 16..31
// A read subscription on a regular file is ready at once.
assert.strictEqual(open('file'), E.SUCCESS);
const file = view().getUint32(2000, true);
view().setBigUint64(sub, 5n, true);
u8()[sub + 8] = 1;                           // fd_read
view().setUint32(sub + 16, file, true);
assert.strictEqual(imports.poll_oneoff(sub, 5000, 1, 6000), E.SUCCESS);
assert.strictEqual(view().getUint32(6000, true), 1);
assert.strictEqual(view().getBigUint64(5000, true), 5n);
assert.strictEqual(u8()[5010], 1);
u8()[sub + 8] = 3;                           // unknown type
assert.strictEqual(imports.poll_oneoff(sub, 5000, 1, 6000), E.INVAL);

// Closing the guest's standard output leaves the runtime's open.
assert.strictEqual(imports.fd_close(1), E.SUCCESS);
assert.strictEqual(imports.fd_close(1), E.BADF);
fs.writeSync(1, 'still here\n');

fs.rmSync(root, { recursive: true });
