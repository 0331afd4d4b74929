// args: --expose-internals --no-warnings
'use strict';

// process.config is the build configuration as parsed, frozen at every
// level, under a read-only data property.

const assert = require('assert');
const { internalBinding } = require('internal/test/binding');

const { config: text } = internalBinding('builtins');
assert.deepStrictEqual(process.config, JSON.parse(text));

const descriptor = Object.getOwnPropertyDescriptor(process, 'config');
assert.deepStrictEqual(
  [descriptor.writable, descriptor.enumerable, descriptor.configurable, 'value' in descriptor],
  [false, true, true, true]);

// Every object and array reached from it, whatever its depth.
const seen = [];
(function walk(value, path) {
  if (typeof value !== 'object' || value === null) return;
  seen.push(path);
  assert.ok(Object.isFrozen(value), `${path} is not frozen`);
  for (const key of Object.keys(value)) walk(value[key], `${path}.${key}`);
})(process.config, 'config');
assert.ok(seen.includes('config.variables'));
assert.ok(seen.some((path) => path.split('.').length > 2), 'nothing deeper than one level');

assert.throws(() => { process.config.variables.added = 1; }, TypeError);
