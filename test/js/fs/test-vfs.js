'use strict';
// args: --experimental-vfs

// vorn:vfs: a memory file system with the usual fs calls and errors,
// descriptors, streams, watchers and mounts; and a real-directory provider
// that keeps every path inside its root.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const vfs = require('vorn:vfs');

assert.throws(() => require('vfs'), { code: 'MODULE_NOT_FOUND' });

const v = vfs.create();
v.mkdirSync('/a/b', { recursive: true });
v.writeFileSync('/a/b/file.txt', 'hello');
v.appendFileSync('/a/b/file.txt', ' world');
assert.strictEqual(v.readFileSync('/a/b/file.txt', 'utf8'), 'hello world');
assert.deepStrictEqual(v.readdirSync('/a'), ['b']);
assert.strictEqual(v.statSync('/a/b/file.txt').size, 11);
assert.ok(v.statSync('/a/b').isDirectory());
assert.ok(v.statSync('/a/b/file.txt').isFile());
assert.strictEqual(v.existsSync('/nope'), false);
assert.strictEqual(v.statSync('/nope', { throwIfNoEntry: false }), undefined);
// Returned buffers are copies: changing one leaves the file alone.
v.readFileSync('/a/b/file.txt')[0] = 0x48;
assert.strictEqual(v.readFileSync('/a/b/file.txt', 'utf8'), 'hello world');

const failures = [
  // [call, code, syscall]
  [() => v.readFileSync('/missing'), 'ENOENT', 'open'],
  [() => v.writeFileSync('/missing/dir/f', 'x'), 'ENOENT', 'open'],
  [() => v.mkdirSync('/a'), 'EEXIST', 'mkdir'],
  [() => v.rmdirSync('/a'), 'ENOTEMPTY', 'rmdir'],
  [() => v.unlinkSync('/a'), 'EISDIR', 'unlink'],
  [() => v.readdirSync('/a/b/file.txt'), 'ENOTDIR', 'scandir'],
  [() => v.readFileSync('/a'), 'EISDIR', 'read'],
  [() => v.writeFileSync('/a/b/file.txt', 'x', { flag: 'wx' }), 'EEXIST', 'open'],
  [() => v.renameSync('/a', '/a/b/inside'), 'EINVAL', 'rename'],
  [() => v.closeSync(12345), 'EBADF', 'close'],
];
for (const [call, code, syscall] of failures) {
  assert.throws(call, (err) => err.code === code && err.syscall === syscall && err.errno < 0, code);
}

v.renameSync('/a/b/file.txt', '/a/moved.txt');
assert.deepStrictEqual(v.readdirSync('/a'), ['b', 'moved.txt']);
assert.deepStrictEqual(v.readdirSync('/a', { withFileTypes: true }).map((d) => [d.name, d.isDirectory()]),
                       [['b', true], ['moved.txt', false]]);

// Descriptors: positions advance, explicit positions do not move them.
const fd = v.openSync('/a/moved.txt', 'r+');
assert.ok(fd >= 0x40000000);
const buf = Buffer.alloc(5);
assert.strictEqual(v.readSync(fd, buf, 0, 5, null), 5);
assert.strictEqual(buf.toString(), 'hello');
assert.strictEqual(v.writeSync(fd, '!!!'), 3);
assert.strictEqual(v.readSync(fd, buf, 0, 5, 0), 5);
assert.strictEqual(v.readFileSync('/a/moved.txt', 'utf8'), 'hello!!!rld');
assert.strictEqual(v.fstatSync(fd).size, 11);
v.closeSync(fd);
assert.throws(() => v.readSync(fd, buf), { code: 'EBADF' });
assert.throws(() => v.writeSync(v.openSync('/a/moved.txt', 'r'), 'x'), { code: 'EBADF' });

const dir = v.opendirSync('/a');
assert.strictEqual(dir.readSync().name, 'b');
assert.strictEqual(dir.readSync().name, 'moved.txt');
assert.strictEqual(dir.readSync(), null);
dir.closeSync();
assert.throws(() => dir.readSync(), { code: 'ERR_DIR_CLOSED' });

v.rmSync('/a', { recursive: true });
assert.deepStrictEqual(v.readdirSync('/'), []);
v.rmSync('/gone', { force: true });

// Mounts route a prefix to a file system.
v.mount('/virtual');
assert.strictEqual(vfs.resolveMount('/virtual/x/y').fileSystem, v);
assert.strictEqual(vfs.resolveMount('/virtual/x/y').path, '/x/y');
assert.strictEqual(vfs.resolveMount('/virtualother'), undefined);
assert.throws(() => vfs.create().mount('/virtual'), { code: 'ERR_INVALID_STATE' });
v.unmount();
assert.strictEqual(vfs.resolveMount('/virtual/x'), undefined);

// The real-directory provider stays inside its root.
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-vfs-'));
const outside = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-vfs-outside-'));
process.on('exit', () => {
  fs.rmSync(root, { recursive: true, force: true });
  fs.rmSync(outside, { recursive: true, force: true });
});
fs.writeFileSync(path.join(outside, 'secret'), 'secret');
fs.symlinkSync(outside, path.join(root, 'link'));
const real = vfs.create(new vfs.RealFSProvider(root));
real.writeFileSync('/inside.txt', 'data');
assert.strictEqual(fs.readFileSync(path.join(root, 'inside.txt'), 'utf8'), 'data');
assert.strictEqual(real.readFileSync('/../../inside.txt', 'utf8'), 'data');
assert.throws(() => real.readFileSync('/link/secret'), (err) => err.code === 'EACCES' && !err.message.includes(outside));
assert.throws(() => real.writeFileSync('/link/new', 'x'), { code: 'EACCES' });
assert.ok(!fs.existsSync(path.join(outside, 'new')));
assert.throws(() => real.readFileSync('/missing'), (err) => err.code === 'ENOENT' && err.path === '/missing');

// Promises, streams and watchers.
(async () => {
  const p = vfs.create();
  await p.promises.writeFile('/f', 'abc');
  assert.strictEqual(await p.promises.readFile('/f', 'utf8'), 'abc');
  await assert.rejects(p.promises.readFile('/none'), { code: 'ENOENT' });
  const handle = await p.promises.open('/f', 'r');
  assert.strictEqual((await handle.read(Buffer.alloc(2), 0, 2, 1)).buffer.toString(), 'bc');
  await handle.close();

  const events = [];
  const watcher = p.watch('/', (eventType, filename) => events.push([eventType, filename]));
  const out = p.createWriteStream('/streamed');
  for (let i = 0; i < 3; i++) out.write(`line ${i}\n`);
  await new Promise((resolve, reject) => out.end(resolve).on('error', reject));
  const chunks = [];
  for await (const chunk of p.createReadStream('/streamed', { start: 5, highWaterMark: 4 })) chunks.push(chunk);
  assert.strictEqual(Buffer.concat(chunks).toString(), '0\nline 1\nline 2\n');
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepStrictEqual(events[0], ['change', 'streamed']);
  watcher.close();
  p.writeFileSync('/after-close', 'x');
  await new Promise((resolve) => setImmediate(resolve));
  assert.ok(!events.some(([, name]) => name === 'after-close'));
  console.log('ok');
})();
