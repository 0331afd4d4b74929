'use strict';

// The public "vm" module: compiling and running scripts in the main
// context or in script contexts, and compiling functions.

const {
  ArrayPrototypeForEach,
  ObjectFreeze,
  Symbol,
} = primordials;

const {
  ContextifyScript,
  compileFunction: compileFunctionBinding,
} = internalBinding('contextify');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
  },
} = require('internal/errors');
const {
  createContext,
  enterContext,
  isContext,
  leaveContext,
  measureMemory,
  validateContext,
  DONT_CONTEXTIFY,
} = require('internal/vm');
const {
  kValidateObjectAllowArray,
  validateArray,
  validateBoolean,
  validateInt32,
  validateObject,
  validateString,
  validateUint32,
} = require('internal/validators');

const { isArrayBufferView } = require('internal/util/types');

// Dynamic import() from code compiled here routes to this symbol.
const { kVmDefaultImportId: kDefaultImportId } = require('internal/modules/esm/utils');

const kUseMainContextDefaultLoader =
  Symbol('vm_dynamic_import_main_context_default');

// The id symbol that routes import() of one compiled script or function:
// the default one, a symbol the caller gives (the main context's loader
// for USE_MAIN_CONTEXT_DEFAULT_LOADER), or a new one whose registry calls
// `importModuleDynamically`. `registry.referrer` is set by the caller once
// the script or function exists.
function importIdFor(importModuleDynamically, name) {
  if (importModuleDynamically === undefined) {
    return { id: kDefaultImportId, registry: null };
  }
  if (typeof importModuleDynamically === 'symbol') {
    return { id: importModuleDynamically, registry: null };
  }
  if (typeof importModuleDynamically !== 'function') {
    throw new ERR_INVALID_ARG_TYPE('options.importModuleDynamically',
                                   ['function', 'symbol'],
                                   importModuleDynamically);
  }
  const id = Symbol(name);
  const registry = {
    __proto__: null,
    referrer: undefined,
    // A vm module answered here stands for its namespace (see
    // internal/modules/esm/utils).
    importModuleDynamically(specifier, referrer, attributes) {
      return importModuleDynamically(specifier, referrer, attributes);
    },
  };
  require('internal/modules/esm/utils').registerSymbol(id, registry);
  return { id, registry };
}

function validateCachedData(cachedData, name) {
  if (cachedData !== undefined && !isArrayBufferView(cachedData)) {
    throw new ERR_INVALID_ARG_TYPE(
      name, ['Buffer', 'TypedArray', 'DataView'], cachedData);
  }
}

function validateRunOptions(options) {
  validateObject(options, 'options');
  const {
    displayErrors = true,
    breakOnSigint = false,
    timeout,
  } = options;
  if (timeout !== undefined) validateUint32(timeout, 'options.timeout', true);
  validateBoolean(displayErrors, 'options.displayErrors');
  validateBoolean(breakOnSigint, 'options.breakOnSigint');
  return {
    timeout: timeout === undefined ? -1 : timeout,
    displayErrors,
    breakOnSigint,
  };
}

class Script extends ContextifyScript {
  constructor(code, options = {}) {
    code = `${code}`;
    if (typeof options === 'string') options = { filename: options };
    validateObject(options, 'options');
    const {
      filename = 'evalmachine.<anonymous>',
      lineOffset = 0,
      columnOffset = 0,
      cachedData,
      produceCachedData = false,
      importModuleDynamically,
    } = options;
    validateString(filename, 'options.filename');
    validateInt32(lineOffset, 'options.lineOffset');
    validateInt32(columnOffset, 'options.columnOffset');
    validateCachedData(cachedData, 'options.cachedData');
    validateBoolean(produceCachedData, 'options.produceCachedData');
    if (options.parsingContext !== undefined) {
      validateContext(options.parsingContext, 'options.parsingContext');
    }
    const { id, registry } = importIdFor(importModuleDynamically, filename);
    super(code, filename, lineOffset, columnOffset, cachedData,
          produceCachedData, undefined, id);
    if (registry !== null) registry.referrer = this;
  }

  runInThisContext(options = {}) {
    const { timeout, displayErrors, breakOnSigint } = validateRunOptions(options);
    return super.runInContext(null, timeout, displayErrors, breakOnSigint, false);
  }

  runInContext(contextifiedObject, options = {}) {
    validateContext(contextifiedObject, 'contextifiedObject');
    const { timeout, displayErrors, breakOnSigint } = validateRunOptions(options);
    const state = enterContext(contextifiedObject);
    let result;
    try {
      result = super.runInContext(contextifiedObject, timeout, displayErrors,
                                  breakOnSigint, false);
    } finally {
      // The binding ran the context's microtasks under the time limit.
      leaveContext(contextifiedObject, state, false);
    }
    // The context's global stands for the sandbox.
    return result === state.global ? contextifiedObject : result;
  }

  runInNewContext(contextObject, options = {}) {
    const context = createContext(contextObject, getContextOptions(options));
    return this.runInContext(context, options);
  }
}

function getContextOptions(options) {
  if (!options) return {};
  const contextOptions = {
    name: options.contextName,
    origin: options.contextOrigin,
    codeGeneration: undefined,
    microtaskMode: options.microtaskMode,
  };
  if (contextOptions.name !== undefined) {
    validateString(contextOptions.name, 'options.contextName');
  }
  if (contextOptions.origin !== undefined) {
    validateString(contextOptions.origin, 'options.contextOrigin');
  }
  if (options.contextCodeGeneration !== undefined) {
    validateObject(options.contextCodeGeneration, 'options.contextCodeGeneration');
    const { strings, wasm } = options.contextCodeGeneration;
    if (strings !== undefined) validateBoolean(strings, 'options.contextCodeGeneration.strings');
    if (wasm !== undefined) validateBoolean(wasm, 'options.contextCodeGeneration.wasm');
    contextOptions.codeGeneration = { strings, wasm };
  }
  return contextOptions;
}

function getRunOptions(options) {
  if (typeof options === 'string') return { filename: options };
  return options ?? {};
}

function createScript(code, options) {
  return new Script(code, options);
}

function runInThisContext(code, options) {
  options = getRunOptions(options);
  return createScript(code, options).runInThisContext(options);
}

function compileFunction(code, params, options = {}) {
  validateString(code, 'code');
  if (params !== undefined) {
    validateArray(params, 'params');
    ArrayPrototypeForEach(params, (param, i) => validateString(param, `params[${i}]`));
  }
  validateObject(options, 'options');
  const {
    filename = '',
    columnOffset = 0,
    lineOffset = 0,
    cachedData,
    produceCachedData = false,
    parsingContext,
    contextExtensions = [],
    importModuleDynamically,
  } = options;
  validateString(filename, 'options.filename');
  validateInt32(columnOffset, 'options.columnOffset');
  validateInt32(lineOffset, 'options.lineOffset');
  validateCachedData(cachedData, 'options.cachedData');
  validateBoolean(produceCachedData, 'options.produceCachedData');
  if (parsingContext !== undefined) {
    validateContext(parsingContext, 'options.parsingContext');
    // The sandbox's properties become visible to the function's code.
    leaveContext(parsingContext, enterContext(parsingContext));
  }
  validateArray(contextExtensions, 'options.contextExtensions');
  ArrayPrototypeForEach(contextExtensions, (extension, i) => {
    validateObject(extension, `options.contextExtensions[${i}]`);
  });
  const { id, registry } = importIdFor(importModuleDynamically, filename);
  const result = compileFunctionBinding(
    code, filename, lineOffset, columnOffset, cachedData, produceCachedData,
    parsingContext, contextExtensions, params, id);
  const fn = result.function;
  if (registry !== null) registry.referrer = fn;
  if (produceCachedData) {
    fn.cachedDataProduced = result.cachedDataProduced ?? false;
    if (result.cachedData !== undefined) fn.cachedData = result.cachedData;
  }
  if (result.cachedDataRejected !== undefined) {
    fn.cachedDataRejected = result.cachedDataRejected;
  }
  return fn;
}

function runInContext(code, contextifiedObject, options) {
  validateContext(contextifiedObject, 'contextifiedObject');
  options = getRunOptions(options);
  return createScript(code, options).runInContext(contextifiedObject, options);
}

function runInNewContext(code, contextObject, options) {
  options = getRunOptions(options);
  contextObject = createContext(contextObject, getContextOptions(options));
  return createScript(code, options).runInContext(contextObject, options);
}

const constants = ObjectFreeze({
  __proto__: null,
  USE_MAIN_CONTEXT_DEFAULT_LOADER: kUseMainContextDefaultLoader,
  DONT_CONTEXTIFY,
});

const vm = {
  Script,
  compileFunction,
  constants,
  createContext,
  createScript,
  isContext,
  measureMemory,
  runInContext,
  runInNewContext,
  runInThisContext,
};
module.exports = vm;

// vm.SourceTextModule and vm.SyntheticModule with --experimental-vm-modules.
if (require('internal/options').getOptionValue('--experimental-vm-modules')) {
  const { SourceTextModule, SyntheticModule } = require('internal/vm/module');
  vm.SourceTextModule = SourceTextModule;
  vm.SyntheticModule = SyntheticModule;
}
