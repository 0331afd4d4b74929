'use strict';

// The Console class: printing methods bound to an instance, writing
// formatted lines to an output and an error stream (objects with write()).

const {
  ArrayPrototypeIncludes,
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSlice,
  DateNow,
  ErrorCaptureStackTrace,
  MathMax,
  ObjectKeys,
  ReflectApply,
  SafeMap,
  StringPrototypeIncludes,
  StringPrototypeRepeat,
  StringPrototypeReplace,
  StringPrototypeReplaceAll,
  Symbol,
} = primordials;

const {
  codes: { ERR_INVALID_ARG_TYPE },
} = require('internal/errors');
const { formatTime } = require('internal/util');
const { validateArray, validateObject, validateOptionsBag } = require('internal/validators');
const types = require('internal/util/types');

// Formatting loads with the first line printed, not with the console.
let inspectModule;
function lazyInspectModule() {
  inspectModule ??= require('internal/util/inspect');
  return inspectModule;
}

const kCounts = Symbol('kCounts');
const kTimers = Symbol('kTimers');
const kGroupIndent = Symbol('kGroupIndent');
const kStdout = Symbol('kStdout');
const kStderr = Symbol('kStderr');
const kColorMode = Symbol('kColorMode');
const kInspectOptions = Symbol('kInspectOptions');
const kGroupIndentationWidth = Symbol('kGroupIndentationWidth');

let hrtime;
function now() {
  if (hrtime === undefined) {
    hrtime = typeof process?.hrtime === 'function' ? () => {
      const [s, ns] = process.hrtime();
      return s * 1e3 + ns / 1e6;
    } : () => DateNow();
  }
  return hrtime();
}

function isStream(value) {
  return value !== null && typeof value === 'object' && typeof value.write === 'function';
}

/**
 * @param {object|Writable} options stdout, or { stdout, stderr, colorMode,
 *   inspectOptions, groupIndentation }
 * @param {Writable} [stderr]
 */
function Console(options, stderr, ignoreErrors) {
  if (!new.target) return new Console(options, stderr, ignoreErrors);
  if (!options || typeof options.write === 'function') {
    options = { stdout: options, stderr, ignoreErrors };
  }
  const {
    stdout,
    stderr: errStream = stdout,
    colorMode = 'auto',
    inspectOptions,
    groupIndentation = 2,
  } = options;
  if (!isStream(stdout)) throw new ERR_INVALID_ARG_TYPE('stdout', 'Writable', stdout);
  if (!isStream(errStream)) throw new ERR_INVALID_ARG_TYPE('stderr', 'Writable', errStream);
  if (inspectOptions !== undefined) validateObject(inspectOptions, 'options.inspectOptions');
  this[kStdout] = stdout;
  this[kStderr] = errStream;
  this[kColorMode] = colorMode;
  this[kInspectOptions] = inspectOptions;
  this[kGroupIndentationWidth] = groupIndentation;
  this[kGroupIndent] = '';
  this[kCounts] = new SafeMap();
  this[kTimers] = new SafeMap();
  // Methods are bound, so `const { log } = console` works.
  for (const key of ObjectKeys(consoleMethods)) {
    this[key] = consoleMethods[key].bind(this);
  }
}

function colorsFor(console, stream) {
  const mode = console[kColorMode];
  if (mode === 'auto') {
    return stream.isTTY === true && (typeof stream.getColorDepth !== 'function' ||
                                     stream.getColorDepth() > 2);
  }
  return mode === true;
}

function formatFor(console, stream, args) {
  const opts = console[kInspectOptions];
  const colors = colorsFor(console, stream);
  // A lone string prints as it is, whatever the options: no need to load
  // the formatter for the commonest line.
  if (args.length === 1 && typeof args[0] === 'string') return args[0];
  const options = opts ? { ...opts, colors: opts.colors ?? colors } : { colors };
  return lazyInspectModule().formatWithOptions(options, ...args);
}

function writeOut(console, useStdErr, text) {
  const stream = useStdErr ? console[kStderr] : console[kStdout];
  const indent = console[kGroupIndent];
  if (indent.length !== 0) {
    if (StringPrototypeIncludes(text, '\n')) text = StringPrototypeReplaceAll(text, '\n', `\n${indent}`);
    text = indent + text;
  }
  text += '\n';
  try {
    stream.write(text);
  } catch {
    // A console must not throw because its stream broke (closed pipe, ...).
  }
}

function timeLabel(label) {
  return label === undefined ? 'default' : `${label}`;
}

// "Trace: <message>" and the frames above `hideFrom`, on standard error.
function traceFrom(console, hideFrom, args) {
  const err = { name: 'Trace', message: formatFor(console, console[kStderr], args) };
  ErrorCaptureStackTrace(err, hideFrom);
  writeOut(console, true, err.stack);
}

const consoleMethods = {
  log(...args) {
    writeOut(this, false, formatFor(this, this[kStdout], args));
  },
  warn(...args) {
    writeOut(this, true, formatFor(this, this[kStderr], args));
  },
  dir(object, options) {
    validateOptionsBag(options, 'options');
    writeOut(this, false, lazyInspectModule().inspect(object, {
      customInspect: false,
      colors: colorsFor(this, this[kStdout]),
      ...this[kInspectOptions],
      ...options,
    }));
  },
  time(label) {
    label = timeLabel(label);
    if (this[kTimers].has(label)) {
      emitWarningOnce(`Label '${label}' already exists for console.time()`);
      return;
    }
    this[kTimers].set(label, now());
  },
  timeEnd(label) {
    label = timeLabel(label);
    if (printTime(this, label, 'timeEnd', [])) this[kTimers].delete(label);
  },
  timeLog(label, ...data) {
    printTime(this, timeLabel(label), 'timeLog', data);
  },
  trace(...args) {
    // `this.trace` may be a bound copy, which never appears on the stack.
    traceFrom(this, consoleMethods.trace, args);
  },
  assert(expression, ...args) {
    if (!expression) {
      args[0] = `Assertion failed${args.length === 0 ? '' : `: ${args[0]}`}`;
      ReflectApply(this.warn, this, args);
    }
  },
  clear() {
    const stream = this[kStdout];
    if (stream.isTTY === true && typeof stream.write === 'function') {
      // Cursor home, then erase the screen.
      stream.write('\u001b[1;1H\u001b[0J');
    }
  },
  count(label = 'default') {
    label = `${label}`;
    const counts = this[kCounts];
    let count = counts.get(label);
    count = count === undefined ? 1 : count + 1;
    counts.set(label, count);
    this.log(`${label}: ${count}`);
  },
  countReset(label = 'default') {
    label = `${label}`;
    if (!this[kCounts].has(label)) {
      emitWarningOnce(`Count for '${label}' does not exist`);
      return;
    }
    this[kCounts].delete(label);
  },
  group(...data) {
    if (data.length > 0) ReflectApply(this.log, this, data);
    this[kGroupIndent] += StringPrototypeRepeat(' ', this[kGroupIndentationWidth]);
  },
  groupEnd() {
    this[kGroupIndent] = this[kGroupIndent].slice(0, this[kGroupIndent].length - this[kGroupIndentationWidth]);
  },
  table(tabularData, properties) {
    if (properties !== undefined) validateArray(properties, 'properties');
    if (tabularData === null || typeof tabularData !== 'object') return this.log(tabularData);
    const { inspect } = lazyInspectModule();
    const inspectCell = (v) => inspect(v, { ...this[kInspectOptions], depth: 1, breakLength: Infinity,
                                            maxArrayLength: 3, colors: false });
    const valuesHeader = 'Values';
    const keys = [];
    const rows = [];
    let hasValues = false;
    // Maps and Sets are listed in iteration order; a Map also shows its keys.
    const isMap = types.isMap(tabularData);
    const isIterated = isMap || types.isSet(tabularData);
    const indexHeader = isIterated ? '(iteration index)' : '(index)';
    let entries;
    if (isMap) {
      entries = ArrayPrototypeMap([...tabularData], ({ 0: key, 1: value }, i) => [i, value, key]);
    } else if (isIterated) {
      entries = ArrayPrototypeMap([...tabularData], (value, i) => [i, value]);
    } else {
      entries = ArrayPrototypeMap(ObjectKeys(tabularData), (k) => [k, tabularData[k]]);
    }
    for (const { 0: index, 1: row, 2: mapKey } of entries) {
      const cells = { __proto__: null };
      if (!isMap && row !== null && typeof row === 'object') {
        for (const key of properties ?? ObjectKeys(row)) {
          if (!ArrayPrototypeIncludes(keys, key)) ArrayPrototypePush(keys, key);
          if (key in row) cells[key] = inspectCell(row[key]);
        }
      } else {
        hasValues = true;
        cells[valuesHeader] = inspectCell(row);
      }
      const first = typeof index === 'string' || typeof index === 'number' ? `${index}` : inspectCell(index);
      ArrayPrototypePush(rows, isMap ? [first, inspectCell(mapKey), cells] : [first, cells]);
    }
    const header = isMap ? [indexHeader, 'Key', ...keys] : [indexHeader, ...keys];
    if (hasValues) ArrayPrototypePush(header, valuesHeader);
    const fixed = isMap ? 2 : 1;
    const table = ArrayPrototypeMap(rows, (row) => {
      const cells = row[row.length - 1];
      return [...ArrayPrototypeSlice(row, 0, fixed),
              ...ArrayPrototypeMap(ArrayPrototypeSlice(header, fixed), (k) => cells[k] ?? '')];
    });
    this.log(require('internal/cli_table')(header, table));
  },
};
consoleMethods.error = consoleMethods.warn;
consoleMethods.info = consoleMethods.log;
consoleMethods.debug = consoleMethods.log;
consoleMethods.dirxml = consoleMethods.log;
consoleMethods.groupCollapsed = consoleMethods.group;

function printTime(console, label, name, data) {
  const start = console[kTimers].get(label);
  if (start === undefined) {
    emitWarningOnce(`No such label '${label}' for console.${name}()`);
    return false;
  }
  const text = formatTime(now() - start);
  if (data.length > 0) {
    ReflectApply(console.log, console, [`${label}: ${text}`, ...data]);
  } else {
    console.log(`${label}: ${text}`);
  }
  return true;
}

function emitWarningOnce(message) {
  if (typeof process?.emitWarning === 'function') process.emitWarning(message);
}

// The global console's outputs: the standard streams, unless the main
// thread's bootstrap supplies something lighter for them.
let globalOutput = (fd) => (fd === 1 ? process.stdout : process.stderr);

function setGlobalOutput(fn) {
  globalOutput = fn;
}

function getGlobalOutput(fd) {
  return globalOutput(fd);
}

Console.prototype = {};
for (const key of ObjectKeys(consoleMethods)) Console.prototype[key] = consoleMethods[key];

module.exports = {
  Console,
  formatTime,
  getGlobalOutput,
  kStdout,
  kStderr,
  setGlobalOutput,
  traceFrom,
};

