'use strict';

// Prints the option help for --help and exits.
// Parameters: process, require, internalBinding, primordials.

/* global process, require, internalBinding, primordials */

const {
  ArrayPrototypeJoin,
  ArrayPrototypePush,
  ArrayPrototypeSort,
  MathMax,
  StringPrototypeIndexOf,
  StringPrototypeLocaleCompare,
  StringPrototypeRepeat,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeStartsWith,
  StringPrototypeTrimEnd,
} = primordials;

const {
  prepareMainThreadExecution,
  markBootstrapComplete,
} = require('internal/process/pre_execution');

const { getCLIOptionsInfo } = internalBinding('options');

// Environment variables the runtime reads, with what they do.
const envVars = [
  ['VORN_DEBUG', 'comma-separated list of core modules that should print debug information'],
  ['VORN_DEBUG_NATIVE', 'comma-separated list of native categories that should print debug information'],
  ['VORN_EXTRA_CA_CERTS', 'path to additional CA certificates file'],
  ['VORN_ICU_DATA', 'not supported: the engine\'s ICU data is built in'],
  ['VORN_OPTIONS', 'set runtime options; options given on the command line take precedence'],
  ['VORN_COMPILE_CACHE', 'directory for the on-disk compile cache'],
  ['VORN_V8_COVERAGE', 'directory that receives coverage output'],
  ['OPENSSL_CONF', 'load OpenSSL configuration from file'],
];

// Wraps `text` to `width` columns, every line after the first indented.
function wrap(text, width, indent) {
  const words = StringPrototypeSplit(text, ' ');
  const lines = [];
  let line = '';
  for (let i = 0; i < words.length; i++) {
    const word = words[i];
    if (line.length > 0 && line.length + 1 + word.length > width) {
      ArrayPrototypePush(lines, line);
      line = word;
    } else {
      line = line.length > 0 ? `${line} ${word}` : word;
    }
  }
  if (line.length > 0) ArrayPrototypePush(lines, line);
  return ArrayPrototypeJoin(lines, `\n${StringPrototypeRepeat(' ', indent)}`);
}

function format({ options, aliases }, columns) {
  const entries = [];
  for (const { 0: name, 1: info } of options) {
    // Options without help text are not for users.
    if (info.helpText === '' || !StringPrototypeStartsWith(name, '--')) continue;
    let displayName = name;
    for (const { 0: from, 1: expansion } of aliases) {
      if (expansion.length === 1 && expansion[0] === name &&
          !StringPrototypeStartsWith(from, '--')) {
        displayName = `${from}, ${displayName}`;
      }
    }
    ArrayPrototypePush(entries, [displayName, info.helpText]);
  }
  ArrayPrototypeSort(entries, (a, b) =>
    StringPrototypeLocaleCompare(StringPrototypeSlice(a[0], StringPrototypeIndexOf(a[0], '--')),
                                 StringPrototypeSlice(b[0], StringPrototypeIndexOf(b[0], '--'))));

  let nameWidth = 0;
  for (let i = 0; i < entries.length; i++) {
    nameWidth = MathMax(nameWidth, entries[i][0].length);
  }
  for (let i = 0; i < envVars.length; i++) {
    nameWidth = MathMax(nameWidth, envVars[i][0].length);
  }
  nameWidth = MathMax(nameWidth, 20) + 2;
  const textWidth = MathMax(columns - nameWidth - 2, 30);
  const row = (name, text) => StringPrototypeTrimEnd(
    `  ${name}${StringPrototypeRepeat(' ', nameWidth - name.length)}` +
    wrap(text, textWidth, nameWidth + 2));

  const out = [
    'Usage: vorn [options] [ script.js ] [arguments]',
    '       vorn inspect [options] [ script.js | host:port ] [arguments]',
    '',
    'Options:',
    row('-', 'script read from stdin (default if no file name is provided, ' +
        'interactive mode if a tty)'),
    row('--', 'indicate the end of runtime options'),
  ];
  for (let i = 0; i < entries.length; i++) {
    ArrayPrototypePush(out, row(entries[i][0], entries[i][1]));
  }
  ArrayPrototypePush(out, '', 'Environment variables:');
  for (let i = 0; i < envVars.length; i++) {
    ArrayPrototypePush(out, row(envVars[i][0], envVars[i][1]));
  }
  ArrayPrototypePush(out, '');
  return ArrayPrototypeJoin(out, '\n');
}

prepareMainThreadExecution();
markBootstrapComplete();

const stdout = process.stdout;
const columns = stdout.isTTY && stdout.columns > 0 ? stdout.columns : 80;
stdout.write(format(getCLIOptionsInfo(), columns));
