'use strict';

// Code coverage for the test runner. The engine counts lines, functions
// and branches of every script once the process starts with
// --experimental-test-coverage; its LCOV text is read at the end of a run,
// cut down to the project's own files, merged across the test processes
// and summed up for the reporters.

const {
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  MathFloor,
  NumberParseInt,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeTrim,
} = primordials;

const path = require('path');

// Files the run loads as tests: they are not what the tests measure.
const testFiles = new SafeSet();
function addTestFile(file) { testFiles.add(path.resolve(file)); }

function scriptPath(name) {
  if (StringPrototypeStartsWith(name, 'file://')) {
    try {
      return require('internal/url').fileURLToPath(name);
    } catch {
      return null;
    }
  }
  return path.isAbsolute(name) ? name : null;
}

function emptyFile(file) {
  return { __proto__: null, path: file, lines: new SafeMap(), functions: new SafeMap(), branches: new SafeMap() };
}

function bump(map, key, value, count) {
  const seen = map.get(key);
  if (seen === undefined) map.set(key, { ...value, count });
  else seen.count += count;
}

// LCOV text to a map of path -> counts. Records the engine writes once per
// script are summed, so a file whose scripts were split still adds up.
function parseLcov(text, into = new SafeMap()) {
  let file = null;
  let fnLines = [];
  const records = StringPrototypeSplit(text, '\n');
  for (let i = 0; i < records.length; i++) {
    const record = records[i];
    const colon = StringPrototypeIndexOf(record, ':');
    const tag = colon === -1 ? record : StringPrototypeSlice(record, 0, colon);
    const rest = StringPrototypeSlice(record, colon + 1);
    if (tag === 'SF') {
      const where = scriptPath(rest);
      file = where === null ? null : (into.get(where) ?? emptyFile(where));
      if (file !== null) into.set(where, file);
      fnLines = [];
    } else if (file === null) {
      continue;
    } else if (tag === 'FN') {
      const comma = StringPrototypeIndexOf(rest, ',');
      ArrayPrototypePush(fnLines, { line: NumberParseInt(StringPrototypeSlice(rest, 0, comma), 10),
                                    name: StringPrototypeSlice(rest, comma + 1), count: 0 });
    } else if (tag === 'FNDA') {
      // Only functions that ran get a count, by name.
      const comma = StringPrototypeIndexOf(rest, ',');
      const count = NumberParseInt(StringPrototypeSlice(rest, 0, comma), 10);
      const name = StringPrototypeSlice(rest, comma + 1);
      for (let f = 0; f < fnLines.length; f++) {
        if (fnLines[f].name === name) fnLines[f].count += count;
      }
    } else if (tag === 'end_of_record') {
      // Script bodies and unnamed functions are all called "top-level":
      // they are counted by their lines only.
      for (let f = 0; f < fnLines.length; f++) {
        const fn = fnLines[f];
        if (fn.name !== 'top-level') bump(file.functions, `${fn.line},${fn.name}`, { name: fn.name, line: fn.line }, fn.count);
      }
      fnLines = [];
    } else if (tag === 'DA') {
      const [line, count] = StringPrototypeSplit(rest, ',');
      bump(file.lines, NumberParseInt(line, 10), { line: NumberParseInt(line, 10) }, NumberParseInt(count, 10));
    } else if (tag === 'BRDA') {
      const [line, block, branch, count] = StringPrototypeSplit(rest, ',');
      bump(file.branches, `${line},${block},${branch}`, { line: NumberParseInt(line, 10) },
           count === '-' ? 0 : NumberParseInt(count, 10));
    }
  }
  return into;
}

function globsMatch(globs, file, cwd) {
  const { globToRegExp } = require('internal/test_runner/runner');
  const relative = path.relative(cwd, file);
  for (let i = 0; i < globs.length; i++) {
    const re = globToRegExp(globs[i]);
    if (RegExpPrototypeExec(re, relative) !== null || RegExpPrototypeExec(re, file) !== null) return true;
  }
  return false;
}

// The project's own files: under the working directory, outside installed
// packages, not test files, and passing the include and exclude globs.
function wanted(file, options) {
  const relative = path.relative(options.cwd, file);
  if (relative === '' || StringPrototypeStartsWith(relative, '..') || path.isAbsolute(relative)) return false;
  if (StringPrototypeIndexOf(`/${relative}/`, '/vorn_modules/') !== -1) return false;
  if (testFiles.has(file)) return false;
  if (options.include?.length > 0 && !globsMatch(options.include, file, options.cwd)) return false;
  if (options.exclude?.length > 0 && globsMatch(options.exclude, file, options.cwd)) return false;
  return true;
}

// This process's counts for its project files, as plain records that can
// cross to a parent process.
function collect(options) {
  const text = internalBinding('process_methods').getCodeCoverage();
  const files = [];
  for (const { 0: file, 1: counts } of parseLcov(text)) {
    if (!wanted(file, options)) continue;
    ArrayPrototypePush(files, {
      __proto__: null,
      path: file,
      lines: [...counts.lines.values()],
      functions: [...counts.functions.values()],
      branches: [...counts.branches.values()],
    });
  }
  return files;
}

// Sums records of the same files from several processes.
function merge(parts) {
  const byPath = new SafeMap();
  for (let p = 0; p < parts.length; p++) {
    for (let f = 0; f < parts[p].length; f++) {
      const record = parts[p][f];
      const file = byPath.get(record.path) ?? emptyFile(record.path);
      byPath.set(record.path, file);
      for (const l of record.lines) bump(file.lines, l.line, { line: l.line }, l.count);
      for (const fn of record.functions) bump(file.functions, `${fn.line},${fn.name}`, { name: fn.name, line: fn.line }, fn.count);
      for (let b = 0; b < record.branches.length; b++) {
        // Branches have no stable name across processes beyond their order.
        const br = record.branches[b];
        bump(file.branches, `${br.line},${b}`, { line: br.line }, br.count);
      }
    }
  }
  return byPath;
}

function percent(covered, total) {
  return total === 0 ? 100 : MathFloor((covered / total) * 10000) / 100;
}

function covered(list) {
  let n = 0;
  for (let i = 0; i < list.length; i++) if (list[i].count > 0) n++;
  return n;
}

const kScriptExtensions = ['.js', '.cjs', '.mjs', '.ts', '.cts', '.mts'];

// --test-coverage-include-all: the project's script files that no test
// loaded, with every line that holds text counted as never run.
function addUnloadedFiles(byPath, options) {
  const fs = require('fs');
  const { findProjectFiles } = require('internal/test_runner/runner');
  const candidates = findProjectFiles(options.cwd);
  for (let i = 0; i < candidates.length; i++) {
    const file = candidates[i];
    if (byPath.has(file) || !ArrayPrototypeIncludes(kScriptExtensions, path.extname(file)) ||
        !wanted(file, options)) {
      continue;
    }
    let text;
    try {
      text = fs.readFileSync(file, 'utf8');
    } catch {
      continue;
    }
    const counts = emptyFile(file);
    const lines = StringPrototypeSplit(text, '\n');
    for (let l = 0; l < lines.length; l++) {
      if (StringPrototypeTrim(lines[l]) !== '') counts.lines.set(l + 1, { line: l + 1, count: 0 });
    }
    byPath.set(file, counts);
  }
}

// Per-file and overall figures, sorted by path; thresholds the totals miss
// are listed in `failures` as [kind, percent, threshold].
function summarize(byPath, options) {
  if (options.includeAll) addUnloadedFiles(byPath, options);
  const files = [];
  const totals = { __proto__: null, lines: [0, 0], branches: [0, 0], functions: [0, 0] };
  const paths = ArrayPrototypeSort([...byPath.keys()]);
  for (let i = 0; i < paths.length; i++) {
    const counts = byPath.get(paths[i]);
    if (!wanted(paths[i], options)) continue;
    const byLine = (a, b) => a.line - b.line;
    const lines = ArrayPrototypeSort([...counts.lines.values()], byLine);
    const functions = ArrayPrototypeSort([...counts.functions.values()], byLine);
    const branches = [...counts.branches.values()];
    const entry = {
      __proto__: null,
      path: paths[i],
      totalLineCount: lines.length,
      coveredLineCount: covered(lines),
      totalBranchCount: branches.length,
      coveredBranchCount: covered(branches),
      totalFunctionCount: functions.length,
      coveredFunctionCount: covered(functions),
      lines,
      functions,
      branches,
    };
    entry.coveredLinePercent = percent(entry.coveredLineCount, entry.totalLineCount);
    entry.coveredBranchPercent = percent(entry.coveredBranchCount, entry.totalBranchCount);
    entry.coveredFunctionPercent = percent(entry.coveredFunctionCount, entry.totalFunctionCount);
    totals.lines[0] += entry.coveredLineCount; totals.lines[1] += entry.totalLineCount;
    totals.branches[0] += entry.coveredBranchCount; totals.branches[1] += entry.totalBranchCount;
    totals.functions[0] += entry.coveredFunctionCount; totals.functions[1] += entry.totalFunctionCount;
    ArrayPrototypePush(files, entry);
  }
  const summaryTotals = {
    __proto__: null,
    totalLineCount: totals.lines[1],
    coveredLineCount: totals.lines[0],
    coveredLinePercent: percent(totals.lines[0], totals.lines[1]),
    totalBranchCount: totals.branches[1],
    coveredBranchCount: totals.branches[0],
    coveredBranchPercent: percent(totals.branches[0], totals.branches[1]),
    totalFunctionCount: totals.functions[1],
    coveredFunctionCount: totals.functions[0],
    coveredFunctionPercent: percent(totals.functions[0], totals.functions[1]),
  };
  const failures = [];
  const limits = options.thresholds ?? { __proto__: null };
  for (const kind of ['line', 'branch', 'function']) {
    const limit = limits[kind] ?? 0;
    const got = summaryTotals[`covered${kind[0].toUpperCase()}${StringPrototypeSlice(kind, 1)}Percent`];
    if (limit > 0 && got < limit) ArrayPrototypePush(failures, [kind, got, limit]);
  }
  return { __proto__: null, workingDirectory: options.cwd, files, totals: summaryTotals, failures };
}

function thresholdMessage([kind, got, limit]) {
  return `${kind} coverage ${got}% is below the required ${limit}%`;
}

module.exports = { addTestFile, collect, merge, parseLcov, summarize, thresholdMessage };
