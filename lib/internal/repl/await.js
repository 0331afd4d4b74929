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
  StringPrototypeSlice,
} = primordials;

const {
  prepareConstants,
  prepareDeclarations,
  rewriteDeclarations,
} = require('internal/repl/utils');

let acorn;

// A top-level declaration as an expression that assigns its names, so
// that they outlive the wrapper's call; any other statement as it is.
function rewriteStatement(code, statement) {
  const text = (node) => StringPrototypeSlice(code, node.start, node.end);
  switch (statement.type) {
    case 'VariableDeclaration': {
      const parts = [];
      for (let i = 0; i < statement.declarations.length; i++) {
        const { id, init } = statement.declarations[i];
        // Parentheses make a destructuring pattern an assignment.
        ArrayPrototypePush(parts, `(${text(id)} = ${init === null ? 'undefined' : text(init)})`);
      }
      return `void (${ArrayPrototypeJoin(parts, ', ')})`;
    }
    case 'ClassDeclaration':
    case 'FunctionDeclaration':
      return `${statement.id.name} = ${text(statement)}`;
    default:
      return text(statement);
  }
}

// The top-level statements of `code`, parsed as a script in which await
// may stand outside a function; null when it does not parse.
function topLevelStatements(code) {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  let program;
  try {
    program = acorn.parse(code, {
      __proto__: null,
      ecmaVersion: 'latest',
      sourceType: 'script',
      allowAwaitOutsideFunction: true,
      allowHashBang: true,
    });
  } catch {
    return null;
  }
  return program.body;
}

/**
 * Gives the async wrapper for `code`, or null when it has no await. The
 * wrapper's promise settles with the value of the last statement when that
 * is an expression.
 */
function processTopLevelAwait(code) {
  if (RegExpPrototypeExec(/\bawait\b/, code) === null) return null;
  const statements = topLevelStatements(code);
  if (statements === null) return null;
  const out = [];
  for (let i = 0; i < statements.length; i++) {
    const statement = statements[i];
    if (i === statements.length - 1 && statement.type === 'ExpressionStatement') {
      const { expression } = statement;
      ArrayPrototypePush(out, `return (${StringPrototypeSlice(code, expression.start, expression.end)}\n)`);
    } else {
      ArrayPrototypePush(out, rewriteStatement(code, statement));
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
 * may be repeated, and await is allowed outside functions. Gives the code
 * to run and whether it is the async wrapper, whose promise the
 * evaluation must await: its value is the input's. Prepares the global
 * for the declared names.
 */
function replModeSource(code) {
  const declarations = rewriteDeclarations(code);
  let source = declarations.code;
  let wrapped = false;
  if (!compiles(source)) {
    const asynchronous = processTopLevelAwait(source);
    // Otherwise the evaluation reports the original's syntax error.
    if (asynchronous === null || !compiles(asynchronous)) return { source: code, wrapped };
    source = asynchronous;
    wrapped = true;
  }
  prepareDeclarations(globalThis, declarations.names);
  prepareConstants(globalThis, declarations.constants);
  return { source, wrapped };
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
  const { source, wrapped } = replModeSource(params.expression);
  params.expression = source;
  // The front end's console asks for no awaiting while the program runs,
  // yet the wrapper's promise is an implementation detail: its value is
  // the one the input has.
  if (wrapped) params.awaitPromise = true;
  return JSONStringify(message);
}

module.exports = { processTopLevelAwait, rewriteReplModeMessage };
