'use strict';

// util's helpers for system errors, .env texts, debug output and text
// width, and the legacy process.binding() names.

const assert = require('assert');
const util = require('util');

// System error numbers.
assert.strictEqual(util.getSystemErrorName(-2), 'ENOENT');
assert.strictEqual(util.getSystemErrorMessage(-2), 'no such file or directory');
assert.strictEqual(util.getSystemErrorName(-123456), 'Unknown system error -123456');
for (const bad of [0, 1, 1.5, -Infinity]) {
  assert.throws(() => util.getSystemErrorName(bad), { code: 'ERR_OUT_OF_RANGE' }, String(bad));
  assert.throws(() => util.getSystemErrorMessage(bad), { code: 'ERR_OUT_OF_RANGE' }, String(bad));
}
assert.throws(() => util.getSystemErrorName('-2'), { code: 'ERR_INVALID_ARG_TYPE' });
const errorMap = util.getSystemErrorMap();
assert.ok(errorMap instanceof Map);
assert.deepStrictEqual(errorMap.get(-2), ['ENOENT', 'no such file or directory']);
assert.ok(errorMap.size > 50);

// .env text, parsed without touching the environment.
assert.deepStrictEqual({ ...util.parseEnv('A=1\n# note\nB="two words"\nexport C=3\n') },
                       { A: '1', B: 'two words', C: '3' });
assert.strictEqual(process.env.A, undefined);
assert.throws(() => util.parseEnv(1), { code: 'ERR_INVALID_ARG_TYPE' });

// Debug sections: off unless VORN_DEBUG names them.
const log = util.debuglog('vorn-test-section');
assert.strictEqual(typeof log, 'function');
log('not shown');
assert.strictEqual(log.enabled, false);
assert.strictEqual(util.debug, util.debuglog);

// Columns on a terminal, from the character properties.
for (const [text, width] of [
  ['abc', 3], ['\u4e00', 2], ['e\u0301', 1], ['\u00ad', 1],
  ['\u{1F468}\u200D\u{1F469}', 4], ['\u001b[31mred\u001b[39m', 3], ['a\u{1F600}b', 4],
]) {
  assert.strictEqual(util.getStringWidth(text), width, JSON.stringify(text));
}

// The legacy binding names older packages ask for.
const legacyUtil = process.binding('util');
assert.strictEqual(legacyUtil.isPromise(Promise.resolve()), true);
assert.strictEqual(legacyUtil.isMap(new Map()), true);
assert.strictEqual(legacyUtil.isUint8Array(new Uint8Array(1)), true);
assert.strictEqual(legacyUtil.isDate({}), false);
const natives = process.binding('natives');
assert.strictEqual(typeof natives.fs, 'string');
assert.match(natives.util, /getSystemErrorName/);
assert.strictEqual(typeof natives.config, 'string');
console.log('ok');
