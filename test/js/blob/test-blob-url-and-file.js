'use strict';

// Blob URLs (URL.createObjectURL, revokeObjectURL, buffer.resolveObjectURL)
// and file-backed blobs from fs.openAsBlob: lazy reads, change detection
// and positions past 4 GiB.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { resolveObjectURL } = require('buffer');

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-blob-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));

(async () => {
  // A URL resolves to a blob with the same bytes, size and type until it
  // is revoked; revoking twice or revoking nonsense is harmless.
  {
    const blob = new Blob(['hello ', 'url'], { type: 'text/x-test' });
    const url = URL.createObjectURL(blob);
    assert.match(url, /^blob:vorndata:[0-9a-f-]{36}$/);
    assert.notStrictEqual(URL.createObjectURL(blob), url);
    const resolved = resolveObjectURL(url);
    assert.strictEqual(resolved.size, 9);
    assert.strictEqual(resolved.type, 'text/x-test');
    assert.strictEqual(await resolved.text(), 'hello url');
    for (const bad of ['blob:vorndata:nope', 'not a url', 'http://x/', `${url}:extra`]) {
      URL.revokeObjectURL(bad);
      assert.strictEqual(resolveObjectURL(bad), undefined, bad);
    }
    assert.ok(resolveObjectURL(url));  // untouched by the bad revocations
    URL.revokeObjectURL(url);
    assert.strictEqual(resolveObjectURL(url), undefined);
    URL.revokeObjectURL(url);
    assert.throws(() => URL.createObjectURL('text'), { code: 'ERR_INVALID_ARG_TYPE' });
    assert.throws(() => URL.revokeObjectURL(), { code: 'ERR_MISSING_ARGS' });
  }

  // openAsBlob reads the file when the blob is read, slices without
  // reading, and refuses a missing file.
  const file = path.join(dir, 'data.txt');
  {
    fs.writeFileSync(file, 'file contents here');
    const blob = await fs.openAsBlob(file, { type: 'text/plain' });
    assert.strictEqual(blob.size, 18);
    assert.strictEqual(blob.type, 'text/plain');
    assert.strictEqual(await blob.text(), 'file contents here');
    assert.strictEqual(await blob.slice(5, 13).text(), 'contents');
    assert.strictEqual(await new Blob(['<', blob.slice(-4), '>']).text(), '<here>');
    await assert.rejects(fs.openAsBlob(path.join(dir, 'missing')),
                         { code: 'ERR_INVALID_ARG_VALUE', message: /Unable to open file as blob/ });
    assert.throws(() => fs.openAsBlob(file, 'bad'), { code: 'ERR_INVALID_ARG_TYPE' });
  }

  // A file rewritten with the same size and the same sub-second part of
  // its modification time, but other seconds, no longer reads as the blob.
  {
    fs.writeFileSync(file, 'version one');
    fs.utimesSync(file, 1000000.25, 1000000.25);
    const blob = await fs.openAsBlob(file);
    assert.strictEqual(await blob.text(), 'version one');
    fs.writeFileSync(file, 'version two');
    fs.utimesSync(file, 2000000.25, 2000000.25);
    await assert.rejects(blob.text(), { name: 'NotReadableError' });
    await assert.rejects(async () => {
      for await (const chunk of blob.stream()) void chunk;
    }, { name: 'NotReadableError' });
  }

  // A sparse file past 4 GiB: size, slices and URL lengths keep all bits.
  {
    const big = path.join(dir, 'big.bin');
    const size = 2 ** 32 + 4096;
    const fd = fs.openSync(big, 'w');
    fs.writeSync(fd, 'MARK', 0, 'latin1');
    fs.writeSync(fd, 'HIGH', 2 ** 32 + 10, 'latin1');
    fs.ftruncateSync(fd, size);
    fs.closeSync(fd);
    const blob = await fs.openAsBlob(big);
    assert.strictEqual(blob.size, size);
    assert.strictEqual(await blob.slice(0, 4).text(), 'MARK');
    assert.strictEqual(await blob.slice(2 ** 32 + 10, 2 ** 32 + 14).text(), 'HIGH');
    assert.strictEqual(blob.slice(2 ** 32).size, 4096);
    const url = URL.createObjectURL(blob);
    const resolved = resolveObjectURL(url);
    assert.strictEqual(resolved.size, size);
    assert.strictEqual(await resolved.slice(-4086, -4082).text(), 'HIGH');
    URL.revokeObjectURL(url);
    await assert.rejects(blob.arrayBuffer(), { code: 'ERR_BUFFER_TOO_LARGE' });
  }
  console.log('ok');
})().catch((err) => { console.error(err); process.exit(1); });
