'use strict';

// Top-level `let`, `const` and `class` in the shell. Each input line runs
// as a script of its own in one global scope, where a lexical declaration
// could never be made again, and one whose initialiser threw would leave
// its name unusable for the rest of the session. So top-level lexical
// declarations become `var` declarations of configurable global
// properties: a later line may declare the name again, and a failed one
// leaves it undefined. A constant becomes read-only once its line has run.

const {
  ArrayPrototypePush,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  SafeSet,
  StringPrototypeRepeat,
  StringPrototypeSlice,
} = primordials;

const { tokenize } = require('internal/repl/utils');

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

/** After a line ran: its constants refuse assignment until declared again. */
function sealConstants(global, constants) {
  for (let i = 0; i < constants.length; i++) {
    const name = constants[i];
    const descriptor = ObjectGetOwnPropertyDescriptor(global, name);
    if (descriptor === undefined || !descriptor.configurable || !('value' in descriptor)) continue;
    const { value } = descriptor;
    ObjectDefineProperty(global, name, {
      __proto__: null,
      enumerable: true,
      configurable: true,
      get() { return value; },
      set() {
        throw new TypeError(`invalid assignment to const '${name}'`);
      },
    });
  }
}

module.exports = { prepareDeclarations, rewriteDeclarations, sealConstants };
