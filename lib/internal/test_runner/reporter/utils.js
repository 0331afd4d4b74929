'use strict';

// Shared pieces of the text reporters: how a failure, a duration and the
// summary read.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  MathMax,
  MathRound,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  StringPrototypeRepeat,
  StringPrototypeSplit,
  hardenRegExp,
  StringPrototypeTrimEnd,
} = primordials;

const kRunnerFrame = /^\s*(?:at .*vorn:[a-z_]|[^@\s]*@vorn:[a-z_])/;
const kTrailingNewlines = hardenRegExp(/\n+$/);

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
  return `${MathRound(ms * 1000) / 1000}ms`;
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
  text = ArrayPrototypeJoin(ArrayPrototypeFilter(StringPrototypeSplit(text, '\n'),
                                                 (l) => RegExpPrototypeExec(kRunnerFrame, l) === null),
                            '\n');
  return RegExpPrototypeSymbolReplace(kTrailingNewlines, text, '');
}

function summaryLines(data) {
  const c = data.counts;
  return [
    ['tests', c.tests], ['suites', c.suites], ['pass', c.passed], ['fail', c.failed],
    ['cancelled', c.cancelled], ['skipped', c.skipped], ['todo', c.todo],
    ['duration_ms', MathRound(data.duration_ms * 1000) / 1000],
  ];
}

// Runs of line numbers with no hits, as "3-5, 9".
function uncoveredRanges(lines) {
  const ranges = [];
  let start = -1;
  let last = -1;
  for (let i = 0; i <= lines.length; i++) {
    const l = lines[i];
    if (l !== undefined && l.count === 0) {
      if (start === -1) start = l.line;
      last = l.line;
    } else if (l === undefined || l.count > 0) {
      if (start !== -1) ranges.push(start === last ? `${start}` : `${start}-${last}`);
      start = -1;
    }
  }
  return ranges.join(', ');
}

// The coverage table: one row per file, then the totals. Percentages of
// lines, branches and functions hit.
function coverageLines(summary) {
  const path = require('path');
  const rows = [['file', 'lines %', 'branches %', 'functions %', 'lines not run']];
  const pct = (n) => n.toFixed(2);
  for (let i = 0; i < summary.files.length; i++) {
    const f = summary.files[i];
    rows.push([path.relative(summary.workingDirectory, f.path) || f.path, pct(f.coveredLinePercent),
               pct(f.coveredBranchPercent), pct(f.coveredFunctionPercent), uncoveredRanges(f.lines ?? [])]);
  }
  const t = summary.totals;
  rows.push(['total', pct(t.coveredLinePercent), pct(t.coveredBranchPercent), pct(t.coveredFunctionPercent), '']);
  const widths = rows[0].map((_, c) => MathMax(...rows.map((r) => r[c].length)));
  const out = ['coverage:'];
  for (let r = 0; r < rows.length; r++) {
    const cells = rows[r].map((cell, c) => (c === 0 || c === 4 ? cell.padEnd(widths[c]) : cell.padStart(widths[c])));
    out.push(StringPrototypeTrimEnd(`  ${cells.join('  ')}`));
  }
  return out;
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
  coverageLines,
  directive,
  formatDuration,
  formatError,
  indent,
  indentLines,
  resultSymbol,
  summaryLines,
  symbols,
};
