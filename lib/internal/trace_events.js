'use strict';

// The native side of trace_events: the category sets that tracing objects
// enable and disable on the process's trace agent, and the text of the
// enabled categories.

let binding;
function lazyBinding() {
  binding ??= internalBinding('trace_events');
  return binding;
}

/** A native category set for `categories`. */
function createCategorySet(categories) {
  const { CategorySet } = lazyBinding();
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
