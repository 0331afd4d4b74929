'use strict';

// Finds the source text of the expression an error points at: for an
// assertion, the call that failed ("assert.ok(a === b)"), so the message
// can show it. The bundled parser reads the expression from the script's
// file, so a call that spans lines comes out whole; when the file cannot be
// read or no longer holds the line that ran, only that line is parsed.

const {
  RegExpPrototypeExec,
  StringPrototypeCharAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
} = primordials;

const kCalleeChar = /[\p{ID_Continue}$.]/u;

let acorn;
let walk;

// The text the script was compiled from, as far as it can be had: the
// whole file when it still holds `sourceLine` as line `lineNumber`, with
// the offset where that line starts; else the line alone.
function sourceAround(resourceName, lineNumber, sourceLine) {
  const alone = { text: sourceLine, lineStart: 0 };
  if (typeof resourceName !== 'string' || !(lineNumber >= 1)) return alone;
  let file = resourceName;
  if (StringPrototypeStartsWith(file, 'file:')) {
    try {
      file = require('internal/url').fileURLToPath(file);
    } catch {
      return alone;
    }
  }
  if (!StringPrototypeStartsWith(file, '/')) return alone;
  let text;
  try {
    text = require('internal/fs/utils').readRegularFileSync(file, 'utf8');
  } catch {
    return alone;
  }
  let lineStart = 0;
  for (let i = 1; i < lineNumber; i++) {
    const next = StringPrototypeIndexOf(text, '\n', lineStart);
    if (next === -1) return alone;
    lineStart = next + 1;
  }
  let lineEnd = StringPrototypeIndexOf(text, '\n', lineStart);
  if (lineEnd === -1) lineEnd = text.length;
  if (StringPrototypeCharAt(text, lineEnd - 1) === '\r') lineEnd--;
  if (StringPrototypeSlice(text, lineStart, lineEnd) !== sourceLine) return alone;
  return { text, lineStart };
}

const kParseOptions = {
  __proto__: null,
  ecmaVersion: 'latest',
  allowAwaitOutsideFunction: true,
  allowReturnOutsideFunction: true,
  allowHashBang: true,
};

function isCall(node) {
  return node.type === 'CallExpression' || node.type === 'NewExpression';
}

// The call that starts at `start` (its callee's first character), or
// undefined.
function callAt(text, start) {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  let node;
  try {
    node = acorn.parseExpressionAt(text, start, kParseOptions);
  } catch {
    return undefined;
  }
  // The parser reads on past the call into what follows it (`assert(a),
  // b` or `assert(a) || b`): the failing call is the leftmost part.
  while (!isCall(node)) {
    const left = node.expressions?.[0] ?? node.left ?? node.test ?? node.object ?? node.tag;
    if (left === undefined || left.start !== start) return undefined;
    node = left;
  }
  return node;
}

// The innermost call around `offset` in the whole text (a callee the
// position does not start, such as `(0, assert)(x)` or `assert['ok'](x)`),
// or undefined when the text does not parse.
function callAround(text, offset) {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  walk ??= require('internal/deps/acorn/acorn-walk/dist/walk');
  let tree;
  for (const sourceType of ['script', 'module']) {
    try {
      tree = acorn.parse(text, { __proto__: null, ...kParseOptions, sourceType });
      break;
    } catch {
      // Tried as the other kind, else given up.
    }
  }
  if (tree === undefined) return undefined;
  // The position is on the callee or the call's bracket, before the
  // arguments.
  const found = walk.findNodeAround(tree, offset, (type, node) =>
    isCall(node) && (node.arguments.length === 0 || offset < node.arguments[0].start));
  return found?.node;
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
  const { sourceLine, scriptResourceName, lineNumber, startColumn } = positions;
  if (typeof sourceLine !== 'string' || !(startColumn >= 0) ||
      startColumn >= sourceLine.length) {
    return undefined;
  }
  const { text, lineStart } = sourceAround(scriptResourceName, lineNumber, sourceLine);
  // The position may name the called property or the call's bracket:
  // the expression starts with the whole callee ("assert.ok").
  let start = lineStart + startColumn;
  while (start > lineStart &&
         RegExpPrototypeExec(kCalleeChar, StringPrototypeCharAt(text, start - 1)) !== null) {
    start--;
  }
  const node = callAt(text, start) ?? callAround(text, lineStart + startColumn);
  if (node === undefined) return undefined;
  const code = StringPrototypeSlice(text, node.start, node.end);
  // Lines after the first lose the indentation of the first line, so that
  // they keep their place under it.
  let indent = 0;
  while (lineStart + indent < start &&
         (StringPrototypeCharAt(text, lineStart + indent) === ' ' ||
          StringPrototypeCharAt(text, lineStart + indent) === '\t')) {
    indent++;
  }
  const lines = StringPrototypeSplit(code, '\n');
  let result = lines[0];
  for (let i = 1; i < lines.length; i++) {
    let line = lines[i];
    let cut = 0;
    while (cut < indent && (StringPrototypeCharAt(line, cut) === ' ' ||
                            StringPrototypeCharAt(line, cut) === '\t')) {
      cut++;
    }
    line = StringPrototypeSlice(line, cut);
    result += `\n  ${line}`;
  }
  return result;
}

module.exports = {
  getErrorSourceExpression,
};
