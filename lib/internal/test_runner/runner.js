'use strict';

// Runs test files: finds them, splits them into shards, runs each in its own
// child process (a few at a time) and merges the children's events into one
// stream, file by file in name order.

const {
  Array,
  ArrayPrototypeFilter,
  ArrayPrototypeIncludes,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  BigInt,
  Error,
  JSONStringify,
  MathFloor,
  MathMax,
  MathRandom,
  Number,
  ObjectKeys,
  Promise,
  PromiseResolve,
  RegExp,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  SafeSet,
  StringPrototypeIndexOf,
  StringPrototypeReplaceAll,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
  hardenRegExp,
  StringPrototypeTrim,
  StringPrototypeIncludes,
} = primordials;

const kRegExpSyntax = hardenRegExp(/[.+^$()|[\]\\]/g);
const kLeadingDotSlash = hardenRegExp(/^\.\//);

const path = require('path');
const fs = require('fs');
const {
  codes: { ERR_TEST_FAILURE, ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const { TestsStream } = require('internal/test_runner/tests_stream');
const { deserializeEvent } = require('internal/test_runner/reporter/v8-serializer');
const {
  Summary,
  kChildEnv,
  kChildEventPrefix,
  kRerunEnv,
  parseShard,
} = require('internal/test_runner/utils');

const kDefaultPatterns = [
  '**/*.test.{cjs,mjs,js}',
  '**/*-test.{cjs,mjs,js}',
  '**/*_test.{cjs,mjs,js}',
  '**/test-*.{cjs,mjs,js}',
  '**/test.{cjs,mjs,js}',
  '**/test/**/*.{cjs,mjs,js}',
];
const kSkippedDirectories = ['vorn_modules', '.git'];

// Test flags that take a value, so a separate value word goes with them.
const kValueFlags = [
  '--test-reporter', '--test-reporter-destination', '--test-name-pattern', '--test-skip-pattern',
  '--test-shard', '--test-concurrency', '--test-timeout', '--test-isolation', '--test-global-setup',
  '--test-rerun-failures', '--test-coverage-include', '--test-coverage-exclude',
  '--test-coverage-branches', '--test-coverage-functions', '--test-coverage-lines',
  '--test-random-seed', '--watch-path', '--experimental-test-tag-filter',
];

function globToRegExp(glob) {
  let source = '';
  for (let i = 0; i < glob.length; i++) {
    const c = glob[i];
    if (c === '*' && glob[i + 1] === '*') {
      i++;
      if (glob[i + 1] === '/') { i++; source += '(?:.*/)?'; } else source += '.*';
    } else if (c === '*') {
      source += '[^/]*';
    } else if (c === '?') {
      source += '[^/]';
    } else if (c === '{') {
      const end = StringPrototypeIndexOf(glob, '}', i);
      if (end === -1) { source += '\\{'; continue; }
      const parts = StringPrototypeSlice(glob, i + 1, end).split(',');
      source += `(?:${parts.map((p) => StringPrototypeReplaceAll(
        RegExpPrototypeSymbolReplace(kRegExpSyntax, p, '\\$&'), '*', '[^/]*')).join('|')})`;
      i = end;
    } else if (StringPrototypeIncludes('.+^$()|[]\\', c)) {
      source += `\\${c}`;
    } else {
      source += c;
    }
  }
  return new RegExp(`^${source}$`);
}

function walk(directory, base, out) {
  let entries;
  try {
    entries = fs.readdirSync(directory, { withFileTypes: true });
  } catch {
    return;
  }
  for (let i = 0; i < entries.length; i++) {
    const entry = entries[i];
    if (entry.isDirectory()) {
      if (ArrayPrototypeIncludes(kSkippedDirectories, entry.name)) continue;
      walk(path.join(directory, entry.name), base ? `${base}/${entry.name}` : entry.name, out);
    } else if (entry.isFile()) {
      ArrayPrototypePush(out, base ? `${base}/${entry.name}` : entry.name);
    }
  }
}

/** Every file below `cwd` (installed packages and .git left out), as full paths. */
function findProjectFiles(cwd) {
  const files = [];
  walk(cwd, '', files);
  for (let i = 0; i < files.length; i++) files[i] = path.join(cwd, files[i]);
  return files;
}

// Files named directly are taken as they are; directories are searched
// with the default patterns; anything else is a glob relative to cwd.
function findTestFiles(patterns, cwd = process.cwd()) {
  const found = new SafeSet();
  const globs = [];
  if (patterns.length === 0) {
    for (let i = 0; i < kDefaultPatterns.length; i++) ArrayPrototypePush(globs, kDefaultPatterns[i]);
  }
  for (let i = 0; i < patterns.length; i++) {
    const pattern = patterns[i];
    const absolute = path.resolve(cwd, pattern);
    let stat;
    try { stat = fs.statSync(absolute); } catch { stat = undefined; }
    if (stat?.isFile()) {
      found.add(absolute);
    } else if (stat?.isDirectory()) {
      const relative = path.relative(cwd, absolute);
      for (let j = 0; j < kDefaultPatterns.length; j++) {
        ArrayPrototypePush(globs, relative ? `${relative}/${kDefaultPatterns[j]}` : kDefaultPatterns[j]);
      }
    } else {
      ArrayPrototypePush(globs, pattern);
    }
  }
  if (globs.length > 0) {
    const matchers = globs.map((g) => {
      const absolute = path.isAbsolute(g);
      return { absolute, re: globToRegExp(absolute ? g : RegExpPrototypeSymbolReplace(kLeadingDotSlash, g, '')) };
    });
    const files = [];
    walk(cwd, '', files);
    for (let i = 0; i < files.length; i++) {
      const full = path.join(cwd, files[i]);
      for (let j = 0; j < matchers.length; j++) {
        const { absolute, re } = matchers[j];
        if (RegExpPrototypeExec(re, absolute ? full : files[i]) !== null) {
          found.add(full);
          break;
        }
      }
    }
  }
  return ArrayPrototypeSort([...found]);
}

function selectShard(files, shard) {
  if (shard === undefined) return files;
  return ArrayPrototypeFilter(files, (_, i) => i % shard.total === shard.index - 1);
}

// --test-randomize: the seed given with --test-random-seed, or a new one.
// Undefined when the files keep their order.
function randomSeedOption() {
  const { getOptionValue } = require('internal/options');
  if (getOptionValue('[has_test_random_seed]')) return getOptionValue('--test-random-seed');
  if (!getOptionValue('--test-randomize')) return undefined;
  return MathFloor(MathRandom() * 0x100000000);
}

// The files in an order fixed by `seed` (a shuffle driven by a 64-bit
// generator), so the same seed gives the same order again.
function shuffleFiles(files, seed) {
  const mask = (1n << 64n) - 1n;
  let state = BigInt(seed) & mask;
  const next = () => {
    state = (state + 0x9e3779b97f4a7c15n) & mask;
    let z = state;
    z = ((z ^ (z >> 30n)) * 0xbf58476d1ce4e5b9n) & mask;
    z = ((z ^ (z >> 27n)) * 0x94d049bb133111ebn) & mask;
    return z ^ (z >> 31n);
  };
  const out = [...files];
  for (let i = out.length - 1; i > 0; i--) {
    const j = Number(next() % BigInt(i + 1));
    const t = out[i];
    out[i] = out[j];
    out[j] = t;
  }
  return out;
}

function randomOrderMessage(seed) {
  return `test files run in random order, seed ${seed}`;
}

// Flags that give the parent its code from the command line: a child runs
// its test file instead, never the parent's code (which may call run() again).
const kEvalFlags = ['-e', '--eval', '-pe', '-p', '--print', '-i', '--interactive'];

// The parent's own flags, less those that make it a runner or watcher or
// give it code to evaluate.
function childExecArgv() {
  const out = [];
  const argv = process.execArgv;
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (ArrayPrototypeIncludes(kEvalFlags, arg)) {
      // -e and -pe take the code; -p and --print take it when it does not
      // look like an option.
      if (arg === '-e' || arg === '--eval' || arg === '-pe') i++;
      else if ((arg === '-p' || arg === '--print') && i + 1 < argv.length &&
               !StringPrototypeStartsWith(argv[i + 1], '-')) i++;
      continue;
    }
    if (StringPrototypeStartsWith(arg, '--eval=') || StringPrototypeStartsWith(arg, '--print=')) continue;
    if (arg === '--test' || arg === '--watch' || arg === '--test-force-exit' ||
        arg === '--watch-preserve-output' || arg === '--test-only' || arg === '--test-update-snapshots' ||
        StringPrototypeStartsWith(arg, '--test-') || StringPrototypeStartsWith(arg, '--watch-') ||
        (StringPrototypeStartsWith(arg, '--experimental-test-') &&
         arg !== '--experimental-test-module-mocks')) {
      if (ArrayPrototypeIncludes(kValueFlags, arg)) i++;
      continue;
    }
    ArrayPrototypePush(out, arg);
  }
  return out;
}

function testFlags(options) {
  const flags = [];
  for (let i = 0; i < options.namePatterns.length; i++) ArrayPrototypePush(flags, `--test-name-pattern=${options.namePatterns[i]}`);
  for (let i = 0; i < options.skipPatterns.length; i++) ArrayPrototypePush(flags, `--test-skip-pattern=${options.skipPatterns[i]}`);
  if (options.only) ArrayPrototypePush(flags, '--test-only');
  if (options.timeout !== Infinity && options.timeout > 0) ArrayPrototypePush(flags, `--test-timeout=${options.timeout}`);
  if (options.updateSnapshots) ArrayPrototypePush(flags, '--test-update-snapshots');
  for (let i = 0; i < options.tagFilters.length; i++) {
    ArrayPrototypePush(flags, `--experimental-test-tag-filter=${options.tagFilters[i]}`);
  }
  return flags;
}

function fileFailure(name, message, duration) {
  const error = new ERR_TEST_FAILURE(new Error(message), 'testCodeFailure');
  return [
    { __proto__: null, type: 'test:start', data: { __proto__: null, name, nesting: 0, file: name } },
    { __proto__: null, type: 'test:fail', data: { __proto__: null, name, nesting: 0, file: name, wholeFile: true, details: { duration_ms: duration, type: 'test', error } } },
  ];
}

function rerunEnv(file, options) {
  const env = { __proto__: null, ...process.env, [kChildEnv]: 'child' };
  delete env[kRerunEnv];
  const names = options.rerun?.[file];
  if (names !== undefined && names !== null) env[kRerunEnv] = JSONStringify(names);
  return env;
}

// Runs one file and gives its events, in order, once it has ended.
function runFile(file, options) {
  const { spawn } = require('child_process');
  const started = Number(process.hrtime.bigint()) / 1e6;
  const events = [];
  let stderr = '';
  let sawTopLevel = false;
  let sawFailure = false;
  const coverageFlag = options.coverage ? ['--experimental-test-coverage'] : [];
  let child;
  try {
    child = spawn(process.execPath, [...childExecArgv(), ...coverageFlag, ...testFlags(options), file], {
      cwd: options.cwd,
      env: rerunEnv(file, options),
      stdio: ['ignore', 'pipe', 'pipe'],
    });
  } catch (err) {
    // A refused start (the permission model without child processes) is
    // this file's failure, reported like any other.
    const name = path.relative(options.cwd, file) || file;
    const duration = Number(process.hrtime.bigint()) / 1e6 - started;
    return PromiseResolve(fileFailure(name, `${err?.code ?? 'Error'}: ${err?.message}`, duration));
  }
  let pending = '';
  const takeLine = (line) => {
    if (StringPrototypeStartsWith(line, kChildEventPrefix)) {
      let event;
      try {
        event = deserializeEvent(StringPrototypeSlice(line, kChildEventPrefix.length));
      } catch {
        ArrayPrototypePush(events, { __proto__: null, type: 'test:stdout', data: { __proto__: null, file, message: `${line}\n` } });
        return;
      }
      const nesting = event.data?.nesting;
      // The child's own totals are replaced by the parent's.
      if (event.type === 'test:summary' || (event.type === 'test:plan' && nesting === 0)) return;
      // Counts are merged across files before anyone sees them.
      if (event.type === 'test:coverage') {
        if (options.coverage) ArrayPrototypePush(options.coverageParts, event.data.files ?? []);
        return;
      }
      if (nesting === 0 && (event.type === 'test:pass' || event.type === 'test:fail')) sawTopLevel = true;
      if (event.type === 'test:fail' && event.data.todo === undefined) sawFailure = true;
      event.data.file ??= file;
      ArrayPrototypePush(events, event);
    } else {
      ArrayPrototypePush(events, { __proto__: null, type: 'test:stdout', data: { __proto__: null, file, message: `${line}\n` } });
    }
  };
  child.stdout.setEncoding('utf8');
  child.stdout.on('data', (chunk) => {
    pending += chunk;
    let nl;
    while ((nl = StringPrototypeIndexOf(pending, '\n')) !== -1) {
      takeLine(StringPrototypeSlice(pending, 0, nl));
      pending = StringPrototypeSlice(pending, nl + 1);
    }
  });
  child.stderr.setEncoding('utf8');
  child.stderr.on('data', (chunk) => {
    stderr += chunk;
    ArrayPrototypePush(events, { __proto__: null, type: 'test:stderr', data: { __proto__: null, file, message: chunk } });
  });
  return new Promise((resolve) => {
    let exited = false;
    const finish = (code, signal) => {
      if (exited) return;
      exited = true;
      if (pending !== '') takeLine(pending);
      const duration = Number(process.hrtime.bigint()) / 1e6 - started;
      const name = path.relative(options.cwd, file) || file;
      const failed = code !== 0 || signal !== null;
      if (!sawTopLevel || (failed && !sawFailure)) {
        const how = signal !== null ? `test process ended by signal ${signal}` : `test process exited with code ${code}`;
        if (failed) {
          for (const e of fileFailure(name, StringPrototypeTrim(`${how}\n${stderr}`), duration)) ArrayPrototypePush(events, e);
        } else {
          ArrayPrototypePush(events,
                             { __proto__: null, type: 'test:start', data: { __proto__: null, name, nesting: 0, file } },
                             { __proto__: null, type: 'test:pass', data: { __proto__: null, name, nesting: 0, file, details: { duration_ms: duration, type: 'test' } } });
        }
      }
      resolve(events);
    };
    child.on('error', (err) => {
      stderr += `${err?.message}\n`;
      finish(1, null);
    });
    child.on('close', finish);
  });
}

// Merges the files' counts into one summary for the reporters; false when
// the totals miss a threshold.
function reportCoverage(stream, files, settings, options) {
  const coverage = require('internal/test_runner/coverage');
  for (let i = 0; i < files.length; i++) coverage.addTestFile(files[i]);
  const coverageOptions = {
    __proto__: null,
    cwd: settings.cwd,
    include: options.coverageInclude ?? [],
    exclude: options.coverageExclude ?? [],
    includeAll: !!options.coverageIncludeAll,
    thresholds: options.coverageThresholds,
  };
  const summary = coverage.summarize(coverage.merge(settings.coverageParts), coverageOptions);
  stream.emitEvent('test:coverage', { __proto__: null, nesting: 0, summary });
  for (let i = 0; i < summary.failures.length; i++) {
    stream.emitEvent('test:diagnostic', { __proto__: null, nesting: 0, message: coverage.thresholdMessage(summary.failures[i]) });
  }
  return summary.failures.length === 0;
}

/**
 * Runs the given test files and gives the stream of their events.
 * @param {object} [options]
 * @returns {TestsStream}
 */
function run(options = { __proto__: null }) {
  if (options === null || typeof options !== 'object') throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  const stream = new TestsStream();
  const cwd = options.cwd ?? process.cwd();
  const shard = typeof options.shard === 'string' ? parseShard(options.shard) : options.shard;
  let files = selectShard(options.files !== undefined ?
    ArrayPrototypeSort(options.files.map((f) => path.resolve(cwd, f))) :
    findTestFiles(options.patterns ?? [], cwd), shard);
  const { availableParallelism } = require('os');
  let concurrency = options.concurrency;
  if (concurrency === true || concurrency === undefined || concurrency === 0) {
    concurrency = MathMax(availableParallelism() - 1, 1);
  } else if (concurrency === false) {
    concurrency = 1;
  }
  const settings = {
    __proto__: null,
    cwd,
    namePatterns: options.testNamePatterns ?? options.namePatterns ?? [],
    skipPatterns: options.testSkipPatterns ?? options.skipPatterns ?? [],
    only: !!options.only,
    timeout: options.timeout ?? Infinity,
    updateSnapshots: !!options.updateSnapshots,
    tagFilters: options.tagFilters ?? [],
    rerun: undefined,
    coverage: !!options.coverage,
    coverageParts: [],
  };
  if (options.rerun !== undefined) {
    // Only the files and tests that failed last time.
    settings.rerun = { __proto__: null };
    const keys = ObjectKeys(options.rerun);
    const chosen = [];
    for (let i = 0; i < keys.length; i++) {
      const file = path.resolve(cwd, keys[i]);
      settings.rerun[file] = options.rerun[keys[i]];
      if (fs.existsSync(file)) ArrayPrototypePush(chosen, file);
    }
    files = ArrayPrototypeSort(chosen);
  }
  const randomSeed = options.randomSeed;
  if (randomSeed !== undefined) files = shuffleFiles(files, randomSeed);
  const summary = new Summary();
  const started = Number(process.hrtime.bigint()) / 1e6;
  const results = new Array(files.length);
  let flushed = 0;
  let next = 0;
  let active = 0;
  let topLevel = 0;

  const emit = (event) => {
    if (event.data.nesting === 0 && (event.type === 'test:pass' || event.type === 'test:fail')) {
      event.data.testNumber = ++topLevel;
    }
    summary.add(event);
    stream.emitEvent(event.type, event.data);
  };
  const flush = () => {
    while (flushed < files.length && results[flushed] !== undefined) {
      const events = results[flushed];
      results[flushed++] = null;
      for (let i = 0; i < events.length; i++) emit(events[i]);
    }
    if (flushed === files.length && active === 0) {
      const c = summary.counts;
      const coverageMet = settings.coverage ? reportCoverage(stream, files, settings, options) : true;
      if (randomSeed !== undefined) {
        stream.emitEvent('test:diagnostic', { __proto__: null, nesting: 0, message: randomOrderMessage(randomSeed) });
      }
      stream.emitEvent('test:plan', { __proto__: null, nesting: 0, count: topLevel });
      stream.emitEvent('test:summary', {
        __proto__: null,
        success: summary.success && coverageMet,
        counts: { __proto__: null, ...c },
        duration_ms: Number(process.hrtime.bigint()) / 1e6 - started,
      });
      stream.end();
    }
  };
  const startMore = () => {
    while (active < concurrency && next < files.length) {
      const index = next++;
      active++;
      runFile(files[index], settings).then((events) => {
        active--;
        results[index] = events;
        startMore();
        flush();
      });
    }
  };
  process.nextTick(() => {
    startMore();
    if (files.length === 0) flush();
  });
  return stream;
}

module.exports = {
  findProjectFiles,
  findTestFiles,
  globToRegExp,
  randomOrderMessage,
  randomSeedOption,
  run,
  selectShard,
  shuffleFiles,
};
