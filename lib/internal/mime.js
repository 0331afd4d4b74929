'use strict';

// MIMEType and MIMEParams: parsing and serialising "type/subtype;k=v" as
// the WHATWG MIME Sniffing standard describes.

const {
  FunctionPrototypeCall,
  JSONStringify,
  ObjectDefineProperty,
  SafeMap,
  StringPrototypeCharAt,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  SymbolIterator,
  SymbolToStringTag,
} = primordials;

const { codes: { ERR_INVALID_MIME_SYNTAX } } = require('internal/errors');
const { customInspectSymbol: kInspect } = require('internal/util');

// Token and quoted-string characters are HTTP's own, checked in one place.
const {
  firstInvalidHeaderCharIndex,
  firstNonTokenIndex,
} = require('internal/http');
const kWhitespace = '\t\n\r ';

function isWhitespace(char) {
  return StringPrototypeIndexOf(kWhitespace, char) !== -1 && char !== '';
}

function trimWhitespace(str, start, end) {
  while (start < end && isWhitespace(StringPrototypeCharAt(str, start))) start++;
  while (end > start && isWhitespace(StringPrototypeCharAt(str, end - 1))) end--;
  return StringPrototypeSlice(str, start, end);
}

function validateToken(production, str) {
  const bad = firstNonTokenIndex(str);
  if (str.length === 0 || bad !== -1) {
    throw new ERR_INVALID_MIME_SYNTAX(production, str, bad === -1 ? 0 : bad);
  }
}

function serializeValue(value) {
  if (value.length > 0 && firstNonTokenIndex(value) === -1) return value;
  let out = '"';
  for (let i = 0; i < value.length; i++) {
    const char = StringPrototypeCharAt(value, i);
    if (char === '"' || char === '\\') out += '\\';
    out += char;
  }
  return out + '"';
}

// Reads an HTTP quoted string starting at the '"' at `position`; returns
// the unescaped value and the position after it.
function collectQuotedString(str, position) {
  let value = '';
  position++;
  while (position < str.length) {
    const char = StringPrototypeCharAt(str, position);
    if (char === '"') {
      position++;
      break;
    }
    if (char === '\\') {
      position++;
      if (position >= str.length) {
        value += '\\';
        break;
      }
    }
    value += StringPrototypeCharAt(str, position);
    position++;
  }
  return { value, position };
}

class MIMEParams {
  #data = new SafeMap();

  /** Removes parameter `name`. */
  delete(name) {
    this.#data.delete(name);
  }

  /** The value of `name`, or null. */
  get(name) {
    const value = this.#data.get(`${name}`);
    return value === undefined ? null : value;
  }

  has(name) {
    return this.#data.has(`${name}`);
  }

  /** Sets `name` to `value`; both must be valid in a MIME type. */
  set(name, value) {
    name = `${name}`;
    value = `${value}`;
    validateToken('parameter name', name);
    const bad = firstInvalidHeaderCharIndex(value);
    if (bad !== -1) throw new ERR_INVALID_MIME_SYNTAX('parameter value', value, bad);
    this.#data.set(name, value);
  }

  *entries() {
    yield* this.#data.entries();
  }

  *keys() {
    yield* this.#data.keys();
  }

  *values() {
    yield* this.#data.values();
  }

  toString() {
    let out = '';
    for (const { 0: name, 1: value } of this.#data) {
      out += `${out ? ';' : ''}${name}=${serializeValue(value)}`;
    }
    return out;
  }

  toJSON() {
    return this.toString();
  }

  // Fills the parameters from the text after the subtype; invalid or
  // repeated parameters are skipped, as the standard says.
  static parseInto(params, str, position) {
    const data = params.#data;
    while (position < str.length) {
      position++; // the ';'
      while (position < str.length && isWhitespace(StringPrototypeCharAt(str, position))) position++;
      let nameEnd = position;
      while (nameEnd < str.length && StringPrototypeCharAt(str, nameEnd) !== ';' &&
             StringPrototypeCharAt(str, nameEnd) !== '=') nameEnd++;
      const name = StringPrototypeToLowerCase(StringPrototypeSlice(str, position, nameEnd));
      position = nameEnd;
      if (position >= str.length) break;
      if (StringPrototypeCharAt(str, position) === ';') continue;
      position++; // the '='
      let value;
      if (StringPrototypeCharAt(str, position) === '"') {
        ({ value, position } = collectQuotedString(str, position));
        while (position < str.length && StringPrototypeCharAt(str, position) !== ';') position++;
      } else {
        let valueEnd = StringPrototypeIndexOf(str, ';', position);
        if (valueEnd === -1) valueEnd = str.length;
        value = trimWhitespace(str, position, valueEnd);
        position = valueEnd;
        if (value.length === 0) continue;
      }
      if (name.length > 0 && firstNonTokenIndex(name) === -1 &&
          firstInvalidHeaderCharIndex(value) === -1 && !data.has(name)) {
        data.set(name, value);
      }
    }
  }
}
MIMEParams.prototype[SymbolIterator] = MIMEParams.prototype.entries;
const parseParamsInto = MIMEParams.parseInto;
delete MIMEParams.parseInto;

class MIMEType {
  #type;
  #subtype;
  #parameters = new MIMEParams();

  /** Parses `string`; throws ERR_INVALID_MIME_SYNTAX when it is not a MIME type. */
  constructor(string) {
    string = `${string}`;
    const trimmed = trimWhitespace(string, 0, string.length);
    const slash = StringPrototypeIndexOf(trimmed, '/');
    const type = slash === -1 ? trimmed : StringPrototypeSlice(trimmed, 0, slash);
    const badType = firstNonTokenIndex(type);
    if (type.length === 0 || badType !== -1) {
      throw new ERR_INVALID_MIME_SYNTAX('type', string, badType === -1 ? 0 : badType);
    }
    if (slash === -1) throw new ERR_INVALID_MIME_SYNTAX('type', string, -1);
    let semicolon = StringPrototypeIndexOf(trimmed, ';', slash + 1);
    if (semicolon === -1) semicolon = trimmed.length;
    const subtype = trimWhitespace(trimmed, slash + 1, semicolon);
    const badSubtype = firstNonTokenIndex(subtype);
    if (subtype.length === 0 || badSubtype !== -1) {
      throw new ERR_INVALID_MIME_SYNTAX('subtype', string,
                                        badSubtype === -1 ? slash + 1 : slash + 1 + badSubtype);
    }
    this.#type = StringPrototypeToLowerCase(type);
    this.#subtype = StringPrototypeToLowerCase(subtype);
    FunctionPrototypeCall(parseParamsInto, undefined, this.#parameters, trimmed, semicolon);
  }

  get type() { return this.#type; }

  set type(value) {
    value = `${value}`;
    validateToken('type', value);
    this.#type = StringPrototypeToLowerCase(value);
  }

  get subtype() { return this.#subtype; }

  set subtype(value) {
    value = `${value}`;
    validateToken('subtype', value);
    this.#subtype = StringPrototypeToLowerCase(value);
  }

  /** "type/subtype" without parameters. */
  get essence() { return `${this.#type}/${this.#subtype}`; }

  get params() { return this.#parameters; }

  toString() {
    const params = this.#parameters.toString();
    return params ? `${this.essence};${params}` : this.essence;
  }

  toJSON() {
    return this.toString();
  }

  [kInspect]() {
    return `MIMEType { ${JSONStringify(this.toString())} }`;
  }
}

for (const cls of [MIMEType, MIMEParams]) {
  ObjectDefineProperty(cls.prototype, SymbolToStringTag, {
    __proto__: null, value: cls.name, configurable: true,
  });
}

module.exports = { MIMEParams, MIMEType };
