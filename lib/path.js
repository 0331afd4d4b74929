'use strict';

// Path operations: POSIX ones by default, the Windows flavour as
// path.win32 (plain string work, the same on every platform). Both share
// the folding of '.' and '..' segments, the search for the last segment
// with its extension, and format.

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  MathMin,
  StringPrototypeCharCodeAt,
  StringPrototypeEndsWith,
  StringPrototypeIncludes,
  StringPrototypeLastIndexOf,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  StringPrototypeToLowerCase,
} = primordials;

const { validateObject, validateString } = require('internal/validators');

const CHAR_FORWARD_SLASH = 47;

let glob;
function lazyGlob() {
  glob ??= require('internal/fs/glob');
  return glob;
}

// --- Shared by both flavours.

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

// --- POSIX.

function isPosixPathSeparator(code) {
  return code === CHAR_FORWARD_SLASH;
}

function normalizePosixString(path, allowAboveRoot) {
  return normalizeString(path, allowAboveRoot, '/', isPosixPathSeparator);
}

function cwd() {
  return process.cwd();
}

// An absolute path with no empty, '.' or '..' segment and no trailing
// separator: what resolving it alone gives back unchanged. A few scans say
// so faster than folding it character by character.
function isNormalAbsolutePosix(path) {
  const length = path.length;
  if (length === 0 || StringPrototypeCharCodeAt(path, 0) !== CHAR_FORWARD_SLASH) return false;
  if (length === 1) return true;
  return StringPrototypeCharCodeAt(path, length - 1) !== CHAR_FORWARD_SLASH &&
    !StringPrototypeIncludes(path, '//') &&
    !StringPrototypeIncludes(path, '/./') &&
    !StringPrototypeIncludes(path, '/../') &&
    !StringPrototypeEndsWith(path, '/.') &&
    !StringPrototypeEndsWith(path, '/..');
}

// A relative path of plain segments (no empty, '.' or '..' one) without a
// trailing separator.
function isNormalRelativePosix(path) {
  const length = path.length;
  if (length === 0 || StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH ||
      StringPrototypeCharCodeAt(path, length - 1) === CHAR_FORWARD_SLASH) {
    return false;
  }
  if (path === '.' || path === '..' || StringPrototypeStartsWith(path, './') ||
      StringPrototypeStartsWith(path, '../')) {
    return false;
  }
  return !StringPrototypeIncludes(path, '//') &&
    !StringPrototypeIncludes(path, '/./') &&
    !StringPrototypeIncludes(path, '/../') &&
    !StringPrototypeEndsWith(path, '/.') &&
    !StringPrototypeEndsWith(path, '/..');
}

const posix = {
  /** Absolute path from the segments, right to left, then the working directory. */
  resolve(...args) {
    if (args.length === 1 && typeof args[0] === 'string' && isNormalAbsolutePosix(args[0])) {
      return args[0];
    }
    // A normal directory and a plain relative request ("x/y", "./x/y") join
    // as they are: the usual shape of a require() candidate.
    if (args.length === 2 && typeof args[0] === 'string' && typeof args[1] === 'string' &&
        isNormalAbsolutePosix(args[0])) {
      const rest = StringPrototypeStartsWith(args[1], './') ?
        StringPrototypeSlice(args[1], 2) : args[1];
      if (isNormalRelativePosix(rest)) return args[0] === '/' ? `/${rest}` : `${args[0]}/${rest}`;
    }
    let resolvedPath = '';
    let resolvedAbsolute = false;
    for (let i = args.length - 1; i >= -1 && !resolvedAbsolute; i--) {
      const path = i >= 0 ? args[i] : cwd();
      validateString(path, `paths[${i}]`);
      if (path.length === 0) continue;
      resolvedPath = `${path}/${resolvedPath}`;
      resolvedAbsolute = StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    }
    resolvedPath = normalizePosixString(resolvedPath, !resolvedAbsolute);
    if (resolvedAbsolute) return `/${resolvedPath}`;
    return resolvedPath.length > 0 ? resolvedPath : '.';
  },

  normalize(path) {
    validateString(path, 'path');
    if (path.length === 0) return '.';
    const isAbsolute = StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    const trailingSeparator = StringPrototypeCharCodeAt(path, path.length - 1) === CHAR_FORWARD_SLASH;
    path = normalizePosixString(path, !isAbsolute);
    if (path.length === 0) {
      if (isAbsolute) return '/';
      return trailingSeparator ? './' : '.';
    }
    if (trailingSeparator) path += '/';
    return isAbsolute ? `/${path}` : path;
  },

  isAbsolute(path) {
    validateString(path, 'path');
    return path.length > 0 && StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
  },

  join(...args) {
    if (args.length === 0) return '.';
    let joined;
    for (let i = 0; i < args.length; ++i) {
      const arg = args[i];
      validateString(arg, 'path');
      if (arg.length > 0) joined = joined === undefined ? arg : `${joined}/${arg}`;
    }
    if (joined === undefined) return '.';
    return posix.normalize(joined);
  },

  /** The path from `from` to `to`, both resolved first. */
  relative(from, to) {
    validateString(from, 'from');
    validateString(to, 'to');
    if (from === to) return '';
    from = posix.resolve(from);
    to = posix.resolve(to);
    if (from === to) return '';
    const fromStart = 1;
    const fromEnd = from.length;
    const fromLen = fromEnd - fromStart;
    const toStart = 1;
    const toLen = to.length - toStart;
    const length = fromLen < toLen ? fromLen : toLen;
    let lastCommonSep = -1;
    let i = 0;
    for (; i < length; i++) {
      const fromCode = StringPrototypeCharCodeAt(from, fromStart + i);
      if (fromCode !== StringPrototypeCharCodeAt(to, toStart + i)) break;
      else if (fromCode === CHAR_FORWARD_SLASH) lastCommonSep = i;
    }
    if (i === length) {
      if (toLen > length) {
        if (StringPrototypeCharCodeAt(to, toStart + i) === CHAR_FORWARD_SLASH) {
          return StringPrototypeSlice(to, toStart + i + 1);
        }
        if (i === 0) return StringPrototypeSlice(to, toStart + i);
      } else if (fromLen > length) {
        if (StringPrototypeCharCodeAt(from, fromStart + i) === CHAR_FORWARD_SLASH) {
          lastCommonSep = i;
        } else if (i === 0) {
          lastCommonSep = 0;
        }
      }
    }
    let out = '';
    for (i = fromStart + lastCommonSep + 1; i <= fromEnd; ++i) {
      if (i === fromEnd || StringPrototypeCharCodeAt(from, i) === CHAR_FORWARD_SLASH) {
        out += out.length === 0 ? '..' : '/..';
      }
    }
    return `${out}${StringPrototypeSlice(to, toStart + lastCommonSep)}`;
  },

  toNamespacedPath(path) {
    return path;
  },

  dirname(path) {
    validateString(path, 'path');
    if (path.length === 0) return '.';
    const hasRoot = StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    let end = -1;
    let matchedSlash = true;
    for (let i = path.length - 1; i >= 1; --i) {
      if (StringPrototypeCharCodeAt(path, i) === CHAR_FORWARD_SLASH) {
        if (!matchedSlash) {
          end = i;
          break;
        }
      } else {
        matchedSlash = false;
      }
    }
    if (end === -1) return hasRoot ? '/' : '.';
    if (hasRoot && end === 1) return '//';
    return StringPrototypeSlice(path, 0, end);
  },

  basename(path, suffix) {
    if (suffix !== undefined) validateString(suffix, 'suffix');
    validateString(path, 'path');
    let start = 0;
    let end = -1;
    let matchedSlash = true;
    if (suffix !== undefined && suffix.length > 0 && suffix.length <= path.length) {
      if (suffix === path) return '';
      let extIdx = suffix.length - 1;
      let firstNonSlashEnd = -1;
      for (let i = path.length - 1; i >= 0; --i) {
        const code = StringPrototypeCharCodeAt(path, i);
        if (code === CHAR_FORWARD_SLASH) {
          if (!matchedSlash) {
            start = i + 1;
            break;
          }
        } else {
          if (firstNonSlashEnd === -1) {
            matchedSlash = false;
            firstNonSlashEnd = i + 1;
          }
          if (extIdx >= 0) {
            if (code === StringPrototypeCharCodeAt(suffix, extIdx)) {
              if (--extIdx === -1) end = i;
            } else {
              extIdx = -1;
              end = firstNonSlashEnd;
            }
          }
        }
      }
      if (start === end) end = firstNonSlashEnd;
      else if (end === -1) end = path.length;
      return StringPrototypeSlice(path, start, end);
    }
    for (let i = path.length - 1; i >= 0; --i) {
      if (StringPrototypeCharCodeAt(path, i) === CHAR_FORWARD_SLASH) {
        if (!matchedSlash) {
          start = i + 1;
          break;
        }
      } else if (end === -1) {
        matchedSlash = false;
        end = i + 1;
      }
    }
    if (end === -1) return '';
    return StringPrototypeSlice(path, start, end);
  },

  extname(path) {
    validateString(path, 'path');
    const { end, startDot } = lastSegment(path, 0, isPosixPathSeparator);
    return startDot === -1 ? '' : StringPrototypeSlice(path, startDot, end);
  },

  format(pathObject) {
    return formatPath('/', pathObject);
  },

  parse(path) {
    validateString(path, 'path');
    const ret = { root: '', dir: '', base: '', ext: '', name: '' };
    if (path.length === 0) return ret;
    const isAbsolute = StringPrototypeCharCodeAt(path, 0) === CHAR_FORWARD_SLASH;
    const start = isAbsolute ? 1 : 0;
    if (isAbsolute) ret.root = '/';
    const startPart = parseLastSegment(ret, path, start, isPosixPathSeparator);
    if (startPart > start) ret.dir = StringPrototypeSlice(path, 0, startPart - 1);
    else if (isAbsolute) ret.dir = '/';
    return ret;
  },

  /** Whether `path` matches the glob `pattern` ('*', '?', '[...]', '{a,b}', '**'). */
  matchesGlob(path, pattern) {
    validateString(path, 'path');
    validateString(pattern, 'pattern');
    return lazyGlob().matchesGlob(path, pattern);
  },

  sep: '/',
  delimiter: ':',
  win32: null,
  posix: null,
};

// --- Windows.

// Windows path operations (path.win32): plain string work, the same on
// every platform. Both '\' and '/' separate segments; results use '\'.
// A path may start with a root: a drive ('C:' relative to that drive's
// current folder, 'C:\' absolute), a lone separator ('\x', absolute on the
// current drive) or a UNC root ('\\server\share\', which device paths such
// as '\\?\C:\' and '\\.\pipe\' also have). Drive letters and names compare
// without regard to case, as Windows does.

const CHAR_BACKWARD_SLASH = 92;
const CHAR_COLON = 58;
const CHAR_QUESTION_MARK = 63;

function isPathSeparator(code) {
  return code === CHAR_FORWARD_SLASH || code === CHAR_BACKWARD_SLASH;
}

function isDriveLetter(code) {
  return (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
}

function hasDrive(path) {
  return path.length >= 2 && isDriveLetter(StringPrototypeCharCodeAt(path, 0)) &&
    StringPrototypeCharCodeAt(path, 1) === CHAR_COLON;
}

function startsWithTwoSeparators(path) {
  return path.length >= 2 && isPathSeparator(StringPrototypeCharCodeAt(path, 0)) &&
    isPathSeparator(StringPrototypeCharCodeAt(path, 1));
}

/**
 * The root of `path` as written: { length, device, absolute }. `device`
 * is the drive ('C:') or the UNC root without its last separator
 * ('\\server\share', with '\' separators), '' when there is none.
 */
function rootOf(path) {
  const length = path.length;
  if (length === 0) return { length: 0, device: '', absolute: false };
  if (isPathSeparator(StringPrototypeCharCodeAt(path, 0))) {
    if (startsWithTwoSeparators(path)) {
      // '\\server\share': both names must be there.
      let i = 2;
      while (i < length && !isPathSeparator(StringPrototypeCharCodeAt(path, i))) i++;
      const serverEnd = i;
      while (i < length && isPathSeparator(StringPrototypeCharCodeAt(path, i))) i++;
      const shareStart = i;
      while (i < length && !isPathSeparator(StringPrototypeCharCodeAt(path, i))) i++;
      if (serverEnd > 2 && shareStart > serverEnd && i > shareStart) {
        const device = `\\\\${StringPrototypeSlice(path, 2, serverEnd)}\\${StringPrototypeSlice(path, shareStart, i)}`;
        return { length: i < length ? i + 1 : i, device, absolute: true };
      }
    }
    return { length: 1, device: '', absolute: true };
  }
  if (hasDrive(path)) {
    const device = StringPrototypeSlice(path, 0, 2);
    if (length > 2 && isPathSeparator(StringPrototypeCharCodeAt(path, 2))) {
      return { length: 3, device, absolute: true };
    }
    return { length: 2, device, absolute: false };
  }
  return { length: 0, device: '', absolute: false };
}

function sameName(a, b) {
  return StringPrototypeToLowerCase(a) === StringPrototypeToLowerCase(b);
}

function withRoot(device, absolute, tail) {
  return absolute ? `${device}\\${tail}` : `${device}${tail}`;
}

// The segments after the root, without empty ones.
function segmentsOf(path, rootLength) {
  const out = [];
  let start = rootLength;
  for (let i = rootLength; i <= path.length; i++) {
    if (i === path.length || isPathSeparator(StringPrototypeCharCodeAt(path, i))) {
      if (i > start) ArrayPrototypePush(out, StringPrototypeSlice(path, start, i));
      start = i + 1;
    }
  }
  return out;
}

const win32 = {
  /**
   * An absolute path from the segments, right to left, then the working
   * directory. A segment on another drive than one already met is left
   * out. A drive-relative path ('C:x') with nothing absolute on its drive
   * starts at that drive's root: the working directory here has no drive.
   */
  resolve(...args) {
    let device = '';
    let tail = '';
    let absolute = false;
    for (let i = args.length - 1; i >= -1; i--) {
      let path;
      if (i >= 0) {
        path = args[i];
        validateString(path, `paths[${i}]`);
        if (path.length === 0) continue;
      } else if (device.length === 0) {
        path = process.cwd();
      } else {
        absolute = true;
        break;
      }
      const root = rootOf(path);
      if (root.device.length > 0) {
        if (device.length === 0) device = root.device;
        else if (!sameName(device, root.device)) continue;
      }
      if (!absolute) {
        tail = `${StringPrototypeSlice(path, root.length)}\\${tail}`;
        absolute = root.absolute;
      }
      if (absolute && device.length > 0) break;
    }
    tail = normalizeString(tail, !absolute, '\\', isPathSeparator);
    const resolved = withRoot(device, absolute, tail);
    return resolved.length > 0 ? resolved : '.';
  },

  normalize(path) {
    validateString(path, 'path');
    if (path.length === 0) return '.';
    const root = rootOf(path);
    let tail = normalizeString(StringPrototypeSlice(path, root.length), !root.absolute, '\\',
                               isPathSeparator);
    if (tail.length === 0 && !root.absolute) tail = '.';
    if (tail.length > 0 && path.length > root.length &&
        isPathSeparator(StringPrototypeCharCodeAt(path, path.length - 1))) {
      tail += '\\';
    }
    return withRoot(root.device, root.absolute, tail);
  },

  isAbsolute(path) {
    validateString(path, 'path');
    return rootOf(path).absolute;
  },

  /**
   * The segments joined with '\', then normalized. Only the first segment
   * may start a UNC path; separators that later segments bring along
   * leave one leading separator.
   */
  join(...args) {
    if (args.length === 0) return '.';
    let joined;
    let first;
    for (let i = 0; i < args.length; ++i) {
      const arg = args[i];
      validateString(arg, 'path');
      if (arg.length === 0) continue;
      if (joined === undefined) joined = first = arg;
      else joined += `\\${arg}`;
    }
    if (joined === undefined) return '.';
    let leading = 0;
    while (leading < joined.length && isPathSeparator(StringPrototypeCharCodeAt(joined, leading))) leading++;
    const unc = startsWithTwoSeparators(first) &&
      (first.length === 2 || !isPathSeparator(StringPrototypeCharCodeAt(first, 2)));
    if (unc) joined = `\\\\${StringPrototypeSlice(joined, leading)}`;
    else if (leading > 1) joined = `\\${StringPrototypeSlice(joined, leading)}`;
    return win32.normalize(joined);
  },

  /** The path from `from` to `to`, both resolved first. */
  relative(from, to) {
    validateString(from, 'from');
    validateString(to, 'to');
    if (from === to) return '';
    const fromResolved = win32.resolve(from);
    const toResolved = win32.resolve(to);
    if (sameName(fromResolved, toResolved)) return '';
    const fromRoot = rootOf(fromResolved);
    const toRoot = rootOf(toResolved);
    // Nothing leads from one drive or share to another.
    if (!sameName(fromRoot.device, toRoot.device)) return toResolved;
    const fromSegments = segmentsOf(fromResolved, fromRoot.length);
    const toSegments = segmentsOf(toResolved, toRoot.length);
    const shorter = MathMin(fromSegments.length, toSegments.length);
    let common = 0;
    while (common < shorter && sameName(fromSegments[common], toSegments[common])) common++;
    const out = [];
    for (let i = common; i < fromSegments.length; i++) ArrayPrototypePush(out, '..');
    for (let i = common; i < toSegments.length; i++) ArrayPrototypePush(out, toSegments[i]);
    return ArrayPrototypeJoin(out, '\\');
  },

  /**
   * The long-path form ('\\?\C:\...', '\\?\UNC\server\share\...') of a
   * path with a drive or on a share; anything else comes back unchanged.
   */
  toNamespacedPath(path) {
    if (typeof path !== 'string' || path.length === 0) return path;
    const resolved = win32.resolve(path);
    if (resolved.length <= 2) return path;
    if (startsWithTwoSeparators(resolved)) {
      const third = StringPrototypeCharCodeAt(resolved, 2);
      if (third !== CHAR_QUESTION_MARK && third !== CHAR_DOT) {
        return `\\\\?\\UNC\\${StringPrototypeSlice(resolved, 2)}`;
      }
    } else if (hasDrive(resolved) && StringPrototypeCharCodeAt(resolved, 2) === CHAR_BACKWARD_SLASH) {
      return `\\\\?\\${resolved}`;
    }
    return path;
  },

  dirname(path) {
    validateString(path, 'path');
    if (path.length === 0) return '.';
    const root = rootOf(path);
    if (root.length === path.length) return path;
    let end = -1;
    let matchedSlash = true;
    for (let i = path.length - 1; i >= root.length; --i) {
      if (isPathSeparator(StringPrototypeCharCodeAt(path, i))) {
        if (!matchedSlash) {
          end = i;
          break;
        }
      } else {
        matchedSlash = false;
      }
    }
    if (end === -1) return root.length > 0 ? StringPrototypeSlice(path, 0, root.length) : '.';
    return StringPrototypeSlice(path, 0, end);
  },

  basename(path, suffix) {
    if (suffix !== undefined) validateString(suffix, 'suffix');
    validateString(path, 'path');
    const { startPart, end } = lastSegment(path, hasDrive(path) ? 2 : 0, isPathSeparator);
    if (end === -1) return '';
    const base = StringPrototypeSlice(path, startPart, end);
    if (suffix !== undefined && suffix.length > 0 && base !== suffix && StringPrototypeEndsWith(base, suffix)) {
      return StringPrototypeSlice(base, 0, base.length - suffix.length);
    }
    return base;
  },

  extname(path) {
    validateString(path, 'path');
    const { end, startDot } = lastSegment(path, hasDrive(path) ? 2 : 0, isPathSeparator);
    return startDot === -1 ? '' : StringPrototypeSlice(path, startDot, end);
  },

  format(pathObject) {
    return formatPath('\\', pathObject);
  },

  parse(path) {
    validateString(path, 'path');
    const ret = { root: '', dir: '', base: '', ext: '', name: '' };
    if (path.length === 0) return ret;
    const root = rootOf(path);
    ret.root = ret.dir = StringPrototypeSlice(path, 0, root.length);
    if (root.length === path.length) return ret;
    const startPart = parseLastSegment(ret, path, root.length, isPathSeparator);
    if (startPart - 1 > root.length) ret.dir = StringPrototypeSlice(path, 0, startPart - 1);
    return ret;
  },

  /**
   * Whether `path` matches the glob `pattern`. Both separators separate
   * (so '\' escapes nothing), and case does not matter.
   */
  matchesGlob(path, pattern) {
    validateString(path, 'path');
    validateString(pattern, 'pattern');
    glob ??= require('internal/fs/glob');
    const forward = (text) => StringPrototypeToLowerCase(StringPrototypeReplaceAll(text, '\\', '/'));
    return glob.matchesGlob(forward(path), forward(pattern));
  },

  sep: '\\',
  delimiter: ';',
  win32: null,
  posix: null,
};

win32.win32 = win32;
win32.posix = posix;
posix.win32 = win32;
posix.posix = posix;

module.exports = posix;
