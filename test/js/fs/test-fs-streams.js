'use strict';

// fs.createReadStream/createWriteStream and the FileHandle forms: byte
// ranges, chunk sizes, appends and positioned writes, descriptors left
// open with autoClose: false, errors, and a whole copy through pipeline().

const assert = require('assert');
const fs = require('fs');
const fsp = require('fs/promises');
const path = require('path');
const { pipeline } = require('stream/promises');
const readline = require('readline');

const dir = fs.mkdtempSync('/tmp/vorn-fs-streams-');
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const file = path.join(dir, 'digits.txt');
fs.writeFileSync(file, '0123456789');

function collect(stream) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    stream.on('data', (c) => chunks.push(c));
    stream.on('error', reject);
    stream.on('end', () => resolve(chunks));
  });
}

(async () => {
  // [label, options, expected text, expected chunk count or undefined]
  const reads = [
    ['whole file', {}, '0123456789', 1],
    ['start and end are inclusive', { start: 2, end: 5 }, '2345', 1],
    ['start only', { start: 7 }, '789', 1],
    ['end only', { end: 0 }, '0', 1],
    ['small chunks', { highWaterMark: 3 }, '0123456789', 4],
    ['encoding gives strings', { encoding: 'hex', end: 1 }, '3031', 1],
  ];
  for (const [label, options, text, count] of reads) {
    const stream = fs.createReadStream(file, options);
    const chunks = await collect(stream);
    assert.strictEqual(chunks.map(String).join(''), text, label);
    if (count !== undefined) assert.strictEqual(chunks.length, count, label);
    assert.strictEqual(stream.bytesRead, options.encoding ? 2 : text.length, label);
  }
  assert.throws(() => fs.createReadStream(file, { start: 5, end: 2 }), { code: 'ERR_OUT_OF_RANGE' });
  assert.throws(() => fs.createReadStream(file, { start: -1 }), { code: 'ERR_OUT_OF_RANGE' });

  // A missing file: 'error' with the system error, then 'close'.
  const missing = fs.createReadStream(path.join(dir, 'missing'));
  const events = [];
  missing.on('error', (e) => events.push(e.code));
  await new Promise((resolve) => missing.on('close', resolve));
  assert.deepStrictEqual(events, ['ENOENT']);

  // 'open' and 'ready' come with the descriptor; the stream is pending before.
  const opened = fs.createReadStream(file);
  assert.strictEqual(opened.pending, true);
  const fd = await new Promise((resolve) => opened.on('open', resolve));
  assert.strictEqual(typeof fd, 'number');
  await collect(opened);

  // Writes, appends, and writes at a position in an existing file.
  const out = path.join(dir, 'out.txt');
  const ws = fs.createWriteStream(out);
  ws.write('hello ');
  ws.end('world');
  await new Promise((resolve) => ws.on('close', resolve));
  assert.strictEqual(ws.bytesWritten, 11);
  assert.strictEqual(fs.readFileSync(out, 'utf8'), 'hello world');

  const app = fs.createWriteStream(out, { flags: 'a', flush: true });
  app.end('!');
  await new Promise((resolve) => app.on('finish', resolve));
  const at = fs.createWriteStream(out, { flags: 'r+', start: 0 });
  at.end('J');
  await new Promise((resolve) => at.close(resolve));
  assert.strictEqual(fs.readFileSync(out, 'utf8'), 'Jello world!');

  // autoClose: false leaves the descriptor to the caller.
  const ownFd = fs.openSync(file, 'r');
  const keep = fs.createReadStream(null, { fd: ownFd, autoClose: false, start: 0, end: 2 });
  assert.strictEqual((await collect(keep)).join(''), '012');
  assert.strictEqual(fs.readSync(ownFd, Buffer.alloc(1), 0, 1, 9), 1);
  fs.closeSync(ownFd);

  // FileHandle streams close the handle when done.
  const handle = await fsp.open(out, 'r');
  const fromHandle = handle.createReadStream({ start: 1, end: 4 });
  assert.strictEqual((await collect(fromHandle)).join(''), 'ello');
  await new Promise((resolve) => fromHandle.on('close', resolve));
  assert.strictEqual(handle.fd, -1);
  const wh = await fsp.open(path.join(dir, 'h.txt'), 'w');
  const toHandle = wh.createWriteStream();
  toHandle.end('via handle');
  await new Promise((resolve) => toHandle.on('close', resolve));
  assert.strictEqual(fs.readFileSync(path.join(dir, 'h.txt'), 'utf8'), 'via handle');

  // A 3 MB copy through pipeline arrives whole.
  const big = path.join(dir, 'big.bin');
  const data = Buffer.alloc(3 * 1024 * 1024 + 17);
  for (let i = 0; i < data.length; i++) data[i] = (i * 7) & 0xff;
  fs.writeFileSync(big, data);
  const copy = path.join(dir, 'copy.bin');
  await pipeline(fs.createReadStream(big), fs.createWriteStream(copy));
  assert.ok(fs.readFileSync(copy).equals(data));

  // Lines of a file through readline, as an async iterator.
  const text = path.join(dir, 'lines.txt');
  fs.writeFileSync(text, 'one\r\ntwo\n\nthree');
  const lines = [];
  for await (const line of readline.createInterface({ input: fs.createReadStream(text) })) {
    lines.push(line);
  }
  assert.deepStrictEqual(lines, ['one', 'two', '', 'three']);
  console.log('ok');
})();
