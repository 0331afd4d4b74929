'use strict';

// A small tokenizer over REPL input: it knows strings, template literals,
// comments, regular expressions and brackets well enough to tell whether
// input stops in the middle of something (so more lines should follow),
// where the top-level statements are, and which declarations sit at the
// top level.

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeTrim,
} = primordials;

const kOpeners = { __proto__: null, '(': ')', '[': ']', '{': '}' };
// After these words a '/' starts a regular expression, not a division.
const kRegExpAfterWords = new SafeSet([
  'return', 'typeof', 'instanceof', 'in', 'of', 'new', 'delete', 'void', 'throw',
  'case', 'do', 'else', 'yield', 'await',
]);
const kWordChar = /[\w$\u0080-\uffff]/;
// Operators that are one token even though they start like '=' or '.'.
const kLongOperators = ['...', '===', '!==', '==', '!=', '<=', '>=', '=>'];

function regExpMayFollow(previous) {
  if (previous === null) return true;
  if (previous.type === 'word') return kRegExpAfterWords.has(previous.value);
  if (previous.type === 'punct') return previous.value !== ')' && previous.value !== ']';
  return false;
}

function longOperatorAt(code, i) {
  for (let k = 0; k < kLongOperators.length; k++) {
    const op = kLongOperators[k];
    if (StringPrototypeSlice(code, i, i + op.length) === op) return op;
  }
  return code[i];
}

/**
 * Splits `code` into tokens: { type ('word', 'punct', 'string',
 * 'template', 'regexp'), value, start, end, depth (brackets and template
 * parts open around it), newline (a line break before it) }. A template
 * literal is one token at its own depth; the code of its `${}` parts
 * gives tokens of its own, deeper. Also gives the brackets left open at
 * the end and whether the input ends inside a string, template or
 * comment.
 */
function tokenize(code) {
  const tokens = [];
  const stack = [];
  let unterminated = null;
  let newline = false;
  let previous = null;
  let i = 0;
  const push = (type, start, end, depth) => {
    previous = { type, value: StringPrototypeSlice(code, start, end), start, end, depth, newline };
    ArrayPrototypePush(tokens, previous);
    newline = false;
  };
  while (i < code.length) {
    const c = code[i];
    if (stack[stack.length - 1] === '`') {
      if (c === '\\') { i += 2; continue; }
      if (c === '`') {
        ArrayPrototypePop(stack);
        previous = { type: 'template', value: '`', start: i, end: i + 1, depth: stack.length, newline: false };
        i++;
        continue;
      }
      if (c === '$' && code[i + 1] === '{') { ArrayPrototypePush(stack, '${'); previous = null; i += 2; continue; }
      i++;
      continue;
    }
    if (c === '\n') { newline = true; i++; continue; }
    if (c === ' ' || c === '\t' || c === '\r') { i++; continue; }
    if (c === '/' && code[i + 1] === '/') {
      const end = StringPrototypeIndexOf(code, '\n', i);
      i = end === -1 ? code.length : end;
      continue;
    }
    if (c === '/' && code[i + 1] === '*') {
      const end = StringPrototypeIndexOf(code, '*/', i + 2);
      if (end === -1) { unterminated = 'comment'; break; }
      if (StringPrototypeIndexOf(StringPrototypeSlice(code, i, end), '\n') !== -1) newline = true;
      i = end + 2;
      continue;
    }
    if (c === '"' || c === "'") {
      let j = i + 1;
      while (j < code.length && code[j] !== c && code[j] !== '\n') j += code[j] === '\\' ? 2 : 1;
      if (j >= code.length) { unterminated = 'string'; break; }
      push('string', i, j + 1, stack.length);
      i = j + 1;
      continue;
    }
    if (c === '/' && regExpMayFollow(previous)) {
      let j = i + 1;
      let inClass = false;
      while (j < code.length && code[j] !== '\n' && (inClass || code[j] !== '/')) {
        if (code[j] === '\\') j++;
        else if (code[j] === '[') inClass = true;
        else if (code[j] === ']') inClass = false;
        j++;
      }
      if (code[j] !== '/') {
        // Cut short by a line break: the line break still counts.
        push('regexp', i, j, stack.length);
        i = j;
        continue;
      }
      while (j + 1 < code.length && RegExpPrototypeExec(kWordChar, code[j + 1]) !== null) j++;
      push('regexp', i, j + 1, stack.length);
      i = j + 1;
      continue;
    }
    if (c === '`') {
      push('template', i, i + 1, stack.length);
      ArrayPrototypePush(stack, '`');
      i++;
      continue;
    }
    if (kOpeners[c] !== undefined) {
      push('punct', i, i + 1, stack.length);
      ArrayPrototypePush(stack, c);
      i++;
      continue;
    }
    if (c === ')' || c === ']' || c === '}') {
      const top = stack[stack.length - 1];
      if (top === '${' && c === '}') {
        ArrayPrototypePop(stack);
        i++;
        continue;
      }
      if (top !== undefined && kOpeners[top] === c) ArrayPrototypePop(stack);
      push('punct', i, i + 1, stack.length);
      i++;
      continue;
    }
    if (RegExpPrototypeExec(kWordChar, c) !== null) {
      let j = i + 1;
      while (j < code.length && RegExpPrototypeExec(kWordChar, code[j]) !== null) j++;
      push('word', i, j, stack.length);
      i = j;
      continue;
    }
    const op = longOperatorAt(code, i);
    push('punct', i, i + op.length, stack.length);
    i += op.length;
  }
  if (unterminated === null && stack.length > 0 && stack[stack.length - 1] === '`') unterminated = 'template';
  return { tokens, open: stack, unterminated };
}

/**
 * Scans `code`: the open brackets left at the end, whether it ends inside
 * a string, template or comment, and the offsets of top-level statement
 * ends (semicolons outside any bracket).
 */
function scan(code) {
  const { tokens, open, unterminated } = tokenize(code);
  const statementEnds = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.depth === 0 && token.type === 'punct' && token.value === ';') {
      ArrayPrototypePush(statementEnds, token.start);
    }
  }
  return { open, unterminated, statementEnds };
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

module.exports = { isRecoverableError, scan, tokenize };
