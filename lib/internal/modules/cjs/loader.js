'use strict';

// The CommonJS module loader: resolution of require() requests to files,
// directories and packages (vorn_modules folders, package.json "main" and
// "exports"), the module cache, and compilation of module code through the
// contextify binding.

const {
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypeIndexOf,
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  ArrayPrototypeSplice,
  ArrayPrototypeUnshiftApply,
  Error,
  JSONParse,
  JSONStringify,
  ObjectDefineProperty,
  ObjectFreeze,
  ObjectKeys,
  ObjectPrototypeHasOwnProperty,
  ReflectApply,
  SafeMap,
  SafeSet,
  String,
  StringPrototypeEndsWith,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  Symbol,
  SyntaxError,
  TypeError,
  decodeURIComponent,
} = primordials;

const path = require('path');
const { BuiltinModule } = require('internal/bootstrap/realm');
const {
  cjsConditions,
  codedError,
  enableCompileCache,
  esmNotSupportedError,
  flushCompileCache,
  getCompileCacheDir,
  moduleConstants,
  assertModuleFile,
  pipedEntryContents,
  invalidPackageTargetError,
  lazyFs,
  loadBuiltinModule,
  makeRequireFunction,
  moduleNotFoundError,
  packagePathNotExportedError,
  readFileUtf8,
  realpath,
  realpathIsOwn,
  stripBOM,
  unknownBuiltin,
  validateRequest,
} = require('internal/modules/helpers');
const packageJsonReader = require('internal/modules/package_json_reader');
const { getOptionValue } = require('internal/options');
const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_UNKNOWN_MODULE_FORMAT,
  },
} = require('internal/errors');
const {
  kValidateObjectAllowArray,
  validateObject,
  validateString,
} = require('internal/validators');

const fsBinding = internalBinding('fs');
const { internalModuleResolveRelative, internalModuleStat } = fsBinding;
const {
  fs: { S_IFLNK, S_IFMT },
} = internalBinding('constants');
const { compileCommonJSWrapper } = internalBinding('contextify');
// Source maps are only looked for once their module has loaded (it loads
// when support is turned on).
let sourceMapCache;
BuiltinModule.whenLoaded('internal/source_map/source_map_cache', (cache) => {
  sourceMapCache = cache;
});

const kSchemePrefix = 'vorn:';
const kDependencyFolder = 'vorn_modules';
const kIsMainSymbol = Symbol('kIsMainSymbol');
const kFormat = Symbol('kFormat');

let preserveSymlinks;
let preserveSymlinksMain;

// Statement-level wrapper: used only when user code replaced it.
let wrap = function wrap(script) {
  return Module.wrapper[0] + script + Module.wrapper[1];
};
const wrapper = [
  '(function (exports, require, module, __filename, __dirname) { ',
  '\n});',
];
let wrapperPatched = false;

// One descriptor for every module's `parent`, its value set for each define.
const parentDescriptor = {
  __proto__: null,
  value: undefined,
  writable: true,
  enumerable: false,
  configurable: true,
};

function Module(id = '', parent) {
  this.id = id;
  this.path = path.dirname(id);
  this.exports = {};
  parentDescriptor.value = parent;
  ObjectDefineProperty(this, 'parent', parentDescriptor);
  parentDescriptor.value = undefined;
  updateChildren(parent, this, false);
  this.filename = null;
  this.loaded = false;
  this.children = [];
}

Module._cache = { __proto__: null };
Module._pathCache = { __proto__: null };
Module._extensions = { __proto__: null };
Module.globalPaths = [];

ObjectDefineProperty(Module, 'wrap', {
  __proto__: null,
  get() { return wrap; },
  set(value) {
    wrapperPatched = true;
    wrap = value;
  },
  enumerable: true,
  configurable: true,
});
ObjectDefineProperty(Module, 'wrapper', {
  __proto__: null,
  get() { return wrapper; },
  set(value) {
    validateObject(value, 'value', kValidateObjectAllowArray);
    wrapperPatched = true;
    // Replaced in place, so that readers of the old array see the change.
    wrapper[0] = value[0];
    wrapper[1] = value[1];
  },
  enumerable: true,
  configurable: true,
});

function updateChildren(parent, child, scan) {
  const children = parent?.children;
  if (children && !(scan && ArrayPrototypeIncludes(children, child))) {
    ArrayPrototypePush(children, child);
  }
}

// ---------------------------------------------------------------------------
// Resolution

const kAccessDenied = -13;  // UV_EACCES: what the stat says for a denied path
let deniedCandidate;
let noteDenials = false;

// While a load runs, directories found once are not looked up again: a
// tree of modules asks for the same few directories over and over. Only
// what exists is kept (a file written during the load is still found), and
// everything is forgotten when the outermost load ends.
let loadCaches = null;

function stat(filename) {
  let rc;
  if (loadCaches !== null && loadCaches.directories.has(filename)) {
    rc = 1;
  } else {
    rc = internalModuleStat(path.toNamespacedPath(filename));
    if (rc === 1 && loadCaches !== null) loadCaches.directories.add(filename);
  }
  // A path the permission model denies is passed over like a missing one;
  // if nothing else is found, the denial is what gets reported.
  if (rc === kAccessDenied && noteDenials && deniedCandidate === undefined &&
      require('internal/process/permission').isEnabled()) {
    deniedCandidate = filename;
  }
  return rc;
}

// Throws the permission model's own error for a denied candidate.
function throwIfDenied() {
  const denied = deniedCandidate;
  deniedCandidate = undefined;
  if (denied !== undefined) lazyFs().readFileSync(denied);
}

function toRealPath(requestPath) {
  if (pipedEntryContents(requestPath) !== undefined) return requestPath;
  if (loadCaches === null || path.resolve(requestPath) !== requestPath) {
    return realpath(requestPath);
  }
  // The directory's real path comes from the load's cache; of the path
  // itself only the last component can still be a link.
  const dir = path.dirname(requestPath);
  if (dir === requestPath) return realpath(requestPath);
  const { realDirectories } = loadCaches;
  let realDir = realDirectories.get(dir);
  if (realDir === undefined) {
    realDir = realpath(dir);
    realDirectories.set(dir, realDir);
  }
  if (isSymbolicLink(requestPath)) return realpath(requestPath);
  const base = path.basename(requestPath);
  return realDir === '/' ? `/${base}` : `${realDir}/${base}`;
}

function isSymbolicLink(filename) {
  const stats = fsBinding.lstat(path.toNamespacedPath(filename), false,
                                undefined, false);
  return stats !== undefined && (stats[1] & S_IFMT) === S_IFLNK;
}

/** The dependency folders to search for a bare request made from `from`. */
Module._vornModulePaths = function(from) {
  from = path.resolve(from);
  const paths = [];
  // From `from` up to the root, skipping directories that are dependency
  // folders themselves ("a/vorn_modules/vorn_modules" is never searched).
  let dir = from;
  for (;;) {
    if (path.basename(dir) !== kDependencyFolder) {
      ArrayPrototypePush(paths, dir === '/' ? `/${kDependencyFolder}` :
        `${dir}/${kDependencyFolder}`);
    }
    if (dir === '/') break;
    dir = path.dirname(dir);
  }
  return paths;
};

const vornModulePaths = Module._vornModulePaths;

// The search paths of a module in `dir`: the modules of one directory share
// them within a load, each getting its own copy (scripts may change
// module.paths). Only absolute directories are kept: the others depend on
// the working directory.
function modulePathsOf(dir) {
  const cache = loadCaches?.modulePaths;
  if (cache === undefined || Module._vornModulePaths !== vornModulePaths ||
      !StringPrototypeStartsWith(dir, '/')) {
    return Module._vornModulePaths(dir);
  }
  let paths = cache.get(dir);
  if (paths === undefined) {
    paths = vornModulePaths(dir);
    cache.set(dir, paths);
  }
  return ArrayPrototypeSlice(paths);
}

function isRelativeRequest(request) {
  if (request === '.' || request === '..') return true;
  return StringPrototypeStartsWith(request, './') ||
    StringPrototypeStartsWith(request, '../');
}

/**
 * Where a request is looked for: the requiring module's directory for
 * relative requests, its dependency folders otherwise.
 */
Module._resolveLookupPaths = function(request, parent) {
  if (BuiltinModule.normalizeRequirableId(request)) return null;
  if (!isRelativeRequest(request)) {
    const paths = [];
    if (parent?.paths?.length) {
      ArrayPrototypeUnshiftApply(paths, parent.paths);
    }
    for (let i = 0; i < Module.globalPaths.length; i++) {
      ArrayPrototypePush(paths, Module.globalPaths[i]);
    }
    return paths.length > 0 ? paths : null;
  }
  // A relative request from the top level (no parent file) starts at the
  // working directory.
  if (!parent || !parent.id || !parent.filename) return ['.'];
  return [path.dirname(parent.filename)];
};

function tryFile(requestPath, isMain) {
  const rc = stat(requestPath);
  if (rc !== 0) return false;
  if (preserveSymlinks && !isMain) return path.resolve(requestPath);
  if (preserveSymlinksMain && isMain) return path.resolve(requestPath);
  return toRealPath(requestPath);
}

function tryExtensions(basePath, exts, isMain) {
  for (let i = 0; i < exts.length; i++) {
    const filename = tryFile(basePath + exts[i], isMain);
    if (filename) return filename;
  }
  return false;
}

function tryPackage(requestPath, exts, isMain, originalPath) {
  const pkg = packageJsonReader.read(path.resolve(requestPath, 'package.json'));
  const pkgMain = pkg?.main;
  if (!pkgMain) {
    return tryExtensions(path.resolve(requestPath, 'index'), exts, isMain);
  }
  const filename = path.resolve(requestPath, pkgMain);
  const actual = tryFile(filename, isMain) ||
    tryExtensions(filename, exts, isMain) ||
    tryExtensions(path.resolve(filename, 'index'), exts, isMain);
  if (actual !== false) return actual;
  const indexFile = tryExtensions(path.resolve(requestPath, 'index'), exts, isMain);
  if (indexFile) return indexFile;
  const err = moduleNotFoundError(filename, []);
  err.message = `Cannot find module '${filename}'. ` +
    `Please verify that the package.json has a valid "main" entry`;
  err.path = path.resolve(requestPath, 'package.json');
  err.requestPath = originalPath;
  throw err;
}

// --- Package "exports" for requests into vorn_modules folders.

function isConditionalExportsMainSugar(exports, pkgPath) {
  if (typeof exports === 'string' || ArrayIsArray(exports)) return true;
  if (typeof exports !== 'object' || exports === null) return false;
  const keys = ObjectKeys(exports);
  let isConditionalSugar = false;
  for (let i = 0; i < keys.length; i++) {
    const curIsConditionalSugar = keys[i] === '' || keys[i][0] !== '.';
    if (i === 0) {
      isConditionalSugar = curIsConditionalSugar;
    } else if (isConditionalSugar !== curIsConditionalSugar) {
      throw codedError(
        Error, 'ERR_INVALID_PACKAGE_CONFIG',
        `Invalid package config ${pkgPath}package.json. "exports" cannot ` +
        'contain some keys starting with \'.\' and some not. The exports ' +
        'object must either be an object of package subpath keys or an ' +
        'object of main entry condition name keys only.');
    }
  }
  return isConditionalSugar;
}

// A target of the exports map resolved for `subpath`; null when the
// conditions select nothing; throws on an invalid target.
function resolveExportsTarget(pkgPath, target, patternMatch, key) {
  if (typeof target === 'string') {
    if (!StringPrototypeStartsWith(target, './')) {
      throw invalidPackageTargetError(pkgPath, key, target);
    }
    let resolvedTarget = target;
    if (patternMatch !== undefined) {
      resolvedTarget = ArrayPrototypeJoin(
        StringPrototypeSplitAll(target, '*'), patternMatch);
    }
    const resolved = path.resolve(pkgPath, resolvedTarget);
    // Targets stay inside the package.
    if (!StringPrototypeStartsWith(resolved, path.resolve(pkgPath) + '/') &&
        resolved !== path.resolve(pkgPath)) {
      throw invalidPackageTargetError(pkgPath, key, target);
    }
    return resolved;
  }
  if (target !== null && typeof target === 'object') {
    return resolveTargetAlternatives(resolveExportsTarget, pkgPath, target,
                                     patternMatch, key);
  }
  if (target === null) return null;
  throw invalidPackageTargetError(pkgPath, key, target);
}

// The list and condition forms of an "exports" or "imports" target, each
// alternative resolved by `resolveOne`. From a list the first that resolves
// wins, and an invalid target is thrown only when none does; from an object
// the first condition this loader takes ("default" or a CommonJS one).
function resolveTargetAlternatives(resolveOne, pkgPath, target, patternMatch, key) {
  if (ArrayIsArray(target)) {
    let lastError;
    for (let i = 0; i < target.length; i++) {
      try {
        const resolved = resolveOne(pkgPath, target[i], patternMatch, key);
        if (resolved !== null) return resolved;
      } catch (e) {
        lastError = e;
        if (e?.code !== 'ERR_INVALID_PACKAGE_TARGET') throw e;
      }
    }
    if (lastError !== undefined) throw lastError;
    return null;
  }
  const keys = ObjectKeys(target);
  for (let i = 0; i < keys.length; i++) {
    const condition = keys[i];
    if (condition === 'default' ||
        ArrayPrototypeIncludes(cjsConditions, condition)) {
      const resolved = resolveOne(pkgPath, target[condition], patternMatch, key);
      if (resolved !== null) return resolved;
    }
  }
  return null;
}

function StringPrototypeSplitAll(text, separator) {
  const parts = [];
  let start = 0;
  let index;
  while ((index = StringPrototypeIndexOf(text, separator, start)) !== -1) {
    ArrayPrototypePush(parts, StringPrototypeSlice(text, start, index));
    start = index + separator.length;
  }
  ArrayPrototypePush(parts, StringPrototypeSlice(text, start));
  return parts;
}

/** The file an "exports" map gives for `subpath` ("." or "./x"). */
function packageExportsResolve(pkgPath, subpath, exports) {
  if (isConditionalExportsMainSugar(exports, pkgPath)) {
    exports = { '.': exports };
  }
  if (ObjectPrototypeHasOwnProperty(exports, subpath) &&
      StringPrototypeIndexOf(subpath, '*') === -1) {
    const resolved = resolveExportsTarget(pkgPath, exports[subpath], undefined,
                                          subpath);
    if (resolved === null) throw packagePathNotExportedError(pkgPath, subpath);
    return resolved;
  }
  const match = matchPatternKey(exports, subpath);
  if (match !== null) {
    const resolved = resolveExportsTarget(pkgPath, exports[match.key],
                                          match.rest, match.key);
    if (resolved === null) throw packagePathNotExportedError(pkgPath, subpath);
    return resolved;
  }
  throw packagePathNotExportedError(pkgPath, subpath);
}

// The "*" key of an exports or imports map that matches `subpath`, and the
// text the star stands for. The longest key prefix before '*' wins.
function matchPatternKey(map, subpath) {
  let bestMatch = '';
  let bestMatchSubpath;
  const keys = ObjectKeys(map);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const star = StringPrototypeIndexOf(key, '*');
    if (star === -1) continue;
    const prefix = StringPrototypeSlice(key, 0, star);
    const suffix = StringPrototypeSlice(key, star + 1);
    if (StringPrototypeStartsWith(subpath, prefix) && subpath !== prefix &&
        subpath.length >= key.length - 1 &&
        StringPrototypeEndsWith(subpath, suffix) &&
        prefix.length > bestMatch.length - 1) {
      bestMatch = key;
      bestMatchSubpath = StringPrototypeSlice(subpath, star,
                                              subpath.length - suffix.length);
    }
  }
  return bestMatch ? { key: bestMatch, rest: bestMatchSubpath } : null;
}

// "name" or "@scope/name", then the rest as "./rest" or ".".
function splitPackageRequest(request) {
  let end = StringPrototypeIndexOf(request, '/');
  if (request[0] === '@') {
    if (end === -1) return null;
    end = StringPrototypeIndexOf(request, '/', end + 1);
  }
  const name = end === -1 ? request : StringPrototypeSlice(request, 0, end);
  const rest = end === -1 ? '' : StringPrototypeSlice(request, end);
  return { name, subpath: '.' + rest };
}

function resolveExports(folder, request) {
  const parts = splitPackageRequest(request);
  if (parts === null) return undefined;
  const pkgPath = path.resolve(folder, parts.name) + '/';
  const pkg = packageJsonReader.read(pkgPath + 'package.json');
  if (pkg?.exports === undefined || pkg.exports === null) return undefined;
  return packageExportsResolve(pkgPath, parts.subpath, pkg.exports);
}

// A request naming a directory: a trailing slash, or "." or ".." as its
// last component.
function endsAsDirectory(request) {
  return StringPrototypeEndsWith(request, '/') || request === '.' ||
    request === '..' || StringPrototypeEndsWith(request, '/.') ||
    StringPrototypeEndsWith(request, '/..');
}

/**
 * The file a request names in one of `paths`, or false.
 */
Module._findPath = function(request, paths, isMain) {
  const absoluteRequest = path.isAbsolute(request);
  if (absoluteRequest) {
    paths = [''];
  } else if (!paths || paths.length === 0) {
    return false;
  }

  const cacheKey = request + '\x00' + ArrayPrototypeJoin(paths, '\x00');
  const entry = Module._pathCache[cacheKey];
  if (entry) return entry;

  let exts;
  const trailingSlash = endsAsDirectory(request);

  for (let i = 0; i < paths.length; i++) {
    const curPath = paths[i];
    if (curPath && stat(curPath) < 1) continue;

    if (!absoluteRequest && !isRelativeRequest(request)) {
      const exportsResolved = resolveExports(curPath, request);
      if (exportsResolved) {
        const found = tryFile(exportsResolved, isMain);
        if (found) {
          Module._pathCache[cacheKey] = found;
          return found;
        }
        throw moduleNotFoundError(exportsResolved, []);
      }
    }

    const basePath = path.resolve(curPath, request);
    let filename;
    const rc = stat(basePath);
    if (!trailingSlash) {
      if (rc === 0) {
        if (!isMain) {
          filename = preserveSymlinks ? path.resolve(basePath) : toRealPath(basePath);
        } else {
          filename = preserveSymlinksMain ? path.resolve(basePath) : toRealPath(basePath);
        }
      }
      if (!filename) {
        exts ??= ObjectKeys(Module._extensions);
        filename = tryExtensions(basePath, exts, isMain);
      }
    }
    if (!filename && rc === 1) {
      exts ??= ObjectKeys(Module._extensions);
      filename = tryPackage(basePath, exts, isMain, request);
    }
    if (filename) {
      Module._pathCache[cacheKey] = filename;
      return filename;
    }
  }
  return false;
};

/**
 * The file `require(request)` from `parent` loads; the request itself for
 * built-in modules.
 */
Module._resolveFilename = function(request, parent, isMain, options) {
  if (BuiltinModule.normalizeRequirableId(request)) return request;

  let paths;
  if (typeof options === 'object' && options !== null) {
    if (ArrayIsArray(options.paths)) {
      const isRelative = isRelativeRequest(request);
      if (isRelative) {
        paths = options.paths;
      } else {
        const fakeParent = new Module('', null);
        paths = [];
        for (let i = 0; i < options.paths.length; i++) {
          const p = options.paths[i];
          validateString(p, `options.paths[${i}]`);
          fakeParent.paths = Module._vornModulePaths(p);
          const lookupPaths = Module._resolveLookupPaths(request, fakeParent);
          for (let j = 0; j < lookupPaths.length; j++) {
            if (!ArrayPrototypeIncludes(paths, lookupPaths[j])) {
              ArrayPrototypePush(paths, lookupPaths[j]);
            }
          }
        }
      }
    } else if (options.paths === undefined) {
      paths = Module._resolveLookupPaths(request, parent);
    } else {
      throw new ERR_INVALID_ARG_VALUE('options.paths', options.paths);
    }
  } else {
    paths = Module._resolveLookupPaths(request, parent);
  }

  // "#name" imports of the requiring module's package.
  if (request[0] === '#' && (parent?.filename || parent?.id === '<repl>')) {
    return resolvePackageImport(request, parent, isMain);
  }

  // A package requiring itself by its own name through its "exports".
  if (parent?.filename && !isRelativeRequest(request) &&
      !path.isAbsolute(request)) {
    const self = resolveSelf(request, parent.filename, isMain);
    if (self) return self;
    // With a package map, the map alone says where a package is.
    const mapped = resolveThroughPackageMap(request, parent.filename, isMain);
    if (mapped !== undefined) return mapped;
  }

  // Only a request that names a path reports a denial; a package search
  // walks through folders the user never named.
  deniedCandidate = undefined;
  noteDenials = isRelativeRequest(request) || path.isAbsolute(request);
  const filename = Module._findPath(request, paths, isMain);
  noteDenials = false;
  if (filename) {
    deniedCandidate = undefined;
    return filename;
  }
  throwIfDenied();

  const requireStack = [];
  for (let cursor = parent; cursor; cursor = cursor.parent) {
    ArrayPrototypePush(requireStack, cursor.filename || cursor.id);
  }
  throw moduleNotFoundError(request, requireStack);
};

// The file of a bare request through the package map, or undefined when no
// map applies to `from`.
function resolveThroughPackageMap(request, from, isMain) {
  if (!getOptionValue('--experimental-package-map')) return undefined;
  // A malformed name is no package of the map: it is refused, not searched.
  const parts = splitPackageRequest(request) ?? { name: request, subpath: '.' };
  let folder;
  try {
    folder = require('internal/modules/package_map')
      .resolvePackageFolder(parts.name, request, from);
  } catch (err) {
    // Shown at the require() that asked, as other refused requests are.
    if (err?.code !== 'ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY') throw err;
    throw codedError(Error, err.code, err.message);
  }
  if (folder === undefined) return undefined;
  const pkgPath = folder + '/';
  const pkg = packageJsonReader.read(pkgPath + 'package.json');
  if (pkg?.exports !== undefined && pkg.exports !== null) {
    const target = packageExportsResolve(pkgPath, parts.subpath, pkg.exports);
    const found = tryFile(target, isMain);
    if (found) return found;
    throw moduleNotFoundError(target, []);
  }
  const filename = Module._findPath(path.resolve(folder, parts.subpath), null, isMain);
  if (filename) return filename;
  throw moduleNotFoundError(request, [from]);
}

function resolveSelf(request, from, isMain) {
  const pkg = packageJsonReader.getNearestParentPackageJSON(from);
  if (!pkg?.name || pkg.exports === undefined || pkg.exports === null) {
    return false;
  }
  const parts = splitPackageRequest(request);
  if (parts === null || parts.name !== pkg.name) return false;
  const pkgPath = path.dirname(pkg.pjsonPath) + '/';
  const target = packageExportsResolve(pkgPath, parts.subpath, pkg.exports);
  const found = tryFile(target, isMain);
  if (found) return found;
  throw moduleNotFoundError(target, []);
}

function importNotDefinedError(request, pjsonPath, base) {
  return codedError(
    TypeError, 'ERR_PACKAGE_IMPORT_NOT_DEFINED',
    `Package import specifier "${request}" is not defined` +
    (pjsonPath ? ` in package ${pjsonPath}` : '') + ` imported from ${base}`);
}

function resolvePackageImport(request, parent, isMain) {
  const base = parent.filename ?? path.join(process.cwd(), '<repl>');
  if (request === '#' || StringPrototypeStartsWith(request, '#/')) {
    throw codedError(
      TypeError, 'ERR_INVALID_MODULE_SPECIFIER',
      `Invalid module "${request}" is not a valid internal imports ` +
      `specifier name imported from ${base}`);
  }
  const pkg = packageJsonReader.getNearestParentPackageJSON(base);
  const imports = pkg?.imports;
  if (imports !== null && typeof imports === 'object') {
    const pkgPath = path.dirname(pkg.pjsonPath) + '/';
    let target = null;
    if (ObjectPrototypeHasOwnProperty(imports, request) &&
        StringPrototypeIndexOf(request, '*') === -1) {
      target = resolveImportTarget(pkgPath, imports[request], undefined,
                                   request);
    } else {
      const match = matchPatternKey(imports, request);
      if (match !== null) {
        target = resolveImportTarget(pkgPath, imports[match.key], match.rest,
                                     match.key);
      }
    }
    if (target !== null) {
      if (target.bare !== undefined) {
        // A bare target is a package, found from the importing package.
        return Module._resolveFilename(target.bare, parent, isMain);
      }
      const found = tryFile(target.file, isMain);
      if (found) return found;
      throw moduleNotFoundError(target.file, []);
    }
  }
  throw importNotDefinedError(request, pkg?.pjsonPath, base);
}

// { file } for a "./" target inside the package, { bare } for a package
// name, null when the conditions select nothing.
function resolveImportTarget(pkgPath, target, patternMatch, key) {
  if (typeof target === 'string') {
    let resolvedTarget = target;
    if (patternMatch !== undefined) {
      resolvedTarget = ArrayPrototypeJoin(
        StringPrototypeSplitAll(target, '*'), patternMatch);
    }
    if (StringPrototypeStartsWith(target, './')) {
      const file = path.resolve(pkgPath, resolvedTarget);
      if (!StringPrototypeStartsWith(file, path.resolve(pkgPath) + '/')) {
        throw invalidImportTargetError(pkgPath, key, target);
      }
      return { file };
    }
    if (StringPrototypeStartsWith(target, '../') || target[0] === '/' ||
        StringPrototypeIndexOf(target, ':') !== -1 || target[0] === '#') {
      throw invalidImportTargetError(pkgPath, key, target);
    }
    return { bare: resolvedTarget };
  }
  if (target !== null && typeof target === 'object') {
    return resolveTargetAlternatives(resolveImportTarget, pkgPath, target,
                                     patternMatch, key);
  }
  if (target === null) return null;
  throw invalidImportTargetError(pkgPath, key, target);
}

function invalidImportTargetError(pkgPath, key, target) {
  return codedError(
    Error, 'ERR_INVALID_PACKAGE_TARGET',
    `Invalid "imports" target ${JSONStringify(target)} defined for '${key}'` +
    ` in the package config ${pkgPath}package.json`);
}

const ownResolveFilename = Module._resolveFilename;
const ownResolveLookupPaths = Module._resolveLookupPaths;
const ownFindPath = Module._findPath;

// ---------------------------------------------------------------------------
// Loading

function reportModuleToWatchMode() {}

/**
 * Loads `request` for `parent`: from the cache, as a built-in module or
 * from its file.
 */
Module._load = function(request, parent, isMain) {
  // The outermost load makes the caches its nested loads share.
  if (loadCaches !== null) return loadModule(request, parent, isMain);
  loadCaches = {
    directories: new SafeSet(),
    realDirectories: new SafeMap(),
    modulePaths: new SafeMap(),
  };
  if (isMain && parent == null) return loadMain(request);
  try {
    return loadModule(request, parent, isMain);
  } finally {
    loadCaches = null;
  }
};

function loadModule(request, parent, isMain) {
  if (customizationHooks?.hasHooks()) return loadWithHooks(request, parent, isMain);
  if (StringPrototypeStartsWith(request, kSchemePrefix)) {
    const id = StringPrototypeSlice(request, kSchemePrefix.length);
    if (!BuiltinModule.canBeRequiredByUsers(id)) throw unknownBuiltin(request);
    return loadBuiltinModule(id).exports;
  }

  let filename = resolveRelativeFile(request, parent, isMain);
  // The native call answers with regular files only.
  const regularFile = filename !== undefined;
  if (!regularFile) filename = Module._resolveFilename(request, parent, isMain);

  const cachedModule = Module._cache[filename];
  if (cachedModule !== undefined) {
    updateChildren(parent, cachedModule, true);
    // A module still loading is part of a cycle: it gets the exports made
    // so far.
    return cachedModule.exports;
  }

  if (!regularFile && BuiltinModule.canBeRequiredWithoutScheme(filename)) {
    return loadBuiltinModule(filename).exports;
  }

  const module = newModuleInCache(filename, parent, isMain);
  if (regularFile && loadsAsPlainScript(filename)) {
    loadPlainScript(module, filename, parent);
  } else {
    loadOrForget(module, filename, parent, () => module.load(filename));
  }
  return module.exports;
}

// Whether a regular file found for a require would load through the
// loader's own steps for ".js" files, with no longer extension registered
// for its name ("name.js", no other dot) and none of the steps replaced.
function loadsAsPlainScript(filename) {
  const nameStart = StringPrototypeLastIndexOf(filename, '/') + 1;
  return StringPrototypeIndexOf(filename, '.', nameStart + 1) === filename.length - 3 &&
    StringPrototypeEndsWith(filename, '.js') &&
    Module.prototype.load === ownLoad &&
    Module._extensions['.js'] === ownLoadScript &&
    Module.prototype._compile === ownCompile;
}

// Module.prototype.load of such a file, without the steps that cannot
// change its course (the file is a regular one, its extension is ".js").
function loadPlainScript(module, filename, parent) {
  module.filename = filename;
  module.paths = modulePathsOf(module.path);
  let threw = true;
  try {
    loadScript(module, filename);
    module.loaded = true;
    threw = false;
  } finally {
    if (threw) forgetFailedLoad(module, filename, parent);
  }
}

// A relative request from a module file, while resolution is the loader's
// own, is found by one native call; what that call leaves undecided (a
// directory, nothing found, a denied path) goes through _resolveFilename.
function resolveRelativeFile(request, parent, isMain) {
  if (isMain || preserveSymlinks || request[0] !== '.' || parent == null ||
      !parent.id || typeof parent.filename !== 'string' ||
      Module._resolveFilename !== ownResolveFilename ||
      Module._resolveLookupPaths !== ownResolveLookupPaths ||
      Module._findPath !== ownFindPath || !realpathIsOwn()) {
    return undefined;
  }
  return internalModuleResolveRelative(parent.filename, request,
                                       ObjectKeys(Module._extensions));
}

// Hooks can only be registered through their module, so there are none
// until it has loaded.
let customizationHooks;
BuiltinModule.whenLoaded('internal/modules/customization_hooks', (hooks) => {
  customizationHooks = hooks;
});

function newModuleInCache(filename, parent, isMain) {
  const module = new Module(filename, parent);
  if (isMain) {
    setOwnProperty(process, 'mainModule', module);
    module.id = '.';
    module[kIsMainSymbol] = true;
  }
  reportModuleToWatchMode(filename);
  Module._cache[filename] = module;
  return module;
}

// The program's main module loads in no try block: nothing above it
// catches, and a rethrow would put what its code throws at the rethrow
// (this engine records one as a new throw). Its failure path runs in the
// uncaught-exception handler instead.
let mainLoading = false;
let mainModule = null;

function forgetFailedMain() {
  if (!mainLoading) return;
  mainLoading = false;
  loadCaches = null;
  if (mainModule !== null && Module._cache[mainModule.filename] === mainModule) {
    delete Module._cache[mainModule.filename];
  }
  mainModule = null;
}

function loadMain(request) {
  const { setMainLoadCleanup } = require('internal/process/execution');
  mainLoading = true;
  setMainLoadCleanup(forgetFailedMain);
  const exports = loadModule(request, null, true);
  setMainLoadCleanup(null);
  mainLoading = false;
  mainModule = null;
  loadCaches = null;
  return exports;
}

// A module that fails to load leaves nothing behind: the next require
// tries again.
function loadOrForget(module, filename, parent, load) {
  if (mainLoading && module[kIsMainSymbol] === true) {
    mainModule = module;
    load();
    return;
  }
  let threw = true;
  try {
    load();
    threw = false;
  } finally {
    if (threw) forgetFailedLoad(module, filename, parent);
  }
}

function forgetFailedLoad(module, filename, parent) {
  delete Module._cache[filename];
  if (parent !== undefined && parent !== null) {
    const children = parent.children;
    if (ArrayIsArray(children)) {
      const index = ArrayPrototypeIndexOf(children, module);
      if (index !== -1) ArrayPrototypeSplice(children, index, 1);
    }
  }
}

/**
 * require() while customization hooks are registered: the request goes
 * through the resolve chain, the URL through the load chain, and what
 * comes back is run by its format. Modules a hook makes up (a URL that
 * is not a file) are cached by their URL.
 */
function loadWithHooks(request, parent, isMain) {
  const { fileURLToPath } = require('internal/url');
  const { url, format: formatHint } =
    customizationHooks.resolveForRequire(request, parent, isMain);
  const filename = StringPrototypeStartsWith(url, 'file:') ? fileURLToPath(url) : url;
  const cachedModule = Module._cache[filename];
  if (cachedModule !== undefined) {
    updateChildren(parent, cachedModule, true);
    return cachedModule.exports;
  }
  const { format, source } = customizationHooks.loadForRequire(url, formatHint);
  if (format === 'builtin') {
    const id = StringPrototypeStartsWith(url, kSchemePrefix) ?
      StringPrototypeSlice(url, kSchemePrefix.length) : url;
    if (!BuiltinModule.canBeRequiredByUsers(id)) throw unknownBuiltin(url);
    return loadBuiltinModule(id).exports;
  }
  const module = newModuleInCache(filename, parent, isMain);
  loadOrForget(module, filename, parent, () => loadByFormat(module, filename, url, format, source));
  return module.exports;
}

function loadByFormat(module, filename, url, format, source) {
  const isFile = StringPrototypeStartsWith(url, 'file:');
  if (source === null || source === undefined) {
    if (!isFile) throw new ERR_UNKNOWN_MODULE_FORMAT(format, url);
    // Nothing given: the file is read as it would be without hooks.
    module.load(filename);
    return;
  }
  module.filename = filename;
  module.paths = modulePathsOf(path.dirname(filename));
  if (format === 'commonjs-typescript' || format === 'module-typescript') {
    source = lazyTypeScript().stripTypeScriptFile(`${source}`, filename);
    format = format === 'module-typescript' ? 'module' : 'commonjs';
  }
  switch (format) {
    case 'commonjs':
      if (isFile && !StringPrototypeEndsWith(filename, '.cjs') &&
          packageJsonReader.getNearestParentPackageJSONType(filename) === 'none') {
        module[kFormat] = 'ambiguous';
      }
      module._compile(`${source}`, filename);
      break;
    case 'json':
      try {
        setOwnProperty(module, 'exports', JSONParse(stripBOM(`${source}`)));
      } catch (err) {
        err.message = filename + ': ' + err.message;
        throw err;
      }
      break;
    case 'module':
      loadESMFromCJS(module, filename, `${source}`, url);
      break;
    default:
      throw new ERR_UNKNOWN_MODULE_FORMAT(format, url);
  }
  module.loaded = true;
}

/**
 * An imported CommonJS module whose text came from a load hook (or from
 * a URL that is not a file): run from that text, once.
 */
function loadCommonJSFromSource(filename, url, source, isMain) {
  const cachedModule = Module._cache[filename];
  if (cachedModule !== undefined) return cachedModule.exports;
  const module = newModuleInCache(filename, undefined, isMain);
  loadOrForget(module, filename, undefined,
               () => loadByFormat(module, filename, url, 'commonjs', source));
  return module.exports;
}

function setOwnProperty(obj, key, value) {
  ObjectDefineProperty(obj, key, {
    __proto__: null,
    configurable: true,
    enumerable: true,
    value,
    writable: true,
  });
}

function findLongestRegisteredExtension(filename) {
  const name = path.basename(filename);
  let currentExtension;
  let index;
  let startIndex = 0;
  while ((index = StringPrototypeIndexOf(name, '.', startIndex)) !== -1) {
    startIndex = index + 1;
    if (index === 0) continue;  // a dot file has no extension
    currentExtension = StringPrototypeSlice(name, index);
    if (Module._extensions[currentExtension]) return currentExtension;
  }
  return '.js';
}

Module.prototype.load = function(filename) {
  assertModuleFile(filename);
  this.filename = filename;
  this.paths = modulePathsOf(path.dirname(filename));
  const extension = findLongestRegisteredExtension(filename);
  if (extension === '.js' && Module._extensions[path.extname(filename)] === undefined &&
      lazyTypeScript().isTypeScriptFile(filename)) {
    // Type stripping is off: TypeScript must not run as JavaScript.
    throw lazyTypeScript().typeScriptOffError(filename);
  }
  if (StringPrototypeEndsWith(filename, '.mjs')) {
    loadESMFromCJS(this, filename);
  } else {
    Module._extensions[extension](this, filename);
  }
  this.loaded = true;
};

Module.prototype.require = function(id) {
  validateRequest(id);
  return Module._load(id, this, false);
};

// The wrapper compiled as a script, or undefined when the text does not
// parse so.
function compileCountedWrapper(content, filename) {
  const { runInThisContext } = require('vm');
  try {
    return runInThisContext(wrap(String(content)), { filename, lineOffset: 0, displayErrors: false });
  } catch (err) {
    if (err instanceof SyntaxError) return undefined;
    throw err;
  }
}

/**
 * Compiles and runs module text as the body of the wrapper function.
 */
Module.prototype._compile = function(content, filename) {
  validateString(filename, 'filename');
  return compileAndRun(this, content, filename, path.dirname(filename));
};

function compileAndRun(module, content, filename, dirname) {
  sourceMapCache?.maybeCacheSourceMap(filename, content, module);
  let compiledWrapper;
  if (wrapperPatched) {
    const { runInThisContext } = require('vm');
    compiledWrapper = runInThisContext(wrap(content), {
      filename,
      lineOffset: 0,
      displayErrors: true,
    });
  } else {
    // Only a file whose package says nothing of its type may turn out to
    // be an ES module.
    const shouldDetect = module[kFormat] === 'ambiguous' &&
      getOptionValue('--experimental-detect-module');
    // The engine counts coverage only from top-level scripts, which a
    // compiled function is not: the wrapper then comes from a script, and
    // only text that does not parse so goes the usual way (ES module
    // detection, the usual syntax error).
    if (getOptionValue('--experimental-test-coverage')) compiledWrapper = compileCountedWrapper(content, filename);
    if (compiledWrapper === undefined) {
      compiledWrapper = compileCommonJSWrapper(String(content), filename,
                                               shouldDetect);
      if (compiledWrapper === undefined) {
        return loadESMFromCJS(module, filename, String(content));
      }
    }
  }
  const require = makeRequireFunction(module);
  const exports = module.exports;
  const thisValue = exports;
  if (!userCodeStarted) {
    userCodeStarted = true;
    internalBinding('process_methods').endStartUpTiering();
  }
  // --inspect-brk pauses at the main module's first statement, once.
  if (!pausedOnMainModule && module.id === '.' &&
      getOptionValue('--inspect-brk') && internalBinding('config').hasInspector) {
    pausedOnMainModule = true;
    const { callAndPauseOnStart } = internalBinding('inspector');
    return callAndPauseOnStart(compiledWrapper, thisValue, exports, require,
                               module, filename, dirname);
  }
  return ReflectApply(compiledWrapper, thisValue,
                      [exports, require, module, filename, dirname]);
}
let pausedOnMainModule = false;
let userCodeStarted = false;

Module._extensions['.js'] = function(module, filename) {
  validateObject(module, 'module');
  validateString(filename, 'filename');
  const type = packageJsonReader.getNearestParentPackageJSONType(filename);
  if (type === 'module' && StringPrototypeEndsWith(filename, '.js')) {
    loadESMFromCJS(module, filename);
    return;
  }
  const content = readFileUtf8(filename);
  if (type === 'none' && !StringPrototypeEndsWith(filename, '.cjs')) {
    module[kFormat] = 'ambiguous';
  }
  module._compile(content, filename);
};

// The ".js" step above for a "name.js" file of a module the loader made.
function loadScript(module, filename) {
  const type = packageJsonReader.getNearestParentPackageJSONType(filename);
  if (type === 'module') {
    loadESMFromCJS(module, filename);
    return;
  }
  const content = readFileUtf8(filename);
  if (type === 'none') module[kFormat] = 'ambiguous';
  // The module's directory, as its constructor found it.
  compileAndRun(module, content, filename, module.path);
}

/**
 * require() of an ES module: the graph is loaded and evaluated at once
 * (refused when it uses top-level await). The main module runs through
 * the ES module loader instead, where top-level await is allowed.
 */
function loadESMFromCJS(module, filename, source, url) {
  const { pathToFileURL } = require('internal/url');
  url ??= pathToFileURL(filename).href;
  if (module[kIsMainSymbol]) {
    require('internal/modules/run_main').runEntryPointWithESMLoader(url, source);
    return;
  }
  if (!getOptionValue('--require-module')) {
    throw esmNotSupportedError(
      filename, 'require() of ES modules is switched off by --no-require-module');
  }
  require('internal/modules/esm/utils').initializeESM();
  const {
    getOrInitializeCascadedLoader,
    namespaceForRequire,
  } = require('internal/modules/esm/loader');
  source ??= readFileUtf8(filename);
  const parentName = module.parent?.filename;
  const { wrap, namespace } = getOrInitializeCascadedLoader()
    .importSyncForRequire(filename, source, parentName, url);
  setOwnProperty(module, 'exports', namespaceForRequire(wrap, namespace));
}

// TypeScript files, registered while type stripping is on: ".cts" is
// CommonJS, ".mts" an ES module, ".ts" follows the package "type" as ".js"
// does.
function loadCommonJSTypeScript(module, filename) {
  const source = readFileUtf8(filename);
  module._compile(lazyTypeScript().stripTypeScriptFile(source, filename), filename);
}

function loadModuleTypeScript(module, filename) {
  const source = readFileUtf8(filename);
  loadESMFromCJS(module, filename, lazyTypeScript().stripTypeScriptFile(source, filename));
}

function loadTypeScript(module, filename) {
  const type = packageJsonReader.getNearestParentPackageJSONType(filename);
  if (type === 'module') {
    loadModuleTypeScript(module, filename);
    return;
  }
  if (type === 'none') module[kFormat] = 'ambiguous';
  loadCommonJSTypeScript(module, filename);
}

let typescript;
function lazyTypeScript() {
  typescript ??= require('internal/modules/typescript');
  return typescript;
}

Module._extensions['.json'] = function(module, filename) {
  const content = readFileUtf8(filename);
  try {
    setOwnProperty(module, 'exports', JSONParse(stripBOM(content)));
  } catch (err) {
    err.message = filename + ': ' + err.message;
    throw err;
  }
};

Module._extensions['.vorn'] = function(module, filename) {
  return process.dlopen(module, path.toNamespacedPath(filename));
};

// ---------------------------------------------------------------------------
// Entry points

/** -r/--require: loads each request before the main module. */
const ownLoad = Module.prototype.load;
const ownLoadScript = Module._extensions['.js'];
const ownCompile = Module.prototype._compile;

Module._preloadModules = function(requests) {
  if (!ArrayIsArray(requests)) return;
  const parent = new Module('internal/preload', null);
  try {
    parent.paths = Module._vornModulePaths(process.cwd());
  } catch (e) {
    if (e.code !== 'ENOENT') throw e;
  }
  for (let n = 0; n < requests.length; n++) {
    parent.require(requests[n]);
  }
};

/** A require function that resolves relative to `filename`. */
function createRequire(filename) {
  let filepath;
  if (typeof filename === 'object' && filename !== null &&
      typeof filename.href === 'string') {
    filepath = fileURLToPathLocal(filename.href);
  } else if (typeof filename === 'string' &&
             StringPrototypeStartsWith(filename, 'file:')) {
    filepath = fileURLToPathLocal(filename);
  } else if (typeof filename !== 'string' || !path.isAbsolute(filename)) {
    throw new ERR_INVALID_ARG_VALUE(
      'filename', filename, 'must be a file URL object, file URL string, ' +
      'or absolute path string');
  } else {
    filepath = filename;
  }
  // A trailing slash names a directory: requests resolve inside it.
  const trailingSlash = StringPrototypeEndsWith(filepath, '/');
  const proxyPath = trailingSlash ? path.join(filepath, 'noop.js') : filepath;
  const m = new Module(proxyPath);
  m.filename = proxyPath;
  m.paths = Module._vornModulePaths(m.path);
  return makeRequireFunction(m);
}
Module.createRequire = createRequire;

function fileURLToPathLocal(href) {
  if (!StringPrototypeStartsWith(href, 'file://')) {
    throw codedError(TypeError, 'ERR_INVALID_URL_SCHEME',
                     'The URL must be of scheme file');
  }
  let rest = StringPrototypeSlice(href, 7);
  const slash = StringPrototypeIndexOf(rest, '/');
  const host = slash === -1 ? rest : StringPrototypeSlice(rest, 0, slash);
  if (host !== '' && host !== 'localhost') {
    throw codedError(TypeError, 'ERR_INVALID_FILE_URL_HOST',
                     'File URL host must be "localhost" or empty on linux');
  }
  rest = slash === -1 ? '/' : StringPrototypeSlice(rest, slash);
  const q = StringPrototypeIndexOf(rest, '?');
  const h = StringPrototypeIndexOf(rest, '#');
  let end = rest.length;
  if (q !== -1) end = q;
  if (h !== -1 && h < end) end = h;
  rest = StringPrototypeSlice(rest, 0, end);
  if (StringPrototypeIndexOf(rest, '%2F') !== -1 ||
      StringPrototypeIndexOf(rest, '%2f') !== -1) {
    throw codedError(TypeError, 'ERR_INVALID_FILE_URL_PATH',
                     'File URL path must not include encoded / characters');
  }
  return decodeURIComponent(rest);
}

Module.isBuiltin = function isBuiltin(moduleName) {
  return BuiltinModule.isBuiltin(moduleName);
};

Module._initPaths = function() {
  Module.globalPaths = [];
};

Module.Module = Module;
Module.constants = moduleConstants;
Module.enableCompileCache = enableCompileCache;
Module.flushCompileCache = flushCompileCache;
Module.getCompileCacheDir = getCompileCacheDir;

function initializeCJS() {
  preserveSymlinks = getOptionValue('--preserve-symlinks');
  preserveSymlinksMain = getOptionValue('--preserve-symlinks-main');
  Module._initPaths();
  if (getOptionValue('--strip-types')) {
    Module._extensions['.ts'] = loadTypeScript;
    Module._extensions['.cts'] = loadCommonJSTypeScript;
    Module._extensions['.mts'] = loadModuleTypeScript;
  }
  // The public list of built-in modules, scheme-only ones with "vorn:".
  ObjectDefineProperty(Module, 'builtinModules', {
    __proto__: null,
    value: ObjectFreeze(BuiltinModule.getAllBuiltinModuleIds()),
    enumerable: true,
    configurable: false,
    writable: false,
  });
}

module.exports = {
  Module,
  initializeCJS,
  loadCommonJSFromSource,
  kIsMainSymbol,
  assertModuleFile,
  toRealPath,
  findLongestRegisteredExtension,
};
