'use strict';

// The error thrown by failed assertions: code ERR_ASSERTION, with the
// compared values, the operator, and a message that shows how the values
// differ, line by line.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  Error,
  ObjectDefineProperty,
  String,
  StringPrototypeIncludes,
  StringPrototypeSplit,
} = primordials;

const { inspect } = require('internal/util/inspect');
const { myersDiff, kActualOnly } = require('internal/assert/myers_diff');

const kReadableOperator = {
  __proto__: null,
  deepStrictEqual: 'Expected values to be strictly deep-equal:',
  partialDeepStrictEqual: 'Expected "actual" to hold, strictly, what "expected" has:',
  strictEqual: 'Expected values to be strictly equal:',
  deepEqual: 'Expected values to be loosely deep-equal:',
  equal: 'Expected values to be loosely equal:',
  notDeepStrictEqual: 'Expected "actual" not to be strictly deep-equal to:',
  notStrictEqual: 'Expected "actual" to be strictly unequal to:',
  notDeepEqual: 'Expected "actual" not to be loosely deep-equal to:',
  notEqual: 'Expected "actual" to be loosely unequal to:',
};

// Headers for values that differ although they display alike.
const kSameDisplay = {
  __proto__: null,
  strictEqual: 'Values have same structure but are not reference-equal:',
  equal: 'Values have same structure but are not reference-equal:',
  deepStrictEqual: 'Values are not strictly deep-equal, though they display alike:',
  partialDeepStrictEqual: '"actual" does not hold what "expected" has, though they display alike:',
  deepEqual: 'Values are not loosely deep-equal, though they display alike:',
};

// Both values on one line joined by the operator when they are this short.
const kMaxShortLength = 12;
// Unchanged lines kept on each side of a change; longer runs are cut.
const kContextLines = 3;

const kShortOperator = {
  __proto__: null, strictEqual: '!==', deepStrictEqual: '!==', partialDeepStrictEqual: '!==', deepEqual: '!=',
  equal: '!=',
};

function show(value) {
  return inspect(value, { depth: 1000, compact: false, sorted: true, getters: true,
                          customInspect: false, breakLength: Infinity });
}

// Multi-line strings are compared by their lines, without quotes, so the
// diff points at the line that differs.
function toLines(actual, expected) {
  if (typeof actual === 'string' && typeof expected === 'string' &&
      (StringPrototypeIncludes(actual, '\n') || StringPrototypeIncludes(expected, '\n'))) {
    return [StringPrototypeSplit(actual, '\n'), StringPrototypeSplit(expected, '\n')];
  }
  return [StringPrototypeSplit(show(actual), '\n'), StringPrototypeSplit(show(expected), '\n')];
}

function colorCodes() {
  const colors = require('internal/util/colors');
  colors.refresh();
  return colors;
}

// "+ actual" and "- expected" lines between unchanged ones; long
// unchanged runs keep their ends and show "..." for the rest.
function renderDiff(ops) {
  const { green, red, reset, hasColors } = colorCodes();
  const lines = [];
  let i = 0;
  while (i < ops.length) {
    if (ops[i][0] !== 0) {
      const [op, line] = ops[i++];
      const sign = op === kActualOnly ? '+' : '-';
      const color = op === kActualOnly ? green : red;
      ArrayPrototypePush(lines, hasColors ? `${color}${sign} ${line}${reset}` : `${sign} ${line}`);
      continue;
    }
    const start = i;
    while (i < ops.length && ops[i][0] === 0) i++;
    // At the very start or end one line is enough to show where we are.
    const keepHead = start === 0 ? 1 : kContextLines;
    const keepTail = i === ops.length ? 1 : kContextLines;
    if (i - start > keepHead + keepTail + 1) {
      for (let j = start; j < start + keepHead; j++) ArrayPrototypePush(lines, `  ${ops[j][1]}`);
      ArrayPrototypePush(lines, '...');
      for (let j = i - keepTail; j < i; j++) ArrayPrototypePush(lines, `  ${ops[j][1]}`);
    } else {
      for (let j = start; j < i; j++) ArrayPrototypePush(lines, `  ${ops[j][1]}`);
    }
  }
  return ArrayPrototypeJoin(lines, '\n');
}

function equalityMessage(actual, expected, operator) {
  const header = kReadableOperator[operator];
  const [actualLines, expectedLines] = toLines(actual, expected);
  if (actualLines.length === 1 && expectedLines.length === 1 &&
      actualLines[0] !== expectedLines[0] &&
      actualLines[0].length + expectedLines[0].length <= kMaxShortLength) {
    return `${header}\n\n${actualLines[0]} ${kShortOperator[operator]} ${expectedLines[0]}\n`;
  }
  const ops = myersDiff(actualLines, expectedLines);
  let changed = false;
  for (let i = 0; i < ops.length && !changed; i++) changed = ops[i][0] !== 0;
  if (!changed) {
    // Same display, yet not equal: objects that are not the same one, or
    // differences the display leaves out (prototypes, hidden properties).
    const reason = kSameDisplay[operator];
    return `${reason}\n\n${ArrayPrototypeJoin(actualLines, '\n')}\n`;
  }
  return `${header}\n+ actual - expected\n\n${renderDiff(ops)}\n`;
}

function inequalityMessage(actual, operator) {
  const header = kReadableOperator[operator];
  const text = show(actual);
  if (!StringPrototypeIncludes(text, '\n')) return `${header} ${text}`;
  return `${header}\n\n${text}\n`;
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
    } else if (kShortOperator[operator] !== undefined) {
      super(equalityMessage(actual, expected, operator));
    } else if (kReadableOperator[operator] !== undefined) {
      super(inequalityMessage(actual, operator));
    } else {
      super(`${show(actual)} ${operator} ${show(expected)}`);
    }
    this.generatedMessage = message == null;
    ObjectDefineProperty(this, 'name', {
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
