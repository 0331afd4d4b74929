'use strict';

// Package maps (--experimental-package-map=FILE): a JSON file that says,
// for the packages of an application, where each one lives and which other
// packages it may import. With a map, a bare specifier from a file inside
// one of its packages is looked up in the map only: the named package must
// be among the importer's dependencies, and its folder comes from the map,
// never from a vorn_modules search. Files outside every package of the map
// resolve as they do without one.
//
//   {
//     "packages": {
//       "app":   { "path": ".",            "dependencies": ["greet"] },
//       "greet": { "path": "./libs/greet", "dependencies": [] }
//     }
//   }
//
// Paths are relative to the map file's folder and must stay inside it.

const {
  ArrayIsArray,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  JSONParse,
  ObjectKeys,
  RegExpPrototypeExec,
  SafeMap,
  StringPrototypeStartsWith,
} = primordials;

const path = require('path');
const { getOptionValue } = require('internal/options');
const {
  codes: {
    ERR_PACKAGE_MAP_INVALID,
    ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY,
  },
} = require('internal/errors');

const kTopLevelKeys = ['packages'];
const kPackageKeys = ['path', 'dependencies'];

// undefined: not read yet; null: no map given.
let current;

function describe(value) {
  if (value === null) return 'null';
  if (ArrayIsArray(value)) return 'an array';
  return `a ${typeof value}`;
}

function checkKeys(object, allowed, where, file) {
  const keys = ObjectKeys(object);
  for (let i = 0; i < keys.length; i++) {
    if (!ArrayPrototypeIncludes(allowed, keys[i])) {
      throw new ERR_PACKAGE_MAP_INVALID(
        file, `${where} has an unknown field "${keys[i]}"`);
    }
  }
}

function isPlainObject(value) {
  return typeof value === 'object' && value !== null && !ArrayIsArray(value);
}

// "name" or "@scope/name"; no leading dot, no percent sign or backslash.
function isValidPackageName(name) {
  return RegExpPrototypeExec(/^(?:@[^/@.%\\][^/%\\]*\/)?[^/@.%\\][^/%\\]*$/,
                             name) !== null;
}

/**
 * Reads and checks a map file. Every fault throws ERR_PACKAGE_MAP_INVALID.
 * @param {string} file absolute path of the map
 * @returns {{ file: string, packages: Map<string, {name: string, dir: string,
 *   dependencies: string[]}>, byDir: object[] }}
 */
function parsePackageMap(file, text) {
  let json;
  try {
    json = JSONParse(text);
  } catch (err) {
    throw new ERR_PACKAGE_MAP_INVALID(file, `it is not valid JSON (${err.message})`);
  }
  if (!isPlainObject(json)) {
    throw new ERR_PACKAGE_MAP_INVALID(file, `the top level must be an object, not ${describe(json)}`);
  }
  checkKeys(json, kTopLevelKeys, 'the top level', file);
  const packagesField = json.packages;
  if (!isPlainObject(packagesField)) {
    throw new ERR_PACKAGE_MAP_INVALID(
      file, `"packages" must be an object, not ${describe(packagesField)}`);
  }

  const fs = require('fs');
  const root = path.dirname(file);
  let realRoot;
  try {
    realRoot = fs.realpathSync(root);
  } catch {
    realRoot = root;
  }
  const packages = new SafeMap();
  const byDir = [];
  const names = ObjectKeys(packagesField);
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    const where = `package "${name}"`;
    if (!isValidPackageName(name)) {
      throw new ERR_PACKAGE_MAP_INVALID(file, `"${name}" is not a valid package name`);
    }
    const entry = packagesField[name];
    if (!isPlainObject(entry)) {
      throw new ERR_PACKAGE_MAP_INVALID(file, `${where} must be an object, not ${describe(entry)}`);
    }
    checkKeys(entry, kPackageKeys, where, file);
    if (typeof entry.path !== 'string' || entry.path === '') {
      throw new ERR_PACKAGE_MAP_INVALID(
        file, `${where} needs a "path" string, not ${describe(entry.path)}`);
    }
    if (path.isAbsolute(entry.path)) {
      throw new ERR_PACKAGE_MAP_INVALID(
        file, `the path of ${where} must be relative to the map's folder`);
    }
    const lexical = path.resolve(root, entry.path);
    if (lexical !== root && !StringPrototypeStartsWith(lexical, root + '/')) {
      throw new ERR_PACKAGE_MAP_INVALID(
        file, `the path of ${where} leads outside the map's folder`);
    }
    let dir;
    try {
      dir = fs.realpathSync(lexical);
    } catch {
      throw new ERR_PACKAGE_MAP_INVALID(file, `the folder of ${where} (${lexical}) does not exist`);
    }
    // A link inside the tree may not lead out of it either.
    if (dir !== realRoot && !StringPrototypeStartsWith(dir, realRoot + '/')) {
      throw new ERR_PACKAGE_MAP_INVALID(
        file, `the path of ${where} leads outside the map's folder`);
    }
    const deps = entry.dependencies;
    const dependencies = [];
    if (deps !== undefined) {
      if (!ArrayIsArray(deps)) {
        throw new ERR_PACKAGE_MAP_INVALID(
          file, `the dependencies of ${where} must be an array, not ${describe(deps)}`);
      }
      for (let j = 0; j < deps.length; j++) {
        if (typeof deps[j] !== 'string') {
          throw new ERR_PACKAGE_MAP_INVALID(
            file, `the dependencies of ${where} must be package names, not ${describe(deps[j])}`);
        }
        ArrayPrototypePush(dependencies, deps[j]);
      }
    }
    const record = { __proto__: null, name, dir, dependencies };
    packages.set(name, record);
    ArrayPrototypePush(byDir, record);
  }
  // Every dependency must be a package of the map.
  for (let i = 0; i < byDir.length; i++) {
    const record = byDir[i];
    for (let j = 0; j < record.dependencies.length; j++) {
      if (!packages.has(record.dependencies[j])) {
        throw new ERR_PACKAGE_MAP_INVALID(
          file, `package "${record.name}" depends on "${record.dependencies[j]}", ` +
          'which is not a package of the map');
      }
    }
  }
  // The innermost package holding a file is its package: longest folder first.
  ArrayPrototypeSort(byDir, (a, b) => b.dir.length - a.dir.length);
  return { __proto__: null, file, packages, byDir };
}

function readPackageMap(file) {
  let text;
  try {
    text = require('internal/fs/utils').readRegularFileSync(file, 'utf8');
  } catch (err) {
    throw new ERR_PACKAGE_MAP_INVALID(file, err.code === 'EFTYPE' ?
      'it is not a regular file' : `it cannot be read (${err.code ?? err.message})`);
  }
  return parsePackageMap(file, text);
}

/** The map of this run, or null without the option. Read once. */
function getPackageMap() {
  if (current === undefined) {
    const option = getOptionValue('--experimental-package-map');
    current = null;
    if (option) current = readPackageMap(path.resolve(option));
  }
  return current;
}

/** Reads the map now, so that a faulty one stops the program at start. */
function initializePackageMap() {
  getPackageMap();
}

function packageOfFile(map, filename) {
  for (let i = 0; i < map.byDir.length; i++) {
    const record = map.byDir[i];
    if (filename === record.dir ||
        StringPrototypeStartsWith(filename, record.dir === '/' ? '/' : record.dir + '/')) {
      return record;
    }
  }
  return null;
}

/**
 * The folder of package `name` for a bare specifier made in `filename`, or
 * undefined when no map applies (no map, or the file lies outside its
 * packages). Throws ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY when the
 * importer's package does not list `name`.
 */
function resolvePackageFolder(name, specifier, filename) {
  const map = getPackageMap();
  if (map === null || typeof filename !== 'string' || filename === '') return undefined;
  const importer = packageOfFile(map, filename);
  if (importer === null) return undefined;
  if (!ArrayPrototypeIncludes(importer.dependencies, name)) {
    throw new ERR_PACKAGE_MAP_UNDECLARED_DEPENDENCY(
      name, importer.name, map.file, specifier, filename);
  }
  return map.packages.get(name).dir;
}

module.exports = {
  getPackageMap,
  initializePackageMap,
  parsePackageMap,
  resolvePackageFolder,
};
