'use strict';

// The native side of trace_events: the category sets that tracing objects
// enable and disable, and the text of the enabled categories. This runtime
// has no trace agent yet, so the binding offers no CategorySet; asking for
// one fails with a coded error rather than pretending to record.

const {
  codes: { ERR_NOT_SUPPORTED_YET },
} = require('internal/errors');

let binding;
function lazyBinding() {
  binding ??= internalBinding('trace_events');
  return binding;
}

/** A native category set for `categories`. */
function createCategorySet(categories) {
  const { CategorySet } = lazyBinding();
  if (typeof CategorySet !== 'function') {
    throw new ERR_NOT_SUPPORTED_YET('Recording trace events');
  }
  return new CategorySet(categories);
}

/** The enabled categories joined by commas, or undefined when none are. */
function getEnabledCategories() {
  return lazyBinding().getEnabledCategories() || undefined;
}

module.exports = {
  createCategorySet,
  getEnabledCategories,
};
