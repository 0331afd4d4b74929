'use strict';

// Tracing objects: a set of trace categories that can be enabled and
// disabled as one. Categories enabled by several objects stay enabled
// until the last of them disables them.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeSlice,
  Symbol,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  codes: { ERR_INVALID_ARG_VALUE },
} = require('internal/errors');
const { customInspectSymbol } = require('internal/util');
const { validateObject, validateStringArray } = require('internal/validators');
const {
  createCategorySet,
  getEnabledCategories,
} = require('internal/trace_events');

const kCategories = Symbol('kCategories');
const kHandle = Symbol('kHandle');
const kEnabled = Symbol('kEnabled');

class Tracing {
  constructor(categories) {
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    this[kCategories] = categories;
    this[kHandle] = undefined;
    this[kEnabled] = false;
  }

  enable() {
    if (this[kEnabled]) return;
    this[kHandle] ??= createCategorySet(this[kCategories]);
    this[kHandle].enable();
    this[kEnabled] = true;
  }

  disable() {
    if (!this[kEnabled]) return;
    this[kHandle].disable();
    this[kEnabled] = false;
  }

  get enabled() {
    return this[kEnabled];
  }

  get categories() {
    return ArrayPrototypeJoin(this[kCategories], ',');
  }

  [customInspectSymbol](depth, options, inspect) {
    if (typeof depth === 'number' && depth < 0) return this;
    return `Tracing ${inspect({
      enabled: this.enabled,
      categories: this.categories,
    }, { ...options, depth: options.depth == null ? null : options.depth - 1 })}`;
  }
}

/**
 * A tracing object for `options.categories`, disabled until enable().
 * @param {{ categories: string[] }} options
 */
function createTracing(options) {
  validateObject(options, 'options');
  validateStringArray(options.categories, 'options.categories');
  if (options.categories.length === 0) {
    throw new ERR_INVALID_ARG_VALUE('options.categories', options.categories,
                                    'must name at least one category');
  }
  return new Tracing(ArrayPrototypeSlice(options.categories));
}

module.exports = {
  createTracing,
  getEnabledCategories,
};
