'use strict';

// Snapshot checks. A test file's snapshots live beside it in
// "<file>.snapshot" as a JSON object of serialised values, read as data
// and never run. --test-update-snapshots writes them instead of comparing.

const {
  ArrayIsArray,
  ArrayPrototypeSort,
  JSONParse,
  JSONStringify,
  ObjectKeys,
  SafeMap,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE, ERR_INVALID_STATE },
} = require('internal/errors');

const files = new SafeMap();
const counters = new SafeMap();

function updating() {
  return require('internal/options').getOptionValue('--test-update-snapshots');
}

function snapshotPath(test) {
  const path = require('path');
  const file = process.argv[1] ? path.resolve(process.argv[1]) : test.loc?.file;
  if (!file) throw new ERR_INVALID_STATE('snapshots need a test file');
  return `${file}.snapshot`;
}

function load(path) {
  let entry = files.get(path);
  if (entry !== undefined) return entry;
  entry = { values: { __proto__: null }, dirty: false };
  try {
    const parsed = JSONParse(require('internal/fs/utils').readRegularFileSync(path, 'utf8'));
    if (parsed !== null && typeof parsed === 'object') {
      const keys = ObjectKeys(parsed);
      for (let i = 0; i < keys.length; i++) entry.values[keys[i]] = `${parsed[keys[i]]}`;
    }
  } catch (err) {
    if (err?.code !== 'ENOENT') throw err;
  }
  files.set(path, entry);
  return entry;
}

function serialize(value, serializers) {
  if (serializers !== undefined) {
    if (!ArrayIsArray(serializers)) throw new ERR_INVALID_ARG_TYPE('options.serializers', 'Array', serializers);
    for (let i = 0; i < serializers.length; i++) value = serializers[i](value);
    return `${value}`;
  }
  const { inspect } = require('internal/util/inspect');
  return `\n${inspect(value, { depth: Infinity, sorted: true, breakLength: 80, maxArrayLength: Infinity, maxStringLength: Infinity })}\n`;
}

function compare(actual, expected, what) {
  if (actual === expected) return;
  const { AssertionError } = require('assert');
  throw new AssertionError({ actual, expected, operator: 'strictEqual', message: `${what} does not match` });
}

function check(test, value, options) {
  const path = snapshotPath(test);
  const entry = load(path);
  const name = test.fullName();
  const n = (counters.get(test) ?? 0) + 1;
  counters.set(test, n);
  const key = `${name} ${n}`;
  const actual = serialize(value, options?.serializers);
  if (updating()) {
    entry.values[key] = actual;
    entry.dirty = true;
    return;
  }
  if (!(key in entry.values)) {
    throw new ERR_INVALID_STATE(
      `no snapshot "${key}" in ${path}; run with --test-update-snapshots to write it`);
  }
  compare(actual, entry.values[key], `snapshot "${key}"`);
}

function checkFile(test, value, path, options) {
  const fs = require('fs');
  const actual = serialize(value, options?.serializers ?? [(v) => (typeof v === 'string' ? v : JSONStringify(v))]);
  if (updating()) {
    fs.writeFileSync(path, actual);
    return;
  }
  let expected;
  try {
    expected = require('internal/fs/utils').readRegularFileSync(path, 'utf8');
  } catch {
    throw new ERR_INVALID_STATE(`no snapshot file ${path}; run with --test-update-snapshots to write it`);
  }
  compare(actual, expected, `snapshot file ${path}`);
}

function saveAll() {
  const fs = require('fs');
  for (const { 0: path, 1: entry } of files) {
    if (!entry.dirty) continue;
    const keys = ArrayPrototypeSort(ObjectKeys(entry.values));
    const sorted = {};
    for (let i = 0; i < keys.length; i++) sorted[keys[i]] = entry.values[keys[i]];
    fs.writeFileSync(path, `${JSONStringify(sorted, null, 2)}\n`);
    entry.dirty = false;
  }
}

module.exports = { check, checkFile, saveAll };
