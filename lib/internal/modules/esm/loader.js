'use strict';

// The default ES module loader: resolve, load, translate and keep one job
// per (URL, import type) pair; import() and require() of ES modules go
// through it.

const {
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  PromisePrototypeThen,
  SafeMap,
  StringPrototypeStartsWith,
} = primordials;

const { URL, pathToFileURL, fileURLToPath } = require('internal/url');
const { defaultResolve } = require('internal/modules/esm/resolve');
const {
  dataURLSource,
  defaultGetFormat,
} = require('internal/modules/esm/get_format');
const { translate } = require('internal/modules/esm/translators');
const { ModuleJob, urlToName } = require('internal/modules/esm/module_job');
const { getOptionValue } = require('internal/options');
const {
  codes: {
    ERR_IMPORT_ATTRIBUTE_MISSING,
    ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE,
    ERR_IMPORT_ATTRIBUTE_UNSUPPORTED,
  },
} = require('internal/errors');
const { containsModuleSyntax } = internalBinding('contextify');
const { ModuleWrap, kEvaluated } = internalBinding('module_wrap');

let fs;
function readFile(path, asText) {
  fs ??= require('fs');
  return asText ? fs.readFileSync(path, 'utf8') : fs.readFileSync(path);
}

// Formats that an import "type" attribute names, and back.
const formatTypeMap = {
  '__proto__': null,
  'builtin': 'javascript',
  'commonjs': 'javascript',
  'json': 'json',
  'module': 'javascript',
  'wasm': 'javascript',
  'addon': 'javascript',
};

function validateAttributes(url, format, attributes, dynamic) {
  const keys = ObjectKeys(attributes);
  for (let i = 0; i < keys.length; i++) {
    if (keys[i] !== 'type') {
      throw new ERR_IMPORT_ATTRIBUTE_UNSUPPORTED(keys[i], attributes[keys[i]]);
    }
  }
  const validType = formatTypeMap[format];
  const type = attributes.type;
  if (validType === 'javascript') {
    if (type !== undefined) {
      if (type === 'json') {
        throw new ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE(url, type);
      }
      throw new ERR_IMPORT_ATTRIBUTE_UNSUPPORTED('type', type);
    }
    return;
  }
  if (type === undefined) {
    // The engine hands no attributes of import() to the runtime.
    if (dynamic) return;
    throw new ERR_IMPORT_ATTRIBUTE_MISSING(url, 'type', validType);
  }
  if (type !== validType) {
    throw new ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE(url, type);
  }
}

class ModuleLoader {
  constructor() {
    // url -> job; JSON and other typed imports share one entry per URL
    // because the attribute is checked against the format.
    this.jobs = new SafeMap();
    // Hooks added by module.register() (synchronous form).
    this.resolveHooks = [];
    this.loadHooks = [];
  }

  /** @returns {{url: string, format?: string}} */
  resolve(specifier, parentURL, attributes) {
    if (this.resolveHooks.length > 0) {
      return require('internal/modules/customization_hooks')
        .runResolveHooks(this, specifier, parentURL, attributes);
    }
    return defaultResolve(specifier, { __proto__: null, parentURL });
  }

  /** The format and source of a resolved URL. */
  load(url, formatHint) {
    if (this.loadHooks.length > 0) {
      return require('internal/modules/customization_hooks')
        .runLoadHooks(this, url, formatHint);
    }
    return defaultLoad(url, formatHint);
  }

  getModuleJob(specifier, parentURL, attributes, isMain = false,
               dynamic = false) {
    const resolved = this.resolve(specifier, parentURL, attributes);
    return this.getJobFromURL(resolved.url, resolved.format, attributes, isMain,
                              undefined, dynamic);
  }

  getJobFromURL(url, formatHint, attributes = { __proto__: null }, isMain = false,
                sourceOverride = undefined, dynamic = false) {
    let job = this.jobs.get(url);
    if (job !== undefined) {
      validateAttributes(url, job.format, attributes, dynamic);
      return job;
    }
    const { format, source } = sourceOverride !== undefined ?
      { format: formatHint, source: sourceOverride } :
      this.load(url, formatHint);
    validateAttributes(url, format, attributes, dynamic);
    // Written before translating: a CommonJS module that runs during
    // translation may import this URL again.
    const module = translate(format, url, source, isMain);
    job = new ModuleJob(this, url, module, isMain);
    job.format = format;
    if (format === 'module' && typeof source === 'string') job.source = source;
    this.jobs.set(url, job);
    return job;
  }

  /**
   * import(): the namespace of the module `specifier` names for a module
   * at `parentURL`.
   */
  importModule(specifier, parentURL, attributes, isMain = false,
               dynamic = false) {
    const job = this.getModuleJob(specifier, parentURL, attributes, isMain,
                                  dynamic);
    return PromisePrototypeThen(job.run(),
                                () => job.module.getNamespace());
  }

  /** require() of an ES module file: its namespace, evaluated at once. */
  importSyncForRequire(filename, source, parentName) {
    const url = pathToFileURL(filename).href;
    let job = this.jobs.get(url);
    if (job === undefined) {
      job = this.getJobFromURL(url, 'module', { __proto__: null }, false, source);
    }
    const namespace = job.runSync(parentName);
    return { wrap: job.module, namespace };
  }
}

/** Reads a module and settles its format. */
function defaultLoad(url, formatHint) {
  const parsed = new URL(url);
  let format = formatHint ?? defaultGetFormat(parsed);
  let source;
  if (format === 'builtin') return { format, source: null };
  if (parsed.protocol === 'data:') {
    source = dataURLSource(url, format !== 'wasm');
    return { format, source };
  }
  const path = fileURLToPath(parsed);
  if (format === 'commonjs' || format === 'addon') {
    // The CommonJS loader reads it again itself.
    return { format: format === 'addon' ? 'commonjs' : format, source: null };
  }
  source = readFile(path, format !== 'wasm');
  if (format === 'commonjs-ambiguous') {
    format = getOptionValue('--experimental-detect-module') &&
      containsModuleSyntax(source, path, url, undefined) ? 'module' : 'commonjs';
    // The text is handed on: the export lexer reads it.
  }
  return { format, source };
}

let cascadedLoader;
/** The realm's default loader. */
function getOrInitializeCascadedLoader() {
  cascadedLoader ??= new ModuleLoader();
  return cascadedLoader;
}

/**
 * The require() result for an ES module namespace: the namespace itself, or
 * a facade with `__esModule` when the module has a default export but says
 * nothing about `__esModule`.
 */
function namespaceForRequire(wrap, namespace) {
  if (ObjectPrototypeHasOwnProperty(namespace, 'module.exports')) {
    return namespace['module.exports'];
  }
  if (!ObjectPrototypeHasOwnProperty(namespace, 'default') ||
      ObjectPrototypeHasOwnProperty(namespace, '__esModule')) {
    return namespace;
  }
  return createRequiredModuleFacade(wrap);
}

let facadeId;
// A module that re-exports everything of `wrap` live, plus __esModule.
function createRequiredModuleFacade(wrap) {
  facadeId ??= Symbol('vorn:internal/require_module_default_facade');
  const facade = new ModuleWrap(
    'vorn:internal/require_module_default_facade', undefined,
    'export * from \'original\'; export { default } from \'original\'; ' +
    'export const __esModule = true;', 0, 0, facadeId);
  const targets = [];
  const count = facade.getModuleRequests().length;
  for (let i = 0; i < count; i++) targets[i] = wrap;
  facade.link(targets);
  facade.instantiate();
  return facade.evaluateSync();
}

function isEvaluated(wrap) {
  return wrap.getStatus() === kEvaluated;
}

module.exports = {
  ModuleLoader,
  defaultLoad,
  getOrInitializeCascadedLoader,
  isEvaluated,
  namespaceForRequire,
  urlToName,
  StringPrototypeStartsWith,
};
