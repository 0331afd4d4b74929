'use strict';

// Blob and File: construction from every kind of part, slicing, reading
// as text/bytes/stream, and the type and position rules.

const assert = require('assert');
const { Blob: BufferBlob, File: BufferFile } = require('buffer');

assert.strictEqual(BufferBlob, Blob);
assert.strictEqual(BufferFile, File);

async function readStream(blob) {
  const parts = [];
  for await (const chunk of blob.stream()) parts.push(...chunk);
  return Buffer.from(parts).toString();
}

(async () => {
  // Parts of every kind, in order; the parts are copied, so later changes
  // to the caller's buffers do not show.
  {
    const bytes = new Uint8Array([0x62, 0x63]);
    const inner = new Blob(['inner']);
    const view = new DataView(new TextEncoder().encode('xdvx').buffer, 1, 2);
    const blob = new Blob(['a', bytes, bytes.buffer, inner, view, '', new Uint8Array(0)]);
    bytes[0] = 0x7a;
    assert.strictEqual(blob.size, 1 + 2 + 2 + 5 + 2);
    assert.strictEqual(await blob.text(), 'abcbcinnerdv');
    assert.strictEqual(await readStream(blob), 'abcbcinnerdv');
    assert.strictEqual(bytes.byteLength, 2);  // the caller's buffer stays usable
    assert.deepStrictEqual([...await blob.bytes()].slice(0, 3), [0x61, 0x62, 0x63]);
    const ab = await blob.arrayBuffer();
    assert.ok(ab instanceof ArrayBuffer);
    assert.strictEqual(ab.byteLength, 12);
  }

  // An empty blob reads as nothing, and its stream ends at once.
  {
    const blob = new Blob();
    assert.strictEqual(blob.size, 0);
    assert.strictEqual(await blob.text(), '');
    assert.strictEqual(await readStream(blob), '');
  }

  // slice(start, end) with negative, reversed and out-of-range positions.
  {
    const blob = new Blob(['0123', '456', '789']);
    const cases = [
      [[], '0123456789'],
      [[2], '23456789'],
      [[2, 2], ''],
      [[5, 3], ''],
      [[0, 1000], '0123456789'],
      [[-3], '789'],
      [[-3, -1], '78'],
      [[-100, 2], '01'],
      [[3, 8], '34567'],
      [[4, 7], '456'],
      [[NaN, 'x'], ''],
      [[1.9, 3.2], '12'],
    ];
    for (const [args, expected] of cases) {
      const part = blob.slice(...args);
      assert.strictEqual(await part.text(), expected, `slice(${args})`);
      assert.strictEqual(part.size, expected.length, `slice(${args}).size`);
    }
    // A slice of a slice, read twice: each read starts from the start.
    const inner = blob.slice(2, 9).slice(1, -1);
    assert.strictEqual(await inner.text(), '34567');
    assert.strictEqual(await inner.text(), '34567');
  }

  // Types: printable ASCII lower-cased, anything else dropped.
  {
    const cases = [
      ['Text/Plain', 'text/plain'],
      ['a\u00e9', ''],
      ['x\ny', ''],
      [undefined, ''],
    ];
    for (const [type, expected] of cases) {
      assert.strictEqual(new Blob([], { type }).type, expected);
    }
    assert.strictEqual(new Blob(['x']).slice(0, 1, 'IMAGE/PNG').type, 'image/png');
  }

  // Line endings.
  {
    assert.strictEqual(await new Blob(['a\r\nb\nc'], { endings: 'native' }).text(), 'a\nb\nc');
    assert.strictEqual(await new Blob(['a\r\nb'], { endings: 'transparent' }).text(), 'a\r\nb');
    assert.throws(() => new Blob([], { endings: 'other' }), { code: 'ERR_INVALID_ARG_VALUE' });
  }

  // Misuse.
  {
    for (const bad of [null, 1, 'text', {}]) {
      assert.throws(() => new Blob(bad), { code: 'ERR_INVALID_ARG_TYPE' }, String(bad));
    }
    assert.throws(() => Blob.prototype.size, { code: 'ERR_INVALID_THIS' });
    await assert.rejects(Blob.prototype.text.call({}), { code: 'ERR_INVALID_THIS' });
    assert.strictEqual(Object.prototype.toString.call(new Blob()), '[object Blob]');
  }

  // File: a Blob with a name and a modification time.
  {
    const file = new File(['ab', 'c'], 'name.txt', { type: 'Text/Plain', lastModified: 1234.9 });
    assert.ok(file instanceof Blob);
    assert.strictEqual(file.name, 'name.txt');
    assert.strictEqual(file.lastModified, 1234);
    assert.strictEqual(file.type, 'text/plain');
    assert.strictEqual(await file.text(), 'abc');
    const before = Date.now();
    const now = new File([], 'n').lastModified;
    assert.ok(now >= before && now <= Date.now());
    assert.throws(() => new File([]), { code: 'ERR_MISSING_ARGS' });
    assert.strictEqual(Object.prototype.toString.call(file), '[object File]');
    // A File is itself a part.
    assert.strictEqual(await new Blob([file, file]).text(), 'abcabc');
  }

  // A large blob read through a stream arrives whole.
  {
    const big = new Uint8Array(3 * 65536 + 7).map((_, i) => i & 0xff);
    const blob = new Blob([big, big]);
    const bytes = await blob.bytes();
    assert.strictEqual(bytes.length, big.length * 2);
    assert.strictEqual(bytes[big.length + 300], 300 & 0xff);
  }
  console.log('ok');
})().catch((err) => { console.error(err); process.exit(1); });
