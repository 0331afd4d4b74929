'use strict';

// String work both path flavours share: folding '.' and '..' segments,
// finding the last segment of a path with its extension, and format.

const {
  StringPrototypeCharCodeAt,
  StringPrototypeLastIndexOf,
  StringPrototypeSlice,
} = primordials;

const { validateObject } = require('internal/validators');

const CHAR_DOT = 46;

/**
 * Resolves '.' and '..' segments and drops empty ones; `allowAboveRoot`
 * keeps leading '..'. Segments are joined with `separator`.
 */
function normalizeString(path, allowAboveRoot, separator, isPathSeparator) {
  let res = '';
  let lastSegmentLength = 0;
  let lastSlash = -1;
  let dots = 0;
  let code = 0;
  for (let i = 0; i <= path.length; ++i) {
    if (i < path.length) code = StringPrototypeCharCodeAt(path, i);
    else if (isPathSeparator(code)) break;
    else code = -1;

    if (code === -1 || isPathSeparator(code)) {
      if (lastSlash === i - 1 || dots === 1) {
        // Empty segment or '.': nothing to add.
      } else if (dots === 2) {
        if (res.length < 2 || lastSegmentLength !== 2 ||
            StringPrototypeCharCodeAt(res, res.length - 1) !== CHAR_DOT ||
            StringPrototypeCharCodeAt(res, res.length - 2) !== CHAR_DOT) {
          if (res.length > 2) {
            const lastSlashIndex = StringPrototypeLastIndexOf(res, separator);
            if (lastSlashIndex === -1) {
              res = '';
              lastSegmentLength = 0;
            } else {
              res = StringPrototypeSlice(res, 0, lastSlashIndex);
              lastSegmentLength = res.length - 1 - StringPrototypeLastIndexOf(res, separator);
            }
            lastSlash = i;
            dots = 0;
            continue;
          } else if (res.length !== 0) {
            res = '';
            lastSegmentLength = 0;
            lastSlash = i;
            dots = 0;
            continue;
          }
        }
        if (allowAboveRoot) {
          res += res.length > 0 ? `${separator}..` : '..';
          lastSegmentLength = 2;
        }
      } else {
        if (res.length > 0) res += `${separator}${StringPrototypeSlice(path, lastSlash + 1, i)}`;
        else res = StringPrototypeSlice(path, lastSlash + 1, i);
        lastSegmentLength = i - lastSlash - 1;
      }
      lastSlash = i;
      dots = 0;
    } else if (code === CHAR_DOT && dots !== -1) {
      ++dots;
    } else {
      dots = -1;
    }
  }
  return res;
}

/**
 * The last segment of `path` at or after `start`, trailing separators left
 * out: { startPart, end, startDot } (end -1 when there is none; startDot -1
 * when it has no extension: no dot, only dots, or one dot that starts it).
 */
function lastSegment(path, start, isPathSeparator) {
  let startDot = -1;
  let startPart = start;
  let end = -1;
  let matchedSlash = true;
  // 0: no dot yet; 1: a dot before the last one; -1: a name character
  // before the last dot.
  let preDotState = 0;
  for (let i = path.length - 1; i >= start; --i) {
    const code = StringPrototypeCharCodeAt(path, i);
    if (isPathSeparator(code)) {
      if (!matchedSlash) {
        startPart = i + 1;
        break;
      }
      continue;
    }
    if (end === -1) {
      matchedSlash = false;
      end = i + 1;
    }
    if (code === CHAR_DOT) {
      if (startDot === -1) startDot = i;
      else if (preDotState !== 1) preDotState = 1;
    } else if (startDot !== -1) {
      preDotState = -1;
    }
  }
  if (startDot === -1 || end === -1 || preDotState === 0 ||
      (preDotState === 1 && startDot === end - 1 && startDot === startPart + 1)) {
    startDot = -1;
  }
  return { startPart, end, startDot };
}

/**
 * Sets base, name and ext of `parsed` from the last segment of `path` at
 * or after `start`. Gives where that segment starts.
 */
function parseLastSegment(parsed, path, start, isPathSeparator) {
  const { startPart, end, startDot } = lastSegment(path, start, isPathSeparator);
  if (end !== -1) {
    parsed.base = StringPrototypeSlice(path, startPart, end);
    if (startDot === -1) {
      parsed.name = parsed.base;
    } else {
      parsed.name = StringPrototypeSlice(path, startPart, startDot);
      parsed.ext = StringPrototypeSlice(path, startDot, end);
    }
  }
  return startPart;
}

/** path.format in either flavour: `separator` goes between dir and base. */
function formatPath(separator, pathObject) {
  validateObject(pathObject, 'pathObject');
  const dir = pathObject.dir || pathObject.root;
  let base = pathObject.base;
  if (!base) {
    const ext = pathObject.ext ? `${pathObject.ext[0] === '.' ? '' : '.'}${pathObject.ext}` : '';
    base = `${pathObject.name || ''}${ext}`;
  }
  if (!dir) return base;
  return dir === pathObject.root ? `${dir}${base}` : `${dir}${separator}${base}`;
}

module.exports = { formatPath, lastSegment, normalizeString, parseLastSegment };
