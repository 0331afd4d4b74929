'use strict';

// Top-level await in the REPL: input that uses await outside a function is
// run inside an async function. Top-level declarations become assignments
// so their names outlive the call, and the last expression is returned.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  JSONParse,
  JSONStringify,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  StringPrototypeIncludes,
  StringPrototypeSlice,
  StringPrototypeTrim,
  hardenRegExp,
} = primordials;

const kListComma = hardenRegExp(/\s*,\s*/g);

const {
  prepareDeclarations,
  rewriteDeclarations,
  scan,
} = require('internal/repl/utils');

const kStatementKeyword = /^(?:if|for|while|do|switch|try|throw|return|break|continue|function|async\s+function|class|import|export|const|let|var|debugger|with)\b|^\{|^$/;

function rewriteDeclaration(statement) {
  let m = RegExpPrototypeExec(/^(?:const|let|var)\s+([\s\S]*)$/, statement);
  if (m !== null) {
    const rest = StringPrototypeTrim(m[1]);
    // Destructuring needs parentheses to be an expression.
    if (rest[0] === '{' || rest[0] === '[') return `void (${rest})`;
    if (!StringPrototypeIncludes(rest, '=')) {
      return `void (${RegExpPrototypeSymbolReplace(kListComma, rest, ' = undefined, ')} = undefined)`;
    }
    return `void (${rest})`;
  }
  m = RegExpPrototypeExec(/^class\s+([\w$]+)/, statement);
  if (m !== null) return `${m[1]} = ${statement}`;
  m = RegExpPrototypeExec(/^(async\s+)?function\s*\*?\s*([\w$]+)/, statement);
  if (m !== null) return `${m[2]} = ${statement}`;
  return statement;
}

/**
 * Gives the async wrapper for `code`, or null when it has no await.
 */
function processTopLevelAwait(code) {
  if (RegExpPrototypeExec(/\bawait\b/, code) === null) return null;
  const { statementEnds } = scan(code);
  const statements = [];
  let start = 0;
  for (let i = 0; i < statementEnds.length; i++) {
    ArrayPrototypePush(statements, StringPrototypeSlice(code, start, statementEnds[i]));
    start = statementEnds[i] + 1;
  }
  ArrayPrototypePush(statements, StringPrototypeSlice(code, start));
  while (statements.length > 1 && StringPrototypeTrim(statements[statements.length - 1]) === '') statements.pop();
  const out = [];
  for (let i = 0; i < statements.length; i++) {
    const trimmed = StringPrototypeTrim(statements[i]);
    const rewritten = rewriteDeclaration(trimmed);
    if (i === statements.length - 1 && RegExpPrototypeExec(kStatementKeyword, trimmed) === null) {
      ArrayPrototypePush(out, `return (${rewritten}\n)`);
    } else {
      ArrayPrototypePush(out, rewritten);
    }
  }
  return `(async () => { ${ArrayPrototypeJoin(out, ';\n')}\n})()`;
}

function compiles(source) {
  try {
    new (require('vm').Script)(source);
    return true;
  } catch {
    return false;
  }
}

/**
 * A debugger console's input, run as the shell runs a line: declarations
 * may be repeated, and await is allowed outside functions (the value is
 * then a promise). Prepares the global for the declared names.
 */
function replModeSource(code) {
  const declarations = rewriteDeclarations(code);
  let source = declarations.code;
  if (!compiles(source)) {
    const wrapped = processTopLevelAwait(source);
    // Otherwise the evaluation reports the original's syntax error.
    if (wrapped === null || !compiles(wrapped)) return code;
    source = wrapped;
  }
  prepareDeclarations(globalThis, declarations.names);
  return source;
}

/**
 * The protocol message with a replMode evaluation's expression rewritten,
 * or undefined for any other message.
 */
function rewriteReplModeMessage(text) {
  let message;
  try {
    message = JSONParse(text);
  } catch {
    return undefined;
  }
  const params = message?.params;
  // A preview as the user types must change nothing (declarations would
  // be made).
  if (message.method !== 'Runtime.evaluate' || params?.replMode !== true ||
      typeof params.expression !== 'string' || params.throwOnSideEffect === true) {
    return undefined;
  }
  params.expression = replModeSource(params.expression);
  return JSONStringify(message);
}

module.exports = { processTopLevelAwait, rewriteReplModeMessage };
