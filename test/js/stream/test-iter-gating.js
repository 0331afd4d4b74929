'use strict';

// stream/iter and zlib/iter load only with --experimental-stream-iter, with
// and without the scheme, from require and import alike. Without the flag
// they are unknown: a bare name is looked up as a package and not found.

const assert = require('assert');
const { spawnSync } = require('child_process');

const probe = `
  for (const id of ['stream/iter', 'vorn:stream/iter', 'zlib/iter', 'vorn:zlib/iter']) {
    try { console.log(id, typeof (require(id).pull ?? require(id).gzip)); }
    catch (e) { console.log(id, e.code); }
  }
  import('stream/iter').then((m) => console.log('import', typeof m.push),
                             (e) => console.log('import', e.code))
    .then(() => import('vorn:zlib/iter'))
    .then((m) => console.log('import scheme', typeof m.gzip),
          (e) => console.log('import scheme', e.code));
`;

const cases = [
  [[], ['stream/iter MODULE_NOT_FOUND', 'vorn:stream/iter ERR_UNKNOWN_BUILTIN_MODULE',
        'zlib/iter MODULE_NOT_FOUND', 'vorn:zlib/iter ERR_UNKNOWN_BUILTIN_MODULE',
        'import ERR_MODULE_NOT_FOUND', 'import scheme ERR_UNKNOWN_BUILTIN_MODULE']],
  [['--experimental-stream-iter'],
   ['stream/iter function', 'vorn:stream/iter function',
    'zlib/iter function', 'vorn:zlib/iter function', 'import function',
    'import scheme function']],
];

for (const [flags, expected] of cases) {
  const child = spawnSync(process.execPath, [...flags, '-e', probe], { encoding: 'utf8' });
  assert.strictEqual(child.stderr, '', `${flags}: ${child.stderr}`);
  assert.deepStrictEqual(child.stdout.trim().split('\n'), expected, `${flags}`);
}
