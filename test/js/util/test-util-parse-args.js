'use strict';

// util.parseArgs over a table of argument lists: short groups, inline
// values, multiples, defaults, negation, terminators, and the strict-mode
// errors with their codes.

const assert = require('assert');
const { parseArgs } = require('util');

const options = {
  verbose: { type: 'boolean', short: 'v' },
  force: { type: 'boolean', short: 'f' },
  output: { type: 'string', short: 'o' },
  tag: { type: 'string', short: 't', multiple: true },
  color: { type: 'boolean' },
};

const cases = [
  // [args, extra config, expected values, expected positionals]
  [[], {}, {}, []],
  [['-v'], {}, { verbose: true }, []],
  [['-vf'], {}, { verbose: true, force: true }, []],
  [['-vo', 'out.txt'], {}, { verbose: true, output: 'out.txt' }, []],
  [['-vofile'], {}, { verbose: true, output: 'file' }, []],
  [['-ofile'], {}, { output: 'file' }, []],
  [['--output', 'a'], {}, { output: 'a' }, []],
  [['--output=a=b'], {}, { output: 'a=b' }, []],
  [['--output='], {}, { output: '' }, []],
  [['-t', 'x', '--tag=y', '-tz'], {}, { tag: ['x', 'y', 'z'] }, []],
  [['--verbose', 'p1', '--', '-v', '--force'], { allowPositionals: true },
   { verbose: true }, ['p1', '-v', '--force']],
  [['-'], { allowPositionals: true }, {}, ['-']],
  [['--no-color'], { allowNegative: true }, { color: false }, []],
  [['--color', '--no-color'], { allowNegative: true }, { color: false }, []],
  [['--unknown', '-x', 'pos'], { strict: false }, { unknown: true, x: true }, ['pos']],
  [['--unknown=val'], { strict: false }, { unknown: 'val' }, []],
  [['--__proto__=polluted'], { strict: false }, {}, []],
];

for (const [args, extra, values, positionals] of cases) {
  const result = parseArgs({ args, options, ...extra });
  assert.deepStrictEqual({ ...result.values }, values, `values for ${JSON.stringify(args)}`);
  assert.deepStrictEqual(result.positionals, positionals, `positionals for ${JSON.stringify(args)}`);
  assert.strictEqual(Object.getPrototypeOf(result.values), null);
}
assert.strictEqual({}.polluted, undefined);

// Defaults fill only what the arguments left out, and arrays are copied.
const tagDefault = ['d'];
const withDefaults = parseArgs({
  args: ['-v'],
  options: { ...options, output: { type: 'string', default: 'def' },
             tag: { type: 'string', multiple: true, default: tagDefault },
             verbose: { type: 'boolean', short: 'v', default: false } },
});
assert.deepStrictEqual({ ...withDefaults.values }, { verbose: true, output: 'def', tag: ['d'] });
withDefaults.values.tag.push('mutated');
assert.deepStrictEqual(tagDefault, ['d']);

// Tokens record what was seen and where.
const { tokens } = parseArgs({ args: ['-vo', 'x', '--', 'p'], options, tokens: true, allowPositionals: true });
assert.deepStrictEqual(tokens, [
  { kind: 'option', name: 'verbose', rawName: '-v', index: 0, value: undefined, inlineValue: undefined },
  { kind: 'option', name: 'output', rawName: '-o', index: 0, value: 'x', inlineValue: false },
  { kind: 'option-terminator', index: 2 },
  { kind: 'positional', index: 3, value: 'p' },
]);

const errors = [
  // [args, extra config, code, message fragment]
  [['--nope'], {}, 'ERR_PARSE_ARGS_UNKNOWN_OPTION', "Unknown option '--nope'"],
  [['-x'], {}, 'ERR_PARSE_ARGS_UNKNOWN_OPTION', "Unknown option '-x'"],
  [['--nope'], { allowPositionals: true }, 'ERR_PARSE_ARGS_UNKNOWN_OPTION', "place it at the end of the command after '--'"],
  [['pos'], {}, 'ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL', "Unexpected argument 'pos'"],
  [['--output'], {}, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE', "Option '-o, --output <value>' argument missing"],
  [['--color'], { options: { color: { type: 'string' } } }, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE',
   "Option '--color <value>' argument missing"],
  [['--verbose=yes'], {}, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE', "Option '-v, --verbose' does not take an argument"],
  [['-o', '--force'], {}, 'ERR_PARSE_ARGS_INVALID_OPTION_VALUE', "Option '-o, --output' argument is ambiguous"],
  [['--no-color'], {}, 'ERR_PARSE_ARGS_UNKNOWN_OPTION', "Unknown option '--no-color'"],
];
for (const [args, extra, code, fragment] of errors) {
  assert.throws(() => parseArgs({ args, options, ...extra }), (err) => {
    assert.strictEqual(err.code, code, JSON.stringify(args));
    assert.ok(err.message.includes(fragment), `${err.message} lacks ${fragment}`);
    return true;
  });
}

// Bad configurations are refused before any argument is read.
const badConfigs = [
  [{ options: { a: { type: 'number' } } }, 'ERR_INVALID_ARG_VALUE'],
  [{ options: { a: { type: 'boolean', short: 'ab' } } }, 'ERR_INVALID_ARG_VALUE'],
  [{ options: { a: { type: 'string', default: 1 } } }, 'ERR_INVALID_ARG_TYPE'],
  [{ options: { a: { type: 'string', multiple: true, default: 'x' } } }, 'ERR_INVALID_ARG_TYPE'],
  [{ args: 'nope' }, 'ERR_INVALID_ARG_TYPE'],
  [{ strict: 'yes' }, 'ERR_INVALID_ARG_TYPE'],
];
for (const [config, code] of badConfigs) {
  assert.throws(() => parseArgs({ args: [], ...config }), { code });
}

// Without `args` the script's own arguments are read.
process.argv.push('--verbose');
assert.deepStrictEqual({ ...parseArgs({ options }).values }, { verbose: true });
process.argv.pop();
