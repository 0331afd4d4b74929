'use strict';

// What the shell's global scope offers beside the usual globals: the
// CommonJS names of a module in the working directory (`require` resolves
// from there; there is no `__filename`), and every public built-in module
// under its own name, loaded when first used.

const {
  ArrayPrototypeIncludes,
  ObjectDefineProperty,
  ObjectGetOwnPropertyDescriptor,
  RegExpPrototypeExec,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/realm');

// `module` is the shell's own CommonJS module, not the built-in.
const kNotGlobals = ['module'];

function cwdOrDot() {
  try {
    return process.cwd();
  } catch {
    return '.';
  }
}

function defineValue(object, name, value, enumerable) {
  ObjectDefineProperty(object, name, {
    __proto__: null, value, writable: true, enumerable, configurable: true,
  });
}

/** The built-in ids that make sense as global names (`fs`, `child_process`, ...). */
function builtinGlobalNames() {
  const { Module } = require('internal/modules/cjs/loader');
  const names = [];
  for (const id of Module.builtinModules) {
    if (RegExpPrototypeExec(/^[a-z][a-z0-9_]*$/, id) === null) continue;
    if (!BuiltinModule.canBeRequiredWithoutScheme(id) || ArrayPrototypeIncludes(kNotGlobals, id)) continue;
    names[names.length] = id;
  }
  return names;
}

/**
 * Puts `module`, `exports`, `require` and the lazy built-in modules on
 * `object`. Assigning one of the module names replaces it for good.
 */
function addReplGlobals(object) {
  const { Module } = require('internal/modules/cjs/loader');
  const { makeRequireFunction } = require('internal/modules/helpers');
  const replModule = new Module('<repl>');
  replModule.paths = Module._vornModulePaths(cwdOrDot());
  defineValue(object, 'module', replModule, false);
  defineValue(object, 'exports', replModule.exports, false);
  defineValue(object, 'require', makeRequireFunction(replModule), false);

  const names = builtinGlobalNames();
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    const descriptor = ObjectGetOwnPropertyDescriptor(object, name);
    if (descriptor !== undefined && !descriptor.configurable) continue;
    ObjectDefineProperty(object, name, {
      __proto__: null,
      enumerable: false,
      configurable: true,
      get() {
        const lib = require(name);
        defineValue(object, name, lib, false);
        return lib;
      },
      set(value) {
        defineValue(object, name, value, true);
      },
    });
  }
}

module.exports = { addReplGlobals, builtinGlobalNames };
