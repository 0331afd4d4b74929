'use strict';

// The rerun reporter: writes, as JSON, which tests failed, so that a later
// `vorn --test --test-rerun-failures=FILE` runs only those. Each failure
// is { file, test } with `test` the names from the outermost suite down,
// or null when the file as a whole failed (it did not load, or crashed).

const {
  ArrayIsArray,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  JSONParse,
  JSONStringify,
} = primordials;

async function* rerunReporter(source) {
  const failures = [];
  // file -> the names of the tests started so far, by nesting
  const stacks = { __proto__: null };
  for await (const { type, data } of source) {
    if (type === 'test:start') {
      const stack = stacks[data.file] ??= [];
      stack.length = data.nesting;
      stack[data.nesting] = data.name;
    } else if (type === 'test:fail') {
      if (data.todo !== undefined || data.details?.type === 'suite') continue;
      if (data.wholeFile) {
        ArrayPrototypePush(failures, { file: data.file, test: null });
        continue;
      }
      const stack = stacks[data.file] ?? [];
      const names = ArrayPrototypeSlice(stack, 0, data.nesting);
      ArrayPrototypePush(names, data.name);
      ArrayPrototypePush(failures, { file: data.file, test: names });
    }
  }
  yield `${JSONStringify({ failures }, null, 2)}\n`;
}

/**
 * Reads what the reporter wrote: a map of file -> null (run it whole) or
 * the name paths to run, or undefined when there is nothing to rerun.
 */
function readRerunState(filename) {
  let text;
  try {
    text = require('internal/fs/utils').readRegularFileSync(filename, 'utf8');
  } catch {
    return undefined;
  }
  let state;
  try {
    state = JSONParse(text);
  } catch {
    return undefined;
  }
  const list = state?.failures;
  if (!ArrayIsArray(list) || list.length === 0) return undefined;
  const byFile = { __proto__: null };
  for (let i = 0; i < list.length; i++) {
    const { file, test } = list[i] ?? {};
    if (typeof file !== 'string') continue;
    if (test === null || !ArrayIsArray(test)) {
      byFile[file] = null;
    } else if (byFile[file] !== null) {
      byFile[file] ??= [];
      ArrayPrototypePush(byFile[file], test.join('\n'));
    }
  }
  return byFile;
}

module.exports = rerunReporter;
module.exports.readRerunState = readRerunState;
