'use strict';

// SourceMap: a parsed Source Map (revision 3), answering which original
// position a generated line and column came from.

const {
  ArrayIsArray,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  JSONParse,
  JSONStringify,
  ObjectFreeze,
  Int8Array,
  StringPrototypeCharCodeAt,
  StringPrototypeEndsWith,
  Symbol,
  TypeError,
} = primordials;

const { codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_ARG_VALUE } } = require('internal/errors');
const { validateNumber, validateObject } = require('internal/validators');

// Base64 digit values; -1 for characters that are not digits.
const kBase64 = new Int8Array(128).fill(-1);
{
  const digits = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  for (let i = 0; i < digits.length; i++) kBase64[StringPrototypeCharCodeAt(digits, i)] = i;
}

const kSourceMapURL = Symbol('kSourceMapURL');
const kSemicolon = 0x3B;
const kComma = 0x2C;

// Reads the base64 VLQ numbers of one segment, from `state.index` up to the
// next ',' or ';'.
function readSegment(mappings, state, out) {
  out.length = 0;
  while (state.index < mappings.length) {
    const code = StringPrototypeCharCodeAt(mappings, state.index);
    if (code === kComma || code === kSemicolon) break;
    let value = 0;
    let shift = 0;
    let continuation;
    do {
      if (state.index >= mappings.length) return false;
      const digit = kBase64[StringPrototypeCharCodeAt(mappings, state.index++)];
      if (digit === undefined || digit === -1) return false;
      continuation = (digit & 32) !== 0;
      value += (digit & 31) * (2 ** shift);
      shift += 5;
    } while (continuation);
    ArrayPrototypePush(out, value % 2 === 1 ? -(value - 1) / 2 : value / 2);
  }
  return true;
}

function compareEntries(a, b) {
  return a.generatedLine - b.generatedLine || a.generatedColumn - b.generatedColumn;
}

// Resolves each source against sourceRoot, as a relative URL would be.
function resolveSources(payload, sourceMapURL) {
  const { URL } = require('internal/url');
  const sources = ArrayIsArray(payload.sources) ? payload.sources : [];
  const root = typeof payload.sourceRoot === 'string' && payload.sourceRoot !== '' ?
    (StringPrototypeEndsWith(payload.sourceRoot, '/') ? payload.sourceRoot : `${payload.sourceRoot}/`) : '';
  const resolved = [];
  for (let i = 0; i < sources.length; i++) {
    const source = `${root}${sources[i] ?? ''}`;
    let url = source;
    if (sourceMapURL !== undefined) {
      try {
        url = new URL(source, sourceMapURL).href;
      } catch {
        // Keep the text as it is when it cannot be a URL.
      }
    }
    ArrayPrototypePush(resolved, url);
  }
  return resolved;
}

// The sorted list of mapping entries of a plain (not indexed) map, each
// generated position shifted by the offsets of its section.
function parseMappings(payload, sourceMapURL, lineOffset, columnOffset, entries) {
  const sources = resolveSources(payload, sourceMapURL);
  const names = ArrayIsArray(payload.names) ? payload.names : [];
  const mappings = typeof payload.mappings === 'string' ? payload.mappings : '';
  const state = { index: 0 };
  const segment = [];
  let line = 0;
  let column = 0;
  let sourceIndex = 0;
  let originalLine = 0;
  let originalColumn = 0;
  let nameIndex = 0;
  while (state.index < mappings.length) {
    const code = StringPrototypeCharCodeAt(mappings, state.index);
    if (code === kSemicolon) {
      line++;
      column = 0;
      state.index++;
      continue;
    }
    if (code === kComma) {
      state.index++;
      continue;
    }
    // A malformed segment ends the map; what was read so far stays usable.
    if (!readSegment(mappings, state, segment) || segment.length === 0) break;
    column += segment[0];
    const entry = {
      generatedLine: line + lineOffset,
      generatedColumn: column + (line === 0 ? columnOffset : 0),
      originalSource: undefined,
      originalLine: undefined,
      originalColumn: undefined,
      name: undefined,
    };
    if (segment.length >= 4) {
      sourceIndex += segment[1];
      originalLine += segment[2];
      originalColumn += segment[3];
      entry.originalSource = sources[sourceIndex];
      entry.originalLine = originalLine;
      entry.originalColumn = originalColumn;
      if (segment.length >= 5) {
        nameIndex += segment[4];
        entry.name = names[nameIndex];
      }
    }
    ArrayPrototypePush(entries, entry);
  }
}

function collectEntries(payload, sourceMapURL, lineOffset, columnOffset, entries) {
  if (ArrayIsArray(payload.sections)) {
    for (let i = 0; i < payload.sections.length; i++) {
      const section = payload.sections[i];
      if (section === null || typeof section !== 'object' || section.map == null) continue;
      const offset = section.offset ?? {};
      collectEntries(section.map, sourceMapURL, lineOffset + (offset.line | 0),
                     (offset.line | 0) === 0 ? columnOffset + (offset.column | 0) : (offset.column | 0),
                     entries);
    }
    return;
  }
  parseMappings(payload, sourceMapURL, lineOffset, columnOffset, entries);
}

function clonePayload(payload) {
  return JSONParse(JSONStringify(payload));
}

class SourceMap {
  #payload;
  #entries = [];
  #lineLengths;

  /**
   * @param {object} payload the map's JSON object
   * @param {{ lineLengths?: number[] }} [options] lengths of the generated
   *   lines, so positions past the last mapping of a line can be bounded
   */
  constructor(payload, options = {}) {
    validateObject(payload, 'payload');
    validateObject(options, 'options');
    const { lineLengths } = options;
    if (lineLengths !== undefined && !ArrayIsArray(lineLengths)) {
      throw new ERR_INVALID_ARG_TYPE('options.lineLengths', 'Array', lineLengths);
    }
    let copy;
    try {
      copy = clonePayload(payload);
    } catch (error) {
      // BigInts and cycles have no JSON form; a toJSON's own error passes.
      if (!(error instanceof TypeError)) throw error;
      throw new ERR_INVALID_ARG_VALUE('payload', payload, `cannot be read as JSON (${error.message})`);
    }
    // A toJSON may turn the payload into something that is no map.
    if (copy === null || typeof copy !== 'object') {
      throw new ERR_INVALID_ARG_VALUE('payload', payload, 'must be a source map object');
    }
    this.#payload = copy;
    this.#lineLengths = lineLengths === undefined ? undefined : ObjectFreeze([...lineLengths]);
    // The runtime passes where the map came from, so relative sources
    // resolve against it.
    const sourceMapURL = options[kSourceMapURL];
    collectEntries(this.#payload, sourceMapURL, 0, 0, this.#entries);
    ArrayPrototypeSort(this.#entries, compareEntries);
  }

  /** A copy of the map's JSON object. */
  get payload() {
    return clonePayload(this.#payload);
  }

  /** The lengths of the generated lines, when given. */
  get lineLengths() {
    return this.#lineLengths;
  }

  /**
   * The mapping covering 0-based generated `lineOffset` and
   * `columnOffset`: the last one at or before it on that line. An empty
   * object when there is none.
   */
  findEntry(lineOffset, columnOffset) {
    validateNumber(lineOffset, 'lineOffset');
    validateNumber(columnOffset, 'columnOffset');
    const entries = this.#entries;
    let low = 0;
    let high = entries.length - 1;
    let found = -1;
    while (low <= high) {
      const mid = (low + high) >>> 1;
      const entry = entries[mid];
      const cmp = entry.generatedLine - lineOffset || entry.generatedColumn - columnOffset;
      if (cmp <= 0) {
        found = mid;
        low = mid + 1;
      } else {
        high = mid - 1;
      }
    }
    if (found === -1) return {};
    const entry = entries[found];
    if (entry.generatedLine !== lineOffset || entry.originalSource === undefined) return {};
    const result = {
      generatedLine: entry.generatedLine,
      generatedColumn: entry.generatedColumn,
      originalSource: entry.originalSource,
      originalLine: entry.originalLine,
      originalColumn: entry.originalColumn,
    };
    if (entry.name !== undefined) result.name = entry.name;
    return result;
  }

  /**
   * Like findEntry, with 1-based positions in and out: { name, fileName,
   * lineNumber, columnNumber }, or an empty object.
   */
  findOrigin(lineNumber, columnNumber) {
    validateNumber(lineNumber, 'lineNumber');
    validateNumber(columnNumber, 'columnNumber');
    const entry = this.findEntry(lineNumber - 1, columnNumber - 1);
    if (entry.originalSource === undefined) return {};
    return {
      name: entry.name,
      fileName: entry.originalSource,
      lineNumber: entry.originalLine + 1,
      columnNumber: entry.originalColumn + 1,
    };
  }
}

module.exports = { SourceMap, kSourceMapURL };
