'use strict';

// Tracing objects: a set of trace categories that can be enabled and
// disabled as one. Categories enabled by several objects stay enabled
// until the last of them disables them.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeSlice,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  codes: { ERR_INVALID_ARG_VALUE, ERR_INVALID_THIS },
} = require('internal/errors');
const { customInspectSymbol } = require('internal/util');
const { validateObject, validateStringArray } = require('internal/validators');
const {
  createCategorySet,
  getEnabledCategories,
} = require('internal/trace_events');

class Tracing {
  #categories;
  #handle = undefined;
  #enabled = false;

  constructor(categories) {
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    this.#categories = categories;
  }

  // The methods reach native state only through a real tracing object.
  static #check(self) {
    if (self === null || (typeof self !== 'object' && typeof self !== 'function') ||
        !(#categories in self)) {
      throw new ERR_INVALID_THIS('Tracing');
    }
  }

  enable() {
    Tracing.#check(this);
    if (this.#enabled) return;
    this.#handle ??= createCategorySet(this.#categories);
    this.#handle.enable();
    this.#enabled = true;
  }

  disable() {
    Tracing.#check(this);
    if (!this.#enabled) return;
    this.#handle.disable();
    this.#enabled = false;
  }

  get enabled() {
    Tracing.#check(this);
    return this.#enabled;
  }

  get categories() {
    Tracing.#check(this);
    return ArrayPrototypeJoin(this.#categories, ',');
  }

  [customInspectSymbol](depth, options, inspect) {
    if (typeof depth === 'number' && depth < 0) return this;
    // Anything else that inherits this method is shown as a plain object.
    if (this === null || typeof this !== 'object' || !(#categories in this)) return this;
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
