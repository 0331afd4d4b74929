'use strict';

// Source-map support: whether it is on, and the cache of the maps of
// loaded code. While support is off nothing is parsed or kept. A map is
// found through the "sourceMappingURL" comment at the end of the code: a
// data: URL holding the map, or a file beside the code. Nothing is ever
// fetched from the network.

const {
  JSONParse,
  ObjectFreeze,
  RegExpPrototypeExec,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  decodeURIComponent,
} = primordials;

const {
  validateBoolean,
  validateObject,
  validateString,
} = require('internal/validators');

let sourceMapsSupport = ObjectFreeze({
  __proto__: null,
  enabled: false,
  vornModules: false,
  generatedCode: false,
});

// The maps found, and the files whose maps were looked for on demand and
// not found. Made on first use: most runs never look for a map.
let cache;
let missing;
// Where each cached map was read from (the code's own URL for inline maps).
let mapURLs;
function caches() {
  if (cache === undefined) {
    const { SourceMapCacheMap } = require('internal/source_map/source_map_cache_map');
    cache = new SourceMapCacheMap();
    missing = new SourceMapCacheMap();
    mapURLs = new SourceMapCacheMap();
  }
  return cache;
}

/**
 * The cached maps for coverage files: an object keyed by the URL of the
 * code each map belongs to, holding the map's URL, its JSON object and the
 * lengths of the code's lines. Undefined while the cache is empty.
 */
function sourceMapCacheToObject() {
  if (cache === undefined || cache.size === 0) return undefined;
  const out = { __proto__: null };
  for (const { 0: key, 1: map } of cache.entries()) {
    out[key] = {
      __proto__: null,
      url: mapURLs.get(key) ?? null,
      data: map.payload,
      lineLengths: map.lineLengths,
    };
  }
  return out;
}

/** The current support settings: enabled, vornModules, generatedCode. */
function getSourceMapsSupport() {
  return sourceMapsSupport;
}

/**
 * Turns support on or off. `options.vornModules` also maps the code of
 * installed packages; `options.generatedCode` also maps eval'd code.
 */
function setSourceMapsSupport(enabled, options = { __proto__: null }) {
  validateBoolean(enabled, 'enabled');
  validateObject(options, 'options');
  const { vornModules = false, generatedCode = false } = options;
  validateBoolean(vornModules, 'options.vornModules');
  validateBoolean(generatedCode, 'options.generatedCode');

  sourceMapsSupport = ObjectFreeze({
    __proto__: null,
    enabled,
    vornModules: enabled && vornModules,
    generatedCode: enabled && generatedCode,
  });
  const { setSourceMapsPrepareStackTrace } = require('internal/errors');
  setSourceMapsPrepareStackTrace(enabled ?
    require('internal/source_map/prepare_stack_trace').prepareStackTraceWithSourceMaps : null);
}

// The URL of the last "sourceMappingURL" comment in `content`, if any.
const kMagicComment = /\/[*/][#@]\s*sourceMappingURL=(?<url>[^\s'"*]+)\s*(?:\*\/\s*)?$/;
function extractSourceMapURL(content) {
  // Only the tail of the code can hold the comment.
  const lastLine = StringPrototypeSlice(content, StringPrototypeLastIndexOf(content, '\n', content.length - 2) + 1);
  const match = RegExpPrototypeExec(kMagicComment, lastLine);
  return match === null ? undefined : match.groups.url;
}

function isInstalledPackage(filename) {
  return RegExpPrototypeExec(/[/\\]vorn_modules[/\\]/, filename) !== null;
}

// Reads the map `url` names, relative to the code at `codeURL`; returns
// the payload and the map's own URL, or undefined.
function readSourceMap(url, codeURL) {
  const { URL, fileURLToPath } = require('internal/url');
  if (StringPrototypeStartsWith(url, 'data:')) {
    const comma = url.indexOf(',');
    if (comma === -1) return undefined;
    const meta = StringPrototypeSlice(url, 5, comma);
    const data = StringPrototypeSlice(url, comma + 1);
    const { Buffer } = require('buffer');
    const text = RegExpPrototypeExec(/;base64$/i, meta) !== null ?
      Buffer.from(data, 'base64').toString('utf8') : decodeURIComponent(data);
    return { payload: JSONParse(text), mapURL: codeURL };
  }
  let mapURL;
  try {
    mapURL = new URL(url, codeURL);
  } catch {
    return undefined;
  }
  // Maps beside code on disk only: never a network request.
  if (mapURL.protocol !== 'file:') return undefined;
  const text = require('internal/fs/utils').readRegularFileSync(fileURLToPath(mapURL), 'utf8');
  return { payload: JSONParse(text), mapURL: mapURL.href };
}

function lineLengthsOf(content) {
  const lines = StringPrototypeSplit(content, '\n');
  const lengths = [];
  for (let i = 0; i < lines.length; i++) lengths[i] = lines[i].length;
  return lengths;
}

/** Records the map a loaded module names (only while support is on). */
function maybeCacheSourceMap(filename, content, moduleInstance, isGeneratedSource,
                             sourceURL, sourceMapURL) {
  if (!sourceMapsSupport.enabled) return;
  validateString(filename, 'filename');
  if (!sourceMapsSupport.vornModules && isInstalledPackage(filename)) return;
  sourceMapURL ??= extractSourceMapURL(`${content}`);
  if (sourceMapURL === undefined) return;
  const { pathToFileURL } = require('internal/url');
  const codeURL = StringPrototypeStartsWith(filename, '/') ? pathToFileURL(filename).href : filename;
  let found;
  try {
    found = readSourceMap(sourceMapURL, codeURL);
  } catch {
    // A missing or broken map leaves traces as they are.
    return;
  }
  if (found === undefined) return;
  const { SourceMap, kSourceMapURL } = require('internal/source_map/source_map');
  try {
    const map = new SourceMap(found.payload, {
      lineLengths: lineLengthsOf(`${content}`),
      [kSourceMapURL]: found.mapURL,
    });
    caches().set(sourceURL ?? filename, map);
    mapURLs.set(sourceURL ?? filename, found.mapURL);
  } catch {
    // Same: an unreadable payload maps nothing.
  }
}

/** Called by native code for code made by eval or new Function. */
function maybeCacheGeneratedSourceMap(content) {
  if (!sourceMapsSupport.enabled || !sourceMapsSupport.generatedCode) return;
  const sourceURL = RegExpPrototypeExec(/\/[*/][#@]\s*sourceURL=(?<url>[^\s'"*]+)/, `${content}`)?.groups.url;
  if (sourceURL === undefined) return;
  maybeCacheSourceMap(sourceURL, content, undefined, true, sourceURL);
}

/** The map of `sourceURL` (a path or URL of loaded code), or undefined. */
function findSourceMap(sourceURL) {
  if (typeof sourceURL !== 'string') return undefined;
  return cache?.get(sourceURL);
}

// For stack traces: code not loaded through the CommonJS loader (ES
// modules) is looked up on first need, once.
function findSourceMapForTrace(fileName) {
  let map = caches().get(fileName);
  if (map !== undefined || missing.has(fileName)) return map;
  missing.set(fileName, true);
  let path = fileName;
  if (StringPrototypeStartsWith(fileName, 'file:')) {
    try {
      path = require('internal/url').fileURLToPath(fileName);
    } catch {
      return undefined;
    }
  }
  if (!StringPrototypeStartsWith(path, '/')) return undefined;
  let content;
  try {
    content = require('internal/fs/utils').readRegularFileSync(path, 'utf8');
  } catch {
    return undefined;
  }
  maybeCacheSourceMap(path, content);
  return cache.get(fileName);
}

/** getCallSites({ sourceMap: true }): positions moved to the original code. */
function mapCallSites(callSites) {
  if (!sourceMapsSupport.enabled) return callSites;
  const { fileURLToPath } = require('internal/url');
  for (let i = 0; i < callSites.length; i++) {
    const site = callSites[i];
    const map = findSourceMapForTrace(site.scriptName);
    if (map === undefined || typeof site.lineNumber !== 'number' ||
        typeof site.columnNumber !== 'number') {
      continue;
    }
    const origin = map.findOrigin(site.lineNumber, site.columnNumber);
    if (origin.fileName === undefined) continue;
    let scriptName = origin.fileName;
    if (StringPrototypeStartsWith(scriptName, 'file:')) scriptName = fileURLToPath(scriptName);
    site.scriptName = scriptName;
    site.lineNumber = origin.lineNumber;
    site.columnNumber = origin.columnNumber;
    site.column = origin.columnNumber;
    if (origin.name !== undefined && site.functionName === '') site.functionName = origin.name;
  }
  return callSites;
}

module.exports = {
  findSourceMap,
  findSourceMapForTrace,
  getSourceMapsSupport,
  mapCallSites,
  maybeCacheGeneratedSourceMap,
  maybeCacheSourceMap,
  setSourceMapsSupport,
  sourceMapCacheToObject,
};
