'use strict';

// Translators: a loaded source of each format becomes one module record.

const {
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  JSONParse,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  SafeMap,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { ModuleWrap } = internalBinding('module_wrap');
const { source_text_module_default_hdo } = internalBinding('symbols');
const { fileURLToPath } = require('internal/url');
const { stripBOM, loadBuiltinModule } = require('internal/modules/helpers');
const { BuiltinModule } = require('internal/bootstrap/realm');
const {
  codes: {
    ERR_UNKNOWN_MODULE_FORMAT,
    ERR_UNKNOWN_BUILTIN_MODULE,
  },
} = require('internal/errors');

const translators = new SafeMap();

function errPath(url) {
  if (StringPrototypeStartsWith(url, 'file:')) {
    try { return fileURLToPath(url); } catch { /* keep the URL */ }
  }
  return url;
}

// A record of source text, compiled for the default loader (its import()
// and import.meta route back here; the compile cache may serve it).
translators.set('module', function moduleStrategy(url, source) {
  return new ModuleWrap(url, undefined, `${source}`, 0, 0,
                        source_text_module_default_hdo);
});

// Export names of a CommonJS module for importers. The export lexer is not
// built yet: the module runs when it is first imported, and its exports
// object's own keys at that point are the names.
let cjsNamesHook = null;
function setCommonJSExportNamesHook(fn) { cjsNamesHook = fn; }

function commonJSExportNames(exports, source, filename) {
  if (cjsNamesHook !== null) {
    const names = cjsNamesHook(source, filename, exports);
    if (names !== undefined) return names;
  }
  if (exports === null ||
      (typeof exports !== 'object' && typeof exports !== 'function')) {
    return [];
  }
  return ArrayPrototypeFilter(ObjectKeys(exports),
                              (name) => name !== 'default');
}

function cjsWrap(url, module, exports, names, isMain) {
  const exportNames = ['default', 'module.exports'];
  for (let i = 0; i < names.length; i++) {
    if (!ArrayPrototypeIncludes(exportNames, names[i])) {
      ArrayPrototypePush(exportNames, names[i]);
    }
  }
  return new ModuleWrap(url, undefined, exportNames, function() {
    // The exports may have been replaced while the module ran.
    const current = module !== undefined ? module.exports : exports;
    this.setExport('default', current);
    this.setExport('module.exports', current);
    for (let i = 2; i < exportNames.length; i++) {
      const name = exportNames[i];
      let value;
      try {
        value = current?.[name];
      } catch {
        // A throwing getter exports undefined.
      }
      this.setExport(name, value);
    }
  }, module);
}

translators.set('commonjs', function commonjsStrategy(url, source, isMain) {
  const filename = fileURLToPath(url);
  const { Module } = require('internal/modules/cjs/loader');
  let module = Module._cache[filename];
  if (module === undefined || (!module.loaded && module.exports === undefined)) {
    Module._load(filename, undefined, isMain);
    module = Module._cache[filename];
  }
  const exports = module !== undefined ? module.exports : undefined;
  const names = commonJSExportNames(exports, source, filename);
  return cjsWrap(url, module, exports, names, isMain);
});

translators.set('json', function jsonStrategy(url, source) {
  let value;
  try {
    value = JSONParse(stripBOM(`${source}`));
  } catch (err) {
    err.message = errPath(url) + ': ' + err.message;
    throw err;
  }
  return new ModuleWrap(url, undefined, ['default'], function() {
    this.setExport('default', value);
  });
});

translators.set('builtin', function builtinStrategy(url) {
  const id = StringPrototypeSlice(url, 5);
  const mod = loadBuiltinModule(id);
  if (mod === undefined) throw new ERR_UNKNOWN_BUILTIN_MODULE(url);
  const exports = mod.exports;
  const names = ['default'];
  if (exports !== null &&
      (typeof exports === 'object' || typeof exports === 'function')) {
    const keys = ObjectKeys(exports);
    for (let i = 0; i < keys.length; i++) {
      if (keys[i] !== 'default') ArrayPrototypePush(names, keys[i]);
    }
  }
  return new ModuleWrap(url, undefined, names, function() {
    this.setExport('default', exports);
    for (let i = 1; i < names.length; i++) {
      let value;
      try {
        value = exports[names[i]];
      } catch {
        // A lazy export whose module is not there yet stays undefined.
      }
      this.setExport(names[i], value);
    }
  });
});

// WebAssembly: a generated module imports what the binary imports and
// re-exports the instance's exports.
translators.set('wasm', function wasmStrategy(url, source) {
  const compiled = new WebAssembly.Module(source);
  const imports = WebAssembly.Module.imports(compiled);
  const exports = WebAssembly.Module.exports(compiled);
  const specifiers = [];
  for (let i = 0; i < imports.length; i++) {
    if (!ArrayPrototypeIncludes(specifiers, imports[i].module)) {
      ArrayPrototypePush(specifiers, imports[i].module);
    }
  }
  let text = '';
  for (let i = 0; i < specifiers.length; i++) {
    text += `import * as $import_${i} from ${JSONStringifyText(specifiers[i])};\n`;
  }
  text += 'const $imports = { __proto__: null };\n';
  for (let i = 0; i < specifiers.length; i++) {
    text += `$imports[${JSONStringifyText(specifiers[i])}] = $import_${i};\n`;
  }
  text += 'const $instance = import.meta.vornWasmInstantiate($imports);\n';
  for (let i = 0; i < exports.length; i++) {
    const name = exports[i].name;
    text += `const $export_${i} = $instance.exports[${JSONStringifyText(name)}];\n`;
    text += `export { $export_${i} as ${JSONStringifyText(name)} };\n`;
  }
  const { wasmModules } = require('internal/modules/esm/utils');
  wasmModules.set(url, compiled);
  return new ModuleWrap(url, undefined, text, 0, 0,
                        source_text_module_default_hdo);
});

function JSONStringifyText(text) {
  return primordials.JSONStringify(`${text}`);
}

function translate(format, url, source, isMain) {
  const strategy = translators.get(format);
  if (strategy === undefined) {
    throw new ERR_UNKNOWN_MODULE_FORMAT(format, url);
  }
  return strategy(url, source, isMain);
}

module.exports = {
  cjsWrap,
  commonJSExportNames,
  setCommonJSExportNamesHook,
  translate,
  translators,
  ObjectPrototypeHasOwnProperty,
  BuiltinModule,
};
