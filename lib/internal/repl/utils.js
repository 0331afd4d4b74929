'use strict';

// A small tokenizer over REPL input: it knows strings, template literals,
// comments, regular expressions and brackets well enough to tell whether
// input stops in the middle of something (so more lines should follow),
// where the top-level statements are, and which declarations sit at the
// top level (which the shell rewrites, see below).

const {
  ArrayPrototypePop,
  ArrayPrototypePush,
  ErrorCaptureStackTrace,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeIndexOf,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeTrim,
  TypeError,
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


// Top-level `let`, `const` and `class` in the shell. Each input line runs
// as a script of its own in one global scope, where a lexical declaration
// could never be made again, and one whose initialiser threw would leave
// its name unusable for the rest of the session. So top-level lexical
// declarations become `var` declarations of configurable global
// properties: a later line may declare the name again, and a failed one
// leaves it undefined. A constant takes its declaration's value and no other.

// Words that cannot be a declared name, or that continue an expression.
const kNotAName = new SafeSet(['in', 'instanceof', 'extends']);

function endsExpression(token) {
  if (token === undefined) return false;
  if (token.type === 'punct') return token.value === ')' || token.value === ']' || token.value === '}';
  return true;
}

function startsStatement(tokens, index) {
  const previous = tokens[index - 1];
  if (previous === undefined) return true;
  if (previous.type === 'punct' && (previous.value === ';' || previous.value === '}')) return true;
  // A line break ends a statement that could not go on with this word.
  return tokens[index].newline && endsExpression(previous);
}

class Parser {
  constructor(tokens, names) {
    this.tokens = tokens;
    this.names = names;
  }

  is(index, value) {
    const token = this.tokens[index];
    return token !== undefined && token.type === 'punct' && token.value === value;
  }

  // The index of the first token at `depth` (at or after `index`) that is
  // one of `stops`, or that starts a new statement after a line break.
  skipExpression(index, depth, stops) {
    for (let i = index; i < this.tokens.length; i++) {
      const token = this.tokens[i];
      if (token.depth < depth) return i;
      if (token.depth > depth) continue;
      if (token.type === 'punct' && stops.has(token.value)) return i;
      if (depth === 0 && i > index && token.newline && endsExpression(this.tokens[i - 1]) &&
          (token.type === 'word' || token.type === 'string') && !kNotAName.has(token.value)) {
        return i;
      }
    }
    return this.tokens.length;
  }

  // A binding: a name, or an array or object pattern. Gives the index
  // after it, or -1 when the text is not one.
  binding(index) {
    const token = this.tokens[index];
    if (token === undefined) return -1;
    if (token.type === 'word') {
      if (kNotAName.has(token.value)) return -1;
      ArrayPrototypePush(this.names, token.value);
      return index + 1;
    }
    if (this.is(index, '[')) return this.arrayPattern(index);
    if (this.is(index, '{')) return this.objectPattern(index);
    return -1;
  }

  // After a binding inside a pattern: an optional default value.
  withDefault(index, depth, stops) {
    if (!this.is(index, '=')) return index;
    return this.skipExpression(index + 1, depth, stops);
  }

  arrayPattern(index) {
    const depth = this.tokens[index].depth + 1;
    // The pattern's own closing bracket sits one level up.
    const stops = new SafeSet([',']);
    let i = index + 1;
    while (i < this.tokens.length && !this.is(i, ']')) {
      if (this.is(i, ',')) { i++; continue; }
      if (this.is(i, '...')) i++;
      i = this.binding(i);
      if (i < 0) return -1;
      i = this.withDefault(i, depth, stops);
    }
    return i < this.tokens.length ? i + 1 : -1;
  }

  objectPattern(index) {
    const depth = this.tokens[index].depth + 1;
    const stops = new SafeSet([',']);
    let i = index + 1;
    while (i < this.tokens.length && !this.is(i, '}')) {
      if (this.is(i, ',')) { i++; continue; }
      if (this.is(i, '...')) {
        i = this.binding(i + 1);
        if (i < 0) return -1;
        continue;
      }
      const key = this.tokens[i];
      if (this.is(i, '[')) {
        i = this.skipExpression(i + 1, depth + 1, new SafeSet()) + 1;
      } else {
        i++;
      }
      if (this.is(i, ':')) {
        i = this.binding(i + 1);
        if (i < 0) return -1;
      } else if (key.type === 'word') {
        ArrayPrototypePush(this.names, key.value);
      } else {
        return -1;
      }
      i = this.withDefault(i, depth, stops);
    }
    return i < this.tokens.length ? i + 1 : -1;
  }

  // `let`/`const` declarators from `index`: the index after the last one.
  declarators(index) {
    const stops = new SafeSet([',', ';']);
    let i = index;
    for (;;) {
      i = this.binding(i);
      if (i < 0) return -1;
      if (this.is(i, '=')) i = this.skipExpression(i + 1, 0, stops);
      if (!this.is(i, ',')) return i;
      i++;
    }
  }
}

/**
 * Rewrites the top-level lexical declarations of `code`. Gives the new
 * code, every name they declare and the names of constants.
 */
function rewriteDeclarations(code) {
  const { tokens } = tokenize(code);
  const names = [];
  const constants = [];
  const edits = [];
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.depth !== 0 || token.type !== 'word' || !startsStatement(tokens, i)) continue;
    const next = tokens[i + 1];
    if (next === undefined) continue;
    if (token.value === 'let' || token.value === 'const') {
      const found = [];
      const parser = new Parser(tokens, found);
      const end = parser.declarators(i + 1);
      if (end < 0) continue;
      ArrayPrototypePush(edits, { start: token.start, end: token.end,
                                  text: `var${StringPrototypeRepeat(' ', token.value.length - 3)}` });
      for (let k = 0; k < found.length; k++) {
        ArrayPrototypePush(names, found[k]);
        if (token.value === 'const') ArrayPrototypePush(constants, found[k]);
      }
      i = end - 1;
    } else if (token.value === 'class' && next.type === 'word' && !kNotAName.has(next.value)) {
      // The body is the first brace at the top level; its closing brace
      // ends the declaration.
      let open = i + 2;
      while (open < tokens.length && !(tokens[open].depth === 0 && tokens[open].value === '{')) open++;
      let close = open + 1;
      while (close < tokens.length && !(tokens[close].depth === 0 && tokens[close].value === '}')) close++;
      if (close >= tokens.length) continue;
      ArrayPrototypePush(names, next.value);
      ArrayPrototypePush(edits, { start: token.start, end: token.start, text: `var ${next.value} = ` });
      ArrayPrototypePush(edits, { start: tokens[close].end, end: tokens[close].end, text: ';' });
      i = close;
    }
  }
  let rewritten = code;
  for (let k = edits.length - 1; k >= 0; k--) {
    const edit = edits[k];
    rewritten = `${StringPrototypeSlice(rewritten, 0, edit.start)}${edit.text}${StringPrototypeSlice(rewritten, edit.end)}`;
  }
  return { code: rewritten, names, constants };
}

/**
 * Before a line runs: its declared names become fresh configurable global
 * properties, so that `var` does not make them permanent.
 */
function prepareDeclarations(global, names) {
  for (let i = 0; i < names.length; i++) {
    const descriptor = ObjectGetOwnPropertyDescriptor(global, names[i]);
    if (descriptor !== undefined && !descriptor.configurable) continue;
    ObjectDefineProperty(global, names[i], {
      __proto__: null, value: undefined, writable: true, enumerable: true, configurable: true,
    });
  }
}

/**
 * Before a line runs, after `prepareDeclarations`: each of its constants
 * takes one assignment, its declaration's, and refuses every later one,
 * in the same line or after it, until it is declared again.
 */
function prepareConstants(global, constants) {
  for (let i = 0; i < constants.length; i++) {
    const name = constants[i];
    const descriptor = ObjectGetOwnPropertyDescriptor(global, name);
    if (descriptor === undefined || !descriptor.configurable) continue;
    let value;
    let initialized = false;
    const set = (newValue) => {
      if (initialized) {
        const error = new TypeError(`invalid assignment to const '${name}'`);
        // The assignment is the user's; this setter is no frame of theirs.
        ErrorCaptureStackTrace(error, set);
        throw error;
      }
      initialized = true;
      value = newValue;
    };
    ObjectDefineProperty(global, name, {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get() { return value; },
      set,
    });
  }
}

module.exports = {
  isRecoverableError,
  prepareConstants,
  prepareDeclarations,
  rewriteDeclarations,
  scan,
  tokenize,
};
