'use strict';

// fs.glob, fs.globSync and fs.promises.glob: paths under `cwd` that match
// one or more patterns. A pattern is split at '/'; each part is matched
// against one directory entry, except '**', which spans any number of
// directories. '*', '?', '[...]' and '{a,b}' work as in the shell; a part
// only matches an entry starting with '.' when the part starts with '.'.
// The walk is one generator driven either synchronously or with promises,
// so both forms find exactly the same paths.

const {
  ArrayIsArray,
  ArrayPrototypeFilter,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  ArrayPrototypeSome,
  Boolean,
  PromisePrototypeThen,
  RegExp,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
} = primordials;

const path = require('path');
const {
  validateFunction,
  validateObject,
  validateString,
  validateStringArray,
} = require('internal/validators');
const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const { kEmptyObject } = require('internal/util');
const { toPathIfFileURL } = require('internal/fs/utils');

let lazyFs;
function fs() {
  lazyFs ??= require('fs');
  return lazyFs;
}

// --- Patterns.

/** '{a,b}c' → ['ac', 'bc'], nested and in sequence; unbalanced braces stay. */
function expandBraces(pattern) {
  let depth = 0;
  let open = -1;
  const commas = [];
  for (let i = 0; i < pattern.length; i++) {
    const c = pattern[i];
    if (c === '\\') { i++; continue; }
    if (c === '{') {
      if (depth++ === 0) { open = i; commas.length = 0; }
    } else if (c === ',' && depth === 1) {
      ArrayPrototypePush(commas, i);
    } else if (c === '}' && depth > 0 && --depth === 0) {
      if (commas.length === 0) continue;  // '{x}' is literal
      const head = StringPrototypeSlice(pattern, 0, open);
      const tail = StringPrototypeSlice(pattern, i + 1);
      const bounds = [open, ...commas, i];
      const out = [];
      for (let k = 0; k + 1 < bounds.length; k++) {
        const alternative = StringPrototypeSlice(pattern, bounds[k] + 1, bounds[k + 1]);
        const expanded = expandBraces(head + alternative + tail);
        for (let j = 0; j < expanded.length; j++) ArrayPrototypePush(out, expanded[j]);
      }
      return out;
    }
  }
  return [pattern];
}

const kRegExpSpecial = '\\^$.|+()[]{}*?/';

function escapeRegExpChar(c) {
  return StringPrototypeIndexOf(kRegExpSpecial, c) === -1 ? c : `\\${c}`;
}

/** true, or a RegExp for a part with wildcards, or the literal name. */
function compilePart(part) {
  if (part === '**') return true;
  let source = '';
  let magic = false;
  for (let i = 0; i < part.length; i++) {
    const c = part[i];
    if (c === '\\' && i + 1 < part.length) {
      source += escapeRegExpChar(part[++i]);
    } else if (c === '*') {
      magic = true;
      source += '[^/]*';
    } else if (c === '?') {
      magic = true;
      source += '[^/]';
    } else if (c === '[') {
      const close = StringPrototypeIndexOf(part, ']', i + 2);
      if (close === -1) {
        source += '\\[';
        continue;
      }
      magic = true;
      let body = StringPrototypeSlice(part, i + 1, close);
      let negate = false;
      if (body[0] === '!' || body[0] === '^') {
        negate = true;
        body = StringPrototypeSlice(body, 1);
      }
      let set = '';
      for (let k = 0; k < body.length; k++) {
        const b = body[k];
        set += b === '-' && k > 0 && k < body.length - 1 ? '-' : (b === ']' || b === '\\' || b === '^' || b === '-' ? `\\${b}` : b);
      }
      source += negate ? `[^/${set}]` : `[${set}]`;
      i = close;
    } else {
      source += escapeRegExpChar(c);
    }
  }
  if (!magic) return unescape(part);
  return new RegExp(`^${source}$`);
}

function unescape(part) {
  let out = '';
  for (let i = 0; i < part.length; i++) {
    if (part[i] === '\\' && i + 1 < part.length) i++;
    out += part[i];
  }
  return out;
}

function matchesPart(matcher, part, name) {
  if (typeof matcher === 'string') return matcher === name;
  // Hidden entries need a part that asks for them.
  if (name[0] === '.' && part[0] !== '.') return false;
  return RegExpPrototypeExec(matcher, name) !== null;
}

/** One brace-free pattern: its root and its compiled parts. */
function compile(pattern) {
  const absolute = StringPrototypeStartsWith(pattern, '/');
  const parts = ArrayPrototypeSlice(StringPrototypeSplit(pattern, '/'));
  const kept = [];
  for (let i = absolute ? 1 : 0; i < parts.length; i++) {
    const part = parts[i];
    // 'a//b' and 'a/./b' name the same place as 'a/b'; '**/**' as '**'.
    if (part === '' || (part === '.' && kept.length > 0)) continue;
    if (part === '**' && kept.length > 0 && kept[kept.length - 1] === '**') continue;
    ArrayPrototypePush(kept, part);
  }
  return {
    absolute,
    parts: kept,
    matchers: ArrayPrototypeMap(kept, compilePart),
  };
}

/** Whether `relative` (with '/' separators) matches the compiled pattern. */
function matchPath(compiled, relative) {
  const names = relative === '' ? [] : StringPrototypeSplit(relative, '/');
  const { parts, matchers } = compiled;
  const memo = new SafeMap();
  function match(p, n) {
    const key = p * 65536 + n;
    const known = memo.get(key);
    if (known !== undefined) return known;
    let result;
    if (p === parts.length) {
      result = n === names.length;
    } else if (matchers[p] === true) {
      result = match(p + 1, n) ||
        (n < names.length && names[n][0] !== '.' && match(p, n + 1));
    } else {
      result = n < names.length && matchesPart(matchers[p], parts[p], names[n]) &&
        match(p + 1, n + 1);
    }
    memo.set(key, result);
    return result;
  }
  return match(0, 0);
}

// --- The walk.

// Yields { readdir: dir } and gets back the entries (Dirents) or null;
// yields { lstat: path } and gets back true when it exists. Produces the
// matches through `found(relative, dirent)`.
function* walk(root, compiled, state, found) {
  const { parts, matchers } = compiled;
  // Each (directory, part index) is visited once, however many '**' lead
  // there.
  const seen = new SafeSet();
  const queue = [['', 0]];
  while (queue.length > 0) {
    const { 0: rel, 1: index } = queue.pop();
    const key = `${index}\0${rel}`;
    if (seen.has(key)) continue;
    seen.add(key);
    if (index === parts.length) {
      found(rel === '' ? '.' : rel, null);
      continue;
    }
    const matcher = matchers[index];
    const part = parts[index];
    const dir = rel === '' ? root : path.join(root, rel);
    if (matcher === true) {
      // Zero directories...
      ArrayPrototypePush(queue, [rel, index + 1]);
      // ...or one more, when the entry is a real directory.
      const entries = yield { readdir: dir };
      if (entries === null) continue;
      // A final '**' also matches the files it passes.
      const last = index === parts.length - 1;
      for (let i = 0; i < entries.length; i++) {
        const entry = entries[i];
        if (entry.name[0] === '.') continue;
        const directory = entry.isDirectory();
        if (!directory && !last) continue;
        const child = rel === '' ? entry.name : `${rel}/${entry.name}`;
        if (state.excluded(child, entry)) continue;
        if (directory) ArrayPrototypePush(queue, [child, index]);
        else found(child, entry);
      }
    } else if (typeof matcher === 'string') {
      const child = matcher === '..' || matcher === '.' ?
        path.posix.normalize(rel === '' ? matcher : `${rel}/${matcher}`) :
        (rel === '' ? matcher : `${rel}/${matcher}`);
      if (!(yield { lstat: path.join(root, child) })) continue;
      if (state.excluded(child, null)) continue;
      ArrayPrototypePush(queue, [child, index + 1]);
    } else {
      const entries = yield { readdir: dir };
      if (entries === null) continue;
      const last = index === parts.length - 1;
      for (let i = 0; i < entries.length; i++) {
        const entry = entries[i];
        if (!matchesPart(matcher, part, entry.name)) continue;
        // Only directories lead further.
        if (!last && !entry.isDirectory() && !entry.isSymbolicLink()) continue;
        const child = rel === '' ? entry.name : `${rel}/${entry.name}`;
        if (state.excluded(child, entry)) continue;
        if (last) {
          found(child, entry);
        } else {
          ArrayPrototypePush(queue, [child, index + 1]);
        }
      }
    }
  }
}

// --- Options and results.

function validatePatterns(pattern) {
  if (typeof pattern === 'string') return [pattern];
  if (ArrayIsArray(pattern)) {
    validateStringArray(pattern, 'pattern');
    return pattern;
  }
  throw new ERR_INVALID_ARG_TYPE('pattern', ['string', 'string[]'], pattern);
}

function prepare(pattern, options) {
  const patterns = validatePatterns(pattern);
  validateObject(options, 'options');
  let cwd = options.cwd ?? process.cwd();
  cwd = toPathIfFileURL(cwd);
  validateString(cwd, 'options.cwd');
  cwd = path.resolve(cwd);
  const withFileTypes = Boolean(options.withFileTypes);
  const { exclude } = options;
  let excluded = () => false;
  if (typeof exclude === 'function') {
    validateFunction(exclude, 'options.exclude');
    excluded = (rel, dirent) => Boolean(
      withFileTypes ? exclude(dirent ?? direntOf(cwd, rel)) : exclude(rel));
  } else if (exclude != null) {
    const compiledExcludes = [];
    const excludes = validatePatterns(exclude);
    for (let i = 0; i < excludes.length; i++) {
      const expanded = expandBraces(excludes[i]);
      for (let j = 0; j < expanded.length; j++) {
        ArrayPrototypePush(compiledExcludes, compile(expanded[j]));
      }
    }
    excluded = (rel) => ArrayPrototypeSome(compiledExcludes,
                                           (c) => matchPath(c, rel));
  }

  const jobs = [];
  for (let i = 0; i < patterns.length; i++) {
    const expanded = expandBraces(patterns[i]);
    for (let j = 0; j < expanded.length; j++) {
      const compiled = compile(expanded[j]);
      ArrayPrototypePush(jobs, { root: compiled.absolute ? '/' : cwd, compiled });
    }
  }
  return { cwd, jobs, withFileTypes, state: { excluded } };
}

function direntOf(cwd, rel) {
  const full = path.resolve(cwd, rel);
  const { DirentFromStats } = require('internal/fs/utils');
  try {
    return new DirentFromStats(path.basename(full), fs().lstatSync(full), path.dirname(full));
  } catch {
    return null;
  }
}

// Matches are reported once, relative to cwd, or absolute for absolute
// patterns.
function makeCollector(cwd, job, results, seen, withFileTypes) {
  return (rel, dirent) => {
    const result = job.compiled.absolute ? path.join('/', rel) : rel;
    if (seen.has(result)) return;
    seen.add(result);
    if (withFileTypes) {
      const full = path.resolve(job.root, rel);
      const entry = dirent ?? direntOf(cwd, full);
      if (entry !== null) {
        entry.parentPath = path.dirname(full);
        ArrayPrototypePush(results, entry);
      }
    } else {
      ArrayPrototypePush(results, result);
    }
  };
}

function readdirSyncOrNull(dir) {
  try {
    return fs().readdirSync(dir, { withFileTypes: true });
  } catch {
    return null;
  }
}

function existsSync(p) {
  try {
    fs().lstatSync(p);
    return true;
  } catch {
    return false;
  }
}

function globSync(pattern, options = kEmptyObject) {
  const { cwd, jobs, withFileTypes, state } = prepare(pattern, options);
  const results = [];
  const seen = new SafeSet();
  for (let i = 0; i < jobs.length; i++) {
    const job = jobs[i];
    const it = walk(job.root, job.compiled, state,
                    makeCollector(cwd, job, results, seen, withFileTypes));
    let step = it.next();
    while (!step.done) {
      const request = step.value;
      step = it.next(request.readdir !== undefined ?
        readdirSyncOrNull(request.readdir) : existsSync(request.lstat));
    }
  }
  return results;
}

async function answer(request) {
  const promises = fs().promises;
  if (request.readdir !== undefined) {
    try {
      return await promises.readdir(request.readdir, { withFileTypes: true });
    } catch {
      return null;
    }
  }
  try {
    await promises.lstat(request.lstat);
    return true;
  } catch {
    return false;
  }
}

async function* globAsync(prepared) {
  const { cwd, jobs, withFileTypes, state } = prepared;
  const seen = new SafeSet();
  for (let i = 0; i < jobs.length; i++) {
    const job = jobs[i];
    const batch = [];
    const it = walk(job.root, job.compiled, state,
                    makeCollector(cwd, job, batch, seen, withFileTypes));
    let step = it.next();
    while (!step.done) {
      step = it.next(await answer(step.value));
      while (batch.length > 0) yield ArrayPrototypeShift(batch);
    }
    while (batch.length > 0) yield ArrayPrototypeShift(batch);
  }
}

/** fs.promises.glob: an async iterator of the matches. */
function glob(pattern, options = kEmptyObject) {
  // Bad arguments throw here, not on the first next().
  return globAsync(prepare(pattern, options));
}

/** fs.glob: the callback gets (err, matches). */
function globCallback(pattern, options, callback) {
  if (typeof options === 'function') {
    callback = options;
    options = kEmptyObject;
  }
  validateFunction(callback, 'callback');
  const iterator = glob(pattern, options ?? kEmptyObject);
  const results = [];
  PromisePrototypeThen((async () => {
    for await (const match of iterator) ArrayPrototypePush(results, match);
  })(), () => callback(null, results), callback);
}

/**
 * Whether a whole path ('/' separators) matches `pattern`. Empty and '.'
 * segments of either count for nothing. A relative pattern reaches into an
 * absolute path only through a leading '**'.
 */
function matchesGlob(path, pattern) {
  const absolute = StringPrototypeStartsWith(path, '/');
  const names = ArrayPrototypeJoin(
    ArrayPrototypeFilter(StringPrototypeSplit(path, '/'), (name) => name !== '' && name !== '.'), '/');
  return ArrayPrototypeSome(expandBraces(pattern), (alternative) => {
    while (StringPrototypeStartsWith(alternative, './')) alternative = StringPrototypeSlice(alternative, 2);
    const compiled = compile(alternative);
    if (compiled.absolute !== absolute && !(absolute && compiled.matchers[0] === true)) return false;
    return matchPath(compiled, names);
  });
}

module.exports = {
  glob: globCallback,
  globSync,
  globIterator: glob,
  matchesGlob,
  matchGlobPattern(relative, pattern) {
    return ArrayPrototypeSome(expandBraces(pattern),
                              (p) => matchPath(compile(p), relative));
  },
};
