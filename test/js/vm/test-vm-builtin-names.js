'use strict';

// Code compiled under a built-in's script name is still the caller's own
// code, even when it is exactly as long as the built-in's text.

const assert = require('assert');
const fs = require('fs');
const path = require('path');
const vm = require('vm');

const length = fs.readFileSync(path.join(__dirname, '..', '..', '..', 'lib', 'path.js'), 'utf8').length;
const pad = (code) => code + ' '.repeat(length - code.length);
const params = ['exports', 'require', 'module', 'process', 'internalBinding', 'primordials'];

// [case, make, expected result]
const cases = [
  ['compileFunction, same length', () => vm.compileFunction(pad('return 42;'), params,
                                                            { filename: 'vorn:path' })(), 42],
  ['compileFunction, shorter', () => vm.compileFunction('return 43;', params,
                                                        { filename: 'vorn:path' })(), 43],
  ['Script, same length', () => new vm.Script(pad('40 + 4;'), { filename: 'vorn:path' })
    .runInThisContext(), 44],
  ['runInNewContext, same length', () => vm.runInNewContext(pad('45;'), {},
                                                            { filename: 'vorn:path' }), 45],
];
for (const [name, make, expected] of cases) {
  assert.strictEqual(make(), expected, name);
}
