'use strict';

// fs.Utf8Stream: every accepted character reaches the file exactly once,
// in order, whatever the mode and piece size (multi-byte characters are
// never cut); flush, end, drop, destroy, reopen and open errors.

const assert = require('assert');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { Utf8Stream } = fs;

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-utf8-'));
let n = 0;
const nextFile = () => path.join(dir, `out-${n++}.txt`);
const once = (emitter, name) => new Promise((resolve) => emitter.once(name, resolve));

// Options are checked. [options, code]
const bad = [
  ['x', 'ERR_INVALID_ARG_TYPE'],
  [{}, 'ERR_INVALID_ARG_VALUE'],
  [{ fd: -1 }, 'ERR_OUT_OF_RANGE'],
  [{ dest: 5 }, 'ERR_INVALID_ARG_TYPE'],
  [{ fd: 1, maxWrite: 0 }, 'ERR_OUT_OF_RANGE'],
  [{ fd: 1, sync: 'yes' }, 'ERR_INVALID_ARG_TYPE'],
  [{ fd: 1, minLength: 10, maxLength: 5 }, 'ERR_INVALID_ARG_VALUE'],
];
for (const [options, code] of bad)
  assert.throws(() => new Utf8Stream(options), { code });

const pieces = ['plain ', 'café ', '日本語 ', '😀😀 ', 'x'.repeat(40), ' end\n'];
const expected = pieces.join('');

async function roundTrip({ sync, minLength, maxWrite }) {
  const file = nextFile();
  const stream = new Utf8Stream({ dest: file, sync, minLength, maxWrite });
  await once(stream, 'ready');
  let bytes = 0;
  stream.on('write', (count) => { bytes += count; });
  for (const piece of pieces) stream.write(piece);
  const closed = once(stream, 'close');
  const finished = once(stream, 'finish');
  stream.end();
  await finished;
  await closed;
  const label = JSON.stringify({ sync, minLength, maxWrite });
  assert.strictEqual(fs.readFileSync(file, 'utf8'), expected, label);
  assert.strictEqual(bytes, Buffer.byteLength(expected), label);
}

async function main() {
  for (const sync of [true, false]) {
    for (const [minLength, maxWrite] of [[0, 16384], [0, 5], [1000, 3], [8, 1]])
      await roundTrip({ sync, minLength, maxWrite });
  }

  // Text below minLength waits for flush().
  {
    const file = nextFile();
    const stream = new Utf8Stream({ dest: file, minLength: 4096 });
    await once(stream, 'ready');
    stream.write('held');
    assert.strictEqual(fs.readFileSync(file, 'utf8'), '');
    await new Promise((resolve, reject) =>
      stream.flush((err) => (err ? reject(err) : resolve())));
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'held');
    stream.write('more');
    stream.flushSync();
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'heldmore');
    stream.destroy();
    await once(stream, 'close');
    assert.throws(() => stream.write('late'), { code: 'ERR_INVALID_STATE' });
  }

  // Beyond maxLength text is refused and announced, never half-written.
  {
    const file = nextFile();
    const stream = new Utf8Stream({ dest: file, sync: true, minLength: 5, maxLength: 10 });
    await once(stream, 'ready');
    const dropped = [];
    stream.on('drop', (data) => dropped.push(data));
    assert.strictEqual(stream.write('abc'), true);
    assert.strictEqual(stream.write('0123456789'), false);
    stream.end();
    await once(stream, 'close');
    assert.deepStrictEqual(dropped, ['0123456789']);
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'abc');
  }

  // reopen() after the file was moved away writes to a new file there.
  {
    const file = nextFile();
    const stream = new Utf8Stream({ dest: file, sync: true });
    await once(stream, 'ready');
    stream.write('first\n');
    fs.renameSync(file, `${file}.old`);
    stream.reopen();
    stream.write('second\n');
    stream.end();
    await once(stream, 'close');
    assert.strictEqual(fs.readFileSync(`${file}.old`, 'utf8'), 'first\n');
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'second\n');
  }

  // A missing directory: an 'error' event, or made first with mkdir.
  for (const sync of [true, false]) {
    const missing = path.join(dir, `missing-${sync}`, 'log.txt');
    const failing = new Utf8Stream({ dest: missing, sync });
    const err = await once(failing, 'error');
    assert.strictEqual(err.code, 'ENOENT');
    const made = new Utf8Stream({ dest: missing, sync, mkdir: true });
    await once(made, 'ready');
    made.write('ok');
    made.end();
    await once(made, 'close');
    assert.strictEqual(fs.readFileSync(missing, 'utf8'), 'ok');
  }

  // A descriptor given by the caller.
  {
    const file = nextFile();
    const fd = fs.openSync(file, 'w');
    const stream = new Utf8Stream({ fd });
    stream.write('by fd');
    stream.end();
    await once(stream, 'close');
    assert.strictEqual(fs.readFileSync(file, 'utf8'), 'by fd');
    assert.throws(() => fs.fstatSync(fd), { code: 'EBADF' });
  }

  fs.rmSync(dir, { recursive: true });
}

main().then(() => console.log('ok'));
