'use strict';
// Checks that the built-in library reaches the language's built-ins through
// `primordials`, as user code can replace what the globals and prototypes
// hold. Two faults are found:
//   - a free reference to a global built-in that primordials copies
//     (`Object.keys(x)`, `new Map()`, `JSON.parse(s)`);
//   - a regular expression used through its prototype's methods
//     (`/x/.test(s)`, `re.exec(s)`, `s.replace(/x/g, '')`), which a
//     replaced `RegExp.prototype` method would take over;
//   - a method of a built-in prototype called through a value: `f.call()`
//     and `f.apply()` on any receiver (no object of the library has its
//     own `call` or `apply`), and any Array or String method on an array,
//     string or template literal (`[].concat(s)`, `'x'.repeat(n)`).
// Method names the library's own objects share with the built-ins (a
// stream's push and map, a socket's bind, a Buffer's slice, path.join)
// cannot be told apart from the built-in's without types, so a call
// through any other receiver is not judged here.
// Run by `make check`: out/vorn --expose-internals tools/check_primordials.js [lib]
// Prints one line per finding and exits 1 when there is any.

const fs = require('fs');
const path = require('path');
const acorn = require('internal/deps/acorn/acorn/dist/acorn');
const walk = require('internal/deps/acorn/acorn-walk/dist/walk');

// The globals primordials copies and the library must take from it.
const kCopied = new Set([
  'AggregateError', 'Array', 'ArrayBuffer', 'Atomics', 'BigInt', 'BigInt64Array',
  'BigUint64Array', 'Boolean', 'DataView', 'Date', 'Error', 'EvalError',
  'FinalizationRegistry', 'Float32Array', 'Float64Array', 'Function', 'Int16Array',
  'Int32Array', 'Int8Array', 'JSON', 'Map', 'Math', 'Number', 'Object', 'Promise',
  'Proxy', 'RangeError', 'ReferenceError', 'Reflect', 'RegExp', 'Set', 'String',
  'Symbol', 'SyntaxError', 'TypeError', 'URIError', 'Uint16Array', 'Uint32Array',
  'Uint8Array', 'Uint8ClampedArray', 'WeakMap', 'WeakRef', 'WeakSet',
  'decodeURI', 'decodeURIComponent', 'encodeURI', 'encodeURIComponent',
  'escape', 'unescape',
]);
const kRegExpMethods = new Set(['test', 'exec']);
const kStringRegExpMethods = new Set(['replace', 'replaceAll', 'match', 'matchAll',
                                      'split', 'search']);
const kStringPrimordials = new Set(['StringPrototypeReplace', 'StringPrototypeReplaceAll',
                                    'StringPrototypeMatch', 'StringPrototypeMatchAll',
                                    'StringPrototypeSplit', 'StringPrototypeSearch']);

// Files that build primordials or run before them; the tick-log processor
// (internal/deps/v8/tools), a report tool behind --prof-process that no
// program calls into, not brought under the check yet (35 findings); and
// --frozen-intrinsics, which must reach the real intrinsics (not the
// copies) to freeze them.
const kExempt = [
  /^internal\/per_context\/primordials\.js$/,
  /^internal\/deps\/v8\/tools\//,
  /^internal\/freeze_intrinsics\.js$/,
];

// Prototype method calls kept on purpose, each with its reason: a hot path
// measured to matter (file, method, why). None so far.
const kKeptOnPurpose = [];

const kFunctionMethods = new Map([['call', 'FunctionPrototypeCall'],
                                  ['apply', 'FunctionPrototypeApply']]);

function isStringLiteral(node) {
  return node.type === 'TemplateLiteral' || (node.type === 'Literal' && typeof node.value === 'string');
}

// The primordial for `receiver.method(...)` when that is a built-in
// prototype's method reached through the value; undefined otherwise.
function prototypeMethodPrimordial(receiver, method) {
  const upper = method[0].toUpperCase() + method.slice(1);
  if (kFunctionMethods.has(method)) return kFunctionMethods.get(method);
  if (receiver.type === 'ArrayExpression' && typeof Array.prototype[method] === 'function')
    return `ArrayPrototype${upper}`;
  if (isStringLiteral(receiver) && typeof String.prototype[method] === 'function')
    return `StringPrototype${upper}`;
  return undefined;
}

function declaredNames(ast) {
  const names = new Set();
  const addPattern = (node) => {
    if (node === null) return;
    switch (node.type) {
      case 'Identifier': names.add(node.name); break;
      case 'ObjectPattern':
        for (const p of node.properties) addPattern(p.type === 'RestElement' ? p.argument : p.value);
        break;
      case 'ArrayPattern': for (const e of node.elements) addPattern(e); break;
      case 'RestElement': addPattern(node.argument); break;
      case 'AssignmentPattern': addPattern(node.left); break;
    }
  };
  walk.full(ast, (node) => {
    switch (node.type) {
      case 'VariableDeclarator': addPattern(node.id); break;
      case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression':
        if (node.id) names.add(node.id.name);
        for (const p of node.params) addPattern(p);
        break;
      case 'ClassDeclaration': case 'ClassExpression': if (node.id) names.add(node.id.name); break;
      case 'CatchClause': addPattern(node.param); break;
      case 'ImportSpecifier': case 'ImportDefaultSpecifier': case 'ImportNamespaceSpecifier':
        names.add(node.local.name); break;
    }
  });
  return names;
}

// Names bound to a regular expression anywhere in the file.
function regExpNames(ast) {
  const names = new Set();
  walk.simple(ast, {
    VariableDeclarator(node) {
      if (node.id.type === 'Identifier' && node.init && isRegExpLiteral(node.init))
        names.add(node.id.name);
    },
  });
  return names;
}

function isRegExpLiteral(node) {
  return node.type === 'Literal' && node.regex !== undefined;
}

function check(file, relative, findings) {
  const text = fs.readFileSync(file, 'utf8');
  let ast;
  try {
    ast = acorn.parse(text, { ecmaVersion: 'latest', sourceType: 'script',
                              allowReturnOutsideFunction: true, allowHashBang: true,
                              locations: true });
  } catch {
    try {
      ast = acorn.parse(text, { ecmaVersion: 'latest', sourceType: 'module', locations: true });
    } catch (error) {
      findings.push(`${relative}: cannot be parsed: ${error.message}`);
      return;
    }
  }
  const declared = declaredNames(ast);
  const regexps = regExpNames(ast);
  const isRegExp = (arg) => isRegExpLiteral(arg) ||
    (arg.type === 'Identifier' && regexps.has(arg.name));
  const report = (node, what) => findings.push(`${relative}:${node.loc.start.line}: ${what}`);
  walk.ancestor(ast, {
    Identifier(node, ancestors) {
      if (!kCopied.has(node.name) || declared.has(node.name)) return;
      const parent = ancestors[ancestors.length - 2];
      // A property name or key is not a reference.
      if (parent.type === 'MemberExpression' && parent.property === node && !parent.computed) return;
      if ((parent.type === 'Property' || parent.type === 'MethodDefinition' ||
           parent.type === 'PropertyDefinition') && parent.key === node && !parent.computed) {
        if (!parent.shorthand) return;
      }
      if (parent.type === 'UnaryExpression' && parent.operator === 'typeof') return;
      report(node, `global ${node.name} instead of its primordial`);
    },
    CallExpression(node) {
      const callee = node.callee;
      // The primordial String methods still reach the RegExp's own
      // Symbol.replace/split/...; a hardened RegExp (hardenRegExp) is safe.
      if (callee.type === 'Identifier' && kStringPrimordials.has(callee.name) &&
          node.arguments.length > 1 && isRegExp(node.arguments[1])) {
        report(node, `${callee.name}() with a RegExp; use RegExpPrototypeSymbol${
          callee.name.slice('StringPrototype'.length)} or a hardened RegExp`);
        return;
      }
      if (callee.type !== 'MemberExpression' || callee.computed) return;
      const method = callee.property.name;
      const receiver = callee.object;
      // `this.#call()` names a private method, not a prototype's.
      const primordial = receiver.type === 'Super' || callee.property.type !== 'Identifier'
        ? undefined : prototypeMethodPrimordial(receiver, method);
      if (primordial !== undefined) {
        if (!kKeptOnPurpose.some((kept) => kept.file === relative && kept.method === method))
          report(node, `built-in method .${method}() through the prototype; use ${primordial}`);
        return;
      }
      if (kRegExpMethods.has(method) &&
          (isRegExpLiteral(receiver) ||
           (receiver.type === 'Identifier' && regexps.has(receiver.name)))) {
        report(node, `RegExp method .${method}() through the prototype; use RegExpPrototype${
          method[0].toUpperCase()}${method.slice(1)}`);
      } else if (kStringRegExpMethods.has(method) && node.arguments.length > 0 &&
                 (isRegExpLiteral(node.arguments[0]) ||
                  (node.arguments[0].type === 'Identifier' && regexps.has(node.arguments[0].name)))) {
        report(node, `String method .${method}() with a RegExp through the prototype; use its primordial`);
      }
    },
  });
}

function main() {
  const root = path.resolve(process.argv[2] || path.join(__dirname, '..', 'lib'));
  const findings = [];
  const visit = (dir) => {
    for (const entry of fs.readdirSync(dir, { withFileTypes: true })) {
      const full = path.join(dir, entry.name);
      if (entry.isDirectory()) { visit(full); continue; }
      if (!entry.name.endsWith('.js') && !entry.name.endsWith('.mjs')) continue;
      const relative = path.relative(root, full);
      if (kExempt.some((re) => re.test(relative))) continue;
      check(full, relative, findings);
    }
  };
  visit(root);
  for (const line of findings) console.log(line);
  if (findings.length > 0) {
    console.log(`primordials: ${findings.length} finding(s) in ${root}`);
    process.exitCode = 1;
  }
}

main();
