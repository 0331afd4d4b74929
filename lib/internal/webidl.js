'use strict';

// Conversions of script values to the argument types of web interfaces:
// integers with their wrap, clamp and range rules, strings, booleans,
// objects, enumerations, sequences and interface instances.

const {
  ArrayPrototypePush,
  MathAbs,
  MathMax,
  MathMin,
  MathPow,
  MathTrunc,
  Number,
  NumberIsFinite,
  NumberIsNaN,
  ObjectPrototypeIsPrototypeOf,
  SafeSet,
  String,
  SymbolIterator,
} = primordials;

const {
  codes: {
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_ARG_VALUE,
    ERR_MISSING_ARGS,
  },
} = require('internal/errors');

/** Rounds halves to the even neighbour; a negative value rounds to -0. */
function evenRound(x) {
  const i = MathTrunc(x);
  const frac = MathAbs(x - i);
  let r;
  if (frac > 0.5) r = i + (x < 0 ? -1 : 1);
  else if (frac < 0.5) r = i;
  else r = i % 2 === 0 ? i : i + (x < 0 ? -1 : 1);
  return r === 0 && x < 0 ? -0 : r;
}

function integerPart(n) {
  const r = MathTrunc(n);
  return r === 0 ? 0 : r;
}

/**
 * ToNumber, then the integer conversion for `bitLength` bits:
 * enforceRange throws outside the range, clamp saturates, otherwise the
 * value wraps modulo 2^bitLength.
 */
function convertToInt(name, value, bitLength, options = { __proto__: null }) {
  const { signed = false, enforceRange = false, clamp = false } = options;
  let upperBound;
  let lowerBound;
  if (bitLength === 64) {
    upperBound = 2 ** 53 - 1;
    lowerBound = signed ? -(2 ** 53) + 1 : 0;
  } else if (signed) {
    lowerBound = -MathPow(2, bitLength - 1);
    upperBound = MathPow(2, bitLength - 1) - 1;
  } else {
    lowerBound = 0;
    upperBound = MathPow(2, bitLength) - 1;
  }

  let x = Number(value);
  if (x === 0) x = 0;  // -0 becomes +0

  if (enforceRange) {
    if (NumberIsNaN(x) || !NumberIsFinite(x)) {
      throw new ERR_INVALID_ARG_VALUE(name, value, 'must be a finite number');
    }
    x = integerPart(x);
    if (x < lowerBound || x > upperBound) {
      throw new ERR_INVALID_ARG_VALUE(
        name, value, `must be in the range ${lowerBound} to ${upperBound}`);
    }
    return x;
  }

  if (!NumberIsNaN(x) && clamp) {
    x = MathMin(MathMax(x, lowerBound), upperBound);
    x = evenRound(x);
    return x === 0 ? 0 : x;
  }

  if (NumberIsNaN(x) || !NumberIsFinite(x) || x === 0) return 0;
  x = integerPart(x);
  if (x >= lowerBound && x <= upperBound) return x;

  const twoToTheBitLength = MathPow(2, bitLength);
  x %= twoToTheBitLength;
  if (x < 0) x += twoToTheBitLength;
  if (signed && x >= twoToTheBitLength / 2) x -= twoToTheBitLength;
  return x;
}

/** The web type name of a value, as the conversions distinguish them. */
function type(value) {
  if (value === null) return 'Null';
  switch (typeof value) {
    case 'undefined': return 'Undefined';
    case 'boolean': return 'Boolean';
    case 'number': return 'Number';
    case 'string': return 'String';
    case 'symbol': return 'Symbol';
    case 'bigint': return 'BigInt';
    default: return 'Object';
  }
}

const converters = { __proto__: null };

converters.any = (value) => value;
converters.boolean = (value) => !!value;
converters.octet = (value, options) => convertToInt('value', value, 8, options);
converters.byte = (value, options) =>
  convertToInt('value', value, 8, { __proto__: null, ...options, signed: true });
converters['unsigned short'] = (value, options) => convertToInt('value', value, 16, options);
converters.short = (value, options) =>
  convertToInt('value', value, 16, { __proto__: null, ...options, signed: true });
converters['unsigned long'] = (value, options) => convertToInt('value', value, 32, options);
converters.long = (value, options) =>
  convertToInt('value', value, 32, { __proto__: null, ...options, signed: true });
converters['unsigned long long'] = (value, options) =>
  convertToInt('value', value, 64, options);
converters['long long'] = (value, options) =>
  convertToInt('value', value, 64, { __proto__: null, ...options, signed: true });
converters.double = (value, options) => {
  const x = Number(value);
  if (!NumberIsFinite(x)) {
    throw new ERR_INVALID_ARG_VALUE(options?.name ?? 'value', value, 'must be a finite number');
  }
  return x;
};
converters.DOMString = (value, options) => {
  if (typeof value === 'symbol') {
    throw new ERR_INVALID_ARG_TYPE(options?.name ?? 'value', 'string', value);
  }
  return String(value);
};
converters.object = (value, options) => {
  if (type(value) !== 'Object') {
    throw new ERR_INVALID_ARG_TYPE(options?.name ?? 'value', 'Object', value);
  }
  return value;
};

/** A converter that accepts exactly the listed strings. */
function createEnumConverter(name, values) {
  const allowed = new SafeSet(values);
  return (value) => {
    const text = String(value);
    if (!allowed.has(text)) {
      throw new ERR_INVALID_ARG_VALUE(name, value, `is not a valid enum value of type ${name}`);
    }
    return text;
  };
}

/** A converter of iterables to arrays of `converter`'s results. */
function createSequenceConverter(converter) {
  return (value, options = { __proto__: null }) => {
    if (type(value) !== 'Object' || typeof value[SymbolIterator] !== 'function') {
      throw new ERR_INVALID_ARG_TYPE(options.name ?? 'value', 'sequence', value);
    }
    const result = [];
    for (const item of value) ArrayPrototypePush(result, converter(item, options));
    return result;
  };
}

/** A converter that accepts instances of the interface with `prototype`. */
function createInterfaceConverter(name, prototype) {
  return (value, options = { __proto__: null }) => {
    if (!ObjectPrototypeIsPrototypeOf(prototype, value)) {
      throw new ERR_INVALID_ARG_TYPE(options.name ?? 'value', name, value);
    }
    return value;
  };
}

/** Throws when fewer than `required` arguments were given. */
function requiredArguments(length, required) {
  if (length < required) {
    const names = [];
    for (let i = length; i < required; i++) ArrayPrototypePush(names, `argument ${i + 1}`);
    throw new ERR_MISSING_ARGS(...names);
  }
}

module.exports = {
  converters,
  convertToInt,
  createEnumConverter,
  createInterfaceConverter,
  createSequenceConverter,
  evenRound,
  requiredArguments,
  type,
};
