'use strict';

// The context's DOMException classes by the names that cloned exceptions
// carry ("internal/worker/clone_dom_exception:DOMException"): the
// messaging layer revives a DOMException or QuotaExceededError sent from
// another thread through this module. Also the home of the global
// QuotaExceededError.

const { DOMException, QuotaExceededError } = internalBinding('messaging');

module.exports = {
  DOMException,
  QuotaExceededError,
};
