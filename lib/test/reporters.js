'use strict';

// The built-in test reporters, for use with run() or as models.

module.exports = {
  get dot() { return require('internal/test_runner/reporter/dot'); },
  get junit() { return require('internal/test_runner/reporter/junit'); },
  get lcov() { return require('internal/test_runner/reporter/lcov'); },
  get spec() { return require('internal/test_runner/reporter/spec'); },
  get tap() { return require('internal/test_runner/reporter/tap'); },
};
