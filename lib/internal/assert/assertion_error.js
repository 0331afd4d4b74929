'use strict';

// The error thrown by failed assertions: code ERR_ASSERTION, with the
// compared values and the operator.

const { inspect } = require('internal/util/inspect');

const kReadableOperator = {
  __proto__: null,
  deepStrictEqual: 'Expected values to be strictly deep-equal:',
  strictEqual: 'Expected values to be strictly equal:',
  deepEqual: 'Expected values to be loosely deep-equal:',
  equal: 'Expected values to be loosely equal:',
  notDeepStrictEqual: 'Expected "actual" not to be strictly deep-equal to:',
  notStrictEqual: 'Expected "actual" to be strictly unequal to:',
  notDeepEqual: 'Expected "actual" not to be loosely deep-equal to:',
  notEqual: 'Expected "actual" to be loosely unequal to:',
};

function show(value) {
  return inspect(value, { depth: 1000, compact: false, sorted: true, getters: true,
                          customInspect: false, breakLength: Infinity });
}

class AssertionError extends Error {
  constructor(options) {
    if (options === null || typeof options !== 'object') {
      const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
    }
    const { message, operator, stackStartFn } = options;
    const { actual, expected } = options;
    if (message != null) {
      super(String(message));
    } else if (kReadableOperator[operator] !== undefined) {
      const header = kReadableOperator[operator];
      if (operator === 'strictEqual' || operator === 'deepStrictEqual' ||
          operator === 'deepEqual' || operator === 'equal') {
        super(`${header}\n\n${show(actual)}\n\nshould equal\n\n${show(expected)}\n`);
      } else {
        super(`${header}\n\n${show(actual)}\n`);
      }
    } else {
      super(`${show(actual)} ${operator} ${show(expected)}`);
    }
    this.generatedMessage = message == null;
    Object.defineProperty(this, 'name', {
      __proto__: null, value: 'AssertionError', enumerable: false, writable: true, configurable: true,
    });
    this.code = 'ERR_ASSERTION';
    this.actual = actual;
    this.expected = expected;
    this.operator = operator;
    if (typeof Error.captureStackTrace === 'function') {
      Error.captureStackTrace(this, stackStartFn);
    }
  }

  toString() {
    return `${this.name} [${this.code}]: ${this.message}`;
  }
}

module.exports = AssertionError;
