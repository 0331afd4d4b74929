'use strict';

// The default ES module loader: resolve, load, translate and keep one job
// per URL; import() and require() of ES modules go through it, and so do
// the customization hooks when some are registered.

const {
  ObjectPrototypeHasOwnProperty,
  PromisePrototypeThen,
  StringPrototypeStartsWith,
} = primordials;

const { extname } = require('path');
const { fileURLToPath, pathToFileURL } = require('internal/url');
const {
  codes: { ERR_UNKNOWN_FILE_EXTENSION },
} = require('internal/errors');
const { getOptionValue } = require('internal/options');
const {
  defaultResolve,
  getConditionsSet,
  resolvePlainRelativeFile,
} = require('internal/modules/esm/resolve');
const { translate } = require('internal/modules/esm/translators');
const { ModuleJob, urlToName } = require('internal/modules/esm/module_job');
const { validateAttributes } = require('internal/modules/esm/assert');
const { defaultLoad } = require('internal/modules/esm/load');
const { ModuleMap } = require('internal/modules/esm/module_map');
const { kEvaluated } = internalBinding('module_wrap');

class ModuleLoader {
  constructor() {
    // url -> job; JSON and other typed imports share one entry per URL
    // because the attribute is checked against the format.
    this.jobs = new ModuleMap();
    // url -> job of the module as text (`with { type: 'text' }`): the same
    // file may also be imported as code.
    this.textJobs = new ModuleMap();
  }

  /** @returns {{url: string, format?: string}} */
  resolve(specifier, parentURL, attributes) {
    if (hooks.hasResolveHooks() || getHooksProxy() !== null) {
      return hooks.runResolveHooks(specifier, {
        __proto__: null,
        conditions: getImportConditions(),
        importAttributes: attributes ?? { __proto__: null },
        parentURL,
      }, resolveStep);
    }
    return defaultResolve(specifier, { __proto__: null, parentURL });
  }

  /** The format and source of a resolved URL. */
  load(url, formatHint, attributes) {
    if (hooks.hasLoadHooks() || getHooksProxy() !== null) {
      return hooks.runLoadHooks(url, {
        __proto__: null,
        conditions: getImportConditions(),
        format: formatHint,
        importAttributes: attributes ?? { __proto__: null },
      }, loadStep);
    }
    return defaultLoad(url, formatHint, false, attributes);
  }

  loadForJob(url, formatHint, attributes, dynamic) {
    try {
      return this.load(url, formatHint, attributes);
    } catch (error) {
      // The engine hands the host no attributes of import(): a file meant to
      // be read as text arrives without its type and is of no known kind.
      if (!dynamic || error?.code !== 'ERR_UNKNOWN_FILE_EXTENSION') throw error;
      const filename = fileURLToPath(url);
      throw new ERR_UNKNOWN_FILE_EXTENSION(
        extname(filename), filename,
        'import() cannot pass import attributes on this engine, so a file to be read as text needs ' +
        "a static import with { type: 'text' }" +
        (getOptionValue('--experimental-import-text') ? '' : ' and --experimental-import-text'));
    }
  }

  getModuleJob(specifier, parentURL, attributes, isMain = false,
               dynamic = false) {
    // Without resolve hooks a relative file request is answered at once.
    if (!hooks.hasResolveHooks() && getHooksProxy() === null) {
      const url = resolvePlainRelativeFile(specifier, parentURL);
      if (url !== undefined) {
        return this.getJobFromURL(url, undefined, attributes, isMain,
                                  undefined, dynamic);
      }
    }
    const resolved = this.resolve(specifier, parentURL, attributes);
    return this.getJobFromURL(resolved.url, resolved.format, attributes, isMain,
                              undefined, dynamic);
  }

  getJobFromURL(url, formatHint, attributes = { __proto__: null }, isMain = false,
                sourceOverride = undefined, dynamic = false) {
    const asText = attributes?.type === 'text' &&
      getOptionValue('--experimental-import-text');
    const jobs = asText ? this.textJobs : this.jobs;
    let job = jobs.get(url);
    if (job !== undefined) {
      validateAttributes(url, job.format, attributes, dynamic);
      return job;
    }
    const { format, source } = sourceOverride !== undefined ?
      { format: formatHint, source: sourceOverride } :
      this.loadForJob(url, asText ? 'text' : formatHint, attributes, dynamic);
    validateAttributes(url, format, attributes, dynamic);
    // Written before translating: a CommonJS module that runs during
    // translation may import this URL again.
    const module = translate(format, url, source, isMain);
    job = new ModuleJob(this, url, module, isMain);
    job.format = format;
    if ((format === 'module' || format === 'module-typescript') &&
        typeof source === 'string') {
      job.source = source;
    }
    jobs.set(url, job);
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
  importSyncForRequire(filename, source, parentName, url = pathToFileURL(filename).href) {
    let job = this.jobs.get(url);
    if (job === undefined) {
      job = this.getJobFromURL(url, 'module', { __proto__: null }, false, source);
    }
    const namespace = job.runSync(parentName);
    return { wrap: job.module, namespace };
  }
}

const hooks = require('internal/modules/customization_hooks');
const { getHooksProxy } = require('internal/modules/esm/hooks');

function getImportConditions() {
  return [...getConditionsSet(undefined)];
}

// The steps at the end of the in-thread hook chains: the loader thread's
// chains when module.register() added some, else the default steps.
function resolveStep(specifier, context) {
  const proxy = getHooksProxy();
  if (proxy !== null) return proxy.resolve(specifier, hooks.portableContext(context));
  return defaultResolve(specifier, {
    __proto__: null,
    parentURL: context.parentURL,
    conditions: context.conditions,
  });
}

function loadStep(url, context) {
  const proxy = getHooksProxy();
  if (proxy !== null) return proxy.load(url, hooks.portableContext(context));
  // Hooks see the text of CommonJS modules too, so that they can change it.
  return defaultLoad(url, context.format, true, context.importAttributes);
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

// A namespace that re-exports everything of `wrap` live, plus __esModule.
function createRequiredModuleFacade(wrap) {
  const { createRequiredModuleFacade: create } = internalBinding('module_wrap');
  return create(wrap);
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
