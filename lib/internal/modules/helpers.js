'use strict';

// Helpers shared by the module loaders and the bootstrap: require functions,
// built-in module access, byte-order marks and the loaders' coded errors.

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeMap,
  Error,
  ErrorCaptureStackTrace,
  JSONStringify,
  ObjectDefineProperty,
  ObjectFreeze,
  SafeMap,
  SafeWeakSet,
  StringPrototypeCharCodeAt,
  StringPrototypeIncludes,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/realm');
const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_MODULE_NOT_A_FILE,
    ERR_UNKNOWN_BUILTIN_MODULE,
  },
} = require('internal/errors');
const { validateString } = require('internal/validators');
const {
  compileCacheStatus: compileCacheStatusNames,
  enableCompileCache: _enableCompileCache,
  flushCompileCache: _flushCompileCache,
  getCompileCacheDir: _getCompileCacheDir,
} = internalBinding('modules');

const fsBinding = internalBinding('fs');
const {
  fs: { O_RDONLY, S_IFDIR, S_IFIFO, S_IFMT, S_IFREG },
} = internalBinding('constants');

// fs loads with its first user. Until then no script can have replaced its
// functions, so the loaders read files and find real paths through the
// binding as they would; a path holding a NUL is still left to fs, which
// refuses it.
let fs;
let ownRealpathSync;
BuiltinModule.whenLoaded('fs', (loaded) => {
  fs = loaded;
  ownRealpathSync = loaded.realpathSync;
});

function lazyFs() {
  fs ??= require('fs');
  return fs;
}

/** Whether the binding may stand in for fs on `filename`. */
function bindingServes(filename) {
  return fs === undefined && !StringPrototypeIncludes(filename, '\u0000');
}

// The programs the command line names (the main entry, --require,
// --import) that are pipes or FIFOs: each read once, to its end, when the
// start takes it up, and served from here to the loaders' steps under its
// absolute path as given (a pipe has no real path to resolve). Modules that
// resolution finds are never entered here, and stay regular files only.
// path -> contents (a Buffer)
const pipedEntries = new SafeMap();

/**
 * Called for each program the command line names: the main entry's path,
 * or a --require or --import request (`request` true), which names a file
 * only when it is a path ("/", "./" or "../" first; anything else is a
 * package). When it names a pipe or FIFO, its contents are read now.
 */
function takePipedEntry(filename, request = false) {
  if (typeof filename !== 'string' ||
      StringPrototypeIncludes(filename, '\u0000')) {
    return;
  }
  if (request && !StringPrototypeStartsWith(filename, '/') &&
      !StringPrototypeStartsWith(filename, './') &&
      !StringPrototypeStartsWith(filename, '../')) {
    return;
  }
  const resolved = require('path').resolve(filename);
  if (pipedEntries.has(resolved)) return;
  const stats = fsBinding.stat(resolved, false, undefined, false);
  if (stats === undefined || (stats[1] & S_IFMT) !== S_IFIFO) return;
  pipedEntries.set(resolved,
                   require('internal/fs/utils').readInputFileSync(resolved));
}

/**
 * The piped programs as [path, contents] pairs, for a worker thread: the
 * pipes are read once per process, and a worker runs the same --require
 * programs.
 */
function pipedEntryList() {
  const list = [];
  for (const { 0: name, 1: contents } of pipedEntries) {
    ArrayPrototypePush(list, [name, contents]);
  }
  return list;
}

/** In a worker thread: the piped programs its parent read. */
function addPipedEntries(list) {
  if (!ArrayIsArray(list)) return;
  for (let i = 0; i < list.length; i++) {
    const { 0: name, 1: contents } = list[i];
    // A Buffer sent to a thread arrives as a plain Uint8Array.
    const { Buffer } = require('buffer');
    pipedEntries.set(name, Buffer.from(contents.buffer, contents.byteOffset,
                                       contents.byteLength));
  }
}

/** The contents of a piped program (a Buffer), or undefined. */
function pipedEntryContents(filename) {
  return pipedEntries.get(filename);
}

function readFileUtf8(filename) {
  const piped = pipedEntries.get(filename);
  if (piped !== undefined) return piped.toString('utf8');
  return bindingServes(filename) ?
    fsBinding.readFileUtf8(filename, O_RDONLY) :
    lazyFs().readFileSync(filename, 'utf8');
}

/** Whether `realpath` answers as the binding does (fs's own is unreplaced). */
function realpathIsOwn() {
  return fs === undefined || fs.realpathSync === ownRealpathSync;
}

function realpath(filename) {
  if (pipedEntries.has(filename)) return filename;
  return bindingServes(filename) ?
    fsBinding.realpath(filename, undefined) :
    lazyFs().realpathSync(filename);
}

// A device or a FIFO is a candidate file to resolution, but reading one
// as a module would not end (/dev/zero) or would wait for a writer.
function assertModuleFile(filename) {
  // Other values, and a path holding a NUL, are left to the steps that
  // refuse them.
  if (typeof filename !== 'string' ||
      StringPrototypeIncludes(filename, '\u0000') ||
      pipedEntries.has(filename)) {
    return;
  }
  const stats = fsBinding.stat(filename, false, undefined, false);
  if (stats === undefined) return;
  const type = stats[1] & S_IFMT;  // [1] is st_mode
  if (type !== S_IFREG && type !== S_IFDIR) {
    throw new ERR_MODULE_NOT_A_FILE(filename);
  }
}

// The conditions a `require` matches in a package's "exports" and
// "imports" maps, in no particular order.
const { kRequireConditions: cjsConditions } = require('internal/modules/esm/shared_constants');

// Errors the loaders made about a request, not yet placed at the call
// that made the request.
const unplacedErrors = new SafeWeakSet();

/** A plain error with a `code`, as the loaders throw them. */
function codedError(Ctor, code, message) {
  const error = new Ctor(message);
  ObjectDefineProperty(error, 'code', {
    __proto__: null,
    value: code,
    enumerable: true,
    writable: true,
    configurable: true,
  });
  unplacedErrors.add(error);
  return error;
}

// A request the loader refused points at the require() that made it, in
// the requiring file, not at the loader. Errors from the required code
// itself keep their place, and an error is placed once: in the innermost
// require, whose file asked for the missing module.
function placeAtCaller(error, caller) {
  if (error === null || typeof error !== 'object' || !unplacedErrors.has(error)) return;
  unplacedErrors.delete(error);
  ErrorCaptureStackTrace(error, caller);
}

/**
 * "Cannot find module" with the chain of requiring files.
 * @param {string} request
 * @param {string[]} requireStack
 */
function moduleNotFoundError(request, requireStack) {
  let message = `Cannot find module '${request}'`;
  if (requireStack.length > 0) {
    message += '\nRequire stack:\n- ' +
      ArrayPrototypeJoin(requireStack, '\n- ');
  }
  const error = codedError(Error, 'MODULE_NOT_FOUND', message);
  error.requireStack = requireStack;
  return error;
}

/** require() of an ES module where it is refused. */
function esmNotSupportedError(filename, why) {
  return codedError(
    Error, 'ERR_REQUIRE_ESM',
    `require() of ES Module ${filename} not supported: ${why}. ` +
    'Use import() instead.');
}

function invalidPackageTargetError(pkgPath, key, target) {
  return codedError(
    Error, 'ERR_INVALID_PACKAGE_TARGET',
    `Invalid "exports" target ${JSONStringify(target)} defined for '${key}'` +
    ` in the package config ${pkgPath}package.json`);
}

function packagePathNotExportedError(pkgPath, subpath) {
  const message = subpath === '.' ?
    `No "exports" main defined in ${pkgPath}package.json` :
    `Package subpath '${subpath}' is not defined by "exports" in ` +
    `${pkgPath}package.json`;
  return codedError(Error, 'ERR_PACKAGE_PATH_NOT_EXPORTED', message);
}

/** Drops a leading byte-order mark. */
function stripBOM(content) {
  if (StringPrototypeCharCodeAt(content) === 0xFEFF) {
    return StringPrototypeSlice(content, 1);
  }
  return content;
}

/**
 * The built-in module `id` (already normalised), loaded for users.
 * @returns {object|undefined} the BuiltinModule
 */
function loadBuiltinModule(id) {
  if (!BuiltinModule.canBeRequiredByUsers(id)) return undefined;
  const mod = BuiltinModule.map.get(id);
  mod.compileForPublicLoader();
  return mod;
}

/**
 * process.getBuiltinModule(id): the exports of a built-in module, or
 * undefined when there is none of that name.
 */
function getBuiltinModule(id) {
  validateString(id, 'id');
  const normalizedId = BuiltinModule.normalizeRequirableId(id);
  return normalizedId ? loadBuiltinModule(normalizedId).exports : undefined;
}

// require.main is an accessor until a script assigns it. Every require
// shares one getter and one setter: with functions of its own, each require
// would get a shape of its own in this engine, costing about 17 K
// instructions per module. The setter defines the value on the function
// it was called on (the require that was assigned to).
const mainDescriptor = {
  __proto__: null,
  enumerable: true,
  configurable: true,
  get() { return process.mainModule; },
  set(value) {
    ObjectDefineProperty(this, 'main', {
      __proto__: null, value, writable: true,
      enumerable: true, configurable: true,
    });
  },
};

/**
 * The `require` given to a module's code.
 * @param {object} mod the CommonJS module
 */
function makeRequireFunction(mod) {
  const Module = mod.constructor;

  function require(path) {
    try {
      return mod.require(path);
    } catch (error) {
      placeAtCaller(error, require);
      throw error;
    }
  }

  function resolve(request, options) {
    validateString(request, 'request');
    try {
      return Module._resolveFilename(request, mod, false, options);
    } catch (error) {
      placeAtCaller(error, resolve);
      throw error;
    }
  }
  require.resolve = resolve;

  function paths(request) {
    validateString(request, 'request');
    return Module._resolveLookupPaths(request, mod);
  }
  resolve.paths = paths;

  ObjectDefineProperty(require, 'main', mainDescriptor);
  require.extensions = Module._extensions;
  require.cache = Module._cache;
  return require;
}

/** The request of `require(id)` checked: a non-empty string. */
function validateRequest(id) {
  if (typeof id !== 'string') {
    throw new ERR_INVALID_ARG_TYPE('id', 'string', id);
  }
  if (id === '') {
    throw new ERR_INVALID_ARG_VALUE('id', id, 'must be a non-empty string');
  }
}

function unknownBuiltin(request) {
  return new ERR_UNKNOWN_BUILTIN_MODULE(request);
}

function formatList(list) {
  return ArrayPrototypeJoin(ArrayPrototypeMap(list, (s) => `'${s}'`), ', ');
}

// The status values of enableCompileCache(), by name.
const compileCacheStatus = { __proto__: null };
for (let i = 0; i < compileCacheStatusNames.length; i++) {
  compileCacheStatus[compileCacheStatusNames[i]] = i;
}
ObjectFreeze(compileCacheStatus);
const moduleConstants = ObjectFreeze({ __proto__: null, compileCacheStatus });

/**
 * Switches on the on-disk cache of compiled modules for this environment.
 * `options` is the directory, or { directory, portable }; without a
 * directory, VORN_COMPILE_CACHE or a folder in the temporary directory.
 * @returns {{status: number, message?: string, directory?: string}}
 */
function enableCompileCache(options) {
  let directory;
  let portable = false;
  if (options !== null && typeof options === 'object') {
    directory = options.directory;
    portable = options.portable === true;
  } else {
    directory = options;
  }
  if (directory === undefined) {
    directory = process.env.VORN_COMPILE_CACHE ||
      require('path').join(require('os').tmpdir(), 'vorn-compile-cache');
  }
  const { 0: status, 1: message, 2: dir } =
    _enableCompileCache(directory, portable);
  const result = { status };
  if (message) result.message = message;
  if (dir) result.directory = dir;
  return result;
}

/** The directory in use, or undefined while the cache is off. */
function getCompileCacheDir() {
  return _getCompileCacheDir() || undefined;
}

/** Writes what was compiled since the last flush to the cache directory. */
function flushCompileCache(keepDeserializedCache) {
  _flushCompileCache(keepDeserializedCache);
}

module.exports = {
  addPipedEntries,
  assertModuleFile,
  bindingServes,
  cjsConditions,
  codedError,
  enableCompileCache,
  flushCompileCache,
  getCompileCacheDir,
  moduleConstants,
  esmNotSupportedError,
  formatList,
  getBuiltinModule,
  invalidPackageTargetError,
  lazyFs,
  loadBuiltinModule,
  makeRequireFunction,
  moduleNotFoundError,
  packagePathNotExportedError,
  pipedEntryContents,
  pipedEntryList,
  readFileUtf8,
  realpath,
  realpathIsOwn,
  stripBOM,
  takePipedEntry,
  unknownBuiltin,
  validateRequest,
};
