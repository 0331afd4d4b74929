'use strict';

// The global `navigator`: what a web page could learn about its host,
// answered for this process.

const {
  ObjectDefineProperties,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  Symbol,
  SymbolToStringTag,
} = primordials;

const { codes: { ERR_ILLEGAL_CONSTRUCTOR } } = require('internal/errors');
const { kEnumerableProperty } = require('internal/util');

const kInitialize = Symbol('kInitialize');

// "v26.7.0" -> "26".
function majorVersion() {
  const version = process.version;
  const dot = StringPrototypeIndexOf(version, '.');
  return StringPrototypeSlice(version, 1, dot === -1 ? version.length : dot);
}

function defaultLanguage() {
  try {
    return new Intl.DateTimeFormat().resolvedOptions().locale;
  } catch {
    return 'en-US';
  }
}

class Navigator {
  #hardwareConcurrency;
  #language;
  #languages;
  #userAgent;

  constructor(key = undefined) {
    if (key !== kInitialize) throw new ERR_ILLEGAL_CONSTRUCTOR();
  }

  /** The number of threads the process can run in parallel. */
  get hardwareConcurrency() {
    this.#hardwareConcurrency ??= require('os').availableParallelism();
    return this.#hardwareConcurrency;
  }

  get language() {
    this.#language ??= defaultLanguage();
    return this.#language;
  }

  get languages() {
    this.#languages ??= [this.language];
    return this.#languages;
  }

  /** Web Locks shared by every thread of the process. */
  get locks() {
    return require('internal/locks').locks;
  }

  get platform() {
    return `${process.platform}`;
  }

  get userAgent() {
    this.#userAgent ??= `Vorn.js/${majorVersion()}`;
    return this.#userAgent;
  }
}

ObjectDefineProperties(Navigator.prototype, {
  hardwareConcurrency: kEnumerableProperty,
  language: kEnumerableProperty,
  languages: kEnumerableProperty,
  locks: kEnumerableProperty,
  platform: kEnumerableProperty,
  userAgent: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, value: 'Navigator', configurable: true },
});

module.exports = {
  Navigator,
  navigator: new Navigator(kInitialize),
};
