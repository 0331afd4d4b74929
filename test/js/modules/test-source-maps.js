'use strict';
// args: --enable-source-maps --expose-internals

// With --enable-source-maps, frames in code with a source map (a file
// beside it or an inline data: URL) show original positions; the map is
// reachable through module.findSourceMap and parses by itself as
// module.SourceMap.

const assert = require('assert');
const { spawnSync } = require('child_process');
const fs = require('fs');
const os = require('os');
const path = require('path');
const { findSourceMap, SourceMap } = require('module');

// Base64 VLQ, as maps store their numbers.
function vlq(values) {
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let out = '';
  for (const value of values) {
    let v = value < 0 ? (-value << 1) | 1 : value << 1;
    do {
      let digit = v & 31;
      v >>>= 5;
      if (v > 0) digit |= 32;
      out += digits[digit];
    } while (v > 0);
  }
  return out;
}

// Generated line n maps to original line n + 10: column 0 to column 0,
// column 2 onwards to column 6.
function mappingsFor(lineCount) {
  const lines = [];
  for (let i = 0; i < lineCount; i++) {
    lines.push(`${vlq([0, 0, i === 0 ? 10 : 1, i === 0 ? 0 : -6])},${vlq([2, 0, 0, 6])}`);
  }
  return lines.join(';');
}

const generated = [
  "'use strict';",
  'function thrower() {',
  "  throw new Error('boom');",
  '}',
  'module.exports = thrower;',
];
const payload = { version: 3, sources: ['src/original.ts'], names: [], mappings: mappingsFor(generated.length) };

const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'vorn-source-maps-'));
process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
const besideFile = path.join(dir, 'beside.js');
fs.writeFileSync(besideFile, `${generated.join('\n')}\n//# sourceMappingURL=beside.js.map\n`);
fs.writeFileSync(`${besideFile}.map`, JSON.stringify(payload));
const inlineFile = path.join(dir, 'inline.js');
const dataURL = `data:application/json;base64,${Buffer.from(JSON.stringify(payload)).toString('base64')}`;
fs.writeFileSync(inlineFile, `${generated.join('\n')}\n//# sourceMappingURL=${dataURL}\n`);
const originalFile = path.join(dir, 'src', 'original.ts');

assert.strictEqual(process.sourceMapsEnabled, true);
for (const file of [besideFile, inlineFile]) {
  const thrower = require(file);
  let stack;
  try {
    thrower();
  } catch (err) {
    stack = err.stack;
  }
  const frame = stack.split('\n')[1];
  assert.strictEqual(frame, `    at thrower (${originalFile}:13:7)`, file);

  const map = findSourceMap(file);
  assert.ok(map instanceof SourceMap, file);
  assert.strictEqual(findSourceMap(`file://${file}`), map);
  assert.deepStrictEqual(map.payload, payload);
  assert.deepStrictEqual(map.findEntry(2, 9), {
    generatedLine: 2, generatedColumn: 2, originalSource: `file://${originalFile}`,
    originalLine: 12, originalColumn: 6,
  });
  assert.deepStrictEqual(map.findOrigin(3, 1), {
    name: undefined, fileName: `file://${originalFile}`, lineNumber: 13, columnNumber: 1,
  });
}
assert.strictEqual(findSourceMap(__filename), undefined);
assert.strictEqual(findSourceMap(path.join(dir, 'never-loaded.js')), undefined);

// The class alone: names, sources, sections and lookups outside the map.
const standalone = new SourceMap({
  version: 3,
  sections: [
    { offset: { line: 0, column: 0 },
      map: { version: 3, sources: ['a.js'], names: ['alpha'], mappings: vlq([0, 0, 0, 0, 0]) } },
    { offset: { line: 5, column: 4 },
      map: { version: 3, sourceRoot: 'root', sources: ['b.js'], names: [], mappings: vlq([1, 0, 3, 2]) } },
  ],
});
const lookups = [
  // [line, column, expected entry]
  [0, 0, { generatedLine: 0, generatedColumn: 0, originalSource: 'a.js', originalLine: 0, originalColumn: 0, name: 'alpha' }],
  [0, 50, { generatedLine: 0, generatedColumn: 0, originalSource: 'a.js', originalLine: 0, originalColumn: 0, name: 'alpha' }],
  [5, 5, { generatedLine: 5, generatedColumn: 5, originalSource: 'root/b.js', originalLine: 3, originalColumn: 2 }],
  [5, 4, {}],
  [3, 0, {}],
  [99, 0, {}],
];
for (const [line, column, expected] of lookups) {
  assert.deepStrictEqual(standalone.findEntry(line, column), expected, `${line}:${column}`);
}
assert.throws(() => new SourceMap(null), { code: 'ERR_INVALID_ARG_TYPE' });
// Broken mappings keep what was read before the fault.
const broken = new SourceMap({ version: 3, sources: ['x.js'], mappings: `${vlq([0, 0, 4, 0])};!!!` });
assert.strictEqual(broken.findEntry(0, 0).originalLine, 4);

// An uncaught error in a separate run prints the original position.
const mainFile = path.join(dir, 'main.js');
fs.writeFileSync(mainFile, `require(${JSON.stringify(besideFile)})();\n`);
for (const [flags, expected] of [[['--enable-source-maps'], `${originalFile}:13:7`],
                                  [[], `${besideFile}:3:`]]) {
  const child = spawnSync(process.execPath, [...flags, mainFile], { encoding: 'utf8' });
  assert.strictEqual(child.status, 1);
  assert.ok(child.stderr.includes(expected), child.stderr);
}

// Without vornModules, code of installed packages (under vorn_modules)
// keeps its generated positions; another folder name means nothing.
require('internal/source_map/source_map_cache').setSourceMapsSupport(true, { vornModules: false });
for (const [folder, mapped] of [['vorn_modules', false], ['other_modules', true]]) {
  const file = path.join(dir, folder, 'pkg', 'index.js');
  fs.mkdirSync(path.dirname(file), { recursive: true });
  fs.writeFileSync(file, `${generated.join('\n')}\n//# sourceMappingURL=${dataURL}\n`);
  require(file);
  assert.strictEqual(findSourceMap(file) !== undefined, mapped, folder);
}

// Turned off at run time, traces show generated positions again.
process.setSourceMapsEnabled(false);
try {
  require(besideFile)();
} catch (err) {
  assert.match(err.stack.split('\n')[1], /beside\.js:3:\d+\)$/);
}
