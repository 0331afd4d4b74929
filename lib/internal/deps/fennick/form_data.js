'use strict';

// FormData, its multipart/form-data body and the parser that reads one
// back for formData().

const {
  ArrayPrototypeFilter,
  ArrayPrototypeMap,
  ArrayPrototypePush,
  ArrayPrototypeSplice,
  FunctionPrototypeCall,
  MathRandom,
  NumberPrototypeToString,
  ObjectDefineProperties,
  ObjectDefineProperty,
  RegExp,
  RegExpPrototypeExec,
  RegExpPrototypeSymbolReplace,
  StringPrototypeIndexOf,
  StringPrototypeSlice,
  StringPrototypeSplit,
  StringPrototypeToLowerCase,
  StringPrototypeTrim,
  SymbolIterator,
  SymbolToStringTag,
  TypedArrayPrototypeGetByteLength,
  TypedArrayPrototypeSubarray,
  hardenRegExp,
} = primordials;

const { Blob, isBlob } = require('internal/blob');
const { File } = require('internal/file');
const { TextDecoder } = require('internal/encoding');
const { kEnumerableProperty } = require('internal/util');
const {
  codes: { ERR_INVALID_THIS, ERR_MISSING_ARGS },
} = require('internal/errors');
const {
  copyBytes,
  encoder,
  kState,
  webTypeError,
} = require('internal/deps/fennick/util');

class FormData {
  constructor(form = undefined) {
    if (form !== undefined) throw webTypeError('FormData takes no form element here');
    this[kState] = [];
  }

  append(name, value, filename = undefined) {
    checkFormData(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    ArrayPrototypePush(this[kState], formEntry(name, value, filename, arguments.length));
  }

  delete(name) {
    checkFormData(this);
    name = `${name}`;
    this[kState] = ArrayPrototypeFilter(this[kState], (e) => e.name !== name);
  }

  get(name) {
    checkFormData(this);
    name = `${name}`;
    const list = this[kState];
    for (let i = 0; i < list.length; i++) if (list[i].name === name) return list[i].value;
    return null;
  }

  getAll(name) {
    checkFormData(this);
    name = `${name}`;
    return ArrayPrototypeMap(
      ArrayPrototypeFilter(this[kState], (e) => e.name === name), (e) => e.value);
  }

  has(name) {
    checkFormData(this);
    name = `${name}`;
    const list = this[kState];
    for (let i = 0; i < list.length; i++) if (list[i].name === name) return true;
    return false;
  }

  set(name, value, filename = undefined) {
    checkFormData(this);
    if (arguments.length < 2) throw new ERR_MISSING_ARGS('name', 'value');
    const entry = formEntry(name, value, filename, arguments.length);
    const list = this[kState];
    let found = false;
    for (let i = 0; i < list.length; i++) {
      if (list[i].name !== entry.name) continue;
      if (!found) {
        list[i] = entry;
        found = true;
      } else {
        ArrayPrototypeSplice(list, i--, 1);
      }
    }
    if (!found) ArrayPrototypePush(list, entry);
  }

  // The iterators follow the list as it changes, from their first step.
  *entries() {
    checkFormData(this);
    const list = this[kState];
    for (let i = 0; i < list.length; i++) yield [list[i].name, list[i].value];
  }

  *keys() {
    checkFormData(this);
    const list = this[kState];
    for (let i = 0; i < list.length; i++) yield list[i].name;
  }

  *values() {
    checkFormData(this);
    const list = this[kState];
    for (let i = 0; i < list.length; i++) yield list[i].value;
  }

  forEach(callback, thisArg = undefined) {
    checkFormData(this);
    const list = this[kState];
    for (let i = 0; i < list.length; i++) {
      FunctionPrototypeCall(callback, thisArg, list[i].value, list[i].name, this);
    }
  }
}

function checkFormData(value) {
  if (value?.[kState] === undefined || !(value instanceof FormData)) {
    throw new ERR_INVALID_THIS('FormData');
  }
}

function formEntry(name, value, filename, argc) {
  name = `${name}`;
  if (isBlob(value)) {
    if (!(value instanceof File) || filename !== undefined) {
      const fileName = filename !== undefined ? `${filename}` :
        (value instanceof File ? value.name : 'blob');
      value = new File([value], fileName, {
        type: value.type,
        lastModified: value instanceof File ? value.lastModified : undefined,
      });
    }
    return { name, value };
  }
  if (argc > 2) throw webTypeError('A file name is only taken with a Blob value');
  return { name, value: `${value}` };
}

ObjectDefineProperties(FormData.prototype, {
  append: kEnumerableProperty,
  delete: kEnumerableProperty,
  get: kEnumerableProperty,
  getAll: kEnumerableProperty,
  has: kEnumerableProperty,
  set: kEnumerableProperty,
  entries: kEnumerableProperty,
  keys: kEnumerableProperty,
  values: kEnumerableProperty,
  forEach: kEnumerableProperty,
  [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'FormData' },
});
// Iterating a FormData is its entries(), the function itself.
ObjectDefineProperty(FormData.prototype, SymbolIterator, {
  __proto__: null, writable: true, configurable: true, value: FormData.prototype.entries,
});

// Hardened: replacing goes through the pattern's own methods, and user code
// may have changed RegExp.prototype's.
const kLineBreaks = hardenRegExp(/\r?\n|\r/g);
const kNameSpecials = hardenRegExp(/["\n\r]/g);
const kQuotedPair = hardenRegExp(/\\(.)/g);

function escapeFormName(name) {
  return RegExpPrototypeSymbolReplace(
    kNameSpecials, RegExpPrototypeSymbolReplace(kLineBreaks, name, '\r\n'),
    (c) => (c === '"' ? '%22' : c === '\n' ? '%0A' : '%0D'));
}

/** The multipart/form-data body of `form`: a Blob, so file parts are not copied. */
function serializeFormData(form) {
  let boundary = '----vornformdata';
  for (let i = 0; i < 4; i++) {
    boundary += StringPrototypeSlice(NumberPrototypeToString(MathRandom(), 16), 2, 10);
  }
  const parts = [];
  const list = form[kState];
  for (let i = 0; i < list.length; i++) {
    const { name, value } = list[i];
    let head = `--${boundary}\r\nContent-Disposition: form-data; name="${escapeFormName(name)}"`;
    if (typeof value === 'string') {
      ArrayPrototypePush(parts, `${head}\r\n\r\n`,
                         RegExpPrototypeSymbolReplace(kLineBreaks, value, '\r\n'), '\r\n');
    } else {
      head += `; filename="${escapeFormName(value.name)}"\r\n` +
        `Content-Type: ${value.type || 'application/octet-stream'}\r\n\r\n`;
      ArrayPrototypePush(parts, head, value, '\r\n');
    }
  }
  ArrayPrototypePush(parts, `--${boundary}--\r\n`);
  return { blob: new Blob(parts), type: `multipart/form-data; boundary=${boundary}` };
}

function indexOfBytes(haystack, needle, from) {
  const first = needle[0];
  const needleLength = TypedArrayPrototypeGetByteLength(needle);
  const last = TypedArrayPrototypeGetByteLength(haystack) - needleLength;
  outer:
  for (let i = from; i <= last; i++) {
    if (haystack[i] !== first) continue;
    for (let j = 1; j < needleLength; j++) {
      if (haystack[i + j] !== needle[j]) continue outer;
    }
    return i;
  }
  return -1;
}

function headerParameter(header, key) {
  const match = RegExpPrototypeExec(
    new RegExp(`;\\s*${key}\\s*=\\s*(?:"((?:[^"\\\\]|\\\\.)*)"|([^;\\s]*))`, 'i'), header);
  if (match === null) return undefined;
  return match[1] !== undefined ? RegExpPrototypeSymbolReplace(kQuotedPair, match[1], '$1') :
    match[2];
}

/** The FormData of a multipart/form-data body. */
function parseMultipart(bytes, contentType) {
  const boundary = headerParameter(contentType, 'boundary');
  if (!boundary) throw webTypeError('Missing boundary in multipart/form-data');
  const form = new FormData();
  const delimiter = encoder.encode(`--${boundary}`);
  const decoder = new TextDecoder();
  let position = indexOfBytes(bytes, delimiter, 0);
  if (position === -1) throw webTypeError('Malformed multipart/form-data body');
  for (;;) {
    position += TypedArrayPrototypeGetByteLength(delimiter);
    if (bytes[position] === 0x2d && bytes[position + 1] === 0x2d) return form;  // --
    if (bytes[position] === 0x0d) position += 2;  // CRLF after the delimiter
    const headerEnd = indexOfBytes(bytes, encoder.encode('\r\n\r\n'), position);
    if (headerEnd === -1) throw webTypeError('Malformed multipart/form-data body');
    const head = decoder.decode(TypedArrayPrototypeSubarray(bytes, position, headerEnd));
    const next = indexOfBytes(bytes, encoder.encode(`\r\n--${boundary}`), headerEnd + 4);
    if (next === -1) throw webTypeError('Malformed multipart/form-data body');
    const content = TypedArrayPrototypeSubarray(bytes, headerEnd + 4, next);
    let disposition = '';
    let type = '';
    const lines = StringPrototypeSplit(head, '\r\n');
    for (let i = 0; i < lines.length; i++) {
      const line = lines[i];
      const colon = StringPrototypeIndexOf(line, ':');
      const key = StringPrototypeToLowerCase(StringPrototypeTrim(StringPrototypeSlice(line, 0, colon)));
      const value = StringPrototypeTrim(StringPrototypeSlice(line, colon + 1));
      if (key === 'content-disposition') disposition = value;
      else if (key === 'content-type') type = value;
    }
    const name = headerParameter(disposition, 'name');
    if (name === undefined) throw webTypeError('A multipart part has no name');
    const filename = headerParameter(disposition, 'filename');
    if (filename !== undefined) {
      formAppend(form, name, new File([copyBytes(content)], filename, { type }));
    } else {
      formAppend(form, name, decoder.decode(content));
    }
    position = next + 2;
  }
}

/** Appends as FormData's append does, without looking the method up. */
function formAppend(form, name, value) {
  ArrayPrototypePush(form[kState], formEntry(name, value, undefined, 2));
}

module.exports = {
  FormData,
  formAppend,
  parseMultipart,
  serializeFormData,
};
