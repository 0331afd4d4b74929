'use strict';

// TextEncoder (UTF-8 only, as the web defines it) and TextDecoder: UTF-8 on
// the encoding binding's fast path, single-byte encodings through tables,
// every other encoding (and streaming UTF-8) through ICU converters.

const {
  Boolean,
  ObjectDefineProperties,
  ObjectFreeze,
  ObjectGetOwnPropertyDescriptor,
  ObjectGetPrototypeOf,
  SafeMap,
  SafeWeakSet,
  StringPrototypeCharCodeAt,
  StringPrototypeSlice,
  StringPrototypeToLowerCase,
  Symbol,
  SymbolToStringTag,
  Uint8Array,
} = primordials;

const { markTransferMode } = require('internal/worker/js_transferable');

const {
  codes: {
    ERR_ENCODING_NOT_SUPPORTED,
    ERR_INVALID_ARG_TYPE,
    ERR_INVALID_THIS,
  },
} = require('internal/errors');
const {
  isAnyArrayBuffer,
  isArrayBufferView,
  isUint8Array,
} = require('internal/util/types');
const { customInspectSymbol: inspectSymbol } = require('internal/util');
const {
  kValidateObjectAllowArray,
  kValidateObjectAllowFunction,
  validateObject,
  validateString,
} = require('internal/validators');
const { isSingleByteEncoding } = require('internal/encoding/util');
const binding = internalBinding('encoding_binding');
const {
  encodeInto,
  encodeIntoResults,
  encodeUtf8String,
  decodeUTF8,
} = binding;

const kHandle = Symbol('handle');
const kFlags = Symbol('flags');
const kEncoding = Symbol('encoding');
const kFatal = Symbol('kFatal');
const kUTF8FastPath = Symbol('kUTF8FastPath');
const kIgnoreBOM = Symbol('kIgnoreBOM');
const kSingleByte = Symbol('kSingleByte');
let singleByte;

// The converter flags of the icu binding.
const CONVERTER_FLAGS_FLUSH = 0x1;
const CONVERTER_FLAGS_FATAL = 0x2;
const CONVERTER_FLAGS_IGNORE_BOM = 0x4;

const empty = new Uint8Array(0);

// Labels of the encoding standard, each to its encoding's name.
const encodings = new SafeMap();
const labelTable = [
  ['utf-8', ['unicode-1-1-utf-8', 'unicode11utf8', 'unicode20utf8', 'utf8',
             'x-unicode20utf8']],
  ['ibm866', ['866', 'cp866', 'csibm866']],
  ['iso-8859-2', ['csisolatin2', 'iso-ir-101', 'iso8859-2', 'iso88592',
                  'iso_8859-2', 'iso_8859-2:1987', 'l2', 'latin2']],
  ['iso-8859-3', ['csisolatin3', 'iso-ir-109', 'iso8859-3', 'iso88593',
                  'iso_8859-3', 'iso_8859-3:1988', 'l3', 'latin3']],
  ['iso-8859-4', ['csisolatin4', 'iso-ir-110', 'iso8859-4', 'iso88594',
                  'iso_8859-4', 'iso_8859-4:1988', 'l4', 'latin4']],
  ['iso-8859-5', ['csisolatincyrillic', 'cyrillic', 'iso-ir-144', 'iso8859-5',
                  'iso88595', 'iso_8859-5', 'iso_8859-5:1988']],
  ['iso-8859-6', ['arabic', 'asmo-708', 'csiso88596e', 'csiso88596i',
                  'csisolatinarabic', 'ecma-114', 'iso-8859-6-e',
                  'iso-8859-6-i', 'iso-ir-127', 'iso8859-6', 'iso88596',
                  'iso_8859-6', 'iso_8859-6:1987']],
  ['iso-8859-7', ['csisolatingreek', 'ecma-118', 'elot_928', 'greek',
                  'greek8', 'iso-ir-126', 'iso8859-7', 'iso88597',
                  'iso_8859-7', 'iso_8859-7:1987', 'sun_eu_greek']],
  ['iso-8859-8', ['csiso88598e', 'csisolatinhebrew', 'hebrew',
                  'iso-8859-8-e', 'iso-ir-138', 'iso8859-8', 'iso88598',
                  'iso_8859-8', 'iso_8859-8:1988', 'visual']],
  ['iso-8859-8-i', ['csiso88598i', 'logical']],
  ['iso-8859-10', ['csisolatin6', 'iso-ir-157', 'iso8859-10', 'iso885910',
                   'l6', 'latin6']],
  ['iso-8859-13', ['iso8859-13', 'iso885913']],
  ['iso-8859-14', ['iso8859-14', 'iso885914']],
  ['iso-8859-15', ['csisolatin9', 'iso8859-15', 'iso885915', 'iso_8859-15',
                   'l9']],
  ['iso-8859-16', []],
  ['koi8-r', ['cskoi8r', 'koi', 'koi8', 'koi8_r']],
  ['koi8-u', ['koi8-ru']],
  ['macintosh', ['csmacintosh', 'mac', 'x-mac-roman']],
  ['windows-874', ['dos-874', 'iso-8859-11', 'iso8859-11', 'iso885911',
                   'tis-620']],
  ['windows-1250', ['cp1250', 'x-cp1250']],
  ['windows-1251', ['cp1251', 'x-cp1251']],
  ['windows-1252', ['ansi_x3.4-1968', 'ascii', 'cp1252', 'cp819',
                    'csisolatin1', 'ibm819', 'iso-8859-1', 'iso-ir-100',
                    'iso8859-1', 'iso88591', 'iso_8859-1',
                    'iso_8859-1:1987', 'l1', 'latin1', 'us-ascii',
                    'x-cp1252']],
  ['windows-1253', ['cp1253', 'x-cp1253']],
  ['windows-1254', ['cp1254', 'csisolatin5', 'iso-8859-9', 'iso-ir-148',
                    'iso8859-9', 'iso88599', 'iso_8859-9',
                    'iso_8859-9:1989', 'l5', 'latin5', 'x-cp1254']],
  ['windows-1255', ['cp1255', 'x-cp1255']],
  ['windows-1256', ['cp1256', 'x-cp1256']],
  ['windows-1257', ['cp1257', 'x-cp1257']],
  ['windows-1258', ['cp1258', 'x-cp1258']],
  ['x-mac-cyrillic', ['x-mac-ukrainian']],
  ['gbk', ['chinese', 'csgb2312', 'csiso58gb231280', 'gb2312', 'gb_2312',
           'gb_2312-80', 'iso-ir-58', 'x-gbk']],
  ['gb18030', []],
  ['big5', ['big5-hkscs', 'cn-big5', 'csbig5', 'x-x-big5']],
  ['euc-jp', ['cseucpkdfmtjapanese', 'x-euc-jp']],
  ['iso-2022-jp', ['csiso2022jp']],
  ['shift_jis', ['csshiftjis', 'ms932', 'ms_kanji', 'shift-jis', 'sjis',
                 'windows-31j', 'x-sjis']],
  ['euc-kr', ['cseuckr', 'csksc56011987', 'iso-ir-149', 'korean',
              'ks_c_5601-1987', 'ks_c_5601-1989', 'ksc5601', 'ksc_5601',
              'windows-949']],
  ['utf-16be', ['unicodefffe']],
  ['utf-16le', ['csunicode', 'iso-10646-ucs-2', 'ucs-2', 'unicode',
                'unicodefeff', 'utf-16']],
];
for (let i = 0; i < labelTable.length; i++) {
  const { 0: name, 1: labels } = labelTable[i];
  encodings.set(name, name);
  for (let j = 0; j < labels.length; j++) encodings.set(labels[j], name);
}

// ASCII whitespace around a label is ignored.
function trimAsciiWhitespace(label) {
  let s = 0;
  let e = label.length;
  const isSpace = (c) => c === 0x20 || c === 0x09 || c === 0x0A ||
    c === 0x0C || c === 0x0D;
  while (s < e && isSpace(StringPrototypeCharCodeAt(label, s))) s++;
  while (e > s && isSpace(StringPrototypeCharCodeAt(label, e - 1))) e--;
  return StringPrototypeSlice(label, s, e);
}

/** The canonical name of an encoding label, or undefined. */
function getEncodingFromLabel(label) {
  const enc = encodings.get(label);
  if (enc !== undefined) return enc;
  return encodings.get(trimAsciiWhitespace(StringPrototypeToLowerCase(label)));
}

class TextEncoder {
  constructor() {
    kEncoderBrand.add(this);
  }

  get encoding() {
    validateEncoder(this);
    return 'utf-8';
  }

  encode(input = '') {
    validateEncoder(this);
    return encodeUtf8String(`${input}`);
  }

  encodeInto(src, dest) {
    validateEncoder(this);
    validateString(src, 'src');
    if (!isUint8Array(dest))
      throw new ERR_INVALID_ARG_TYPE('dest', 'Uint8Array', dest);
    encodeInto(src, dest);
    // The binding reports through its shared array, read straight away.
    return { read: encodeIntoResults[0], written: encodeIntoResults[1] };
  }

  [inspectSymbol](depth, opts) {
    validateEncoder(this);
    if (typeof depth === 'number' && depth < 0)
      return this;
    const ctor = getConstructorOf(this);
    const obj = { __proto__: {
      constructor: ctor === null ? TextEncoder : ctor,
    } };
    obj.encoding = this.encoding;
    return require('internal/util/inspect').inspect(obj, opts);
  }
}

const kEncoderBrand = new SafeWeakSet();
function validateEncoder(obj) {
  if (obj == null || !kEncoderBrand.has(obj))
    throw new ERR_INVALID_THIS('TextEncoder');
}

function getConstructorOf(obj) {
  let proto = ObjectGetPrototypeOf(obj);
  while (proto !== null) {
    const descriptor = ObjectGetOwnPropertyDescriptor(proto, 'constructor');
    if (descriptor !== undefined && typeof descriptor.value === 'function' &&
        descriptor.value.name !== '') {
      return descriptor.value;
    }
    proto = ObjectGetPrototypeOf(proto);
  }
  return null;
}

ObjectDefineProperties(
  TextEncoder.prototype, {
    'encode': { __proto__: null, enumerable: true },
    'encodeInto': { __proto__: null, enumerable: true },
    'encoding': { __proto__: null, enumerable: true },
    [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'TextEncoder' },
  });

let icuBinding;
function lazyIcu() {
  icuBinding ??= internalBinding('icu');
  return icuBinding;
}

function toBytes(input) {
  if (isAnyArrayBuffer(input)) return new Uint8Array(input);
  if (isArrayBufferView(input)) {
    return new Uint8Array(input.buffer, input.byteOffset, input.byteLength);
  }
  throw new ERR_INVALID_ARG_TYPE('input',
                                 ['ArrayBuffer', 'ArrayBufferView'],
                                 input);
}

const kDecoderBrand = new SafeWeakSet();
function validateDecoder(obj) {
  if (obj == null || !kDecoderBrand.has(obj))
    throw new ERR_INVALID_THIS('TextDecoder');
}

class TextDecoder {
  constructor(encoding = 'utf-8', options = undefined) {
    // Its state is native: a copy would be an empty shell.
    markTransferMode(this, false, false);
    encoding = `${encoding}`;
    if (options !== undefined && options !== null)
      validateObject(options, 'options',
                     kValidateObjectAllowArray | kValidateObjectAllowFunction);
    else
      options = {};

    const enc = getEncodingFromLabel(encoding);
    if (enc === undefined)
      throw new ERR_ENCODING_NOT_SUPPORTED(encoding);

    kDecoderBrand.add(this);
    this[kFatal] = Boolean(options.fatal);
    this[kIgnoreBOM] = Boolean(options.ignoreBOM);
    this[kEncoding] = enc;
    this[kHandle] = undefined;
    this[kFlags] = (this[kFatal] ? CONVERTER_FLAGS_FATAL : 0) |
                   (this[kIgnoreBOM] ? CONVERTER_FLAGS_IGNORE_BOM : 0);
    // Whole UTF-8 inputs skip the converter until a stream starts.
    this[kUTF8FastPath] = enc === 'utf-8';
    // Single-byte encodings decode through a table and keep no state
    // between chunks, so they need no converter.
    this[kSingleByte] = isSingleByteEncoding(enc);
    if (enc !== 'utf-8' && !this[kSingleByte]) this.#prepareConverter();
  }

  #prepareConverter() {
    if (this[kHandle] !== undefined) return;
    // ICU knows GBK only as the superset it is decoded with.
    const icuName = this[kEncoding] === 'gbk' ? 'gb18030' : this[kEncoding];
    const handle = lazyIcu().getConverter(icuName, this[kFlags]);
    if (handle === undefined)
      throw new ERR_ENCODING_NOT_SUPPORTED(this[kEncoding]);
    this[kHandle] = handle;
  }

  get encoding() {
    validateDecoder(this);
    return this[kEncoding];
  }

  get fatal() {
    validateDecoder(this);
    return this[kFatal];
  }

  get ignoreBOM() {
    validateDecoder(this);
    return this[kIgnoreBOM];
  }

  decode(input = empty, options = kEmptyOptions) {
    validateDecoder(this);
    const bytes = toBytes(input);
    if (options !== null && options !== undefined &&
        typeof options !== 'object' && typeof options !== 'function') {
      throw new ERR_INVALID_ARG_TYPE('options', 'Object', options);
    }
    const stream = Boolean(options?.stream);

    if (this[kSingleByte]) {
      singleByte ??= require('internal/encoding/single-byte');
      return singleByte.decodeSingleByte(bytes, this[kEncoding], this[kFatal]);
    }

    if (this[kUTF8FastPath]) {
      if (!stream) {
        return decodeUTF8(bytes, this[kIgnoreBOM], this[kFatal]);
      }
      // A stream may split a character between calls: from here on the
      // converter keeps the partial sequence.
      this[kUTF8FastPath] = false;
      this.#prepareConverter();
    }

    let flags = 0;
    if (!stream) flags |= CONVERTER_FLAGS_FLUSH;
    const result = lazyIcu().decode(this[kHandle], bytes, flags,
                                    this[kEncoding]);
    if (!stream && this[kEncoding] === 'utf-8') {
      // The stream ended: whole inputs may take the fast path again.
      this[kUTF8FastPath] = true;
    }
    return result;
  }

  [inspectSymbol](depth, opts) {
    validateDecoder(this);
    if (typeof depth === 'number' && depth < 0)
      return this;
    const ctor = getConstructorOf(this);
    const obj = { __proto__: {
      constructor: ctor === null ? TextDecoder : ctor,
    } };
    obj.encoding = this.encoding;
    obj.fatal = this.fatal;
    obj.ignoreBOM = this.ignoreBOM;
    if (opts?.showHidden) {
      obj[kFlags] = this[kFlags];
      obj[kHandle] = this[kHandle];
    }
    return require('internal/util/inspect').inspect(obj, opts);
  }
}

const kEmptyOptions = ObjectFreeze({ __proto__: null });

ObjectDefineProperties(
  TextDecoder.prototype, {
    'decode': { __proto__: null, enumerable: true },
    'encoding': { __proto__: null, enumerable: true },
    'fatal': { __proto__: null, enumerable: true },
    'ignoreBOM': { __proto__: null, enumerable: true },
    [SymbolToStringTag]: { __proto__: null, configurable: true, value: 'TextDecoder' },
  });

module.exports = {
  getEncodingFromLabel,
  TextDecoder,
  TextEncoder,
};
