'use strict';

// Tab completion: dot commands, module names inside require('...'),
// properties of a dotted name, and globals and keywords. A dotted name is
// only looked up, never called, so completing cannot run user functions
// other than getters; the one call it looks through is one the caller
// knows to be harmless (the shell's require of a loaded module).

const {
  ArrayPrototypeFilter,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  Object,
  ObjectGetOwnPropertyNames,
  ObjectGetPrototypeOf,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeStartsWith,
} = primordials;

const kKeywords = [
  'async', 'await', 'break', 'case', 'catch', 'class', 'const', 'continue', 'debugger', 'default',
  'delete', 'do', 'else', 'export', 'false', 'finally', 'for', 'function', 'if', 'import', 'in',
  'instanceof', 'let', 'new', 'null', 'return', 'switch', 'this', 'throw', 'true', 'try', 'typeof',
  'undefined', 'var', 'void', 'while', 'with', 'yield',
];

function propertyNames(object) {
  const names = new SafeSet();
  let depth = 0;
  for (let o = object; o !== null && o !== undefined && depth < 32; depth++) {
    let own;
    try {
      own = ObjectGetOwnPropertyNames(o);
    } catch {
      break;
    }
    for (let i = 0; i < own.length; i++) {
      if (RegExpPrototypeExec(/^[A-Za-z_$][\w$]*$/, own[i]) !== null) names.add(own[i]);
    }
    o = ObjectGetPrototypeOf(o);
  }
  return [...names];
}

function lookup(context, path, resolveRoot) {
  return follow(resolveRoot !== undefined ? resolveRoot(path[0]) : context[path[0]], path, 1);
}

function follow(start, path, from) {
  let value = start;
  for (let i = from; i < path.length; i++) {
    if (value === null || value === undefined) return undefined;
    try {
      value = value[path[i]];
    } catch {
      return undefined;
    }
  }
  // Primitives complete with their wrappers' methods.
  if (value !== null && value !== undefined && typeof value !== 'object' && typeof value !== 'function') {
    value = Object(value);
  }
  return value;
}

function matching(names, prefix) {
  return ArrayPrototypeSort(ArrayPrototypeFilter(names, (n) => StringPrototypeStartsWith(n, prefix)));
}

function dottedPath(text) {
  return text.split('.').map((s) => s.trim()).filter((s) => s !== '');
}

/**
 * Completions for the text before the cursor: [candidates, completedPart].
 * `resolveCall(name, specifier)`, when given, is the value of the call
 * name('specifier') if making it has no effect worth noticing, else
 * undefined.
 */
function complete(line, context, commands, builtinModules, resolveRoot, resolveCall) {
  let m = RegExpPrototypeExec(/^\s*\.([\w-]*)$/, line);
  if (m !== null && commands !== undefined) {
    return [matching([...commands.keys()], m[1]).map((c) => `.${c}`), `.${m[1]}`];
  }
  m = RegExpPrototypeExec(/\b(?:require|import)\s*\(\s*(['"])([\w@./:-]*)$/, line);
  if (m !== null) {
    return [matching(builtinModules, m[2]), m[2]];
  }
  m = RegExpPrototypeExec(
    /(?<![\w$.])([A-Za-z_$][\w$]*)\s*\(\s*(['"])([^'"\\]*)\2\s*\)\s*\.\s*((?:[A-Za-z_$][\w$]*\s*\.\s*)*)([\w$]*)$/,
    line);
  if (m !== null) {
    const result = resolveCall !== undefined ? resolveCall(m[1], m[3]) : undefined;
    const target = follow(result, dottedPath(m[4]), 0);
    if (target === undefined || target === null) return [[], m[5]];
    return [matching(propertyNames(target), m[5]), m[5]];
  }
  m = RegExpPrototypeExec(/((?:[A-Za-z_$][\w$]*\s*\.\s*)+)([\w$]*)$/, line);
  if (m !== null) {
    const path = dottedPath(m[1]);
    const target = lookup(context, path, resolveRoot);
    if (target === undefined || target === null) return [[], m[2]];
    return [matching(propertyNames(target), m[2]), m[2]];
  }
  m = RegExpPrototypeExec(/([A-Za-z_$][\w$]*)$/, line);
  const word = m === null ? '' : m[1];
  if (word === '' && line.trim() !== '') return [[], ''];
  const names = propertyNames(context);
  // A private context has the same built-in globals as this one.
  if (resolveRoot !== undefined) for (const name of propertyNames(globalThis)) ArrayPrototypePush(names, name);
  for (let i = 0; i < kKeywords.length; i++) ArrayPrototypePush(names, kKeywords[i]);
  return [matching([...new SafeSet(names)], word), word];
}

module.exports = { complete };
