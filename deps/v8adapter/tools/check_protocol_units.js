// Checks the protocol agent's units at build time, run by the engine's
// shell (js102, which parses with Reflect.parse):
//   js102 check_protocol_units.js DRIVER UNIT...   (units in build order)
// Each unit is one function, makeX(shared), whose first statement is its
// import list (`const {a, b} = shared;`) and whose last returns what it
// gives (`return {c, d};`). The check fails the build when
//   - a unit uses a name it neither declares nor imports (another unit's,
//     the driver's, or a typo), beside the language's and the engine's
//     globals;
//   - a unit imports a name that neither the driver nor an earlier unit
//     gives (a later one's names are there only once the unit runs: read
//     them as `shared.name`, which must name something a unit gives), or
//     one it never uses;
//   - a unit touches `shared` in any other way;
//   - a unit gives a name the driver or another unit already gives (the
//     later one would silently replace it);
//   - the driver takes from `shared` a name no unit gives, or does not make
//     the units, in build order, from its list of factories.
'use strict';

const kGlobals = new Set([
  'Array', 'ArrayBuffer', 'BigInt', 'Boolean', 'DataView', 'Date', 'Debugger', 'Error',
  'EvalError', 'Float32Array', 'Float64Array', 'Function', 'Infinity', 'Int8Array', 'Int16Array',
  'Int32Array', 'InternalError', 'JSON', 'Map', 'Math', 'NaN', 'Number', 'Object', 'Promise',
  'Proxy', 'RangeError', 'ReferenceError', 'Reflect', 'RegExp', 'Set', 'String', 'Symbol',
  'SyntaxError', 'TypeError', 'URIError', 'Uint8Array', 'Uint8ClampedArray', 'Uint16Array',
  'Uint32Array', 'BigInt64Array', 'BigUint64Array', 'WeakMap', 'WeakRef', 'WeakSet', 'arguments',
  'decodeURIComponent', 'encodeURIComponent', 'globalThis', 'isFinite', 'isNaN', 'parseFloat',
  'parseInt', 'undefined',
]);

const failures = [];
function fail(file, line, text) { failures.push(`${file}:${line}: ${text}`); }
function lineOf(node, outer) { return (node && node.loc ? node : outer).loc.start.line; }

function patternNames(node, out) {
  if (node === null) return;
  switch (node.type) {
    case 'Identifier': out.push(node.name); break;
    case 'ObjectPattern':
      for (const p of node.properties) patternNames(p.type === 'SpreadExpression' ? p.expression : p.value, out);
      break;
    case 'ArrayPattern': for (const e of node.elements) patternNames(e, out); break;
    case 'SpreadExpression': patternNames(node.expression, out); break;
    case 'AssignmentExpression': patternNames(node.left, out); break;
  }
}

// Every node under `root`, with its parent.
function walk(root, visit) {
  const stack = [[root, null]];
  while (stack.length > 0) {
    const [node, parent] = stack.pop();
    visit(node, parent);
    for (const key of Object.keys(node)) {
      if (key === 'loc') continue;
      const value = node[key];
      if (Array.isArray(value)) {
        for (const item of value) if (item && typeof item.type === 'string') stack.push([item, node]);
      } else if (value && typeof value.type === 'string') {
        stack.push([value, node]);
      }
    }
  }
}

// Names declared anywhere inside `fn` (block scopes are not told apart:
// a unit's names are its own in any case).
function declaredNames(fn) {
  const names = new Set();
  walk(fn, (node) => {
    const out = [];
    switch (node.type) {
      case 'VariableDeclarator': patternNames(node.id, out); break;
      case 'FunctionDeclaration': case 'FunctionExpression': case 'ArrowFunctionExpression':
        if (node.id) out.push(node.id.name);
        for (const p of node.params) patternNames(p, out);
        if (node.rest) patternNames(node.rest, out);
        break;
      case 'ClassStatement': case 'ClassExpression': if (node.id) out.push(node.id.name); break;
      case 'CatchClause': patternNames(node.param, out); break;
    }
    for (const name of out) names.add(name);
  });
  return names;
}

// Identifiers read as names (not property names or object keys).
function referencedNames(fn) {
  const found = [];
  walk(fn, (node, parent) => {
    if (node.type !== 'Identifier' || parent === null) return;
    if ((parent.type === 'MemberExpression' || parent.type === 'OptionalMemberExpression') &&
        parent.property === node && !parent.computed) return;
    if (parent.type === 'ClassMethod' && parent.name === node) return;
    if ((parent.type === 'Property' || parent.type === 'ClassMethod' || parent.type === 'ClassField') &&
        parent.key === node && !parent.computed && parent.shorthand !== true) return;
    if (parent.type === 'PrototypeMutation') return;
    found.push(node);
  });
  return found;
}

function givenNames(fn) {
  const last = fn.body.body[fn.body.body.length - 1];
  if (!last || last.type !== 'ReturnStatement' || last.argument.type !== 'ObjectExpression') return null;
  return last.argument.properties.map((p) => p.key.name);
}

function checkUnit(file, available, late) {
  const program = Reflect.parse(read(file), {source: file});
  const fn = program.body[0];
  if (program.body.length !== 1 || fn.type !== 'FunctionDeclaration' || fn.params.length !== 1 ||
      fn.params[0].name !== 'shared') {
    fail(file, 1, 'a unit is one function makeX(shared)');
    return {name: undefined, given: []};
  }
  const first = fn.body.body[0];
  const imports = [];
  if (first && first.type === 'VariableDeclaration' && first.declarations.length === 1 &&
      first.declarations[0].init && first.declarations[0].init.type === 'Identifier' &&
      first.declarations[0].init.name === 'shared') {
    patternNames(first.declarations[0].id, imports);
  } else {
    fail(file, fn.loc.start.line, 'the first statement must be the import list: const {...} = shared;');
  }
  for (const name of imports) {
    if (!available.has(name))
      fail(file, lineOf(first, fn), `imports ${name}, which neither the driver nor an earlier unit gives`);
  }
  const declared = declaredNames(fn);
  // The import list's own identifiers declare the names, they do not use them.
  const importNodes = new Set();
  if (imports.length > 0) walk(first.declarations[0].id, (node) => importNodes.add(node));
  const used = new Set();
  for (const node of referencedNames(fn)) {
    if (node.name === 'shared' || importNodes.has(node)) continue;
    used.add(node.name);
    if (!declared.has(node.name) && !kGlobals.has(node.name))
      fail(file, lineOf(node, fn), `uses ${node.name}, which it neither declares nor imports`);
  }
  for (const name of imports) {
    if (!used.has(name)) fail(file, lineOf(first, fn), `imports ${name}, which it never uses`);
  }
  walk(fn, (node, parent) => {
    if (node.type !== 'Identifier' || node.name !== 'shared' || parent === null) return;
    if (parent === first.declarations[0] || parent === fn) return;
    if (parent.type === 'MemberExpression' && parent.object === node && !parent.computed) {
      late.push({file, line: lineOf(node, fn), name: parent.property.name});
      return;
    }
    fail(file, lineOf(node, fn), 'uses shared other than through its import list or shared.name');
  });
  const given = givenNames(fn);
  if (given === null) fail(file, fn.loc.end.line, 'the last statement must be return {...}');
  for (const name of given || []) {
    if (available.has(name)) fail(file, fn.loc.end.line, `gives ${name}, which is given already`);
  }
  return {name: fn.id.name, given: given || []};
}

function main(args) {
  const [driver, ...units] = args;
  const program = Reflect.parse(read(driver).replace('/*@inspector_protocol_units@*/', ''),
                                {source: driver});
  // The driver's own names in `shared`, what it takes back, and the
  // factories it runs (`for (const make of [makeA, makeB]) ...`).
  const base = new Set();
  const taken = [];
  let factories = null;
  walk(program, (node) => {
    if (node.type === 'ForOfStatement' && node.left.type === 'VariableDeclaration' &&
        node.right.type === 'ArrayExpression') {
      factories = node.right.elements.map((e) => (e.type === 'Identifier' ? e.name : '?'));
      return;
    }
    if (node.type !== 'VariableDeclarator' || node.id.type !== 'Identifier' && node.id.type !== 'ObjectPattern')
      return;
    if (node.id.type === 'Identifier' && node.id.name === 'shared' && node.init.type === 'ObjectExpression') {
      for (const p of node.init.properties) base.add(p.key.name);
    } else if (node.id.type === 'ObjectPattern' && node.init && node.init.type === 'Identifier' &&
               node.init.name === 'shared') {
      const out = [];
      patternNames(node.id, out);
      for (const name of out) taken.push({name, line: lineOf(node, program)});
    }
  });
  const available = new Set(base);
  const late = [];
  const made = [];
  for (const unit of units) {
    const {name, given} = checkUnit(unit, available, late);
    if (name !== undefined) made.push(name);
    for (const each of given) available.add(each);
  }
  if (factories === null || factories.join() !== made.join()) {
    fail(driver, 1, `makes the units from [${factories}], not in build order from [${made}]`);
  }
  for (const {file, line, name} of late)
    if (!available.has(name)) fail(file, line, `reads shared.${name}, which no unit gives`);
  for (const {name, line} of taken)
    if (!available.has(name)) fail(driver, line, `takes ${name} from shared, which no unit gives`);
  for (const text of failures) print(text);
  if (failures.length > 0) quit(1);
}

main(scriptArgs);
