'use strict';

// Tests and suites: declaration, scheduling of subtests, hooks, timeouts,
// plans, skip/todo/only and name filters, and the events each one reports.
// A test's events (its start, its subtests' events, its result) are handed
// to its parent as one block once it has finished, and a parent passes its
// children's blocks on in declaration order, so output never interleaves.

const {
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSome,
  Error,
  FunctionPrototypeCall,
  MathMax,
  Number,
  NumberIsFinite,
  ObjectFreeze,
  Promise,
  PromisePrototypeThen,
  PromiseResolve,
  RegExpPrototypeExec,
  SafeSet,
  StringPrototypeIncludes,
  StringPrototypeStartsWith,
} = primordials;

const { setTimeout, clearTimeout } = require('timers');
const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_TEST_FAILURE },
} = require('internal/errors');
const { createAssert } = require('internal/test_runner/assert');

const kDefaultTimeout = Infinity;
const kCancelledByParent = 'cancelledByParent';
const kTestCodeFailure = 'testCodeFailure';
const kHookFailure = 'hookFailed';
const kTimeout = 'testTimeoutFailure';
const kCallbackAndPromise = 'callbackAndPromisePresent';
const kNotMarkedOnly = 'not marked only';

function now() {
  return Number(process.hrtime.bigint()) / 1e6;
}

function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((res, rej) => { resolve = res; reject = rej; });
  return { promise, resolve, reject };
}

// Where the caller of test()/describe() sits: the first frame outside the
// built-in scripts. Both stack styles ("at f (file:1:2)" and "f@file:1:2")
// are read.
const { inheritTags, validateTags } = require('internal/test_runner/tag_filter');

function callerLocation() {
  const stack = new Error().stack;
  if (typeof stack !== 'string') return undefined;
  const lines = stack.split('\n');
  for (let i = 1; i < lines.length; i++) {
    const m = RegExpPrototypeExec(/(?:\(|@|at )((?:file:\/\/)?\/[^()]*?):(\d+):(\d+)\)?$/, lines[i]);
    if (m === null) continue;
    let file = m[1];
    if (StringPrototypeStartsWith(file, 'file://')) file = file.slice(7);
    if (StringPrototypeIncludes(file, '/internal/') && !StringPrototypeIncludes(file, '/test/')) continue;
    return { file, line: Number(m[2]), column: Number(m[3]) };
  }
  return undefined;
}

function toConcurrency(value, fallback) {
  if (value === undefined || value === null) return fallback;
  if (value === true) return Infinity;
  if (value === false) return 1;
  if (typeof value !== 'number') {
    throw new ERR_INVALID_ARG_TYPE('options.concurrency', ['boolean', 'number'], value);
  }
  return MathMax(1, value);
}

function toTimeout(value, fallback) {
  if (value === undefined || value === null) return fallback;
  if (typeof value !== 'number') throw new ERR_INVALID_ARG_TYPE('options.timeout', 'number', value);
  return value;
}

// Runs fn (promise, plain or done-callback style) and gives a promise.
function invoke(fn, thisArg, args, callbackArity) {
  if (fn.length < callbackArity) {
    return PromiseResolve(FunctionPrototypeCall(fn, thisArg, ...args));
  }
  const { promise, resolve, reject } = deferred();
  let called = false;
  const done = (err) => {
    if (called) return;
    called = true;
    if (err) reject(err); else resolve();
  };
  const ret = FunctionPrototypeCall(fn, thisArg, ...args, done);
  if (ret !== null && typeof ret?.then === 'function') {
    PromisePrototypeThen(ret, () => {}, () => {});
    throw new ERR_TEST_FAILURE(
      new Error('passed a callback but also returned a Promise'), kCallbackAndPromise);
  }
  return promise;
}

function wrapFailure(error, failureType) {
  if (error?.code === 'ERR_TEST_FAILURE') return error;
  return new ERR_TEST_FAILURE(error, failureType);
}

class TestContext {
  #test;
  constructor(test) { this.#test = test; }
  get name() { return this.#test.name; }
  get fullName() { return this.#test.fullName(); }
  get filePath() { return this.#test.loc?.file; }
  get signal() { return this.#test.abort.signal; }
  get mock() { return this.#test.mockTracker(); }
  get assert() { return this.#test.assertObject(); }
  diagnostic(message) { ArrayPrototypePush(this.#test.diagnostics, `${message}`); }
  plan(count) {
    if (typeof count !== 'number') throw new ERR_INVALID_ARG_TYPE('count', 'number', count);
    this.#test.plan = count;
  }
  runOnly(value) { this.#test.runOnlySubtests = !!value; }
  skip(message) { this.#test.skipped = true; this.#test.skipReason = message; }
  todo(message) { this.#test.isTodo = true; this.#test.todoReason = message; }
  test(name, options, fn) {
    const test = this.#test;
    test.planCount++;
    return test.addChild(Test, name, options, fn, callerLocation());
  }
  before(fn, options) { this.#test.addHook('before', fn, options); }
  after(fn, options) { this.#test.addHook('after', fn, options); }
  beforeEach(fn, options) { this.#test.addHook('beforeEach', fn, options); }
  afterEach(fn, options) { this.#test.addHook('afterEach', fn, options); }
}

class SuiteContext {
  #suite;
  constructor(suite) { this.#suite = suite; }
  get name() { return this.#suite.name; }
  get fullName() { return this.#suite.fullName(); }
  get filePath() { return this.#suite.loc?.file; }
  get signal() { return this.#suite.abort.signal; }
}

class Test {
  constructor({ name, fn, options = { __proto__: null }, parent = null, loc, config }) {
    this.name = name;
    this.fn = fn;
    this.parent = parent;
    this.loc = loc;
    this.config = parent?.config ?? config;
    this.root = parent?.root ?? this;
    this.nesting = parent === null ? -1 : parent.nesting + 1;
    this.children = [];
    this.queue = [];
    this.running = 0;
    this.reportIndex = 0;
    this.events = [];
    this.diagnostics = [];
    this.hooks = { before: [], after: [], beforeEach: [], afterEach: [] };
    this.concurrency = toConcurrency(options.concurrency, 1);
    this.timeout = toTimeout(options.timeout, parent?.timeout ?? this.config.timeout);
    this.skipped = !!options.skip;
    this.skipReason = typeof options.skip === 'string' ? options.skip : undefined;
    this.isTodo = !!options.todo;
    this.todoReason = typeof options.todo === 'string' ? options.todo : undefined;
    this.only = !!options.only;
    // Under --test-only a test marked only runs all its subtests.
    this.runOnlySubtests = this.config.only && !this.only;
    this.stream = null;
    this.plan = options.plan;
    this.planCount = 0;
    this.assertCount = 0;
    this.error = null;
    this.passed = false;
    this.finished = false;
    this.startTime = 0;
    this.duration = 0;
    this.abort = new AbortController();
    this.cancel = deferred();
    PromisePrototypeThen(this.cancel.promise, undefined, () => {});
    this.done = deferred();
    this.mock = null;
    this.asserts = null;
    this.testNumber = 0;
    this.filteredOut = false;
    this.subtestsStarted = false;
    this.tags = inheritTags(parent?.tags, validateTags(options.tags));
  }

  get type() { return 'test'; }

  fullName() {
    if (this.parent === null || this.parent.parent === null) return this.name;
    return `${this.parent.fullName()} ${this.name}`;
  }

  // The names from the outermost suite down, one per line: the key under
  // which a failure is remembered for a rerun.
  namePath() {
    if (this.parent === null || this.parent.parent === null) return this.name;
    return `${this.parent.namePath()}\n${this.name}`;
  }

  mockTracker() {
    if (this.mock === null) {
      const { MockTracker } = require('internal/test_runner/mock/mock');
      this.mock = new MockTracker();
    }
    return this.mock;
  }

  assertObject() {
    this.asserts ??= createAssert(this);
    return this.asserts;
  }

  // Whether the name filters let this test run; ancestors that match
  // carry their descendants with them.
  matchesFilters() {
    const { namePatterns, skipPatterns, tagFilters, rerunNames } = this.config;
    if (tagFilters !== undefined) {
      for (let i = 0; i < tagFilters.length; i++) if (!tagFilters[i](this.tags)) return false;
    }
    if (rerunNames !== undefined && !rerunNames.has(this.namePath())) return false;
    const full = this.fullName();
    if (ArrayPrototypeSome(skipPatterns, (re) => RegExpPrototypeExec(re, full) !== null)) return false;
    if (namePatterns.length === 0) return true;
    for (let t = this; t !== null && t.parent !== null; t = t.parent) {
      const name = t.fullName();
      if (ArrayPrototypeSome(namePatterns, (re) => RegExpPrototypeExec(re, name) !== null)) return true;
    }
    return false;
  }

  addHook(kind, fn, options) {
    if (typeof fn !== 'function') throw new ERR_INVALID_ARG_TYPE('fn', 'function', fn);
    ArrayPrototypePush(this.hooks[kind], { fn, timeout: toTimeout(options?.timeout, this.timeout), loc: callerLocation() });
  }

  addChild(Kind, name, options, fn, loc) {
    ({ name, options, fn } = normalizeArgs(name, options, fn));
    const child = new Kind({ name, fn, options, parent: this, loc });
    if (this.finished) {
      // A subtest created after its parent ended cannot be reported.
      child.fail(new ERR_TEST_FAILURE(
        new Error('test could not be started because its parent finished'), 'parentAlreadyFinished'));
      return PromiseResolve();
    }
    child.testNumber = this.children.length + 1;
    if (!(child instanceof Suite) && !child.matchesFilters()) child.filteredOut = true;
    // Under --test-only the tests not marked only are reported as skipped.
    if (!child.filteredOut && this.runOnlySubtests && !child.only && !(child instanceof Suite) &&
        !child.skipped) {
      child.skipped = true;
      child.skipReason = kNotMarkedOnly;
    }
    ArrayPrototypePush(this.children, child);
    child.prepare();
    ArrayPrototypePush(this.queue, child);
    this.schedule();
    return child.done.promise;
  }

  prepare() {}

  // Starts queued children while the concurrency limit allows. The root
  // starts on a later turn so a file declares all its tests first.
  schedule() {
    if (!this.subtestsStarted) return;
    // A test's own before hooks run once, ahead of its first subtest.
    if (this.parent !== null && !(this instanceof Suite) && this.hooks.before.length > 0 &&
        this.beforeHooks === undefined) {
      this.beforeHooks = PromisePrototypeThen(
        this.runHooks(this.hooks.before, new TestContext(this)),
        () => { this.beforeHooks = null; this.schedule(); },
        (err) => { this.fail(err, kHookFailure); this.beforeHooks = null; this.schedule(); });
    }
    if (this.beforeHooks) return;
    while (this.queue.length > 0 && this.running < this.concurrency) {
      const child = ArrayPrototypeShift(this.queue);
      this.running++;
      PromisePrototypeThen(child.start(), () => {
        this.running--;
        this.flushReports();
        this.schedule();
      });
    }
  }

  // Passes finished children's blocks on in declaration order.
  flushReports() {
    while (this.reportIndex < this.children.length && this.children[this.reportIndex].finished) {
      const child = this.children[this.reportIndex++];
      for (let i = 0; i < child.events.length; i++) this.emit(child.events[i]);
      child.events = [];
    }
  }

  emit(event) {
    if (this.stream !== null) this.stream.emitEvent(event.type, event.data);
    else ArrayPrototypePush(this.events, event);
  }

  record(type, extra) {
    const data = {
      __proto__: null,
      name: this.name,
      nesting: this.nesting,
      testNumber: this.testNumber,
      file: this.loc?.file,
      line: this.loc?.line,
      column: this.loc?.column,
    };
    if (this.skipped) data.skip = this.skipReason ?? true;
    if (this.isTodo) data.todo = this.todoReason ?? true;
    if (extra !== undefined) {
      for (const key in extra) data[key] = extra[key];
    }
    this.emit({ __proto__: null, type, data });
  }

  fail(error, failureType = kTestCodeFailure) {
    if (this.error !== null) return;
    this.error = wrapFailure(error, failureType);
    this.passed = false;
  }

  ancestorsEachHooks(kind) {
    const chain = [];
    for (let t = this.parent; t !== null; t = t.parent) ArrayPrototypePush(chain, t);
    const hooks = [];
    if (kind === 'beforeEach') {
      for (let i = chain.length - 1; i >= 0; i--) {
        for (const h of chain[i].hooks.beforeEach) ArrayPrototypePush(hooks, h);
      }
    } else {
      for (let i = 0; i < chain.length; i++) {
        for (const h of chain[i].hooks.afterEach) ArrayPrototypePush(hooks, h);
      }
    }
    return hooks;
  }

  async runHooks(hooks, context) {
    for (let i = 0; i < hooks.length; i++) {
      const hook = hooks[i];
      await this.withTimeout(invoke(hook.fn, undefined, [context], 2), hook.timeout);
    }
  }

  // Races the test's work against its timeout and against cancellation.
  async withTimeout(promise, timeout) {
    const racers = [promise, this.cancel.promise];
    let timer;
    if (NumberIsFinite(timeout)) {
      racers.push(new Promise((resolve, reject) => {
        timer = setTimeout(() => {
          const error = new ERR_TEST_FAILURE(new Error(`test timed out after ${timeout}ms`), kTimeout);
          this.abort.abort(error);
          reject(error);
        }, timeout);
      }));
    }
    try {
      return await Promise.race(racers);
    } finally {
      if (timer !== undefined) clearTimeout(timer);
    }
  }

  async start() {
    this.startTime = now();
    if (this.filteredOut) {
      this.finished = true;
      this.done.resolve();
      return;
    }
    this.record('test:start');
    if (!this.skipped) await this.execute();
    await this.finish();
  }

  async execute() {
    const context = new TestContext(this);
    try {
      await this.runHooks(this.ancestorsEachHooks('beforeEach'), context);
    } catch (err) {
      this.fail(err, kHookFailure);
    }
    if (this.error === null && !this.skipped) {
      try {
        await this.withTimeout(this.runBody(context), this.timeout);
      } catch (err) {
        this.fail(err);
      }
    }
    this.subtestsStarted = true;
    this.schedule();
    await this.waitForChildren();
    try {
      await this.runHooks(this.hooks.after, context);
      await this.runHooks(this.ancestorsEachHooks('afterEach'), context);
    } catch (err) {
      this.fail(err, kHookFailure);
    }
    if (this.error === null && this.plan !== undefined && this.plan !== this.assertCount + this.planCount) {
      this.fail(new Error(
        `plan expected ${this.plan} assertions but received ${this.assertCount + this.planCount}`));
    }
  }

  runBody(context) {
    if (typeof this.fn !== 'function') return PromiseResolve();
    this.subtestsStarted = true;
    return invoke(this.fn, context, [context], 2);
  }

  // Children still queued or running when the body has ended. After a
  // failure of the body, children that never started are cancelled.
  async waitForChildren() {
    if (this.error !== null) {
      while (this.queue.length > 0) {
        const child = ArrayPrototypeShift(this.queue);
        child.record('test:start');
        child.fail(new Error('test did not finish before its parent and was cancelled'), kCancelledByParent);
        await child.finish();
      }
      this.flushReports();
    }
    const pending = [];
    for (let i = 0; i < this.children.length; i++) ArrayPrototypePush(pending, this.children[i].done.promise);
    await Promise.all(pending);
    this.flushReports();
  }

  async finish() {
    this.duration = now() - this.startTime;
    if (this.error === null) this.passed = true;
    this.mock?.restoreAll();
    const details = { __proto__: null, duration_ms: this.duration, type: this.type };
    if (this.error !== null) details.error = this.error;
    let reported = 0;
    for (let i = 0; i < this.children.length; i++) if (!this.children[i].filteredOut) reported++;
    if (reported > 0 || this instanceof Suite) this.record('test:plan', { count: reported, nesting: this.nesting + 1 });
    this.finished = true;
    this.record(this.passed ? 'test:pass' : 'test:fail', { details });
    for (let i = 0; i < this.diagnostics.length; i++) {
      this.record('test:diagnostic', { message: this.diagnostics[i] });
    }
    this.done.resolve();
  }

  // Ends whatever is still running: the event loop has nothing left that
  // could settle it.
  cancelPending(error) {
    for (let i = 0; i < this.children.length; i++) {
      const child = this.children[i];
      if (!child.finished) child.cancelPending(error);
    }
    if (!this.finished && this.parent !== null) this.cancel.reject(error);
  }
}

class Suite extends Test {
  constructor(init) {
    super(init);
    this.bodyResult = undefined;
  }

  get type() { return 'suite'; }

  // The body runs at declaration so the suite's tests are known before
  // the run starts.
  prepare() {
    if (this.filteredOut || typeof this.fn !== 'function') return;
    const harness = require('internal/test_runner/harness');
    const previous = harness.currentSuite();
    harness.setCurrentSuite(this);
    try {
      const result = FunctionPrototypeCall(this.fn, new SuiteContext(this), new SuiteContext(this));
      if (result !== null && typeof result?.then === 'function') {
        this.bodyResult = PromisePrototypeThen(result, undefined, (err) => this.fail(err));
      }
    } catch (err) {
      this.fail(err);
    } finally {
      harness.setCurrentSuite(previous);
    }
  }

  async start() {
    this.startTime = now();
    if (this.filteredOut) {
      this.finished = true;
      this.done.resolve();
      return;
    }
    if (this.bodyResult !== undefined) await this.bodyResult;
    // A suite no test of which survives the name filters stays silent.
    if (!ArrayPrototypeSome(this.children, (c) => !c.filteredOut) &&
        (this.children.length > 0 || !this.matchesFilters())) {
      this.filteredOut = true;
      this.finished = true;
      this.done.resolve();
      return;
    }
    this.record('test:start');
    if (!this.skipped && this.error === null) {
      const context = new SuiteContext(this);
      try {
        await this.runHooks(this.hooks.before, context);
      } catch (err) {
        this.fail(err, kHookFailure);
      }
      if (this.error === null) {
        this.subtestsStarted = true;
        this.schedule();
      }
      await this.waitForChildren();
      try {
        await this.runHooks(this.hooks.after, context);
      } catch (err) {
        this.fail(err, kHookFailure);
      }
      if (this.error === null && ArrayPrototypeSome(this.children, (c) => c.finished && !c.passed && !c.isTodo && !c.filteredOut)) {
        this.fail(new Error(`${this.countFailed()} subtest${this.countFailed() === 1 ? '' : 's'} failed`),
                  'subtestsFailed');
      }
    } else {
      // Skipped suites report their tests as skipped, without running them.
      for (let i = 0; i < this.children.length; i++) this.children[i].skipped = this.skipped || this.children[i].skipped;
      this.subtestsStarted = true;
      this.schedule();
      await this.waitForChildren();
    }
    await this.finish();
  }

  countFailed() {
    let n = 0;
    for (let i = 0; i < this.children.length; i++) {
      const c = this.children[i];
      if (c.finished && !c.passed && !c.isTodo && !c.filteredOut) n++;
    }
    return n;
  }
}

// test(name?, options?, fn?) in any of its shapes.
function normalizeArgs(name, options, fn) {
  if (typeof name === 'function') {
    fn = name;
    name = fn.name || '<anonymous>';
    options = { __proto__: null };
  } else if (name !== null && typeof name === 'object') {
    fn = options;
    options = name;
    name = typeof fn === 'function' && fn.name ? fn.name : '<anonymous>';
  } else if (typeof options === 'function') {
    fn = options;
    options = { __proto__: null };
  }
  if (name === undefined || name === null || name === '') {
    name = typeof fn === 'function' && fn.name ? fn.name : '<anonymous>';
  }
  options ??= { __proto__: null };
  if (typeof options !== 'object') throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
  if (fn !== undefined && typeof fn !== 'function') throw new ERR_INVALID_ARG_TYPE('fn', 'function', fn);
  if (fn === undefined) options = { __proto__: null, ...options, todo: options.todo ?? true };
  return { name: `${name}`, options, fn };
}

module.exports = ObjectFreeze({
  __proto__: null,
  Test,
  Suite,
  TestContext,
  SuiteContext,
  callerLocation,
  kCancelledByParent,
  kDefaultTimeout,
  kTestCodeFailure,
  SafeSet,
});
