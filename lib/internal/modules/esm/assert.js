'use strict';

// Import attributes: only "type" is known, and it must agree with the
// format of the module it is given for ("json" for JSON modules, "text"
// for modules imported as text, none for script modules).

const { ObjectKeys } = primordials;

const { getOptionValue } = require('internal/options');

const {
  codes: {
    ERR_IMPORT_ATTRIBUTE_MISSING,
    ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE,
    ERR_IMPORT_ATTRIBUTE_UNSUPPORTED,
  },
} = require('internal/errors');

// Formats that an import "type" attribute names, and back.
const formatTypeMap = {
  '__proto__': null,
  'builtin': 'javascript',
  'commonjs': 'javascript',
  'commonjs-typescript': 'javascript',
  'json': 'json',
  'text': 'text',
  'module': 'javascript',
  'module-typescript': 'javascript',
  'wasm': 'javascript',
  'addon': 'javascript',
};

// Files are read as text only with the option: without it a request for
// one is refused, saying what it needs.
function refuseTextWithoutOption(attributes) {
  if (attributes?.type === 'text' && !getOptionValue('--experimental-import-text')) {
    throw new ERR_IMPORT_ATTRIBUTE_UNSUPPORTED('type', 'text',
                                               'text modules need --experimental-import-text');
  }
}

function validateAttributes(url, format, attributes, dynamic) {
  const keys = ObjectKeys(attributes);
  for (let i = 0; i < keys.length; i++) {
    if (keys[i] !== 'type') {
      throw new ERR_IMPORT_ATTRIBUTE_UNSUPPORTED(keys[i], attributes[keys[i]]);
    }
  }
  const validType = formatTypeMap[format];
  const type = attributes.type;
  if (validType === 'javascript') {
    if (type !== undefined) {
      if (type === 'json') {
        throw new ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE(url, type);
      }
      refuseTextWithoutOption(attributes);
      throw new ERR_IMPORT_ATTRIBUTE_UNSUPPORTED('type', type);
    }
    return;
  }
  if (type === undefined) {
    // The engine hands no attributes of import() to the runtime.
    if (dynamic) return;
    throw new ERR_IMPORT_ATTRIBUTE_MISSING(url, 'type', validType);
  }
  if (type !== validType) {
    refuseTextWithoutOption(attributes);
    throw new ERR_IMPORT_ATTRIBUTE_TYPE_INCOMPATIBLE(url, type);
  }
}

module.exports = { formatTypeMap, refuseTextWithoutOption, validateAttributes };
