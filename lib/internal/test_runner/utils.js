'use strict';

// Settings of a run read from the command line, name patterns, shards,
// the counting of results and the wiring of reporters to destinations.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  JSONParse,
  Number,
  NumberIsInteger,
  ObjectKeys,
  Promise,
  PromiseAll,
  RegExp,
  RegExpPrototypeExec,
  SafeMap,
  SafeSet,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_VALUE, ERR_INVALID_ARG_TYPE },
} = require('internal/errors');

// Marks a serialised event on a child's standard output.
const kChildEventPrefix = '\u001evorn-test:';
const kChildEnv = 'VORN_TEST_CONTEXT';
// The tests of a file to run again, as a JSON list of name paths.
const kRerunEnv = 'VORN_TEST_RERUN';

// "/re/flags" is a regular expression with flags; any other text is one
// without.
function patternToRegExp(pattern) {
  const m = RegExpPrototypeExec(/^\/(.*)\/([a-z]*)$/s, pattern);
  return m === null ? new RegExp(pattern) : new RegExp(m[1], m[2]);
}

function parseShard(text) {
  if (text === '' || text === undefined) return undefined;
  const m = RegExpPrototypeExec(/^(\d+)\/(\d+)$/, text);
  const index = m === null ? NaN : Number(m[1]);
  const total = m === null ? NaN : Number(m[2]);
  if (!NumberIsInteger(index) || !NumberIsInteger(total) || total < 1 || index < 1 || index > total) {
    throw new ERR_INVALID_ARG_VALUE('--test-shard', text,
                                    'must be in the form <index>/<total> with 1 <= index <= total');
  }
  return { index, total };
}

function parseCommandLine() {
  const { getOptionValue } = require('internal/options');
  const timeout = getOptionValue('--test-timeout');
  const { parseTagFilter } = require('internal/test_runner/tag_filter');
  const tagFilterTexts = getOptionValue('--experimental-test-tag-filter');
  const isChild = process.env[kChildEnv] === 'child';
  let rerunNames;
  if (isChild && process.env[kRerunEnv] !== undefined) {
    rerunNames = new SafeSet(JSONParse(process.env[kRerunEnv]));
  }
  return {
    __proto__: null,
    namePatterns: ArrayPrototypeMap(getOptionValue('--test-name-pattern'), patternToRegExp),
    skipPatterns: ArrayPrototypeMap(getOptionValue('--test-skip-pattern'), patternToRegExp),
    only: getOptionValue('--test-only'),
    timeout: timeout > 0 ? timeout : Infinity,
    reporters: getOptionValue('--test-reporter'),
    destinations: getOptionValue('--test-reporter-destination'),
    updateSnapshots: getOptionValue('--test-update-snapshots'),
    concurrency: getOptionValue('--test-concurrency'),
    isolation: getOptionValue('--test-isolation'),
    shard: parseShard(getOptionValue('--test-shard')),
    forceExit: getOptionValue('--test-force-exit'),
    tagFilterTexts,
    tagFilters: ArrayPrototypeMap(tagFilterTexts, parseTagFilter),
    rerunFile: getOptionValue('--test-rerun-failures'),
    rerunNames,
    isChild,
    coverage: getOptionValue('--experimental-test-coverage'),
    coverageInclude: getOptionValue('--test-coverage-include'),
    coverageExclude: getOptionValue('--test-coverage-exclude'),
    coverageIncludeAll: getOptionValue('--test-coverage-include-all'),
    coverageThresholds: {
      __proto__: null,
      line: getOptionValue('--test-coverage-lines'),
      branch: getOptionValue('--test-coverage-branches'),
      function: getOptionValue('--test-coverage-functions'),
    },
  };
}

// Tallies results from events, so a parent counts its children's tests
// the same way a single process counts its own.
class Summary {
  constructor() {
    this.counts = {
      __proto__: null,
      tests: 0, suites: 0, passed: 0, failed: 0, cancelled: 0, skipped: 0, todo: 0, topLevel: 0,
    };
    this.failures = [];
  }

  add(event) {
    const { type, data } = event;
    if (type !== 'test:pass' && type !== 'test:fail') return;
    const c = this.counts;
    if (data.nesting === 0) c.topLevel++;
    if (data.details?.type === 'suite') {
      c.suites++;
      return;
    }
    c.tests++;
    if (data.skip !== undefined) c.skipped++;
    else if (data.todo !== undefined) c.todo++;
    else if (type === 'test:pass') c.passed++;
    else if (data.details?.error?.failureType === 'cancelledByParent') c.cancelled++;
    else {
      c.failed++;
      ArrayPrototypePush(this.failures, data);
    }
  }

  get success() {
    return this.counts.failed === 0 && this.counts.cancelled === 0;
  }
}

const builtinReporters = {
  __proto__: null,
  spec: 'internal/test_runner/reporter/spec',
  tap: 'internal/test_runner/reporter/tap',
  dot: 'internal/test_runner/reporter/dot',
  junit: 'internal/test_runner/reporter/junit',
  lcov: 'internal/test_runner/reporter/lcov',
  rerun: 'internal/test_runner/reporter/rerun',
};

function loadReporter(name) {
  if (builtinReporters[name] !== undefined) return require(builtinReporters[name]);
  // A custom reporter is a module exporting a generator function or a
  // stream transform.
  const path = require('path');
  const { Module } = require('internal/modules/cjs/loader');
  const parent = new Module(path.join(process.cwd(), '[test-reporter]'));
  parent.paths = Module._vornModulePaths(process.cwd());
  const target = name[0] === '.' || name[0] === '/' ? path.resolve(name) : name;
  try {
    // Found first: a module the reporter itself fails to find is its fault.
    Module._resolveFilename(target, parent, false);
  } catch (err) {
    if (err?.code !== 'MODULE_NOT_FOUND') throw err;
    // A mistyped option, reported as the option errors are.
    process.stderr.write(`${process.argv0}: --test-reporter=${name}: no such reporter (built-in: ${
      ArrayPrototypeJoin(ObjectKeys(builtinReporters), ', ')}; any other is the path or package name ` +
                         'of a reporter module)\n');
    process.exit(9);
  }
  const mod = Module._load(target, parent, false);
  return mod?.default ?? mod;
}

function openDestination(destination) {
  if (destination === 'stdout') return process.stdout;
  if (destination === 'stderr') return process.stderr;
  return require('fs').createWriteStream(destination);
}

// Feeds every event of `stream` to each reporter and writes what each
// produces to its destination. Gives a promise settled when all are done.
function attachReporters(stream, reporters, destinations) {
  if (reporters.length === 0) reporters = ['spec'];
  if (destinations.length === 0 && reporters.length === 1) destinations = ['stdout'];
  if (reporters.length !== destinations.length) {
    throw new ERR_INVALID_ARG_VALUE('--test-reporter', reporters,
                                    'must match the number of specified \'--test-reporter-destination\'');
  }
  const { Readable, Transform } = require('stream');
  const finished = [];
  const inputs = [];
  for (let i = 0; i < reporters.length; i++) {
    const reporter = loadReporter(reporters[i]);
    const input = new Readable({ __proto__: null, objectMode: true, highWaterMark: 1 << 30, read() {} });
    ArrayPrototypePush(inputs, input);
    let output;
    if (typeof reporter === 'function' && reporter.prototype instanceof Transform) {
      output = input.pipe(new reporter());
    } else if (reporter instanceof Transform) {
      output = input.pipe(reporter);
    } else if (typeof reporter === 'function') {
      output = Readable.from(reporter(input), { __proto__: null, objectMode: false });
    } else {
      throw new ERR_INVALID_ARG_TYPE('reporter', ['function', 'Transform'], reporter);
    }
    const destination = openDestination(destinations[i]);
    ArrayPrototypePush(finished, new Promise((resolve) => {
      output.on('data', (chunk) => destination.write(chunk));
      output.on('end', () => {
        if (destination === process.stdout || destination === process.stderr) resolve();
        else destination.end(resolve);
      });
      output.on('error', (err) => {
        process.exitCode = 1;
        process.stderr.write(`test reporter failed: ${err?.stack ?? err}\n`);
        resolve();
      });
    }));
  }
  stream.on('data', (event) => {
    for (let i = 0; i < inputs.length; i++) inputs[i].push(event);
  });
  stream.on('end', () => {
    for (let i = 0; i < inputs.length; i++) inputs[i].push(null);
  });
  return PromiseAll(finished);
}

module.exports = {
  Summary,
  SafeMap,
  attachReporters,
  kChildEnv,
  kChildEventPrefix,
  kRerunEnv,
  parseCommandLine,
  parseShard,
  patternToRegExp,
};
