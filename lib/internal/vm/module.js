'use strict';

// vm.SourceTextModule and vm.SyntheticModule (--experimental-vm-modules):
// module records the caller links itself, in the main context or in a
// script context.

const {
  ArrayIsArray,
  ArrayPrototypeForEach,
  ArrayPrototypeIndexOf,
  ArrayPrototypeMap,
  ObjectFreeze,
  PromiseAll,
  SafeSet,
  Symbol,
  FunctionPrototypeCall,
} = primordials;

const {
  ModuleWrap,
  kUninstantiated,
  kInstantiating,
  kInstantiated,
  kEvaluating,
  kEvaluated,
  kErrored,
} = internalBinding('module_wrap');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_VM_MODULE_ALREADY_LINKED,
    ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA,
    ERR_VM_MODULE_DIFFERENT_CONTEXT,
    ERR_VM_MODULE_LINK_FAILURE,
    ERR_VM_MODULE_NOT_MODULE,
    ERR_VM_MODULE_STATUS,
  },
} = require('internal/errors');
const {
  validateBoolean,
  validateFunction,
  validateInt32,
  validateObject,
  validateString,
  validateUint32,
} = require('internal/validators');
const { isContext, validateContext } = require('internal/vm');
const { registerSymbol } = require('internal/modules/esm/utils');

const kWrap = Symbol('kWrap');
const kContext = Symbol('kContext');
const kLinking = Symbol('kLinking');

const statusNames = ['unlinked', 'linking', 'linked', 'evaluating',
                     'evaluated', 'errored'];

function statusOf(module) {
  const wrap = module[kWrap];
  const status = wrap.getStatus();
  if (status === kUninstantiated) {
    if (module[kLinking] === 'linking') return 'linking';
    return 'unlinked';
  }
  if (status === kInstantiating) return 'linking';
  return statusNames[status];
}

let moduleCounter = 0;

class Module {
  constructor(options) {
    if (new.target === Module) {
      throw new ERR_INVALID_ARG_TYPE('this', ['SourceTextModule', 'SyntheticModule'], this);
    }
    const { context, identifier } = options;
    if (context !== undefined) validateContext(context, 'options.context');
    if (identifier !== undefined) validateString(identifier, 'options.identifier');
    this[kContext] = context;
    this[kLinking] = undefined;
  }

  get identifier() { return this[kWrap].url; }

  get context() { return this[kContext]; }

  get status() { return statusOf(this); }

  get namespace() {
    if (this[kWrap].getStatus() < kInstantiated) {
      throw new ERR_VM_MODULE_STATUS('must not be unlinked or linking');
    }
    return this[kWrap].getNamespace();
  }

  get error() {
    if (this[kWrap].getStatus() !== kErrored) {
      throw new ERR_VM_MODULE_STATUS('must be errored');
    }
    return this[kWrap].getError();
  }

  async evaluate(options = {}) {
    validateObject(options, 'options');
    let timeout = options.timeout;
    if (timeout === undefined) {
      timeout = -1;
    } else {
      validateUint32(timeout, 'options.timeout', true);
    }
    const { breakOnSigint = false } = options;
    validateBoolean(breakOnSigint, 'options.breakOnSigint');
    const status = this[kWrap].getStatus();
    if (status !== kInstantiated && status !== kEvaluated &&
        status !== kErrored) {
      throw new ERR_VM_MODULE_STATUS(
        'must be one of linked, evaluated, or errored');
    }
    await this[kWrap].evaluate(timeout, breakOnSigint);
  }
}

class SourceTextModule extends Module {
  constructor(sourceText, options = {}) {
    validateString(sourceText, 'sourceText');
    validateObject(options, 'options');
    super(options);
    const {
      lineOffset = 0,
      columnOffset = 0,
      initializeImportMeta,
      importModuleDynamically,
      cachedData,
    } = options;
    let { identifier } = options;
    validateInt32(lineOffset, 'options.lineOffset');
    validateInt32(columnOffset, 'options.columnOffset');
    if (initializeImportMeta !== undefined) {
      validateFunction(initializeImportMeta, 'options.initializeImportMeta');
    }
    if (importModuleDynamically !== undefined) {
      validateFunction(importModuleDynamically, 'options.importModuleDynamically');
    }
    if (identifier === undefined) {
      identifier = `vm:module(${moduleCounter++})`;
    }
    const idSymbol = Symbol(identifier);
    this[kWrap] = new ModuleWrap(identifier, this[kContext], sourceText,
                                 lineOffset, columnOffset,
                                 cachedData ?? idSymbol);
    const self = this;
    // Compiled from cached data, the record gets an id of its own, which
    // no callback is registered for.
    if (cachedData === undefined) {
      registerSymbol(idSymbol, {
        __proto__: null,
        referrer: this,
        initializeImportMeta: initializeImportMeta === undefined ? undefined :
          (meta) => initializeImportMeta(meta, self),
        importModuleDynamically: importModuleDynamically === undefined ?
          undefined :
          (specifier, referrer, attributes) =>
            importModuleDynamically(specifier, self, attributes),
      });
    }
    this.dependencySpecifiers = ObjectFreeze(ArrayPrototypeMap(
      this[kWrap].getModuleRequests(), (request) => request.specifier));
  }

  async link(linker) {
    validateFunction(linker, 'linker');
    if (this[kLinking] !== undefined || this[kWrap].getStatus() !== kUninstantiated) {
      throw new ERR_VM_MODULE_ALREADY_LINKED();
    }
    this[kLinking] = 'linking';
    try {
      await linkGraph(this, linker, new SafeSet());
      this[kWrap].instantiate();
    } catch (error) {
      this[kLinking] = undefined;
      throw error;
    }
    this[kLinking] = 'linked';
  }

  createCachedData() {
    const status = this[kWrap].getStatus();
    if (status === kEvaluating || status === kEvaluated || status === kErrored) {
      throw new ERR_VM_MODULE_CANNOT_CREATE_CACHED_DATA();
    }
    return this[kWrap].createCachedData();
  }
}

// Links `module` and, depth first, every module the linker hands back.
async function linkGraph(module, linker, seen) {
  if (seen.has(module)) return;
  seen.add(module);
  if (module instanceof SyntheticModule) return;
  if (module[kLinking] === 'linked-requests') return;
  const requests = module[kWrap].getModuleRequests();
  const targets = await PromiseAll(ArrayPrototypeMap(requests, async (request) => {
    const target = await linker(request.specifier, module, {
      attributes: request.attributes,
      assert: request.attributes,
    });
    if (!(target instanceof Module)) throw new ERR_VM_MODULE_NOT_MODULE();
    if (target.context !== module.context) {
      throw new ERR_VM_MODULE_DIFFERENT_CONTEXT();
    }
    if (target.status === 'errored') {
      throw new ERR_VM_MODULE_LINK_FAILURE(
        `request for '${request.specifier}' resolved to an errored module`);
    }
    return target;
  }));
  module[kWrap].link(ArrayPrototypeMap(targets, (t) => t[kWrap]));
  module[kLinking] = 'linked-requests';
  for (let i = 0; i < targets.length; i++) {
    if (targets[i].status === 'unlinked') {
      await linkGraph(targets[i], linker, seen);
      targets[i][kLinking] = 'linked';
    }
  }
}

class SyntheticModule extends Module {
  constructor(exportNames, evaluateCallback, options = {}) {
    if (!ArrayIsArray(exportNames)) {
      throw new ERR_INVALID_ARG_TYPE('exportNames', 'Array', exportNames);
    }
    ArrayPrototypeForEach(exportNames, (name, i) => {
      validateString(name, `exportNames[${i}]`);
      if (ArrayPrototypeIndexOf(exportNames, name) !== i) {
        throw new ERR_INVALID_ARG_TYPE(`exportNames[${i}]`, 'unique string', name);
      }
    });
    validateFunction(evaluateCallback, 'evaluateCallback');
    validateObject(options, 'options');
    super(options);
    let { identifier } = options;
    if (identifier === undefined) identifier = `vm:module(${moduleCounter++})`;
    const self = this;
    this[kWrap] = new ModuleWrap(identifier, this[kContext], exportNames,
                                 function() { return FunctionPrototypeCall(evaluateCallback, self); });
    this[kLinking] = 'linked';
  }

  async link() {
    // Nothing to link; the record is ready for evaluation.
    if (this[kWrap].getStatus() === kUninstantiated) this[kWrap].instantiate();
  }

  setExport(name, value) {
    validateString(name, 'name');
    if (this[kWrap].getStatus() < kInstantiated) {
      throw new ERR_VM_MODULE_STATUS('must be linked');
    }
    this[kWrap].setExport(name, value);
  }
}

module.exports = {
  Module,
  SourceTextModule,
  SyntheticModule,
  isContext,
};
