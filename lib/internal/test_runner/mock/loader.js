'use strict';

// Module mocks: one pair of customization hooks, registered with the first
// mock.module(), sends the requests of a mocked module to a module made
// up from the mock's exports. require() gets a CommonJS module, import an
// ES module with the same names.

const {
  ArrayPrototypeIncludes,
  JSONStringify,
  NumberParseInt,
  ObjectKeys,
  SafeMap,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  SymbolFor,
} = primordials;

const kScheme = 'vorn-test-mock:';
const kRegistry = SymbolFor('vorn:test-module-mocks');

// Mock id -> { url, defaultExport, namedExports, hasDefault, cache, active }
const mocks = new SafeMap();
// Mocked URL (or bare specifier when it did not resolve) -> mock id
const byTarget = new SafeMap();
let nextId = 1;
let loads = 0;
let hooksRegistered = false;

function exportsForRequire(mock) {
  const named = mock.namedExports;
  if (!mock.hasDefault) return { __proto__: null, ...named };
  const value = mock.defaultExport;
  if (value !== null && (typeof value === 'object' || typeof value === 'function')) {
    const keys = ObjectKeys(named);
    for (let i = 0; i < keys.length; i++) value[keys[i]] = named[keys[i]];
  }
  return value;
}

function moduleSource(id, mock) {
  const reach = `globalThis[Symbol.for('vorn:test-module-mocks')].get(${id})`;
  let text = `const $mock = ${reach};\n`;
  const keys = ObjectKeys(mock.namedExports);
  for (let i = 0; i < keys.length; i++) {
    text += `const $named_${i} = $mock.namedExports[${JSONStringify(keys[i])}];\n`;
    text += `export { $named_${i} as ${JSONStringify(keys[i])} };\n`;
  }
  if (mock.hasDefault) text += 'export default $mock.defaultExport;\n';
  return text;
}

function mockFor(url, specifier) {
  const id = byTarget.get(url) ?? byTarget.get(specifier);
  if (id === undefined) return undefined;
  const mock = mocks.get(id);
  return mock?.active ? id : undefined;
}

function resolve(specifier, context, nextResolve) {
  let result;
  try {
    result = nextResolve(specifier, context);
  } catch (err) {
    // A mocked module need not exist.
    const id = mockFor(undefined, specifier);
    if (id === undefined) throw err;
    result = { url: specifier };
  }
  const id = mockFor(result.url, specifier);
  if (id === undefined) return result;
  const conditions = context.conditions ?? [];
  const forRequire = ArrayPrototypeIncludes(conditions, 'require') &&
    !ArrayPrototypeIncludes(conditions, 'import');
  const mock = mocks.get(id);
  // Without caching, every require() runs a fresh module.
  const suffix = forRequire && !mock.cache ? `?${++loads}` : '';
  return {
    url: `${kScheme}${forRequire ? 'cjs' : 'esm'}/${id}${suffix}`,
    format: forRequire ? 'commonjs' : 'module',
  };
}

function load(url, context, nextLoad) {
  if (!StringPrototypeStartsWith(url, kScheme)) return nextLoad(url, context);
  const rest = StringPrototypeSlice(url, kScheme.length);
  const forRequire = StringPrototypeStartsWith(rest, 'cjs/');
  const id = NumberParseInt(StringPrototypeSlice(rest, 4), 10);
  const mock = mocks.get(id);
  if (forRequire) {
    return {
      format: 'commonjs',
      source: `module.exports = globalThis[Symbol.for('vorn:test-module-mocks')].require(${id});`,
    };
  }
  return { format: 'module', source: moduleSource(id, mock) };
}

function ensureHooks() {
  if (hooksRegistered) return;
  hooksRegistered = true;
  globalThis[kRegistry] = {
    __proto__: null,
    get: (id) => mocks.get(id),
    require: (id) => exportsForRequire(mocks.get(id)),
  };
  require('internal/modules/customization_hooks').registerHooks({ resolve, load });
}

// What `specifier` names, seen from `parentFile`: the URL import would
// load, else the file require() would, else the text itself.
function targetOf(specifier, parentFile) {
  const { pathToFileURL } = require('internal/url');
  const parentURL = parentFile !== undefined ? pathToFileURL(parentFile).href : undefined;
  try {
    const { defaultResolve } = require('internal/modules/esm/resolve');
    return defaultResolve(specifier, { __proto__: null, parentURL }).url;
  } catch {
    // Try require()'s resolution.
  }
  try {
    const { createRequire } = require('internal/modules/cjs/loader').Module;
    const filename = createRequire(parentFile ?? `${process.cwd()}/[mock]`).resolve(specifier);
    if (StringPrototypeStartsWith(filename, '/')) return pathToFileURL(filename).href;
    return `vorn:${filename}`;
  } catch {
    return specifier;
  }
}

/**
 * Starts mocking `specifier`; gives a function that stops it.
 * @param {string} specifier
 * @param {string|undefined} parentFile the file that asked
 * @param {object} options cache, defaultExport, namedExports
 */
function mockModule(specifier, parentFile, options) {
  ensureHooks();
  const url = targetOf(specifier, parentFile);
  const id = nextId++;
  const hasDefault = 'defaultExport' in options;
  mocks.set(id, {
    __proto__: null,
    url,
    cache: options.cache === true,
    defaultExport: options.defaultExport,
    hasDefault,
    namedExports: options.namedExports ?? { __proto__: null },
    active: true,
  });
  const previous = byTarget.get(url);
  if (previous !== undefined && mocks.get(previous)?.active) {
    mocks.delete(id);
    const { codes: { ERR_INVALID_STATE } } = require('internal/errors');
    throw new ERR_INVALID_STATE(`Cannot mock '${specifier}' because it is already mocked`);
  }
  byTarget.set(url, id);
  return function restore() {
    const mock = mocks.get(id);
    if (mock === undefined || !mock.active) return;
    mock.active = false;
    if (byTarget.get(url) === id) byTarget.delete(url);
  };
}

module.exports = { mockModule };
