'use strict';

// Stack traces with source maps on: each frame in code that has a map
// shows its position in the original source.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const { findSourceMapForTrace } = require('internal/source_map/source_map_cache');

function originalPath(source) {
  if (!StringPrototypeStartsWith(source, 'file:')) return source;
  try {
    return require('internal/url').fileURLToPath(source);
  } catch {
    return source;
  }
}

// The frame's text with its "file:line:column" replaced by the original
// position, or the frame's own text when no map covers it.
function mapFrame(callSite) {
  const text = `${callSite}`;
  let fileName;
  try {
    fileName = callSite.getFileName();
  } catch {
    return text;
  }
  if (typeof fileName !== 'string' || fileName === '') return text;
  const map = findSourceMapForTrace(fileName);
  if (map === undefined) return text;
  const line = callSite.getLineNumber();
  const column = callSite.getColumnNumber();
  if (typeof line !== 'number' || typeof column !== 'number') return text;
  const origin = map.findOrigin(line, column);
  if (origin.fileName === undefined) return text;
  const generated = `${fileName}:${line}:${column}`;
  const at = StringPrototypeLastIndexOf(text, generated);
  if (at === -1) return text;
  const mapped = `${originalPath(origin.fileName)}:${origin.lineNumber}:${origin.columnNumber}`;
  return `${StringPrototypeSlice(text, 0, at)}${mapped}${StringPrototypeSlice(text, at + generated.length)}`;
}

/** `errorString` followed by the frames of `trace`, mapped where a map exists. */
function prepareStackTraceWithSourceMaps(error, trace, errorString) {
  if (trace.length === 0) return errorString;
  const frames = ArrayPrototypeMap(trace, mapFrame);
  return `${errorString}\n    at ${ArrayPrototypeJoin(frames, '\n    at ')}`;
}

module.exports = { prepareStackTraceWithSourceMaps };
