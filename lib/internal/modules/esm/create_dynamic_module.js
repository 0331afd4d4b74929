'use strict';

// A module whose exports are set by a function rather than by source text:
// createDynamicModule(imports, exports, url, evaluate) makes a record that
// imports the `imports` specifiers, exports the `exports` names, and on
// evaluation calls evaluate(reflect). `reflect.exports[name].set(value)`
// sets an export (live); `reflect.imports[specifier]` is the namespace of
// an import. The caller links the record like any other.

const {
  ArrayPrototypeForEach,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  JSONStringify,
  ObjectFreeze,
  RegExpPrototypeExec,
  SafeSet,
  Symbol,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_VALUE },
} = require('internal/errors');
const { validateArray, validateFunction, validateString } =
  require('internal/validators');

let counter = 0;

// Names that can stand in `export { local as name }` on this engine.
const kIdentifier = /^[\p{ID_Start}$_][\p{ID_Continue}$\u200C\u200D]*$/u;

function checkNames(list, name, pattern) {
  const seen = new SafeSet();
  ArrayPrototypeForEach(list, (item, i) => {
    validateString(item, `${name}[${i}]`);
    if (pattern !== undefined && RegExpPrototypeExec(pattern, item) === null) {
      throw new ERR_INVALID_ARG_VALUE(`${name}[${i}]`, item, 'is not an identifier');
    }
    if (seen.has(item)) {
      throw new ERR_INVALID_ARG_VALUE(`${name}[${i}]`, item, 'is listed twice');
    }
    seen.add(item);
  });
}

/**
 * @param {string[]} imports specifiers the record imports
 * @param {string[]} exports names the record exports
 * @param {string} [url] the record's URL
 * @param {(reflect: object) => void} [evaluate] sets the exports
 * @returns {{ module: ModuleWrap, reflect: object }}
 */
function createDynamicModule(imports, exports, url = '', evaluate) {
  validateArray(imports, 'imports');
  validateArray(exports, 'exports');
  validateString(url, 'url');
  if (evaluate !== undefined) validateFunction(evaluate, 'evaluate');
  checkNames(imports, 'imports');
  checkNames(exports, 'exports', kIdentifier);

  const { ModuleWrap } = internalBinding('module_wrap');
  const { registerSymbol } = require('internal/modules/esm/utils');

  const reflect = {
    __proto__: null,
    exports: { __proto__: null },
    imports: { __proto__: null },
  };
  const source = [
    ...ArrayPrototypeMap(imports, (specifier, i) =>
      `import * as $import_${i} from ${JSONStringify(specifier)};\n` +
      `import.meta.imports[${JSONStringify(specifier)}] = $import_${i};`),
    ...ArrayPrototypeMap(exports, (name) =>
      `let $e_${name};\nexport { $e_${name} as ${name} };\n` +
      `import.meta.exports.${name} = {\n` +
      `  get: () => $e_${name},\n  set: (value) => { $e_${name} = value; },\n};`),
    'import.meta.done();',
  ];

  const idSymbol = Symbol(`dynamic module ${url}`);
  registerSymbol(idSymbol, {
    initializeImportMeta(meta) {
      meta.exports = reflect.exports;
      meta.imports = reflect.imports;
      meta.done = () => {
        ObjectFreeze(reflect.exports);
        ObjectFreeze(reflect.imports);
        if (evaluate !== undefined) evaluate(reflect);
      };
    },
  });
  const identifier = url || `dynamic-module:${counter++}`;
  const module = new ModuleWrap(identifier, undefined,
                                ArrayPrototypeJoin(source, '\n'), 0, 0, idSymbol);
  return { __proto__: null, module, reflect };
}

module.exports = { createDynamicModule };
