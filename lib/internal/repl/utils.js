'use strict';

// A small scanner over REPL input: it knows strings, template literals,
// comments, regular expressions and brackets well enough to tell whether
// input stops in the middle of something (so more lines should follow) and
// where the top-level statements are.

const {
  ArrayPrototypePush,
  RegExpPrototypeExec,
  StringPrototypeSlice,
  StringPrototypeTrim,
} = primordials;

const kOpeners = { __proto__: null, '(': ')', '[': ']', '{': '}' };
// After these a '/' starts a regular expression, not a division.
const kRegExpAfter = /(?:^|[(,=:[!&|?{};+\-*%<>~^]|\b(?:return|typeof|instanceof|in|of|new|delete|void|throw|case|do|else|yield|await))\s*$/;

/**
 * Scans `code`. Gives the open brackets left at the end, whether it ends
 * inside a string, template or comment, and the offsets of top-level
 * statement ends (semicolons outside any bracket).
 */
function scan(code) {
  const stack = [];
  const statementEnds = [];
  let i = 0;
  let unterminated = null;
  while (i < code.length) {
    const c = code[i];
    const top = stack[stack.length - 1];
    if (top === '`') {
      if (c === '\\') { i += 2; continue; }
      if (c === '`') { stack.pop(); i++; continue; }
      if (c === '$' && code[i + 1] === '{') { ArrayPrototypePush(stack, '${'); i += 2; continue; }
      i++;
      continue;
    }
    if (c === '/' && code[i + 1] === '/') {
      const end = code.indexOf('\n', i);
      i = end === -1 ? code.length : end;
      continue;
    }
    if (c === '/' && code[i + 1] === '*') {
      const end = code.indexOf('*/', i + 2);
      if (end === -1) { unterminated = 'comment'; break; }
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < code.length && code[j] !== c && code[j] !== '\n') j += code[j] === '\\' ? 2 : 1;
      if (j >= code.length) { unterminated = 'string'; break; }
      i = j + 1;
      continue;
    }
    if (c === '/' && RegExpPrototypeExec(kRegExpAfter, StringPrototypeSlice(code, 0, i)) !== null) {
      let j = i + 1;
      let inClass = false;
      while (j < code.length && code[j] !== '\n' && (inClass || code[j] !== '/')) {
        if (code[j] === '\\') j++;
        else if (code[j] === '[') inClass = true;
        else if (code[j] === ']') inClass = false;
        j++;
      }
      i = j + 1;
      continue;
    }
    if (c === '`') { ArrayPrototypePush(stack, '`'); i++; continue; }
    if (kOpeners[c] !== undefined) { ArrayPrototypePush(stack, c); i++; continue; }
    if (c === ')' || c === ']' || c === '}') {
      if (top === '${' && c === '}') { stack.pop(); i++; continue; }
      if (top !== undefined && kOpeners[top] === c) stack.pop();
      i++;
      continue;
    }
    if (c === ';' && stack.length === 0) ArrayPrototypePush(statementEnds, i);
    i++;
  }
  if (unterminated === null && stack.length > 0 && stack[stack.length - 1] === '`') unterminated = 'template';
  return { open: stack, unterminated, statementEnds };
}

// Whether a syntax error only means the input is not finished yet.
function isRecoverableError(error, code) {
  if (error === null || typeof error !== 'object' || error.name !== 'SyntaxError') return false;
  const result = scan(code);
  if (result.unterminated !== null || result.open.length > 0) return true;
  // A trailing operator or a keyword that needs more ("1 +", "if (x)").
  return RegExpPrototypeExec(/end of (?:script|input)/, `${error.message}`) !== null &&
    StringPrototypeTrim(code) !== '';
}

module.exports = { isRecoverableError, scan };
