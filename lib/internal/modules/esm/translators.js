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
  SafeSet,
  StringPrototypeEndsWith,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { ModuleWrap } = internalBinding('module_wrap');
const { source_text_module_default_hdo } = internalBinding('symbols');
const { fileURLToPath } = require('internal/url');
const { stripBOM, loadBuiltinModule } = require('internal/modules/helpers');
const { isTypeScriptFile, stripTypeScriptFile } = require('internal/modules/typescript');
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
function moduleStrategy(url, source) {
  const text = `${source}`;
  try {
    return new ModuleWrap(url, undefined, text, 0, 0,
                          source_text_module_default_hdo);
  } catch (err) {
    require('internal/modules/esm/module_job').decorateCompileError(err, url, text);
    throw err;
  }
}
translators.set('module', moduleStrategy);

// TypeScript runs as the JavaScript left when its types are blanked.
translators.set('module-typescript', function moduleTypeScriptStrategy(url, source) {
  return moduleStrategy(url, stripTypeScriptFile(`${source}`, errPath(url)));
});

// Export names of a CommonJS module for importers, found by the export
// lexer before the module runs; re-exports (`module.exports =
// require('./x')`) are followed to their own names.
let lexerParse;
function lexCommonJS(source) {
  lexerParse ??= internalBinding('cjs_lexer').parse;
  const { 0: names, 1: reexports } = lexerParse(source);
  return { names, reexports };
}

function commonJSExportNames(source, filename, seen = new SafeSet()) {
  const names = [];
  if (seen.has(filename)) return names;
  seen.add(filename);
  const { names: own, reexports } = lexCommonJS(source);
  for (const name of own) ArrayPrototypePush(names, name);
  if (reexports.length === 0) return names;
  const { Module } = require('internal/modules/cjs/loader');
  const parent = new Module(filename, null);
  parent.filename = filename;
  parent.paths = Module._vornModulePaths(require('path').dirname(filename));
  for (let i = 0; i < reexports.length; i++) {
    let resolved;
    try {
      resolved = Module._resolveFilename(reexports[i], parent, false);
    } catch {
      // A re-export that cannot be found gives no names; requiring it
      // fails when the module runs.
      continue;
    }
    if (BuiltinModule.normalizeRequirableId(resolved) ||
        !(StringPrototypeEndsWith(resolved, '.js') ||
          StringPrototypeEndsWith(resolved, '.cjs') ||
          StringPrototypeEndsWith(resolved, '.ts') ||
          StringPrototypeEndsWith(resolved, '.cts'))) {
      continue;
    }
    let text;
    try {
      text = readCommonJSText(resolved);
    } catch {
      continue;
    }
    const more = commonJSExportNames(text, resolved, seen);
    for (let j = 0; j < more.length; j++) ArrayPrototypePush(names, more[j]);
  }
  return names;
}

// The text of a CommonJS file as it runs: TypeScript stripped.
function readCommonJSText(filename) {
  const text = require('internal/fs/utils').readRegularFileSync(filename, 'utf8');
  return isTypeScriptFile(filename) ? stripTypeScriptFile(text, filename) : text;
}

function cjsWrap(url, filename, names, isMain, hookSource) {
  const exportNames = ['default', 'module.exports'];
  for (let i = 0; i < names.length; i++) {
    if (!ArrayPrototypeIncludes(exportNames, names[i])) {
      ArrayPrototypePush(exportNames, names[i]);
    }
  }
  return new ModuleWrap(url, undefined, exportNames, function() {
    // The module runs when its importer's graph is evaluated, in order.
    const { Module, loadCommonJSFromSource } = require('internal/modules/cjs/loader');
    const cached = Module._cache[filename];
    let exports;
    if (cached !== undefined) {
      exports = cached.exports;
    } else if (hookSource !== undefined) {
      exports = loadCommonJSFromSource(filename, url, hookSource, isMain);
    } else {
      exports = Module._load(filename, undefined, isMain);
    }
    this.setExport('default', exports);
    this.setExport('module.exports', exports);
    for (let i = 2; i < exportNames.length; i++) {
      const name = exportNames[i];
      let value;
      try {
        value = exports?.[name];
      } catch {
        // A throwing getter exports undefined.
      }
      this.setExport(name, value);
    }
  });
}

function commonjsStrategy(url, source, isMain) {
  const isFile = StringPrototypeStartsWith(url, 'file:');
  const filename = isFile ? fileURLToPath(url) : url;
  // Text from a load hook (or for a URL that is not a file) is what runs;
  // otherwise the CommonJS loader reads the file itself.
  const hookSource = source !== null && source !== undefined &&
    (!isFile || require('internal/modules/customization_hooks').hasLoadHooks() ||
     require('internal/modules/esm/hooks').getHooksProxy() !== null) ?
    `${source}` : undefined;
  const { Module } = require('internal/modules/cjs/loader');
  const cached = Module._cache[filename];
  let names;
  if (cached !== undefined && cached.loaded) {
    // Already run: its exports object has the names.
    const exports = cached.exports;
    names = exports !== null &&
      (typeof exports === 'object' || typeof exports === 'function') ?
      ArrayPrototypeFilter(ObjectKeys(exports), (name) => name !== 'default') :
      [];
  } else if (StringPrototypeEndsWith(filename, '.json') ||
             StringPrototypeEndsWith(filename, '.vorn')) {
    names = [];
  } else {
    source ??= readCommonJSText(filename);
    names = commonJSExportNames(`${source}`, filename);
  }
  return cjsWrap(url, filename, names, isMain, hookSource);
}
translators.set('commonjs', commonjsStrategy);

translators.set('commonjs-typescript', function commonjsTypeScriptStrategy(url, source, isMain) {
  if (source !== null && source !== undefined) {
    source = stripTypeScriptFile(`${source}`, errPath(url));
  } else if (!StringPrototypeStartsWith(url, 'file:')) {
    throw new ERR_UNKNOWN_MODULE_FORMAT('commonjs-typescript', url);
  }
  return commonjsStrategy(url, source, isMain);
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

// `import text from './notes.txt' with { type: 'text' }`: the file's text,
// as it is, for the default export.
translators.set('text', function textStrategy(url, source) {
  const text = `${source}`;
  return new ModuleWrap(url, undefined, ['default'], function() {
    this.setExport('default', text);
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
  commonJSExportNames,
  translate,
  translators,
  ObjectPrototypeHasOwnProperty,
  BuiltinModule,
};
