'use strict';

// The text rewrite of the await prototype (see rewrite.js); run as a
// program it rewrites files: vorn --expose-internals rewrite_text.js MODE
// module|script IN OUT

const acorn = require('internal/deps/acorn/acorn/dist/acorn');

const FUNCTIONS = new Set(['FunctionDeclaration', 'FunctionExpression', 'ArrowFunctionExpression']);
const SLOT = '__vornAwaitPending';

// Returns the edits [position, text] for one program.
function edits(program, mode) {
  const out = [];
  // Per function (and the program): does a try statement in it hold an await?
  function visit(node, scope, inTry) {
    if (node === null || typeof node !== 'object') return;
    if (Array.isArray(node)) { for (const n of node) visit(n, scope, inTry); return; }
    if (typeof node.type !== 'string') return;
    if (FUNCTIONS.has(node.type)) {
      const inner = { node, tryAwait: false, handlers: [] };
      visit(node.params, inner, false);
      visit(node.body, inner, false);
      finish(inner);
      return;
    }
    if (node.type === 'AwaitExpression') {
      visit(node.argument, scope, inTry);
      if (inTry && mode === 'catch') {
        scope.tryAwait = true;
        out.push([node.start, `__vornAwaitRestore(${SLOT} = __vornAwaitCapture(), `]);
        out.push([node.end, `, ${SLOT} = undefined)`]);
      } else {
        out.push([node.start, '__vornAwaitRestore(__vornAwaitCapture(), ']);
        out.push([node.end, ')']);
      }
      return;
    }
    if (node.type === 'ForOfStatement' && node.await) {
      out.push([node.right.start, '__vornAwaitForOf(']);
      visit(node.right, scope, inTry);
      out.push([node.right.end, ')']);
      visit(node.left, scope, inTry);
      visit(node.body, scope, inTry);
      return;
    }
    if (node.type === 'TryStatement') {
      visit(node.block, scope, true);
      if (node.handler) { scope.handlers.push(node.handler.body); visit(node.handler, scope, true); }
      if (node.finalizer) { scope.handlers.push(node.finalizer); visit(node.finalizer, scope, inTry); }
      return;
    }
    for (const key in node) {
      if (key === 'type' || key === 'start' || key === 'end') continue;
      const v = node[key];
      if (v !== null && typeof v === 'object') visit(v, scope, inTry);
    }
  }
  function finish(scope) {
    if (!scope.tryAwait) return;
    for (const block of scope.handlers)
      out.push([block.start + 1, `__vornAwaitRestoreThrown(${SLOT}); ${SLOT} = undefined;`]);
    // A var at the start of the body (after its directives) or the program.
    const body = scope.node.type === 'Program' ? scope.node : scope.node.body;
    let at = body.type === 'Program' ? 0 : body.start + 1;
    for (const statement of body.body) {
      if (statement.directive === undefined) break;
      at = statement.end;
    }
    out.push([at, `var ${SLOT};`]);
  }
  const top = { node: program, tryAwait: false, handlers: [] };
  visit(program.body, top, false);
  finish(top);
  return out;
}

function rewrite(source, sourceType, mode) {
  if (mode === 'off' || !source.includes('await')) return source;
  let program;
  try {
    program = acorn.parse(source, { ecmaVersion: 'latest', sourceType,
                                    allowReturnOutsideFunction: true,
                                    allowHashBang: true });
  } catch {
    return source;  // let the engine report the syntax error
  }
  const list = edits(program, mode);
  if (list.length === 0) return source;
  list.sort((a, b) => a[0] - b[0]);
  let result = '';
  let last = 0;
  for (const [at, text] of list) {
    result += source.slice(last, at) + text;
    last = at;
  }
  return result + source.slice(last);
}

module.exports = { rewrite };

if (require.main === module) {
  const fs = require('fs');
  const [mode, type, input, output] = process.argv.slice(2);
  fs.writeFileSync(output, rewrite(fs.readFileSync(input, 'utf8'), type, mode));
}
