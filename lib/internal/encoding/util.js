'use strict';

// Facts about the web's encodings shared by the decoders.

const { SafeSet } = primordials;

// The single-byte encodings of the WHATWG Encoding Standard: bytes below
// 0x80 are ASCII, each byte above maps to one code point or to nothing.
const kSingleByteEncodings = new SafeSet([
  'ibm866', 'iso-8859-2', 'iso-8859-3', 'iso-8859-4', 'iso-8859-5', 'iso-8859-6',
  'iso-8859-7', 'iso-8859-8', 'iso-8859-8-i', 'iso-8859-10', 'iso-8859-13',
  'iso-8859-14', 'iso-8859-15', 'iso-8859-16', 'koi8-r', 'koi8-u', 'macintosh',
  'windows-874', 'windows-1250', 'windows-1251', 'windows-1252', 'windows-1253',
  'windows-1254', 'windows-1255', 'windows-1256', 'windows-1257', 'windows-1258',
  'x-mac-cyrillic',
]);

/** Whether `encoding` (a canonical name) is a single-byte encoding. */
function isSingleByteEncoding(encoding) {
  return kSingleByteEncodings.has(encoding);
}

module.exports = { isSingleByteEncoding, kSingleByteEncodings };
