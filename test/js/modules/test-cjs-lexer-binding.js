'use strict';
// args: --expose-internals --no-warnings

// The export lexer as the module loader sees it: a Set of names and an
// array of re-exported specifiers; refused or missing sources give the
// empty pair.
const assert = require('assert');
const { internalBinding } = require('internal/test/binding');
const { parse } = internalBinding('cjs_lexer');

function lex(source) {
  const [names, reexports] = parse(source);
  assert.ok(names instanceof Set);
  assert.ok(Array.isArray(reexports));
  return { names: [...names], reexports };
}

const cases = [
  [undefined, [], []],
  [null, [], []],
  ['', [], []],
  ['exports.a = 1; exports["b"] = 2; module.exports.a = 3;', ['a', 'b'], []],
  ['module.exports = { x, y: z, ...require("./w") }', ['x', 'y'], ['./w']],
  ['exports["caf\\u00e9"] = 1; exports.ñ = 2', ['café', 'ñ'], []],
  ['__exportStar(require("./s"), exports)', [], ['./s']],
  ['exports.a = 1; )', [], []],
  ['import x from "y"; exports.a = 1', [], []],
  ['#!/usr/bin/env vorn\nexports.main = 1', ['main'], []],
];
for (const [source, names, reexports] of cases) {
  assert.deepStrictEqual(lex(source), { names, reexports },
                         JSON.stringify(source));
}
console.log('ok');
