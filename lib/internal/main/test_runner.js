'use strict';

// `vorn --test [patterns...]`: finds the test files, runs each in a child
// process (or all here with --test-isolation=none) and reports.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

prepareMainThreadExecution(false);
markBootstrapComplete();

const { parseCommandLine, attachReporters } = require('internal/test_runner/utils');
const {
  run, findTestFiles, selectShard, randomSeedOption, shuffleFiles, randomOrderMessage,
} = require('internal/test_runner/runner');

let config;
try {
  config = parseCommandLine();
} catch (err) {
  process.stderr.write(`${err}\n`);
  process.exit(1);
}
const patterns = process.argv.slice(1);
const randomSeed = randomSeedOption();

if (config.isolation === 'none') {
  // Every file joins this process's own tests; the harness reports.
  let files = selectShard(findTestFiles(patterns), config.shard);
  if (randomSeed !== undefined) {
    files = shuffleFiles(files, randomSeed);
    require('internal/test_runner/harness').getRoot().stream.emitEvent('test:diagnostic', {
      __proto__: null, nesting: 0, message: randomOrderMessage(randomSeed),
    });
  }
  if (config.coverage) {
    const { addTestFile } = require('internal/test_runner/coverage');
    for (const file of files) addTestFile(file);
  }
  const { Module } = require('internal/modules/cjs/loader');
  (async () => {
    for (const file of files) {
      if (file.endsWith('.mjs')) {
        await import(require('url').pathToFileURL(file).href);
      } else {
        Module._load(file, null, false);
      }
    }
    require('internal/test_runner/harness').getRoot();
  })();
} else {
  let rerun;
  if (config.rerunFile) {
    // Read before the rerun reporter starts writing the same file.
    const { readRerunState } = require('internal/test_runner/reporter/rerun');
    rerun = readRerunState(config.rerunFile);
    if (config.reporters.length === 0) config.reporters = ['spec'];
    if (config.destinations.length === 0 && config.reporters.length === 1) {
      config.destinations = ['stdout'];
    }
    config.reporters = [...config.reporters, 'rerun'];
    config.destinations = [...config.destinations, config.rerunFile];
  }
  const stream = run({
    __proto__: null,
    patterns,
    concurrency: config.concurrency || undefined,
    shard: config.shard,
    testNamePatterns: config.namePatterns,
    testSkipPatterns: config.skipPatterns,
    only: config.only,
    timeout: config.timeout,
    updateSnapshots: config.updateSnapshots,
    tagFilters: config.tagFilterTexts,
    rerun,
    coverage: config.coverage,
    coverageInclude: config.coverageInclude,
    coverageExclude: config.coverageExclude,
    coverageIncludeAll: config.coverageIncludeAll,
    coverageThresholds: config.coverageThresholds,
    randomSeed,
  });
  stream.on('data', (event) => {
    if (event.type === 'test:summary' && !event.data.success) process.exitCode = 1;
    if (event.type === 'test:summary' && event.data.counts.tests === 0 && patterns.length > 0 &&
        event.data.counts.topLevel === 0) {
      process.stderr.write(`Could not find any test files matching: ${patterns.join(', ')}\n`);
      process.exitCode = 1;
    }
  });
  attachReporters(stream, config.reporters, config.destinations).then(() => {
    if (config.forceExit) process.exit();
  });
}
