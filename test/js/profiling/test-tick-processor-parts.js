// args: --expose-internals
'use strict';
// The tick processor's parts that its end-to-end test reaches only in
// small: the splay tree under many keys, code ranges wider than one id,
// the record parser's quoting, and source-map decoding.
const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { importBuiltinSourceTextModule } = internalBinding('builtins');
const load = (name) =>
  importBuiltinSourceTextModule(`internal/deps/v8/tools/${name}`).namespace;

const { SplayTree } = load('splaytree');
const { CodeMap, CodeEntry } = load('codemap');
const { CsvParser } = load('csvparser');
const { SourceMap } = load('sourcemap');

// Splay tree against a plain map, with keys inserted, replaced and looked
// up in a fixed pseudo-random order.
{
  const tree = new SplayTree();
  const model = new Map();
  let seed = 7;
  const next = () => (seed = (seed * 1103515245 + 12345) % 2147483648) % 500;
  for (let i = 0; i < 5000; i++) {
    const key = next() - 100;
    if (i % 2 === 0) {
      tree.insert(key, i);
      model.set(key, i);
    }
    assert.strictEqual(tree.find(key), model.get(key));
    const below = [...model.keys()].filter((k) => k <= key);
    const found = tree.findGreatestAtMost(key);
    assert.strictEqual(found === null ? null : found.key,
                       below.length === 0 ? null : Math.max(...below));
  }
  assert.deepStrictEqual(tree.values(),
                         [...model.keys()].sort((a, b) => a - b).map((k) => model.get(k)));
  assert.strictEqual(new SplayTree().findGreatestAtMost(1), null);
}

// Code ranges: found anywhere inside, overlaps refused.
{
  const map = new CodeMap();
  const entry = (name) => new CodeEntry('js', name, 'file:///a.js', 1, 1);
  assert.ok(map.addCode(10, 5, entry('a')));
  assert.ok(map.addCode(20, 1, entry('b')));
  assert.ok(map.addCode(15, 5, entry('c')));
  for (const [start, size] of [[14, 1], [5, 6], [19, 2], [0, 100]]) {
    assert.strictEqual(map.addCode(start, size, entry('x')), false, `${start}+${size}`);
  }
  const names = [9, 10, 14, 15, 19, 20, 21].map((id) => map.findEntry(id)?.name ?? null);
  assert.deepStrictEqual(names, [null, 'a', 'a', 'c', 'c', 'b', null]);
}

// Records: quoting and escapes, each field exactly as written.
{
  const parser = new CsvParser();
  const cases = [
    ['a', ['a']],
    ['', ['']],
    ['a,,b,', ['a', '', 'b', '']],
    ['"a,b","",c', ['a,b', '', 'c']],
    ['"say ""hi""",x', ['say "hi"', 'x']],
    ['a\\nb,\\\\n,c\\r', ['a\nb', '\\n', 'c\r']],
    ['"\\n,""\\\\"', ['\n,"\\']],
  ];
  for (const [line, fields] of cases) {
    assert.deepStrictEqual(parser.parseLine(line), fields, line);
  }
  for (const [line, message] of [
    ['"a', 'a quoted field is not closed'],
    ['"a"b', 'text after a closing quote at column 4'],
    ['a\\', 'a backslash ends the line'],
  ]) {
    assert.throws(() => parser.parseLine(line), { message }, line);
  }
}

// Source maps: base-64 VLQ with negative and multi-digit deltas, several
// lines and sources; a place maps to the last segment at or before it.
{
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  const vlq = (n) => {
    let v = n < 0 ? (-n << 1) | 1 : n << 1;
    let out = '';
    do {
      let digit = v & 31;
      v >>>= 5;
      if (v > 0) digit |= 32;
      out += digits[digit];
    } while (v > 0);
    return out;
  };
  // Per generated line: [column, source, line, column], absolute.
  const lines = [
    [[0, 0, 10, 4], [30, 1, 2, 0], [700, 0, 500, 17]],
    [],
    [[5, 0, 3, 1]],
  ];
  let prev = [0, 0, 0];
  const mappings = lines.map((segments) => {
    let column = 0;
    return segments.map(([c, s, l, k]) => {
      const text = vlq(c - column) + vlq(s - prev[0]) + vlq(l - prev[1]) + vlq(k - prev[2]);
      column = c;
      prev = [s, l, k];
      return text;
    }).join(',');
  }).join(';');
  const map = new SourceMap({ version: 3, sources: ['a.ts', 'b.ts'], sourceRoot: 'src',
                              mappings }, 'file:///p/out/x.js.map');
  const at = (line, column) => map.find(line, column);
  assert.deepStrictEqual(at(0, 0), { url: 'file:///p/out/src/a.ts', line: 11, column: 5 });
  assert.deepStrictEqual(at(0, 29), { url: 'file:///p/out/src/a.ts', line: 11, column: 5 });
  assert.deepStrictEqual(at(0, 31), { url: 'file:///p/out/src/b.ts', line: 3, column: 1 });
  assert.deepStrictEqual(at(0, 9999), { url: 'file:///p/out/src/a.ts', line: 501, column: 18 });
  assert.strictEqual(at(1, 0), null);
  assert.strictEqual(at(2, 4), null);
  assert.deepStrictEqual(at(2, 5), { url: 'file:///p/out/src/a.ts', line: 4, column: 2 });
  assert.strictEqual(at(3, 0), null);
  for (const [payload, message] of [
    [{ version: 2, sources: [], mappings: '' }, 'not a version 3 source map'],
    [{ version: 3, sources: [], mappings: 'A!' }, 'bad character ! in mappings'],
    [{ version: 3, sources: [], mappings: 'g' }, 'a mapping value is cut short'],
  ]) {
    assert.throws(() => new SourceMap(payload, 'file:///m'), { message });
  }
}
