'use strict';

// Resolution of ES module specifiers to URLs: relative and absolute URLs,
// built-in modules, package "exports" and "imports" maps with conditions
// and subpath patterns, self-reference and the legacy "main" field.

const {
  ArrayIsArray,
  ArrayPrototypeJoin,
  JSONStringify,
  ObjectGetOwnPropertyNames,
  ObjectPrototypeHasOwnProperty,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeIndexOf,
  StringPrototypeLastIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  hardenRegExp,
} = primordials;

const { BuiltinModule } = require('internal/bootstrap/realm');
const { URL, fileURLToPath, pathToFileURL } = require('internal/url');
const { getOptionValue } = require('internal/options');
const packageJsonReader = require('internal/modules/package_json_reader');
const {
  codes: {
    ERR_INVALID_MODULE_SPECIFIER,
    ERR_INVALID_PACKAGE_CONFIG,
    ERR_INVALID_PACKAGE_TARGET,
    ERR_MODULE_NOT_FOUND,
    ERR_PACKAGE_IMPORT_NOT_DEFINED,
    ERR_PACKAGE_PATH_NOT_EXPORTED,
    ERR_UNSUPPORTED_DIR_IMPORT,
    ERR_UNSUPPORTED_ESM_URL_SCHEME,
    ERR_UNKNOWN_BUILTIN_MODULE,
  },
} = require('internal/errors');
const { internalModuleResolveRelativeURL, internalModuleStat } = internalBinding('fs');
const { isPlainPathText, plainFileURLPath } = require('internal/modules/esm/get_format');

const kDependencyFolder = 'vorn_modules';

// The conditions `import` matches, in no particular order; "module-sync"
// marks targets that can also be loaded synchronously by require().
const { kImportConditions: defaultConditions } = require('internal/modules/esm/shared_constants');
let defaultConditionsSet;

function getDefaultConditionsSet() {
  if (defaultConditionsSet === undefined) {
    const extra = getOptionValue('--conditions') ?? [];
    defaultConditionsSet = new SafeSet([...defaultConditions, ...extra]);
  }
  return defaultConditionsSet;
}

function getConditionsSet(conditions) {
  if (conditions === undefined) return getDefaultConditionsSet();
  if (conditions instanceof SafeSet) return conditions;
  return new SafeSet(conditions);
}

const { realpath: toRealPath, realpathIsOwn } = require('internal/modules/helpers');

const kAccessDenied = -13;  // UV_EACCES: what the stat says for a denied path

function statOf(path) {
  return internalModuleStat(path);
}

function basePath(base) {
  if (base === undefined) return 'the entry point';
  if (StringPrototypeStartsWith(base, 'file:')) {
    try { return fileURLToPath(base); } catch { /* fall through */ }
  }
  return base;
}

function invalidSegment(segment) {
  return segment === '' || segment === '.' || segment === '..' ||
    segment === kDependencyFolder;
}

const kSegmentSeparator = hardenRegExp(/[\\/]/);
const kEncodedDot = hardenRegExp(/%2e/gi);

// A target segment list may not step outside the package or into a
// dependency folder.
function hasInvalidSegments(text) {
  const segments = StringPrototypeSplit(text, kSegmentSeparator);
  for (let i = 0; i < segments.length; i++) {
    const s = StringPrototypeReplace(segments[i], kEncodedDot, '.');
    if (s === '..' || s === '.' || s === kDependencyFolder) {
      if (i === 0 && s === '.') continue;
      return true;
    }
  }
  return false;
}

function resolvePackageTargetString(target, subpath, match, packageJSONUrl,
                                    base, pattern, internal, isPathMap,
                                    conditions) {
  if (subpath !== '' && !pattern && target[target.length - 1] !== '/') {
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);
  }
  if (!StringPrototypeStartsWith(target, './')) {
    if (internal && !StringPrototypeStartsWith(target, '../') &&
        !StringPrototypeStartsWith(target, '/')) {
      let isURL = false;
      try { new URL(target); isURL = true; } catch { /* a bare name */ }
      if (!isURL) {
        const exportTarget = pattern ?
          ArrayPrototypeJoin(StringPrototypeSplit(target, '*'), subpath) :
          target + subpath;
        return packageResolve(exportTarget, packageJSONUrl, conditions);
      }
    }
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);
  }
  if (hasInvalidSegments(StringPrototypeSlice(target, 2))) {
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);
  }
  const resolved = new URL(target, packageJSONUrl);
  const resolvedPath = resolved.pathname;
  const packagePath = new URL('.', packageJSONUrl).pathname;
  if (!StringPrototypeStartsWith(resolvedPath, packagePath)) {
    throw invalidPackageTarget(match, target, packageJSONUrl, internal, base);
  }
  if (subpath === '') return resolved;
  if (hasInvalidSegments(subpath)) {
    const request = pattern ?
      StringPrototypeReplace(match, '*', () => subpath) : match + subpath;
    throw new ERR_INVALID_MODULE_SPECIFIER(
      request, `request is not a valid match in pattern "${match}" for the ` +
      `"${internal ? 'imports' : 'exports'}" resolution of ` +
      `${fileURLToPath(packageJSONUrl)}`, basePath(base));
  }
  if (pattern) {
    return new URL(ArrayPrototypeJoin(
      StringPrototypeSplit(resolved.href, '*'), subpath));
  }
  return new URL(subpath, resolved);
}

function invalidPackageTarget(subpath, target, packageJSONUrl, internal, base) {
  if (typeof target === 'object' && target !== null) {
    target = JSONStringify(target, null, '');
  } else {
    target = `${target}`;
  }
  return new ERR_INVALID_PACKAGE_TARGET(
    fileURLToPath(new URL('.', packageJSONUrl)), subpath, target, internal,
    base && basePath(base));
}

function isArrayIndex(key) {
  const keyNum = +key;
  if (`${keyNum}` !== key) return false;
  return keyNum >= 0 && keyNum < 0xFFFFFFFF;
}

function resolvePackageTarget(packageJSONUrl, target, subpath, packageSubpath,
                              base, pattern, internal, isPathMap, conditions) {
  if (typeof target === 'string') {
    return resolvePackageTargetString(target, subpath, packageSubpath,
                                      packageJSONUrl, base, pattern, internal,
                                      isPathMap, conditions);
  }
  if (ArrayIsArray(target)) {
    if (target.length === 0) return null;
    let lastException;
    for (let i = 0; i < target.length; i++) {
      let resolveResult;
      try {
        resolveResult = resolvePackageTarget(
          packageJSONUrl, target[i], subpath, packageSubpath, base, pattern,
          internal, isPathMap, conditions);
      } catch (e) {
        lastException = e;
        if (e.code === 'ERR_INVALID_PACKAGE_TARGET') continue;
        throw e;
      }
      if (resolveResult === undefined) continue;
      if (resolveResult === null) {
        lastException = null;
        continue;
      }
      return resolveResult;
    }
    if (lastException === undefined || lastException === null) {
      return lastException;
    }
    throw lastException;
  }
  if (typeof target === 'object' && target !== null) {
    const keys = ObjectGetOwnPropertyNames(target);
    for (let i = 0; i < keys.length; i++) {
      if (isArrayIndex(keys[i])) {
        throw new ERR_INVALID_PACKAGE_CONFIG(
          fileURLToPath(packageJSONUrl), basePath(base),
          '"exports" cannot contain numeric property keys.');
      }
    }
    for (let i = 0; i < keys.length; i++) {
      const key = keys[i];
      if (key === 'default' || conditions.has(key)) {
        const resolveResult = resolvePackageTarget(
          packageJSONUrl, target[key], subpath, packageSubpath, base, pattern,
          internal, isPathMap, conditions);
        if (resolveResult === undefined) continue;
        return resolveResult;
      }
    }
    return undefined;
  }
  if (target === null) return null;
  throw invalidPackageTarget(packageSubpath, target, packageJSONUrl, internal,
                             base);
}

function isConditionalExportsMainSugar(exports, packageJSONUrl, base) {
  if (typeof exports === 'string' || ArrayIsArray(exports)) return true;
  if (typeof exports !== 'object' || exports === null) return false;
  const keys = ObjectGetOwnPropertyNames(exports);
  let isConditionalSugar = false;
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const curIsConditionalSugar = key === '' || key[0] !== '.';
    if (i === 0) {
      isConditionalSugar = curIsConditionalSugar;
    } else if (isConditionalSugar !== curIsConditionalSugar) {
      throw new ERR_INVALID_PACKAGE_CONFIG(
        fileURLToPath(packageJSONUrl), basePath(base),
        '"exports" cannot contain some keys starting with \'.\' and some not.' +
        ' The exports object must either be an object of package subpath keys' +
        ' or an object of main entry condition name keys only.');
    }
  }
  return isConditionalSugar;
}

// Orders pattern keys: the longer prefix before "*" first, then the longer
// key.
function patternKeyCompare(a, b) {
  const aPatternIndex = StringPrototypeIndexOf(a, '*');
  const bPatternIndex = StringPrototypeIndexOf(b, '*');
  const baseLenA = aPatternIndex === -1 ? a.length : aPatternIndex + 1;
  const baseLenB = bPatternIndex === -1 ? b.length : bPatternIndex + 1;
  if (baseLenA > baseLenB) return -1;
  if (baseLenB > baseLenA) return 1;
  if (aPatternIndex === -1) return 1;
  if (bPatternIndex === -1) return -1;
  if (a.length > b.length) return -1;
  if (b.length > a.length) return 1;
  return 0;
}

// The key of `map` that `subpath` matches: an exact key, else the best
// pattern; { key, rest } or undefined.
function matchSubpath(map, subpath, requireSlashForDirectory) {
  if (ObjectPrototypeHasOwnProperty(map, subpath) &&
      !StringPrototypeIncludes(subpath, '*') &&
      !(requireSlashForDirectory && StringPrototypeEndsWith(subpath, '/'))) {
    return { key: subpath, rest: '', pattern: false };
  }
  let bestMatch = '';
  let bestMatchSubpath;
  const keys = ObjectGetOwnPropertyNames(map);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const patternIndex = StringPrototypeIndexOf(key, '*');
    if (patternIndex !== -1 &&
        StringPrototypeStartsWith(subpath,
                                  StringPrototypeSlice(key, 0, patternIndex))) {
      const patternTrailer = StringPrototypeSlice(key, patternIndex + 1);
      if (subpath.length >= key.length &&
          StringPrototypeEndsWith(subpath, patternTrailer) &&
          patternKeyCompare(bestMatch, key) === 1 &&
          StringPrototypeLastIndexOf(key, '*') === patternIndex) {
        bestMatch = key;
        bestMatchSubpath = StringPrototypeSlice(
          subpath, patternIndex, subpath.length - patternTrailer.length);
      }
    }
  }
  if (bestMatch) return { key: bestMatch, rest: bestMatchSubpath, pattern: true };
  return undefined;
}

function packageExportsResolve(packageJSONUrl, packageSubpath, packageConfig,
                               base, conditions) {
  let exports = packageConfig.exports;
  if (isConditionalExportsMainSugar(exports, packageJSONUrl, base)) {
    exports = { '.': exports };
  }
  const match = matchSubpath(exports, packageSubpath, false);
  if (match !== undefined) {
    const resolveResult = resolvePackageTarget(
      packageJSONUrl, exports[match.key], match.rest, match.key, base,
      match.pattern, false, StringPrototypeEndsWith(packageSubpath, '/'),
      conditions);
    if (resolveResult != null) return resolveResult;
  }
  throw new ERR_PACKAGE_PATH_NOT_EXPORTED(
    fileURLToPath(new URL('.', packageJSONUrl)), packageSubpath,
    base && basePath(base));
}

function packageImportsResolve(name, base, conditions) {
  if (name === '#' || StringPrototypeStartsWith(name, '#/') ||
      StringPrototypeEndsWith(name, '/')) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      name, 'is not a valid internal imports specifier name',
      basePath(base));
  }
  let packageJSONUrl;
  const packageConfig = packageJsonReader.getPackageScopeConfig(base);
  if (packageConfig.exists) {
    packageJSONUrl = pathToFileURL(packageConfig.pjsonPath);
    const imports = packageConfig.imports;
    if (imports) {
      const match = matchSubpath(imports, name, true);
      if (match !== undefined) {
        const resolveResult = resolvePackageTarget(
          packageJSONUrl, imports[match.key], match.rest, match.key, base,
          match.pattern, true, false, conditions);
        if (resolveResult != null) return resolveResult;
      }
    }
  }
  throw new ERR_PACKAGE_IMPORT_NOT_DEFINED(
    name, packageJSONUrl && fileURLToPath(new URL('.', packageJSONUrl)),
    basePath(base));
}

function parsePackageName(specifier, base) {
  let separatorIndex = StringPrototypeIndexOf(specifier, '/');
  let validPackageName = true;
  let isScoped = false;
  if (specifier[0] === '@') {
    isScoped = true;
    if (separatorIndex === -1 || specifier.length === 0) {
      validPackageName = false;
    } else {
      separatorIndex = StringPrototypeIndexOf(specifier, '/', separatorIndex + 1);
    }
  }
  const packageName = separatorIndex === -1 ?
    specifier : StringPrototypeSlice(specifier, 0, separatorIndex);
  if (RegExpPrototypeExec(/^\.|%|\\/, packageName) !== null) {
    validPackageName = false;
  }
  if (!validPackageName) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      specifier, 'is not a valid package name', basePath(base));
  }
  const packageSubpath = '.' + (separatorIndex === -1 ? '' :
    StringPrototypeSlice(specifier, separatorIndex));
  return { packageName, packageSubpath, isScoped };
}

const legacyMainSuffixes = ['', '.js', '.json', '.vorn', '/index.js',
                            '/index.json', '/index.vorn'];
const legacyIndexes = ['./index.js', './index.json', './index.vorn'];

function legacyMainResolve(packageJSONUrl, packageConfig, base) {
  if (packageConfig.main !== undefined) {
    for (let i = 0; i < legacyMainSuffixes.length; i++) {
      const guess = new URL(`./${packageConfig.main}${legacyMainSuffixes[i]}`,
                            packageJSONUrl);
      if (statOf(fileURLToPath(guess)) === 0) return guess;
    }
  }
  for (let i = 0; i < legacyIndexes.length; i++) {
    const guess = new URL(legacyIndexes[i], packageJSONUrl);
    if (statOf(fileURLToPath(guess)) === 0) return guess;
  }
  throw new ERR_MODULE_NOT_FOUND(
    fileURLToPath(new URL('.', packageJSONUrl)), basePath(base));
}

function resolveThroughPackageMap(specifier, packageName, packageSubpath,
                                  base, conditions) {
  let from;
  try {
    from = fileURLToPath(base);
  } catch {
    return undefined;
  }
  const folder = require('internal/modules/package_map')
    .resolvePackageFolder(packageName, specifier, from);
  if (folder === undefined) return undefined;
  const packageJSONUrl = pathToFileURL(`${folder}/package.json`);
  const pkg = packageJsonReader.read(fileURLToPath(packageJSONUrl),
                                     { base, specifier, isESM: true });
  if (pkg?.exports != null) {
    return packageExportsResolve(packageJSONUrl, packageSubpath, pkg, base,
                                 conditions);
  }
  if (packageSubpath === '.') {
    return legacyMainResolve(packageJSONUrl, pkg ?? { main: undefined }, base);
  }
  return new URL(packageSubpath, packageJSONUrl);
}

function packageResolve(specifier, base, conditions) {
  if (BuiltinModule.canBeRequiredWithoutScheme(specifier)) {
    return new URL('vorn:' + specifier);
  }
  const { packageName, packageSubpath, isScoped } =
    parsePackageName(specifier, base);

  // A package may import itself by its own name through "exports".
  const packageConfig = packageJsonReader.getPackageScopeConfig(base);
  if (packageConfig.exists) {
    const packageJSONUrl = pathToFileURL(packageConfig.pjsonPath);
    if (packageConfig.exports != null && packageConfig.name === packageName) {
      return packageExportsResolve(packageJSONUrl, packageSubpath,
                                   packageConfig, base, conditions);
    }
  }

  // With a package map, the map alone says where a package is.
  if (getOptionValue('--experimental-package-map')) {
    const mapped = resolveThroughPackageMap(specifier, packageName,
                                            packageSubpath, base, conditions);
    if (mapped !== undefined) return mapped;
  }

  let packageJSONUrl = new URL(
    `./${kDependencyFolder}/${packageName}/package.json`, base);
  let packageJSONPath = fileURLToPath(packageJSONUrl);
  let lastPath;
  do {
    const stat = statOf(StringPrototypeSlice(
      packageJSONPath, 0, packageJSONPath.length - 13));
    if (stat !== 1) {
      lastPath = packageJSONPath;
      packageJSONUrl = new URL(
        `${isScoped ? '../' : ''}../../../${kDependencyFolder}/` +
        `${packageName}/package.json`, packageJSONUrl);
      packageJSONPath = fileURLToPath(packageJSONUrl);
      continue;
    }
    const pkg = packageJsonReader.read(packageJSONPath,
                                       { base, specifier, isESM: true });
    if (pkg?.exports != null) {
      return packageExportsResolve(packageJSONUrl, packageSubpath, pkg, base,
                                   conditions);
    }
    if (packageSubpath === '.') {
      return legacyMainResolve(packageJSONUrl, pkg ?? { main: undefined },
                               base);
    }
    return new URL(packageSubpath, packageJSONUrl);
  } while (packageJSONPath.length !== lastPath.length);

  throw new ERR_MODULE_NOT_FOUND(packageName, basePath(base), null);
}

function isRelativeSpecifier(specifier) {
  if (specifier[0] === '.') {
    if (specifier.length === 1 || specifier[1] === '/') return true;
    if (specifier[1] === '.') {
      if (specifier.length === 2 || specifier[2] === '/') return true;
    }
  }
  return false;
}

function shouldBeTreatedAsRelativeOrAbsolutePath(specifier) {
  if (specifier === '') return false;
  if (specifier[0] === '/') return true;
  return isRelativeSpecifier(specifier);
}

function moduleResolve(specifier, base, conditions, preserveSymlinks) {
  let resolved;
  if (shouldBeTreatedAsRelativeOrAbsolutePath(specifier)) {
    try {
      resolved = new URL(specifier, base);
    } catch (error) {
      const e = new ERR_INVALID_MODULE_SPECIFIER(
        specifier, 'is not a valid URL', basePath(base));
      e.cause = error;
      throw e;
    }
  } else if (specifier[0] === '#') {
    resolved = packageImportsResolve(specifier, base, conditions);
  } else {
    try {
      resolved = new URL(specifier);
    } catch {
      resolved = packageResolve(specifier, base, conditions);
    }
  }
  if (resolved.protocol !== 'file:') return resolved;
  return finalizeResolution(resolved, base, preserveSymlinks);
}

function finalizeResolution(resolved, base, preserveSymlinks) {
  if (RegExpPrototypeExec(/%2f|%5c/i, resolved.pathname) !== null) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      resolved.pathname, 'must not include encoded "/" or "\\" characters',
      basePath(base));
  }
  let path;
  try {
    path = fileURLToPath(resolved);
  } catch (err) {
    const e = new ERR_INVALID_MODULE_SPECIFIER(`${resolved}`, 'is not a valid file URL', basePath(base));
    e.cause = err;
    throw e;
  }
  const stat = statOf(StringPrototypeEndsWith(path, '/') ?
    StringPrototypeSlice(path, 0, -1) : path);
  if (stat === 1) {
    throw new ERR_UNSUPPORTED_DIR_IMPORT(path, basePath(base), `${resolved}`);
  } else if (stat === kAccessDenied && require('internal/process/permission').isEnabled()) {
    // The permission model's own error, not "not found": reading throws it.
    require('fs').readFileSync(path);
  } else if (stat !== 0) {
    throw new ERR_MODULE_NOT_FOUND(path, basePath(base), `${resolved}`);
  }
  if (!preserveSymlinks) {
    const real = toRealPath(path);
    const { search, hash } = resolved;
    resolved = pathToFileURL(real + (StringPrototypeEndsWith(path, '/') ? '/' : ''));
    // Setting an empty part is a no-op that would still reparse the URL.
    if (search !== '') resolved.search = search;
    if (hash !== '') resolved.hash = hash;
  }
  return resolved;
}

// A dot segment or an empty last segment left after the leading "./" and
// "../" steps.
const kDotOrEmptySegment = /(?:^|\/)\.{0,2}(?:\/|$)/;

let preserveSymlinksOption;

/**
 * The URL of a relative specifier from a plain file: URL parent, joined as
 * text: what the URL parser, the stat and the real path would give, without
 * parsing a URL. Undefined for anything else (other forms, other characters,
 * a missing file or a directory), which the full resolution then handles
 * with its errors.
 */
function resolvePlainRelativeFile(specifier, parentURL) {
  preserveSymlinksOption ??= getOptionValue('--preserve-symlinks');
  // The usual case, a file that is its own real path, in one native call.
  if (!preserveSymlinksOption && realpathIsOwn()) {
    const url = internalModuleResolveRelativeURL(parentURL, specifier);
    if (url !== undefined) return url;
  }
  if (typeof specifier !== 'string' || !isRelativeSpecifier(specifier) ||
      !isPlainPathText(specifier)) {
    return undefined;
  }
  const parentPath = plainFileURLPath(parentURL);
  if (parentPath === undefined) return undefined;
  let dir = StringPrototypeSlice(parentPath, 0,
                                 StringPrototypeLastIndexOf(parentPath, '/') + 1);
  let at = 0;
  for (;;) {
    if (StringPrototypeStartsWith(specifier, './', at)) {
      at += 2;
    } else if (StringPrototypeStartsWith(specifier, '../', at)) {
      at += 3;
      // Above the root stays at the root, as in the URL parser.
      if (dir.length > 1) {
        dir = StringPrototypeSlice(dir, 0,
                                   StringPrototypeLastIndexOf(dir, '/', dir.length - 2) + 1);
      }
    } else {
      break;
    }
  }
  const rest = StringPrototypeSlice(specifier, at);
  if (RegExpPrototypeExec(kDotOrEmptySegment, rest) !== null) return undefined;
  const path = dir + rest;
  if (statOf(path) !== 0) return undefined;
  if (preserveSymlinksOption) return `file://${path}`;
  const real = toRealPath(path);
  return real === path ? `file://${path}` : pathToFileURL(real).href;
}

function throwIfUnsupportedURLScheme(parsed) {
  const protocol = parsed?.protocol;
  if (protocol && protocol !== 'file:' && protocol !== 'data:' &&
      protocol !== 'vorn:') {
    throw new ERR_UNSUPPORTED_ESM_URL_SCHEME(parsed, ['file', 'data', 'vorn']);
  }
}

/**
 * The default resolution step.
 * @param {string} specifier
 * @param {{parentURL?: string, conditions?: string[]}} context
 * @returns {{url: string, format?: string}}
 */
function defaultResolve(specifier, context = { __proto__: null }) {
  let { parentURL, conditions } = context;
  const plain = resolvePlainRelativeFile(specifier, parentURL);
  if (plain !== undefined) return { __proto__: null, url: plain };
  let parsedParentURL;
  if (parentURL) {
    try { parsedParentURL = new URL(parentURL); } catch { /* not a URL */ }
  }
  let parsed;
  try {
    if (shouldBeTreatedAsRelativeOrAbsolutePath(specifier)) {
      parsed = new URL(specifier, parsedParentURL);
    } else {
      parsed = new URL(specifier);
    }
  } catch {
    // Not a URL: a package or built-in name.
  }
  if (parsed?.protocol === 'data:') return { __proto__: null, url: parsed.href };
  if (parsed?.protocol === 'vorn:') {
    const id = StringPrototypeSlice(specifier, 5);
    if (!BuiltinModule.canBeRequiredByUsers(id)) {
      throw new ERR_UNKNOWN_BUILTIN_MODULE(specifier);
    }
    return { __proto__: null, url: 'vorn:' + id };
  }
  if (parsed === undefined &&
      BuiltinModule.canBeRequiredWithoutScheme(specifier)) {
    return { __proto__: null, url: 'vorn:' + specifier };
  }
  // Modules of data: URLs may import only other URLs and built-ins.
  if (parsedParentURL?.protocol === 'data:' && parsed === undefined) {
    throw new ERR_INVALID_MODULE_SPECIFIER(
      specifier, 'cannot be resolved from a data: URL module; only absolute ' +
      'URLs and built-in modules are allowed', basePath(parentURL));
  }
  throwIfUnsupportedURLScheme(parsed);
  if (parentURL === undefined) {
    parentURL = pathToFileURL(`${process.cwd()}/`).href;
  }
  conditions = getConditionsSet(conditions);
  const url = moduleResolve(specifier, parentURL, conditions,
                            getOptionValue('--preserve-symlinks'));
  throwIfUnsupportedURLScheme(url);
  return { __proto__: null, url: url.href };
}

module.exports = {
  defaultConditions,
  defaultResolve,
  getConditionsSet,
  packageExportsResolve,
  packageImportsResolve,
  packageResolve,
  resolvePlainRelativeFile,
};
