'use strict';

// Streams over a FileHandle report only what happened to them: a stream
// refused for its options leaves nothing behind on the handle, a handle
// closed before its stream started ends the stream without an error, and
// streams made one after another on a long-lived handle do not pile up
// listeners there.

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { main, makeTmpDir, removeTree } = require('./fs_fixture');

// What a stream ended with: its error or null, once it has closed.
function outcome(stream) {
  return new Promise((resolve) => {
    let error = null;
    stream.on('error', (err) => { error = err; });
    stream.on('close', () => resolve(error));
  });
}

process.on('warning', (warning) => assert.fail(`warning: ${warning.message}`));

main(async () => {
  const dir = makeTmpDir('filehandle-streams');
  try {
    const file = path.join(dir, 'data');
    fs.writeFileSync(file, 'abcdef');

    // Refused options, then a valid stream on the same handle.
    const readRefusals = [
      [{ start: null }, 'ERR_INVALID_ARG_TYPE'],
      [{ start: -1 }, 'ERR_OUT_OF_RANGE'],
      [{ end: 'x' }, 'ERR_INVALID_ARG_TYPE'],
      [{ start: 3, end: 1 }, 'ERR_OUT_OF_RANGE'],
      [{ autoClose: 1 }, 'ERR_INVALID_ARG_TYPE'],
      [{ highWaterMark: -1 }, 'ERR_INVALID_ARG_VALUE'],
    ];
    for (const [options, code] of readRefusals) {
      const label = JSON.stringify(options);
      const fh = await fsp.open(file);
      assert.throws(() => fh.createReadStream(options), { code }, label);
      assert.strictEqual(fh.listenerCount('close'), 0, label);
      const stream = fh.createReadStream({ start: 1 });
      const chunks = [];
      stream.on('data', (chunk) => chunks.push(chunk));
      assert.strictEqual(await outcome(stream), null, label);
      assert.strictEqual(Buffer.concat(chunks).toString(), 'bcdef', label);
      assert.strictEqual(fh.fd, -1, `${label}: closed with its stream`);
    }
    const writeRefusals = [
      [{ start: null }, 'ERR_INVALID_ARG_TYPE'],
      [{ flush: 1 }, 'ERR_INVALID_ARG_TYPE'],
      [{ highWaterMark: -1 }, 'ERR_INVALID_ARG_VALUE'],
    ];
    for (const [options, code] of writeRefusals) {
      const label = JSON.stringify(options);
      const out = path.join(dir, 'out');
      const fh = await fsp.open(out, 'w');
      assert.throws(() => fh.createWriteStream(options), { code }, label);
      assert.strictEqual(fh.listenerCount('close'), 0, label);
      const stream = fh.createWriteStream();
      stream.end('written');
      assert.strictEqual(await outcome(stream), null, label);
      assert.strictEqual(fs.readFileSync(out, 'utf8'), 'written', label);
    }

    // The handle closed before its stream started: the stream closes and
    // reports nothing.
    for (const make of [
      (fh) => fh.createReadStream(),
      (fh) => fh.createReadStream({ start: 2, autoClose: false }),
      (fh) => fh.createWriteStream({ start: 0 }),
    ]) {
      const fh = await fsp.open(file, 'r+');
      const stream = make(fh);
      const ended = outcome(stream);
      await fh.close();
      assert.strictEqual(await ended, null, make.toString());
      assert.strictEqual(fh.listenerCount('close'), 0, make.toString());
    }
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'abcdef');

    // Many streams on one handle, kept open: nothing left on the handle
    // (past ten, a leak warning would fail this test).
    const fh = await fsp.open(file, 'r+');
    for (let i = 0; i < 12; i++) {
      const reader = fh.createReadStream({ start: i % 6, end: 5, autoClose: false });
      reader.resume();
      await new Promise((resolve) => reader.on('end', resolve));
      const writer = fh.createWriteStream({ start: 6 + i, autoClose: false });
      writer.end(String(i % 10));
      await new Promise((resolve) => writer.on('finish', resolve));
    }
    assert.strictEqual(fh.listenerCount('close'), 0);
    await fh.close();
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'abcdef012345678901');
  } finally {
    removeTree(dir);
  }
});
