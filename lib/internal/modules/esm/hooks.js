'use strict';

// module.register(): hooks given as a module that would run on a loader
// thread of their own, asynchronously. There are no worker threads yet, so
// after the usual argument checks it fails and points at
// module.registerHooks(), which runs the same resolve and load steps
// synchronously in this thread.

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_NOT_SUPPORTED_YET },
} = require('internal/errors');
const { isURL } = require('internal/url');

function validateURLish(value, name) {
  if (typeof value !== 'string' && !isURL(value)) {
    throw new ERR_INVALID_ARG_TYPE(name, ['string', 'URL'], value);
  }
}

function register(specifier, parentURL, options) {
  validateURLish(specifier, 'specifier');
  if (parentURL !== null && typeof parentURL === 'object' && !isURL(parentURL)) {
    options = parentURL;
    parentURL = options.parentURL;
  }
  if (parentURL !== undefined) validateURLish(parentURL, 'parentURL');
  if (options !== undefined && (options === null || typeof options !== 'object')) {
    throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  }
  throw new ERR_NOT_SUPPORTED_YET(
    'module.register() (its hooks need a loader thread; module.registerHooks() ' +
    'runs resolve and load hooks in this thread)');
}

module.exports = { register };
