'use strict';

// The store behind the source-map cache: entries keyed by the URL of the
// code they map, so a path and its file: URL find the same map.

const {
  SafeMap,
  StringPrototypeStartsWith,
} = primordials;

// Absolute paths become file: URLs; other keys (URLs, vorn: ids) stay.
function normalizeKey(key) {
  if (typeof key !== 'string') return key;
  if (StringPrototypeStartsWith(key, '/')) {
    const { pathToFileURL } = require('internal/url');
    return pathToFileURL(key).href;
  }
  return key;
}

class SourceMapCacheMap {
  #entries = new SafeMap();

  get(key) {
    return this.#entries.get(normalizeKey(key));
  }

  has(key) {
    return this.#entries.has(normalizeKey(key));
  }

  set(key, value) {
    this.#entries.set(normalizeKey(key), value);
  }

  delete(key) {
    return this.#entries.delete(normalizeKey(key));
  }

  clear() {
    this.#entries.clear();
  }

  get size() {
    return this.#entries.size;
  }

  /** [key, value] pairs, keys as stored (file: URLs for paths). */
  entries() {
    return this.#entries.entries();
  }
}

module.exports = { SourceMapCacheMap, normalizeKey };
