'use strict';

// Punycode (RFC 3492) and the IDNA label mapping on top of it, kept for
// code that still loads this module by name. Host names in URLs go
// through the URL parser's own IDNA code, not through this.

const {
  ArrayPrototypeJoin,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  MathFloor,
  RangeError,
  RegExpPrototypeExec,
  String,
  StringFromCharCode,
  StringFromCodePoint,
  StringPrototypeCharCodeAt,
  StringPrototypeLastIndexOf,
  StringPrototypeReplace,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeToLowerCase,
  hardenRegExp,
} = primordials;

const kMaxInt = 2147483647;
const kBase = 36;
const kTMin = 1;
const kTMax = 26;
const kSkew = 38;
const kDamp = 700;
const kInitialBias = 72;
const kInitialN = 128;
const kDelimiter = '-';

const kNonAscii = /[^\0-\x7F]/;
const kPunycodePrefix = /^xn--/;
// Label separators that IDNA2003 treats as full stops.
const kSeparators = hardenRegExp(/[\x2E\u3002\uFF0E\uFF61]/g);

function fail(kind) {
  const messages = {
    'overflow': 'Overflow: input needs wider integers to process',
    'not-basic': 'Illegal input >= 0x80 (not a basic code point)',
    'invalid-input': 'Invalid input',
  };
  throw new RangeError(messages[kind]);
}

/** UCS-2 code units to code points, pairing surrogates. */
function ucs2decode(string) {
  // Converted once: reading characters off a non-string converts it anew
  // on every read.
  string = String(string);
  const output = [];
  const length = string.length;
  for (let i = 0; i < length; i++) {
    const value = StringPrototypeCharCodeAt(string, i);
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < length) {
      const extra = StringPrototypeCharCodeAt(string, i + 1);
      if ((extra & 0xFC00) === 0xDC00) {
        ArrayPrototypePush(output, ((value & 0x3FF) << 10) + (extra & 0x3FF) + 0x10000);
        i++;
        continue;
      }
    }
    ArrayPrototypePush(output, value);
  }
  return output;
}

function ucs2encode(codePoints) {
  let result = '';
  for (let i = 0; i < codePoints.length; i++) result += StringFromCodePoint(codePoints[i]);
  return result;
}

function basicToDigit(codePoint) {
  if (codePoint >= 0x30 && codePoint < 0x3A) return 26 + (codePoint - 0x30);
  if (codePoint >= 0x41 && codePoint < 0x5B) return codePoint - 0x41;
  if (codePoint >= 0x61 && codePoint < 0x7B) return codePoint - 0x61;
  return kBase;
}

function digitToBasic(digit) {
  // 0..25 map to 'a'..'z', 26..35 to '0'..'9'.
  return digit + 22 + 75 * (digit < 26 ? 1 : 0);
}

function adapt(delta, numPoints, firstTime) {
  let k = 0;
  delta = firstTime ? MathFloor(delta / kDamp) : delta >> 1;
  delta += MathFloor(delta / numPoints);
  for (; delta > ((kBase - kTMin) * kTMax) >> 1; k += kBase) {
    delta = MathFloor(delta / (kBase - kTMin));
  }
  return MathFloor(k + (kBase - kTMin + 1) * delta / (delta + kSkew));
}

/** A Punycode string of ASCII symbols to a string of Unicode symbols. */
function decode(input) {
  input = String(input);
  const output = [];
  const inputLength = input.length;
  let i = 0;
  let n = kInitialN;
  let bias = kInitialBias;

  let basic = StringPrototypeLastIndexOf(input, kDelimiter);
  if (basic < 0) basic = 0;
  for (let j = 0; j < basic; j++) {
    const code = StringPrototypeCharCodeAt(input, j);
    if (code >= 0x80) fail('not-basic');
    ArrayPrototypePush(output, code);
  }

  for (let index = basic > 0 ? basic + 1 : 0; index < inputLength;) {
    const oldi = i;
    for (let w = 1, k = kBase; ; k += kBase) {
      if (index >= inputLength) fail('invalid-input');
      const digit = basicToDigit(StringPrototypeCharCodeAt(input, index++));
      if (digit >= kBase) fail('invalid-input');
      if (digit > MathFloor((kMaxInt - i) / w)) fail('overflow');
      i += digit * w;
      const t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
      if (digit < t) break;
      const baseMinusT = kBase - t;
      if (w > MathFloor(kMaxInt / baseMinusT)) fail('overflow');
      w *= baseMinusT;
    }
    const out = output.length + 1;
    bias = adapt(i - oldi, out, oldi === 0);
    if (MathFloor(i / out) > kMaxInt - n) fail('overflow');
    n += MathFloor(i / out);
    i %= out;
    ArrayPrototypeSplice(output, i++, 0, n);
  }
  return ucs2encode(output);
}

/** A string of Unicode symbols to a Punycode string of ASCII symbols. */
function encode(input) {
  const output = [];
  const codePoints = ucs2decode(String(input));
  const inputLength = codePoints.length;
  let n = kInitialN;
  let delta = 0;
  let bias = kInitialBias;

  for (let j = 0; j < inputLength; j++) {
    if (codePoints[j] < 0x80) ArrayPrototypePush(output, StringFromCharCode(codePoints[j]));
  }
  const basicLength = output.length;
  let handled = basicLength;
  if (basicLength) ArrayPrototypePush(output, kDelimiter);

  while (handled < inputLength) {
    let m = kMaxInt;
    for (let j = 0; j < inputLength; j++) {
      if (codePoints[j] >= n && codePoints[j] < m) m = codePoints[j];
    }
    const handledPlusOne = handled + 1;
    if (m - n > MathFloor((kMaxInt - delta) / handledPlusOne)) fail('overflow');
    delta += (m - n) * handledPlusOne;
    n = m;
    for (let j = 0; j < inputLength; j++) {
      const current = codePoints[j];
      if (current < n && ++delta > kMaxInt) fail('overflow');
      if (current === n) {
        let q = delta;
        for (let k = kBase; ; k += kBase) {
          const t = k <= bias ? kTMin : (k >= bias + kTMax ? kTMax : k - bias);
          if (q < t) break;
          const qMinusT = q - t;
          const baseMinusT = kBase - t;
          ArrayPrototypePush(output,
                             StringFromCharCode(digitToBasic(t + qMinusT % baseMinusT)));
          q = MathFloor(qMinusT / baseMinusT);
        }
        ArrayPrototypePush(output, StringFromCharCode(digitToBasic(q)));
        bias = adapt(delta, handledPlusOne, handled === basicLength);
        delta = 0;
        handled++;
      }
    }
    delta++;
    n++;
  }
  return ArrayPrototypeJoin(output, '');
}

// Applies `fn` to each label of a domain, keeping an email's local part.
function mapDomain(domain, fn) {
  const parts = StringPrototypeSplit(domain, '@');
  let result = '';
  if (parts.length > 1) {
    result = parts[0] + '@';
    domain = parts[1];
  }
  domain = StringPrototypeReplace(domain, kSeparators, '.');
  const labels = StringPrototypeSplit(domain, '.');
  return result + ArrayPrototypeJoin(ArrayPrototypeMap(labels, fn), '.');
}

/** A Punycode domain name (or email address) to Unicode. */
function toUnicode(input) {
  return mapDomain(String(input), (label) => {
    return RegExpPrototypeExec(kPunycodePrefix, label) !== null ?
      decode(StringPrototypeToLowerCase(StringPrototypeSlice(label, 4))) : label;
  });
}

/** A Unicode domain name (or email address) to Punycode. */
function toASCII(input) {
  return mapDomain(String(input), (label) => {
    return RegExpPrototypeExec(kNonAscii, label) !== null ? 'xn--' + encode(label) : label;
  });
}

module.exports = {
  version: '1.0.0',
  ucs2: {
    decode: ucs2decode,
    encode: ucs2encode,
  },
  decode,
  encode,
  toASCII,
  toUnicode,
};
