'use strict';

// package.json files as the module loaders see them: the native reader
// keeps the fields the loaders use; "exports", "imports" and "scripts"
// arrive as text and are parsed here on first use.

const {
  JSONParse,
  ObjectDefineProperty,
  StringPrototypeCharAt,
} = primordials;

const modulesBinding = internalBinding('modules');

const kNone = 'none';

/**
 * @typedef {object} PackageConfig
 * @property {boolean} exists
 * @property {string} pjsonPath
 * @property {string|undefined} name
 * @property {string|undefined} main
 * @property {'commonjs'|'module'|'none'} type
 * @property {string|object|undefined} exports
 * @property {string|object|undefined} imports
 */

// "{...}" and "[...]" texts are JSON; any other string is the value itself.
function parseField(value) {
  if (value === undefined) return undefined;
  const first = StringPrototypeCharAt(value, 0);
  if (first === '{' || first === '[') return JSONParse(value);
  return value;
}

/** A package object from the binding's six-element record. */
function deserializePackageJSON(record) {
  const { 0: name, 1: main, 2: type, 3: imports, 4: exports, 5: pjsonPath } = record;
  const pkg = {
    __proto__: null,
    exists: true,
    pjsonPath,
    name,
    main,
    type,
  };
  // Parsed lazily: most packages never have their maps consulted.
  let parsedImports;
  let parsedExports;
  ObjectDefineProperty(pkg, 'imports', {
    __proto__: null,
    enumerable: true,
    get() { return parsedImports ??= parseField(imports); },
  });
  ObjectDefineProperty(pkg, 'exports', {
    __proto__: null,
    enumerable: true,
    get() { return parsedExports ??= parseField(exports); },
  });
  return pkg;
}

/**
 * The package.json at `jsonPath`.
 * @returns {PackageConfig|undefined}
 */
function read(jsonPath, { base, specifier, isESM } = { __proto__: null }) {
  const record = modulesBinding.readPackageJSON(jsonPath, isESM === true,
                                                base, specifier);
  return record === undefined ? undefined : deserializePackageJSON(record);
}

/**
 * The nearest package.json above `checkPath`, never leaving a vorn_modules
 * folder upwards.
 * @returns {PackageConfig|undefined}
 */
function getNearestParentPackageJSON(checkPath) {
  // The binding takes strings only; a forged parent module (a require
  // called on some other object) can name anything.
  if (typeof checkPath !== 'string') return undefined;
  const record = modulesBinding.getNearestParentPackageJSON(checkPath);
  return record === undefined ? undefined : deserializePackageJSON(record);
}

/** "commonjs", "module" or "none" for the file at `checkPath`. */
function getNearestParentPackageJSONType(checkPath) {
  if (typeof checkPath !== 'string') return kNone;
  return modulesBinding.getNearestParentPackageJSONType(checkPath) ?? kNone;
}

/**
 * The package.json that scopes a file URL, or the path where the search
 * stopped.
 */
function getPackageScopeConfig(resolved) {
  const result = modulesBinding.getPackageScopeConfig(`${resolved}`);
  if (typeof result === 'string') {
    return { __proto__: null, exists: false, pjsonPath: result, type: kNone };
  }
  return deserializePackageJSON(result);
}

function getPackageType(url) {
  return modulesBinding.getPackageType(`${url}`) ?? kNone;
}

module.exports = {
  getNearestParentPackageJSON,
  getNearestParentPackageJSONType,
  getPackageScopeConfig,
  getPackageType,
  read,
};
