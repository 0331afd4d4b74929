'use strict';

// Finds the source text of the expression an error points at: for an
// assertion, the call that failed ("assert.ok(a === b)"), so the message
// can show it. Only the error's own source line is read; an expression
// that goes on past it is not guessed at.

const {
  RegExpPrototypeExec,
  StringPrototypeCharAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeTrimEnd,
} = primordials;

const kOpen = '([{';
const kClose = ')]}';
// After one of these (or at the start) a slash begins a regular expression,
// not a division.
const kRegExpAfter = '(,=:[!&|?{};+-*%<>~^';
const kCalleeChar = /[\p{ID_Continue}$.]/u;

// The index just past the string, template or regular expression that
// starts at `i` with `quote`, or -1 when the line ends inside it.
function skipQuoted(line, i, quote) {
  let inClass = false;
  for (let j = i + 1; j < line.length; j++) {
    const c = StringPrototypeCharAt(line, j);
    if (c === '\\') {
      j++;
    } else if (quote === '/' && c === '[') {
      inClass = true;
    } else if (quote === '/' && c === ']') {
      inClass = false;
    } else if (c === quote && !inClass) {
      return j + 1;
    }
  }
  return -1;
}

/**
 * The end (exclusive) of the expression that starts at `start` in `line`:
 * after its outermost brackets close, or at a statement end. -1 when the
 * line ends first.
 */
function findExpressionEnd(line, start) {
  let depth = 0;
  let opened = false;
  let previous = '(';
  for (let i = start; i < line.length; i++) {
    const c = StringPrototypeCharAt(line, i);
    if (c === ' ' || c === '\t') continue;
    if (c === '/' && StringPrototypeCharAt(line, i + 1) === '/') break;
    if (c === '/' && StringPrototypeCharAt(line, i + 1) === '*') {
      const close = StringPrototypeIndexOf(line, '*/', i + 2);
      if (close === -1) return -1;
      i = close + 1;
      continue;
    }
    if (c === '"' || c === '\'' || c === '`' ||
        (c === '/' && StringPrototypeIndexOf(kRegExpAfter, previous) !== -1)) {
      const end = skipQuoted(line, i, c);
      if (end === -1) return -1;
      i = end - 1;
      previous = 'a';
      continue;
    }
    if (StringPrototypeIndexOf(kOpen, c) !== -1) {
      depth++;
      opened = true;
    } else if (StringPrototypeIndexOf(kClose, c) !== -1) {
      if (depth === 0) return i;
      depth--;
      if (depth === 0 && opened && c === ')') return i + 1;
    } else if (depth === 0 && (c === ';' || c === ',')) {
      return i;
    }
    previous = c;
  }
  return depth === 0 ? line.length : -1;
}

/**
 * The source text of the expression `error` was raised at, or undefined
 * when its position or text cannot be found.
 */
function getErrorSourceExpression(error) {
  let positions;
  try {
    positions = internalBinding('errors').getErrorSourcePositions(error);
  } catch {
    // No position to be had (no errors binding in this realm): the caller
    // keeps its plain message.
    return undefined;
  }
  if (positions === undefined) return undefined;
  const { sourceLine, startColumn } = positions;
  if (typeof sourceLine !== 'string' || !(startColumn >= 0) ||
      startColumn >= sourceLine.length) {
    return undefined;
  }
  // The position may name the called property or the call's bracket:
  // the expression starts with the whole callee ("assert.ok").
  let start = startColumn;
  while (start > 0 &&
         RegExpPrototypeExec(kCalleeChar, StringPrototypeCharAt(sourceLine, start - 1)) !== null) {
    start--;
  }
  const end = findExpressionEnd(sourceLine, start);
  if (end === -1) return undefined;
  const text = StringPrototypeTrimEnd(StringPrototypeSlice(sourceLine, start, end));
  return text === '' ? undefined : text;
}

module.exports = {
  findExpressionEnd,
  getErrorSourceExpression,
};
