// args: --no-strip-types
'use strict';

// With type stripping off, TypeScript files are refused instead of running
// as JavaScript, and the features say so.

const assert = require('assert');
const path = require('path');
const { spawnSync } = require('child_process');
const { pathToFileURL } = require('url');
const kinds = path.join(__dirname, 'fixtures', 'kinds');

assert.strictEqual(process.features.typescript, false);
for (const ext of ['.ts', '.mts', '.cts']) assert.strictEqual(require.extensions[ext], undefined);

// detect-cjs.ts would run as JavaScript if its types were not there to stop
// it; common.cts has one type only, which JavaScript would not accept.
for (const name of ['detect-cjs.ts', 'mod.mts', 'common.cts', 'type-module/index.ts']) {
  const file = path.join(kinds, name);
  assert.throws(() => require(file), {
    code: 'ERR_UNKNOWN_FILE_EXTENSION',
    message: `Unknown file extension "${path.extname(name)}" for ${file}`,
  }, name);
}

function run(args) {
  const child = spawnSync(process.execPath, args, { encoding: 'utf8', cwd: kinds });
  return { status: child.status, stdout: child.stdout, stderr: child.stderr };
}

(async () => {
  for (const name of ['detect-esm.ts', 'mod.mts', 'common.cts']) {
    await assert.rejects(import(pathToFileURL(path.join(kinds, name)).href),
                         { code: 'ERR_UNKNOWN_FILE_EXTENSION' }, name);
  }
  const rows = [
    [['--no-strip-types', 'detect-esm.ts'], /ERR_UNKNOWN_FILE_EXTENSION/],
    [['--no-strip-types', 'mod.mts'], /ERR_UNKNOWN_FILE_EXTENSION/],
    [['--no-strip-types', '--input-type=module-typescript', '-e', 'let a: number = 1;'],
     /\[eval\] is TypeScript, and type stripping is off \(--no-strip-types\)[^]*ERR_STRIP_TYPES_DISABLED/],
  ];
  for (const [args, stderr] of rows) {
    const result = run(args);
    assert.strictEqual(result.status, 1, args.join(' '));
    assert.match(result.stderr, stderr);
  }
  // The alias turns it back on; the last of the two wins.
  assert.strictEqual(run(['--no-strip-types', '--experimental-strip-types', '-p',
                          'process.features.typescript']).stdout, 'strip\n');
  console.log('ok');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
