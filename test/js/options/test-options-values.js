'use strict';
// args: --expose-internals --no-warnings --title=my-title --stack-trace-limit=7

// Option values as the built-in scripts read them: booleans under both
// names, numbers, strings, lists and host-port pairs; flags that reproduce
// the non-default state.

const assert = require('assert');
const {
  getOptionValue,
  getOptionsAsFlagsFromBinding,
  getCLIOptionsInfo,
  getEmbedderOptions,
  envSettings,
  types,
} = require('internal/options');

const values = [
  ['--warnings', false],
  ['--no-warnings', true],
  ['--title', 'my-title'],
  ['--stack-trace-limit', 7],
  ['--require', []],
  ['--inspect-port', { __proto__: null, host: '127.0.0.1', port: 9229 }],
  ['--not-an-option', undefined],
];
for (const [name, expected] of values) {
  assert.deepStrictEqual(getOptionValue(name), expected, name);
}

const flags = getOptionsAsFlagsFromBinding();
assert.ok(flags.includes('--no-warnings'));
assert.ok(flags.includes('--title=my-title'));
assert.ok(flags.includes('--stack-trace-limit=7'));
assert.ok(!flags.includes('--warnings'));
assert.ok(!flags.some((flag) => flag.startsWith('--eval')), 'empty strings are left out');
assert.notStrictEqual(getOptionsAsFlagsFromBinding(), flags, 'a fresh list each call');

const { options, aliases } = getCLIOptionsInfo();
const warnings = options.get('--warnings');
assert.strictEqual(warnings.type, types.kBoolean);
assert.strictEqual(warnings.defaultIsTrue, true);
assert.strictEqual(warnings.envVarSettings, envSettings.kAllowedInEnvvar);
assert.strictEqual(options.get('--eval').envVarSettings, envSettings.kDisallowedInEnvvar);
assert.deepStrictEqual(aliases.get('--debug-port'), ['--inspect-port']);

assert.deepStrictEqual({ ...getEmbedderOptions() }, {
  shouldNotRegisterESMLoader: false,
  noGlobalSearchPaths: false,
  noBrowserGlobals: false,
  hasEmbedderPreload: false,
});
