'use strict';

// os.tmpdir() follows TMPDIR, TMP and TEMP, without one trailing slash,
// and falls back to /tmp.

const assert = require('assert');
const os = require('os');

const cases = [
  [{ TMPDIR: '/var/x/' }, '/var/x'],
  [{ TMPDIR: '/' }, '/'],
  [{ TMPDIR: '/var/x//' }, '/var/x/'],
  [{ TMPDIR: '', TMP: '/var/tmp' }, '/var/tmp'],
  [{ TEMP: '/t' }, '/t'],
  [{}, '/tmp'],
];
for (const [env, expected] of cases) {
  for (const name of ['TMPDIR', 'TMP', 'TEMP']) delete process.env[name];
  Object.assign(process.env, env);
  assert.strictEqual(os.tmpdir(), expected, JSON.stringify(env));
}
