'use strict';

// util.diff: the edit script between two strings or two arrays.

const { ArrayIsArray } = primordials;

const { codes: { ERR_INVALID_ARG_TYPE } } = require('internal/errors');
const { myersDiff } = require('internal/assert/myers_diff');

/**
 * [op, item] pairs: 0 for an item in both, 1 for one only in `actual`,
 * -1 for one only in `expected`. Equal inputs give an empty list.
 * @param {string|string[]} actual
 * @param {string|string[]} expected
 */
function diff(actual, expected) {
  if (typeof actual !== 'string' && !ArrayIsArray(actual)) {
    throw new ERR_INVALID_ARG_TYPE('actual', ['string', 'Array'], actual);
  }
  if (typeof expected !== 'string' && !ArrayIsArray(expected)) {
    throw new ERR_INVALID_ARG_TYPE('expected', ['string', 'Array'], expected);
  }
  if (actual === expected) return [];
  const ops = myersDiff(actual, expected);
  for (let i = 0; i < ops.length; i++) {
    if (ops[i][0] !== 0) return ops;
  }
  return [];
}

module.exports = { diff };
