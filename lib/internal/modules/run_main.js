'use strict';

// Running the main entry point: `vorn file` resolves the file and loads it
// as the main CommonJS module, or through the ES module loader when it is
// an ES module.

const {
  PromisePrototypeThen,
  PromiseReject,
  StringPrototypeEndsWith,
  WeakMapPrototypeSet,
  globalThis,
} = primordials;

const path = require('path');
const { getOptionValue } = require('internal/options');
const {
  getNearestParentPackageJSONType,
} = require('internal/modules/package_json_reader');

/** The file the entry argument names, or the argument when none is found. */
function resolveMainPath(main) {
  const { Module } = require('internal/modules/cjs/loader');
  // A missing entry is reported by the loader with the usual error.
  return Module._findPath(path.resolve(main), null, true) || undefined;
}

/** Whether the entry must run through the ES module loader. */
function shouldUseESMLoader(mainPath) {
  const imports = getOptionValue('--import');
  if (imports && imports.length > 0) return true;
  if (getOptionValue('--experimental-loader').length > 0) return true;
  if (StringPrototypeEndsWith(mainPath, '.mjs') ||
      StringPrototypeEndsWith(mainPath, '.mts') ||
      StringPrototypeEndsWith(mainPath, '.wasm')) {
    return true;
  }
  if (StringPrototypeEndsWith(mainPath, '.cjs') ||
      StringPrototypeEndsWith(mainPath, '.cts')) {
    return false;
  }
  if (StringPrototypeEndsWith(mainPath, '.js') ||
      StringPrototypeEndsWith(mainPath, '.ts') ||
      path.extname(mainPath) === '') {
    return getNearestParentPackageJSONType(mainPath) === 'module';
  }
  return false;
}

let triggerUncaughtException;
function reportEntryError(error) {
  triggerUncaughtException ??=
    internalBinding('errors').triggerUncaughtException;
  triggerUncaughtException(error, true /* fromPromise */);
}

/**
 * Records the entry's evaluation for the exit check of unsettled top-level
 * await, and reports its failure as an uncaught exception.
 */
function trackEntryPoint(promise, wrap) {
  const {
    privateSymbols: {
      entry_point_module_private_symbol,
      entry_point_promise_private_symbol,
    },
  } = internalBinding('util');
  // A private symbol is a weak map on this engine.
  WeakMapPrototypeSet(entry_point_promise_private_symbol, globalThis, promise);
  if (wrap !== undefined) {
    WeakMapPrototypeSet(entry_point_module_private_symbol, globalThis, wrap);
  }
  return PromisePrototypeThen(promise, undefined, reportEntryError);
}

/** Runs --import modules, in order, before the entry. */
async function runImports(loader, parentURL) {
  const imports = getOptionValue('--import');
  if (!imports) return;
  const { takePipedEntry } = require('internal/modules/helpers');
  for (let i = 0; i < imports.length; i++) {
    takePipedEntry(imports[i], true);
    await loader.importModule(imports[i], parentURL, { __proto__: null });
  }
}


/**
 * Runs the module at `url` as the main ES module; `source` when the text
 * was read already (a CommonJS entry found to be an ES module). A URL the
 * user gave (`resolve`) goes through the resolve step first, so a missing
 * file is reported as a missing module.
 */
function runEntryPointWithESMLoader(url, source, resolve = false) {
  const { initializeESM } = require('internal/modules/esm/utils');
  initializeESM();
  const { getOrInitializeCascadedLoader } =
    require('internal/modules/esm/loader');
  const loader = getOrInitializeCascadedLoader();
  const { pathToFileURL } = require('internal/url');
  const cwdURL = pathToFileURL(`${process.cwd()}/`).href;
  let job;
  const start = () => {
    if (resolve) {
      job = loader.getModuleJob(url, undefined, { __proto__: null }, true);
    } else {
      job = source !== undefined ?
        loader.getJobFromURL(url, 'module', { __proto__: null }, true, source) :
        loader.getJobFromURL(url, undefined, { __proto__: null }, true);
    }
    // --inspect-brk pauses before the first statement of the program's
    // modules (the loader's own frames are skipped).
    if (getOptionValue('--inspect-brk') &&
        internalBinding('config').hasInspector) {
      const { callAndPauseOnStart } = internalBinding('inspector');
      return callAndPauseOnStart(() => job.run(), undefined);
    }
    return job.run();
  };
  let promise;
  // Each --loader module's hooks, in order, before anything else loads.
  const loaders = getOptionValue('--experimental-loader');
  for (let i = 0; i < loaders.length; i++) {
    try {
      require('internal/modules/esm/hooks').register(loaders[i], cwdURL);
    } catch (error) {
      return trackEntryPoint(PromiseReject(error), undefined);
    }
  }
  const imports = getOptionValue('--import');
  if (imports && imports.length > 0) {
    promise = PromisePrototypeThen(runImports(loader, cwdURL), start);
    return trackEntryPoint(promise, undefined);
  }
  try {
    promise = start();
  } catch (error) {
    promise = PromiseReject(error);
  }
  return trackEntryPoint(promise, job?.module);
}

/**
 * Loads the main module.
 * @param {string} main the entry argument (process.argv[1])
 */
function executeUserEntryPoint(main = process.argv[1]) {
  const { endStartUpTiering } = internalBinding('process_methods');
  if (getOptionValue('--entry-url')) {
    // A URL: query and fragment are part of the module's identity, so it
    // goes through the ES module loader, which settles its format.
    endStartUpTiering();
    runEntryPointWithESMLoader(main, undefined, true);
    return;
  }
  // A program given as a pipe or FIFO is read here, to its end.
  require('internal/modules/helpers').takePipedEntry(main);
  const resolvedMain = resolveMainPath(main);
  if (resolvedMain !== undefined && shouldUseESMLoader(resolvedMain)) {
    endStartUpTiering();
    const { pathToFileURL } = require('internal/url');
    runEntryPointWithESMLoader(pathToFileURL(resolvedMain).href);
    return;
  }
  const { Module } = require('internal/modules/cjs/loader');
  // The loader ends bootstrap's warm-up thresholds before the module's code
  // runs; a main module without any (JSON, an add-on) ends them here.
  Module._load(main, null, true);
  endStartUpTiering();
}

module.exports = {
  executeUserEntryPoint,
  resolveMainPath,
  runEntryPointWithESMLoader,
  trackEntryPoint,
};
