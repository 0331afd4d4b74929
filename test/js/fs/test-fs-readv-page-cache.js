// exit: 0
// args: --expose-internals --no-warnings
'use strict';

// Background vector reads take what the page cache holds straight into the
// views and leave only the rest to the thread pool. Where the cache holds
// the file only in part, the pool's bytes must go on exactly where the
// cache's stopped, whatever the views' sizes (empty ones included) and
// whether the read is positioned or goes on from the file's own position.
// The binding's vector read only ever reads.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const { execFileSync } = require('child_process');
const { internalBinding } = require('internal/test/binding');

const MiB = 1024 * 1024;
const dir = fs.mkdtempSync('/tmp/vorn-readv-cache-');
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

const data = Buffer.allocUnsafe(8 * MiB + 999);
for (let i = 0; i < data.length; i++) data[i] = (i * 73 + (i >>> 12) * 11 + (i >>> 20)) & 0xff;
const file = path.join(dir, 'data.bin');
fs.writeFileSync(file, data);

// Drops the file's pages from `from` on out of the page cache.
function evict(from) {
  execFileSync('python3', ['-c', `
import os, sys
fd = os.open(sys.argv[1], os.O_RDONLY)
os.fsync(fd)
os.posix_fadvise(fd, int(sys.argv[2]), 0, os.POSIX_FADV_DONTNEED)
`, file, String(from)]);
}

function readv(fd, views, position) {
  return new Promise((resolve, reject) => {
    fs.readv(fd, views, position, (err, bytesRead) => (err ? reject(err) : resolve(bytesRead)));
  });
}

// [name, view sizes, start (null: from the file's position), evicted from]
const cases = [
  ['the cut inside a view', [1000, 3 * MiB, 3 * MiB + 5, 2 * MiB], 0, 2 * MiB],
  ['empty views around the cut', [0, 4 * MiB, 0, 0, 1 * MiB, 0], 4096, 4 * MiB],
  ['the cut on a view edge', [2 * MiB, 2 * MiB, 2 * MiB], 0, 2 * MiB],
  ['many small views', new Array(300).fill(10007), 12345, 1 * MiB],
  ['past the end of the file', [5 * MiB, 5 * MiB], 1 * MiB, 3 * MiB],
  ['from the file position', [1 * MiB + 1, 2 * MiB], null, 1 * MiB],
];

(async () => {
  for (const [name, sizes, start, from] of cases) {
    const fd = fs.openSync(file, 'r');
    if (start === null) fs.readSync(fd, Buffer.alloc(777), 0, 777, null);
    const at = start ?? 777;
    // The part before `from` cached, the rest not.
    fs.readFileSync(file);
    evict(from);
    const views = sizes.map((size) => Buffer.alloc(size, 0xee));
    const bytesRead = await readv(fd, views, start);
    const want = data.subarray(at, at + sizes.reduce((a, b) => a + b, 0));
    assert.strictEqual(bytesRead, want.length, `${name}: bytes read`);
    assert.strictEqual(Buffer.compare(Buffer.concat(views).subarray(0, bytesRead), want), 0,
                       `${name}: bytes`);
    if (start === null) {
      // The file's position moved by what was read, no more, no less.
      const next = Buffer.alloc(100);
      fs.readSync(fd, next, 0, 100, null);
      assert.deepStrictEqual(next, data.subarray(at + bytesRead, at + bytesRead + 100), name);
    }
    fs.closeSync(fd);
  }

  // A vector read given more arguments than it takes still only reads.
  const { readBuffers, FSReqCallback } = internalBinding('fs');
  const small = path.join(dir, 'small.bin');
  const written = data.subarray(0, 100000);
  fs.writeFileSync(small, written);
  const fd = fs.openSync(small, 'r+');
  // A buffer of its own, as chunks a write may free are.
  const view = Buffer.allocUnsafeSlow(65536).fill('x');
  const bytesRead = await new Promise((resolve, reject) => {
    const req = new FSReqCallback();
    req.oncomplete = (err, n) => (err ? reject(err) : resolve(n));
    readBuffers(fd, [view], 4, req, true);
  });
  fs.closeSync(fd);
  assert.strictEqual(bytesRead, 65536);
  assert.deepStrictEqual(view, written.subarray(4, 4 + 65536));
  assert.deepStrictEqual(fs.readFileSync(small), written);
})();
