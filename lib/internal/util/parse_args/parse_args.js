'use strict';

// util.parseArgs: command-line arguments to { values, positionals } for a
// table of options, with an optional list of the tokens it saw.

const {
  ArrayIsArray,
  ArrayPrototypeForEach,
  ArrayPrototypePush,
  ArrayPrototypeShift,
  ArrayPrototypeSlice,
  ObjectEntries,
  ObjectHasOwn,
  ObjectKeys,
  StringPrototypeCharAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeStartsWith,
} = primordials;

const {
  validateArray,
  validateBoolean,
  validateBooleanArray,
  validateObject,
  validateString,
  validateStringArray,
  validateOneOf,
} = require('internal/validators');

const {
  findLongOptionForShort,
  isLoneLongOption,
  isLoneShortOption,
  isLongOptionAndValue,
  isOptionLikeValue,
  isShortOptionAndValue,
  isShortOptionGroup,
  optionsGetOwn,
} = require('internal/util/parse_args/utils');

const {
  codes: {
    ERR_INVALID_ARG_VALUE,
    ERR_PARSE_ARGS_INVALID_OPTION_VALUE,
    ERR_PARSE_ARGS_UNKNOWN_OPTION,
    ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL,
  },
} = require('internal/errors');

// The script's own arguments: after the executable and the script, or
// after the executable alone for -e and -p.
function getMainArgs() {
  const evalMode = process._eval !== undefined;
  return ArrayPrototypeSlice(process.argv, evalMode ? 1 : 2);
}

function shortAndLong(longOption, options) {
  const short = optionsGetOwn(options, longOption, 'short');
  return short !== undefined ? `-${short}, --${longOption}` : `--${longOption}`;
}

// In strict mode, the checks a known or unknown option token must pass.
function checkOptionUsage(config, token) {
  const { name, rawName, value, inlineValue } = token;
  if (!ObjectHasOwn(config.options, name)) {
    throw new ERR_PARSE_ARGS_UNKNOWN_OPTION(rawName, config.allowPositionals);
  }
  const type = optionsGetOwn(config.options, name, 'type');
  const label = shortAndLong(name, config.options);
  if (type === 'string' && typeof value !== 'string') {
    throw new ERR_PARSE_ARGS_INVALID_OPTION_VALUE(`Option '${label} <value>' argument missing`);
  }
  if (type === 'boolean' && value !== undefined) {
    throw new ERR_PARSE_ARGS_INVALID_OPTION_VALUE(`Option '${label}' does not take an argument`);
  }
  if (type === 'string' && inlineValue === false && isOptionLikeValue(value)) {
    const short = optionsGetOwn(config.options, name, 'short');
    const example = short !== undefined ? `'--${name}=-XYZ' or '-${short}XYZ'` : `'--${name}=-XYZ'`;
    throw new ERR_PARSE_ARGS_INVALID_OPTION_VALUE(
      `Option '${label}' argument is ambiguous.\n` +
      `Did you forget to specify the option argument for '${rawName}'?\n` +
      `To specify an option argument starting with a dash use ${example}.`);
  }
}

function storeOption(name, value, options, values) {
  if (name === '__proto__') return;
  // A boolean option is true when given without a value; an unknown
  // option in loose mode likewise.
  const newValue = value ?? true;
  if (optionsGetOwn(options, name, 'multiple')) {
    if (values[name] === undefined) values[name] = [newValue];
    else ArrayPrototypePush(values[name], newValue);
  } else {
    values[name] = newValue;
  }
}

function storeDefault(name, value, values) {
  if (name === '__proto__') return;
  values[name] = value;
}

// Splits the arguments into tokens, knowing only which options take a
// string (so "-f x" and "-fx" keep their value).
function argsToTokens(args, options, allowNegative) {
  const tokens = [];
  let index = -1;
  let groupCount = 0;
  const remaining = ArrayPrototypeSlice(args);
  while (remaining.length > 0) {
    const arg = ArrayPrototypeShift(remaining);
    const nextArg = remaining[0];
    if (groupCount > 0) groupCount--;
    else index++;

    if (arg === '--') {
      // Everything after the terminator is positional.
      ArrayPrototypePush(tokens, { kind: 'option-terminator', index });
      ArrayPrototypeForEach(remaining, (value) => {
        ArrayPrototypePush(tokens, { kind: 'positional', index: ++index, value });
      });
      break;
    }

    if (isLoneShortOption(arg)) {
      const shortOption = StringPrototypeCharAt(arg, 1);
      const name = findLongOptionForShort(shortOption, options);
      let value;
      let inlineValue;
      if (optionsGetOwn(options, name, 'type') === 'string' && nextArg !== undefined) {
        value = ArrayPrototypeShift(remaining);
        inlineValue = false;
      }
      ArrayPrototypePush(tokens, { kind: 'option', name, rawName: arg, index, value, inlineValue });
      if (value !== undefined) ++index;
      continue;
    }

    if (isShortOptionGroup(arg, options)) {
      // "-abc" is "-a -b -c"; a letter that takes a string keeps the rest.
      const expanded = [];
      for (let i = 1; i < arg.length; i++) {
        const shortOption = StringPrototypeCharAt(arg, i);
        const name = findLongOptionForShort(shortOption, options);
        if (optionsGetOwn(options, name, 'type') !== 'string' || i === arg.length - 1) {
          ArrayPrototypePush(expanded, `-${shortOption}`);
        } else {
          ArrayPrototypePush(expanded, `-${StringPrototypeSlice(arg, i)}`);
          break;
        }
      }
      groupCount = expanded.length;
      for (let i = expanded.length - 1; i >= 0; i--) remaining.unshift(expanded[i]);
      continue;
    }

    if (isShortOptionAndValue(arg, options)) {
      const shortOption = StringPrototypeCharAt(arg, 1);
      const name = findLongOptionForShort(shortOption, options);
      const value = StringPrototypeSlice(arg, 2);
      ArrayPrototypePush(tokens, {
        kind: 'option', name, rawName: `-${shortOption}`, index, value, inlineValue: true,
      });
      continue;
    }

    if (isLoneLongOption(arg)) {
      let name = StringPrototypeSlice(arg, 2);
      let value;
      let inlineValue;
      if (allowNegative && StringPrototypeStartsWith(name, 'no-')) {
        const positive = StringPrototypeSlice(name, 3);
        if (optionsGetOwn(options, positive, 'type') === 'boolean') {
          ArrayPrototypePush(tokens, {
            kind: 'option', name: positive, rawName: arg, index, value: false, inlineValue: undefined,
            negated: true,
          });
          continue;
        }
      }
      if (optionsGetOwn(options, name, 'type') === 'string' && nextArg !== undefined) {
        value = ArrayPrototypeShift(remaining);
        inlineValue = false;
      }
      ArrayPrototypePush(tokens, { kind: 'option', name, rawName: arg, index, value, inlineValue });
      if (value !== undefined) ++index;
      continue;
    }

    if (isLongOptionAndValue(arg)) {
      const equals = StringPrototypeIndexOf(arg, '=');
      const name = StringPrototypeSlice(arg, 2, equals);
      const value = StringPrototypeSlice(arg, equals + 1);
      ArrayPrototypePush(tokens, {
        kind: 'option', name, rawName: `--${name}`, index, value, inlineValue: true,
      });
      continue;
    }

    ArrayPrototypePush(tokens, { kind: 'positional', index, value: arg });
  }
  return tokens;
}

function validateOptions(options) {
  validateObject(options, 'options');
  const entries = ObjectEntries(options);
  for (let i = 0; i < entries.length; i++) {
    const { 0: name, 1: option } = entries[i];
    validateObject(option, `options.${name}`);
    const type = option.type;
    validateOneOf(type, `options.${name}.type`, ['string', 'boolean']);
    if (ObjectHasOwn(option, 'short')) {
      const short = option.short;
      validateString(short, `options.${name}.short`);
      if (short.length !== 1) {
        throw new ERR_INVALID_ARG_VALUE(`options.${name}.short`, short, 'must be a single character');
      }
    }
    const multiple = ObjectHasOwn(option, 'multiple') ? option.multiple : false;
    if (ObjectHasOwn(option, 'multiple')) validateBoolean(multiple, `options.${name}.multiple`);
    if (ObjectHasOwn(option, 'default')) {
      const value = option.default;
      const label = `options.${name}.default`;
      if (type === 'string' && multiple) validateStringArray(value, label);
      else if (type === 'string') validateString(value, label);
      else if (multiple) validateBooleanArray(value, label);
      else validateBoolean(value, label);
    }
  }
}

/**
 * Parses command-line arguments.
 * @param {object} [config] args, options, strict, allowPositionals, allowNegative, tokens
 * @returns {{ values: object, positionals: string[], tokens?: object[] }}
 */
function parseArgs(config = { __proto__: null }) {
  validateObject(config, 'config');
  const args = config.args ?? getMainArgs();
  const strict = config.strict ?? true;
  const allowPositionals = config.allowPositionals ?? !strict;
  const returnTokens = config.tokens ?? false;
  const allowNegative = config.allowNegative ?? false;
  const options = config.options ?? { __proto__: null };
  const parseConfig = { args, strict, options, allowPositionals, allowNegative };

  validateArray(args, 'args');
  validateBoolean(strict, 'strict');
  validateBoolean(allowPositionals, 'allowPositionals');
  validateBoolean(returnTokens, 'tokens');
  validateBoolean(allowNegative, 'allowNegative');
  validateOptions(options);

  const result = { values: { __proto__: null }, positionals: [] };
  const tokens = argsToTokens(args, options, allowNegative);
  for (let i = 0; i < tokens.length; i++) {
    const token = tokens[i];
    if (token.kind === 'option') {
      if (token.negated) {
        // "--no-foo" for boolean "foo"; only made when allowNegative is set.
        delete token.negated;
        storeOption(token.name, false, options, result.values);
        continue;
      }
      if (strict) checkOptionUsage(parseConfig, token);
      storeOption(token.name, token.value, options, result.values);
    } else if (token.kind === 'positional') {
      if (!allowPositionals) throw new ERR_PARSE_ARGS_UNEXPECTED_POSITIONAL(token.value);
      ArrayPrototypePush(result.positionals, token.value);
    }
  }

  const names = ObjectKeys(options);
  for (let i = 0; i < names.length; i++) {
    const name = names[i];
    const defaultValue = optionsGetOwn(options, name, 'default');
    if (defaultValue !== undefined && result.values[name] === undefined) {
      storeDefault(name, ArrayIsArray(defaultValue) ? ArrayPrototypeSlice(defaultValue) : defaultValue,
                   result.values);
    }
  }

  if (returnTokens) result.tokens = tokens;
  return result;
}

module.exports = { parseArgs };
