'use strict';

// Shared pieces of the text reporters: how a failure, a duration and the
// summary read.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  StringPrototypeRepeat,
  StringPrototypeSplit,
} = primordials;

const symbols = {
  __proto__: null,
  pass: '\u2714 ',
  fail: '\u2716 ',
  skip: '\u2013 ',
  todo: '\u2026 ',
  info: '\u2139 ',
  suite: '\u25b6 ',
};

function indent(nesting, width = 2) {
  return StringPrototypeRepeat(' ', nesting * width);
}

function indentLines(text, prefix) {
  return ArrayPrototypeJoin(ArrayPrototypeMap(StringPrototypeSplit(text, '\n'), (l) => `${prefix}${l}`), '\n');
}

function formatDuration(ms) {
  return `${Math.round(ms * 1000) / 1000}ms`;
}

// The error a test failed with: what the test threw (the cause), shown as
// the inspector shows errors, so an assertion's diff comes with it.
function formatError(error) {
  if (error === undefined || error === null) return '';
  const { inspect } = require('internal/util/inspect');
  const cause = error.code === 'ERR_TEST_FAILURE' && error.cause !== undefined ? error.cause : error;
  if (cause === null || typeof cause !== 'object') return `${inspect(cause)}`;
  let text = `${cause.stack ?? ''}`;
  const head = `${cause.name ?? 'Error'}${cause.code ? ` [${cause.code}]` : ''}: ${cause.message}`;
  if (!text.includes(cause.message)) text = text ? `${head}\n${text}` : head;
  // Frames inside the runner itself say nothing about the failure.
  text = text.split('\n').filter((l) => !/^\s*(?:at .*vorn:[a-z_]|[^@\s]*@vorn:[a-z_])/.test(l)).join('\n');
  return text.replace(/\n+$/, '');
}

function summaryLines(data) {
  const c = data.counts;
  return [
    ['tests', c.tests], ['suites', c.suites], ['pass', c.passed], ['fail', c.failed],
    ['cancelled', c.cancelled], ['skipped', c.skipped], ['todo', c.todo],
    ['duration_ms', Math.round(data.duration_ms * 1000) / 1000],
  ];
}

function resultSymbol(type, data) {
  if (data.skip !== undefined) return symbols.skip;
  if (data.todo !== undefined) return symbols.todo;
  return type === 'test:pass' ? symbols.pass : symbols.fail;
}

function directive(data) {
  if (data.skip !== undefined) return ` # SKIP${typeof data.skip === 'string' ? ` ${data.skip}` : ''}`;
  if (data.todo !== undefined) return ` # TODO${typeof data.todo === 'string' ? ` ${data.todo}` : ''}`;
  return '';
}

module.exports = {
  directive,
  formatDuration,
  formatError,
  indent,
  indentLines,
  resultSymbol,
  summaryLines,
  symbols,
};
