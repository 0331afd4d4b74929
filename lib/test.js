'use strict';

// The test module (loaded as "vorn:test"): declaring tests and suites,
// hooks, mocks and run().

const {
  ObjectDefineProperty,
} = primordials;

const harness = require('internal/test_runner/harness');
const { MockTracker } = require('internal/test_runner/mock/mock');

let mock;

module.exports = harness.test;
module.exports.test = harness.test;
module.exports.describe = harness.describe;
module.exports.suite = harness.describe;
module.exports.it = harness.it;
module.exports.before = harness.before;
module.exports.after = harness.after;
module.exports.beforeEach = harness.beforeEach;
module.exports.afterEach = harness.afterEach;
module.exports.skip = harness.test.skip;
module.exports.todo = harness.test.todo;
module.exports.only = harness.test.only;
module.exports.run = function run(options) {
  return require('internal/test_runner/runner').run(options);
};
ObjectDefineProperty(module.exports, 'mock', {
  __proto__: null,
  configurable: true,
  enumerable: true,
  get() {
    mock ??= new MockTracker();
    return mock;
  },
});
