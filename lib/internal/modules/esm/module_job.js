'use strict';

// A module job: one module record of the default loader with the jobs of
// its requests. Loading and linking are synchronous (files are read
// synchronously); only evaluation of a graph with top-level await is not.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePop,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ObjectFreeze,
  PromisePrototypeThen,
  PromiseReject,
  PromiseResolve,
  RegExpPrototypeExec,
  StringPrototypeIndexOf,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  WeakMapPrototypeSet,
} = primordials;

const {
  kInstantiated,
  kEvaluating,
  kEvaluated,
  kErrored,
  kUninstantiated,
} = internalBinding('module_wrap');
const {
  codes: {
    ERR_REQUIRE_ASYNC_MODULE,
    ERR_REQUIRE_CYCLE_MODULE,
  },
} = require('internal/errors');

// What a request without attributes is given: frozen, as an entry's are.
const kNoAttributes = ObjectFreeze({ __proto__: null });

let fileURLToPathLazy;
function urlToName(url) {
  if (StringPrototypeStartsWith(url, 'file:')) {
    fileURLToPathLazy ??= require('internal/url').fileURLToPath;
    try { return fileURLToPathLazy(url); } catch { /* keep the URL */ }
  }
  return url;
}

class ModuleJob {
  /**
   * @param {object} loader the ModuleLoader
   * @param {string} url
   * @param {object} module the ModuleWrap
   * @param {boolean} isMain
   */
  constructor(loader, url, module, isMain) {
    this.loader = loader;
    this.url = url;
    this.module = module;
    this.isMain = isMain;
    this.linked = false;
    this.dependencies = [];
    if (isMain) module.isMain = true;
  }

  /** Resolves and loads every request, depth first, then links. */
  link() {
    if (this.linked) return;
    // Set first: cycles come back here.
    this.linked = true;
    // Plain specifiers when no request has attributes, else whole entries.
    const specifiers = this.module.getModuleRequestSpecifiers();
    const requests = specifiers === undefined ?
      this.module.getModuleRequests() : undefined;
    const count = specifiers === undefined ? requests.length : specifiers.length;
    const targets = [];
    for (let i = 0; i < count; i++) {
      let specifier, attributes;
      if (specifiers === undefined) {
        ({ specifier, attributes } = requests[i]);
      } else {
        specifier = specifiers[i];
        attributes = kNoAttributes;
      }
      let job;
      try {
        job = this.loader.getModuleJob(specifier, this.url, attributes);
      } catch (err) {
        this.linked = false;
        markRequest(err, this, specifier);
        throw err;
      }
      ArrayPrototypePush(this.dependencies, job);
      ArrayPrototypePush(targets, job.module);
    }
    this.module.link(targets);
    for (let i = 0; i < this.dependencies.length; i++) {
      this.dependencies[i].link();
    }
  }

  instantiate() {
    this.link();
    const status = this.module.getStatus();
    if (status === kUninstantiated) {
      try {
        this.module.instantiate();
      } catch (err) {
        decorateLinkError(err, this);
        throw err;
      } finally {
        forgetSources(this);
      }
    }
  }

  /** Evaluates the graph; the promise settles when top-level await does. */
  run() {
    this.instantiate();
    const status = this.module.getStatus();
    if (status === kEvaluating) {
      // import() of a module of the graph being evaluated right now: its
      // evaluation promise exists once the current evaluation returns.
      return PromisePrototypeThen(PromiseResolve(), () => this.run());
    }
    if (status === kErrored) {
      const error = this.module.getError();
      return PromiseReject(error);
    }
    const done = { __proto__: null, module: this.module };
    // A module evaluated as part of another graph, with no top-level await
    // below it, is finished; asking the engine again would hand back the
    // promise of that graph's root, which may be waiting for this import.
    if (status === kEvaluated && !this.module.hasAsyncGraph) {
      return PromiseResolve(done);
    }
    this.evaluationPromise ??= PromisePrototypeThen(
      this.module.evaluate(-1, false), () => done);
    return this.evaluationPromise;
  }

  /**
   * Evaluates a graph without top-level await at once, for require().
   * @returns {object} the namespace
   */
  runSync(parentName) {
    const status = this.module.getStatus();
    if (status === kEvaluating) {
      throw new ERR_REQUIRE_CYCLE_MODULE(
        `Cannot require() ES Module ${urlToName(this.url)} in a cycle.` +
        (parentName ? ` (from ${parentName})` : ''));
    }
    this.instantiate();
    if (this.module.getStatus() === kErrored) throw this.module.getError();
    if (this.module.hasAsyncGraph) {
      if (require('internal/options').getOptionValue('--experimental-print-required-tla')) {
        printRequiredTopLevelAwait(this.module);
      }
      throw new ERR_REQUIRE_ASYNC_MODULE(urlToName(this.url), parentName);
    }
    if (this.module.getStatus() === kEvaluated) {
      return this.module.getNamespace();
    }
    return this.module.evaluateSync();
  }
}

// The graph runs up to its awaits, which the engine can then place; the
// require() still fails, as it would without the option.
function printRequiredTopLevelAwait(wrap) {
  const { getStalledTopLevelAwaitMessages } = internalBinding('module_wrap');
  if (wrap.getStatus() === kInstantiated) {
    const promise = wrap.evaluate(-1, false);
    // Its failure, if any, is not the require()'s.
    PromisePrototypeThen(promise, undefined, () => {});
  }
  const locations = getStalledTopLevelAwaitMessages(wrap);
  for (let i = 0; i < locations.length; i++) {
    process.stderr.write(`Top-level await in a required ES module at ${locations[i]}\n`);
  }
}

// The module texts stay with their jobs until the graph is instantiated,
// only to show where a request failed.
function forgetSources(job) {
  const pending = [job];
  while (pending.length > 0) {
    const next = ArrayPrototypePop(pending);
    if (next.source === undefined) continue;
    next.source = undefined;
    for (let i = 0; i < next.dependencies.length; i++) ArrayPrototypePush(pending, next.dependencies[i]);
  }
}

let arrowSymbol;
// Shows line `line` (1-based) of `source` with `width` carets from
// `column` (0-based) as the error's excerpt, as a compile error would.
function setExcerpt(err, url, source, line, column, width) {
  const lines = StringPrototypeSplit(source, '\n');
  const lineText = lines[line - 1];
  if (lineText === undefined) return;
  arrowSymbol ??= internalBinding('util').privateSymbols.arrow_message_private_symbol;
  try {
    // A private symbol is a weak map on this engine.
    WeakMapPrototypeSet(arrowSymbol, err,
                        `${urlToName(url)}:${line}\n${lineText}\n` +
                        `${StringPrototypeRepeat(' ', column)}${StringPrototypeRepeat('^', width)}\n`);
  } catch {
    // The error keeps its own excerpt.
  }
}

const kRuntimeFrame = /^\s*at (?:.* \()?vorn:[a-z_]/;

// An error the loader made lists only the loader's own frames: its first
// frame becomes the import that failed. An error from user code (a hook)
// keeps its frames.
function placeAt(err, location) {
  let stack;
  try {
    stack = err.stack;
  } catch {
    return;
  }
  if (typeof stack !== 'string') return;
  const lines = StringPrototypeSplit(stack, '\n');
  let first = 0;
  while (first < lines.length && RegExpPrototypeExec(/^\s*at /, lines[first]) === null) first++;
  if (first === lines.length || RegExpPrototypeExec(kRuntimeFrame, lines[first]) === null) return;
  try {
    err.stack = `${ArrayPrototypeJoin(ArrayPrototypeSlice(lines, 0, first), '\n')}\n    at ${location}`;
  } catch {
    // Leave the error as it is.
  }
}

// A request that cannot be resolved or loaded: the error points at the
// import in the importing module's text.
function markRequest(err, job, specifier) {
  const source = job.source;
  if (typeof source !== 'string' || err === null || typeof err !== 'object') {
    return;
  }
  let index = -1;
  for (const quote of ['\'', '"']) {
    const at = StringPrototypeIndexOf(source, quote + specifier + quote);
    if (at !== -1 && (index === -1 || at < index)) index = at;
  }
  if (index === -1) return;
  const before = StringPrototypeSplit(StringPrototypeSlice(source, 0, index), '\n');
  const line = before.length;
  const column = before[before.length - 1].length;
  setExcerpt(err, job.url, source, line, column, specifier.length + 2);
  placeAt(err, `${job.url}:${line}:${column + 1}`);
}

let acorn;
// The syntax tree of module text, or the parser's SyntaxError (with `loc`).
function parseModuleText(source) {
  acorn ??= require('internal/deps/acorn/acorn/dist/acorn');
  try {
    return acorn.parse(source, {
      __proto__: null,
      ecmaVersion: 'latest',
      sourceType: 'module',
      allowHashBang: true,
      locations: true,
    });
  } catch (err) {
    return err;
  }
}

// The offset of `column` (0-based) on line `line` (1-based) of `source`.
function offsetOf(source, line, column) {
  let at = 0;
  for (let i = 1; i < line; i++) {
    const next = StringPrototypeIndexOf(source, '\n', at);
    if (next === -1) return -1;
    at = next + 1;
  }
  return at + column;
}

// An import by name from a CommonJS module that does not export that name:
// say what such a module offers.
function commonJSImportHint(err, job, importer, line, column) {
  const tree = parseModuleText(importer.source);
  if (tree?.type !== 'Program') return;
  const offset = offsetOf(importer.source, line, column);
  let specifier;
  for (let i = 0; i < tree.body.length; i++) {
    const node = tree.body[i];
    if (node.source != null && node.start <= offset && offset < node.end) {
      specifier = node.source.value;
      break;
    }
  }
  if (specifier === undefined) return;
  const requests = importer.module.getModuleRequests();
  for (let i = 0; i < requests.length && i < importer.dependencies.length; i++) {
    if (requests[i].specifier !== specifier) continue;
    const format = importer.dependencies[i].format;
    if (format !== 'commonjs' && format !== 'commonjs-typescript') return;
    const name = StringPrototypeSlice(importer.source, offset,
                                      StringPrototypeIndexOf(importer.source, '\n', offset) >>> 0);
    const imported = RegExpPrototypeExec(/^[\p{ID_Start}$_][\p{ID_Continue}$\u200c\u200d]*/u, name)?.[0] ?? 'name';
    err.message = `${err.message}\n'${specifier}' is a CommonJS module: only the names its ` +
      'code plainly exports can be imported by name, and its default export ' +
      '(module.exports) is always available:\n\n' +
      `import pkg from '${specifier}';\nconst { ${imported} } = pkg;`;
    return;
  }
}

// Instantiation errors of the engine (a missing export, an ambiguous
// star export) carry the importing file and line only as properties: show
// them as the error's frame and excerpt.
function decorateLinkError(err, job) {
  if (err === null || typeof err !== 'object') return;
  if (err.code !== undefined) return;
  try {
    const { fileName, lineNumber, columnNumber } = err;
    if (typeof fileName === 'string' && fileName !== '' &&
        typeof lineNumber === 'number') {
      // The engine counts these columns from 0.
      const column = typeof columnNumber === 'number' ? columnNumber : 0;
      const importer = job.loader.jobs.get(fileName);
      if (typeof importer?.source === 'string') {
        commonJSImportHint(err, job, importer, lineNumber, column);
      }
      err.stack = `${err.name}: ${err.message}\n    at ${fileName}:${lineNumber}:${column + 1}`;
      const source = importer?.source;
      if (typeof source === 'string') setExcerpt(err, fileName, source, lineNumber, column, 1);
    } else {
      err.stack = `${err.name}: ${err.message}\n    at ${job.url}`;
    }
  } catch {
    // Leave the error as it is.
  }
}

// A compile error the engine could not place (an export of a name the
// module never declares comes with line 0): the parser finds the place in
// the text, and the error points there instead of at the loader.
function decorateCompileError(err, url, source) {
  if (err === null || typeof err !== 'object' || err.name !== 'SyntaxError') return;
  try {
    if (err.lineNumber !== 0 || typeof source !== 'string') return;
    const found = parseModuleText(source);
    const loc = found?.loc;
    if (found?.name !== 'SyntaxError' || typeof loc?.line !== 'number') {
      err.stack = `${err.name}: ${err.message}\n    at ${url}`;
      return;
    }
    err.stack = `${err.name}: ${err.message}\n    at ${url}:${loc.line}:${loc.column + 1}`;
    setExcerpt(err, url, source, loc.line, loc.column, 1);
  } catch {
    // Leave the error as it is.
  }
}

module.exports = {
  ModuleJob,
  decorateCompileError,
  kInstantiated,
  urlToName,
};
