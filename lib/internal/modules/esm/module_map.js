'use strict';

// The loader's jobs by module URL. JSON and other typed imports share one
// entry per URL: the import attribute is checked against the format each
// time, not made part of the key.

const { SafeMap } = primordials;
const { validateString } = require('internal/validators');

class ModuleMap extends SafeMap {
  get(url) {
    validateString(url, 'url');
    return super.get(url);
  }

  set(url, job) {
    validateString(url, 'url');
    return super.set(url, job);
  }
}

module.exports = { ModuleMap };
