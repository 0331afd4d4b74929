'use strict';

// Small predicates for parseArgs: what kind of argument a string is,
// judged against the configured options.

const {
  ObjectHasOwn,
  ObjectEntries,
  StringPrototypeCharAt,
  StringPrototypeIndexOf,
  StringPrototypeStartsWith,
} = primordials;

/** The configured property of an option, or undefined. */
function optionsGetOwn(options, longOption, prop) {
  if (ObjectHasOwn(options, longOption)) {
    const option = options[longOption];
    if (option !== null && typeof option === 'object' && ObjectHasOwn(option, prop)) {
      return option[prop];
    }
  }
  return undefined;
}

/** Whether a value looks like an option, so taking it as one's argument is likely a mistake. */
function isOptionLikeValue(value) {
  return value !== undefined && value.length > 1 && StringPrototypeCharAt(value, 0) === '-';
}

/** "-f": one short option. */
function isLoneShortOption(arg) {
  return arg.length === 2 && StringPrototypeCharAt(arg, 0) === '-' &&
    StringPrototypeCharAt(arg, 1) !== '-';
}

/** "--foo": a long option without "=". */
function isLoneLongOption(arg) {
  return arg.length > 2 && StringPrototypeStartsWith(arg, '--') &&
    StringPrototypeIndexOf(arg, '=') === -1;
}

/** "--foo=bar". */
function isLongOptionAndValue(arg) {
  return arg.length > 2 && StringPrototypeStartsWith(arg, '--') && StringPrototypeIndexOf(arg, '=', 3) !== -1;
}

/** "-abc" where "a" takes no value: a group of short options. */
function isShortOptionGroup(arg, options) {
  if (arg.length <= 2) return false;
  if (StringPrototypeCharAt(arg, 0) !== '-') return false;
  if (StringPrototypeCharAt(arg, 1) === '-') return false;
  const firstShort = StringPrototypeCharAt(arg, 1);
  const longOption = findLongOptionForShort(firstShort, options);
  return optionsGetOwn(options, longOption, 'type') !== 'string';
}

/** "-fvalue" where "f" takes a string. */
function isShortOptionAndValue(arg, options) {
  if (arg.length <= 2) return false;
  if (StringPrototypeCharAt(arg, 0) !== '-') return false;
  if (StringPrototypeCharAt(arg, 1) === '-') return false;
  const longOption = findLongOptionForShort(StringPrototypeCharAt(arg, 1), options);
  return optionsGetOwn(options, longOption, 'type') === 'string';
}

/** The long name configured for a short letter; the letter itself when none is. */
function findLongOptionForShort(shortOption, options) {
  const entries = ObjectEntries(options);
  for (let i = 0; i < entries.length; i++) {
    const { 0: longOption, 1: option } = entries[i];
    if (option !== null && typeof option === 'object' && option.short === shortOption) {
      return longOption;
    }
  }
  return shortOption;
}

module.exports = {
  findLongOptionForShort,
  isLoneLongOption,
  isLoneShortOption,
  isLongOptionAndValue,
  isOptionLikeValue,
  isShortOptionAndValue,
  isShortOptionGroup,
  optionsGetOwn,
};
