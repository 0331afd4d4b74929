'use strict';

// Top-level await in the REPL: input that uses await outside a function is
// run inside an async function. Top-level declarations become assignments
// so their names outlive the call, and the last expression is returned.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  StringPrototypeIncludes,
  StringPrototypeSlice,
  StringPrototypeTrim,
  hardenRegExp,
} = primordials;

const kListComma = hardenRegExp(/\s*,\s*/g);

const { scan } = require('internal/repl/utils');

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

module.exports = { processTopLevelAwait };
