'use strict';

// A script that does nothing loads none of the built-ins below; each loads
// when first needed, and what it serves works the same from then on.

// Read before this script requires anything.
const atStart = new Set(process.moduleLoadList);

const assert = require('assert');
const { spawnSync } = require('child_process');

const deferred = [
  'internal/modules/customization_hooks',
  'internal/modules/typescript',
  'internal/source_map/source_map_cache',
  'internal/modules/esm/utils',
  'internal/util/debuglog',
  'internal/worker/js_transferable',
  'internal/util/inspector',
  'internal/v8/startup_snapshot',
  'internal/process/permission',
  'fs',
  'internal/fs/utils',
  'internal/util/inspect',
  'internal/inspector_async_hook',
];
for (const id of deferred) assert.ok(!atStart.has(`NativeModule ${id}`), `${id} loaded at start`);
assert.ok(!atStart.has('Internal Binding performance'), 'performance binding loaded at start');

// What those modules serve, once asked for: formatting through the console
// and a buffer's own properties in its inspection.
{
  const { Console } = console;
  let written = '';
  const out = { write(chunk) { written += chunk; } };
  const local = new Console({ stdout: out, stderr: out });
  local.log('%s=%d', 'n', 42);
  local.dir({ a: [1, 2] });
  local.table([{ x: 1 }]);
  assert.strictEqual(written.split('\n').slice(0, 2).join('|'), 'n=42|{ a: [ 1, 2 ] }');
  assert.match(written, /│ \(index\) │ x │/);
  const buffer = Buffer.from([1, 2]);
  buffer.extra = 'yes';
  assert.strictEqual(require('util').inspect(buffer), "<Buffer 01 02, extra: 'yes'>");
  // The constants groups made on first read are the same object each time.
  assert.strictEqual(require('zlib').constants, require('zlib').constants);
  assert.strictEqual(require('zlib').constants.Z_OK, 0);
  assert.strictEqual(typeof require('crypto').constants.RSA_PKCS1_PADDING, 'number');
  // The bootstrap milestone is still marked, before this script ran.
  const { vornTiming } = require('perf_hooks').performance;
  assert.ok(vornTiming.bootstrapComplete > vornTiming.environment, `${vornTiming.bootstrapComplete}`);
}

// Source maps: off until turned on, then on.
assert.strictEqual(process.sourceMapsEnabled, false);
process.setSourceMapsEnabled(true);
assert.strictEqual(process.sourceMapsEnabled, true);
process.setSourceMapsEnabled(false);
assert.strictEqual(process.sourceMapsEnabled, false);

// A script transferable recreated by the messaging layer.
const { BlockList } = require('net');
const list = new BlockList();
list.addAddress('192.0.2.7');
const copy = structuredClone(list);
assert.ok(copy instanceof BlockList);
assert.strictEqual(copy.check('192.0.2.7'), true);
assert.strictEqual(copy.check('192.0.2.8'), false);

// Debug sections come from the environment as it was at start, even when
// the program changes it before the first debug call.
const debugCases = [
  // [VORN_DEBUG, section, program's own value set first, written]
  ['lazysect', 'lazysect', undefined, true],
  ['other,lazy*', 'lazysect', undefined, true],
  ['lazysect', 'lazysect', '', true],
  ['', 'lazysect', 'lazysect', false],
  ['other', 'lazysect', undefined, false],
];
for (const [env, section, later, written] of debugCases) {
  const code = `${later === undefined ? '' : `process.env.VORN_DEBUG = ${JSON.stringify(later)};`}
    require('util').debuglog(${JSON.stringify(section)})('hello %d', 42);`;
  const child = spawnSync(process.execPath, ['-e', code], {
    env: { ...process.env, VORN_DEBUG: env },
    encoding: 'utf8',
    timeout: 60000,
  });
  assert.strictEqual(child.status, 0, child.stderr);
  const line = `${section.toUpperCase()} ${child.pid}: hello 42`;
  assert.strictEqual(child.stderr.includes(line), written, `${env} ${later}: ${child.stderr}`);
}

// Once fs has loaded, the loader reads through it, so a replaced
// readFileSync is seen; a path holding a NUL is refused, not cut short.
{
  const fs = require('fs');
  const os = require('os');
  const path = require('path');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'lazy-start-'));
  const file = path.join(dir, 'plain.js');
  fs.writeFileSync(file, "module.exports = 'plain';");
  const original = fs.readFileSync;
  const read = [];
  fs.readFileSync = function readFileSync(name, ...rest) {
    read.push(name);
    return Reflect.apply(original, this, [name, ...rest]);
  };
  try {
    assert.strictEqual(require(file), 'plain');
  } finally {
    fs.readFileSync = original;
  }
  assert.deepStrictEqual(read, [file]);
  assert.throws(() => require(`${file}\u0000.js`), { code: 'ERR_INVALID_ARG_VALUE' });
  fs.rmSync(dir, { recursive: true });
}

// Hooks registered after start are seen by require().
const { registerHooks } = require('module');
const hooks = registerHooks({
  resolve(specifier, context, next) {
    if (specifier === 'lazy-start-virtual') {
      return { url: 'file:///lazy-start-virtual.js', format: 'commonjs', shortCircuit: true };
    }
    return next(specifier, context);
  },
  load(url, context, next) {
    if (url === 'file:///lazy-start-virtual.js') {
      return { format: 'commonjs', source: 'module.exports = 7;', shortCircuit: true };
    }
    return next(url, context);
  },
});
assert.strictEqual(require('lazy-start-virtual'), 7);
hooks.deregister();

// import() from a CommonJS script, import.meta of the module it loads, and
// a second import() once the real hooks have replaced the stand-ins.
(async () => {
  const source = 'export const url = import.meta.url;' +
    'export const builtin = import.meta.resolve("fs");';
  const url = `data:text/javascript,${encodeURIComponent(source)}`;
  const first = await import(url);
  assert.strictEqual(first.url, url);
  assert.strictEqual(first.builtin, 'vorn:fs');
  const again = await import(url);
  assert.strictEqual(again, first);
  const fs = await import('fs');
  assert.strictEqual(fs.default, require('fs'));
  console.log('ok');
})().catch((error) => {
  process.exitCode = 1;
  console.error(error);
});
