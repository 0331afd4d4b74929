'use strict';

// The root of a process's tests: made on the first test() call, started on
// a later turn, and ended when the event loop has nothing left to do. Then
// the summary goes to the reporters and a failure sets the exit code.

const {
  Error,
  FunctionPrototypeBind,
  Number,
  Promise,
  PromisePrototypeThen,
  PromiseResolve,
} = primordials;

const {
  codes: { ERR_TEST_FAILURE },
} = require('internal/errors');
const { Test, Suite, callerLocation, kCancelledByParent } = require('internal/test_runner/test');
const { TestsStream } = require('internal/test_runner/tests_stream');
const {
  Summary,
  attachReporters,
  kChildEventPrefix,
  parseCommandLine,
} = require('internal/test_runner/utils');

let root = null;
let suite = null;
let summary = null;
let finalizing = false;

function currentSuite() { return suite; }
function setCurrentSuite(value) { suite = value; }

// Writes events as marked JSON lines for the parent process.
function serializeTo(stream, out) {
  const { serializeEvent } = require('internal/test_runner/reporter/v8-serializer');
  stream.on('data', (event) => out.write(`${kChildEventPrefix}${serializeEvent(event)}\n`));
  return new Promise((resolve) => stream.on('end', resolve));
}

function createRoot(config) {
  const test = new Test({ name: '<root>', config });
  test.startTime = Number(process.hrtime.bigint()) / 1e6;
  test.stream = new TestsStream();
  summary = new Summary();
  test.stream.on('data', (event) => summary.add(event));
  test.reportersDone = config.isChild ?
    serializeTo(test.stream, process.stdout) :
    attachReporters(test.stream, config.reporters, config.destinations);
  return test;
}

function installProcessHooks(test) {
  process.on('beforeExit', () => {
    PromisePrototypeThen(finalize(test), undefined, (err) => {
      process.exitCode = 1;
      process.stderr.write(`test run failed: ${err?.stack ?? err}\n`);
    });
  });
  // An error thrown outside any awaited code fails the test running now,
  // or the run as a whole.
  const onUncaught = (error) => {
    const running = runningLeaf(test);
    if (running !== null) {
      running.cancel.reject(new ERR_TEST_FAILURE(error, 'uncaughtException'));
    } else {
      test.diagnostics.push(`Error: ${error?.message ?? error}`);
      test.stream.emitEvent('test:diagnostic', { __proto__: null, nesting: 0, message: `${error?.stack ?? error}` });
      process.exitCode = 1;
    }
  };
  process.on('uncaughtException', onUncaught);
  process.on('unhandledRejection', onUncaught);
}

function runningLeaf(test) {
  for (let i = test.children.length - 1; i >= 0; i--) {
    const child = test.children[i];
    if (!child.finished && child.startTime > 0) return runningLeaf(child) ?? child;
  }
  return null;
}

function getRoot() {
  if (root !== null) return root;
  const config = parseCommandLine();
  root = createRoot(config);
  installProcessHooks(root);
  // Start after the file has declared its tests; root hooks run first.
  PromisePrototypeThen(PromiseResolve(), async () => {
    try {
      await root.runHooks(root.hooks.before, undefined);
    } catch (err) {
      root.fail(err);
    }
    root.subtestsStarted = true;
    root.schedule();
  });
  return root;
}

async function finalize(test) {
  if (finalizing) return;
  finalizing = true;
  test.cancelPending(new ERR_TEST_FAILURE(
    new Error('Promise resolution is still pending but the event loop has already resolved'),
    kCancelledByParent));
  await test.waitForChildren();
  try {
    await test.runHooks(test.hooks.after, undefined);
  } catch (err) {
    test.stream.emitEvent('test:diagnostic', { __proto__: null, nesting: 0, message: `after hook failed: ${err?.message}` });
    process.exitCode = 1;
  }
  require('internal/test_runner/snapshot').saveAll();
  let success = summary.success && test.error === null;
  if (test.config.coverage) success = reportCoverage(test) && success;
  const c = summary.counts;
  test.stream.emitEvent('test:plan', { __proto__: null, nesting: 0, count: c.topLevel });
  test.stream.emitEvent('test:summary', {
    __proto__: null,
    success,
    counts: {
      __proto__: null,
      tests: c.tests, suites: c.suites, passed: c.passed, failed: c.failed,
      cancelled: c.cancelled, skipped: c.skipped, todo: c.todo, topLevel: c.topLevel,
    },
    duration_ms: Number(process.hrtime.bigint()) / 1e6 - test.startTime,
  });
  test.stream.end();
  if (!success) process.exitCode = 1;
  await test.reportersDone;
  if (test.config.forceExit) process.exit();
}

// A child gives its raw counts to the runner, which merges and judges them.
function reportCoverage(test) {
  const coverage = require('internal/test_runner/coverage');
  const { config } = test;
  if (process.argv[1] !== undefined) coverage.addTestFile(process.argv[1]);
  const options = {
    __proto__: null,
    cwd: process.cwd(),
    include: config.isChild ? [] : config.coverageInclude,
    exclude: config.isChild ? [] : config.coverageExclude,
    includeAll: !config.isChild && config.coverageIncludeAll,
    thresholds: config.coverageThresholds,
  };
  const files = coverage.collect(options);
  if (config.isChild) {
    test.stream.emitEvent('test:coverage', { __proto__: null, nesting: 0, files });
    return true;
  }
  const summary = coverage.summarize(coverage.merge([files]), options);
  test.stream.emitEvent('test:coverage', { __proto__: null, nesting: 0, summary });
  for (let i = 0; i < summary.failures.length; i++) {
    test.stream.emitEvent('test:diagnostic', { __proto__: null, nesting: 0, message: coverage.thresholdMessage(summary.failures[i]) });
  }
  return summary.failures.length === 0;
}

function declare(Kind, name, options, fn, extra) {
  const parent = suite ?? getRoot();
  if (extra !== undefined) options = { __proto__: null, ...normalizeOptions(name, options), ...extra };
  if (extra !== undefined && typeof name === 'object' && name !== null) name = undefined;
  if (extra !== undefined && typeof name === 'function') { fn = name; name = fn.name; options = extra; }
  return parent.addChild(Kind, name, options, fn, callerLocation());
}

function normalizeOptions(name, options) {
  if (name !== null && typeof name === 'object') return name;
  if (options !== null && typeof options === 'object') return options;
  return { __proto__: null };
}

function withFlavours(Kind, returnsPromise) {
  const call = (extra) => (name, options, fn) => {
    if (extra !== undefined && typeof options === 'function') { fn = options; options = undefined; }
    const promise = declare(Kind, name, options, fn, extra);
    return returnsPromise ? promise : undefined;
  };
  const fn = call(undefined);
  fn.skip = call({ skip: true });
  fn.todo = call({ todo: true });
  fn.only = call({ only: true });
  return fn;
}

function hook(kind) {
  return (fn, options) => {
    const target = suite ?? getRoot();
    target.addHook(kind, fn, options);
  };
}

const test = withFlavours(Test, true);
const describe = withFlavours(Suite, false);
const it = withFlavours(Test, false);

module.exports = {
  after: hook('after'),
  afterEach: hook('afterEach'),
  before: hook('before'),
  beforeEach: hook('beforeEach'),
  currentSuite,
  describe,
  getRoot,
  it,
  setCurrentSuite,
  test,
  FunctionPrototypeBind,
};
