'use strict';

// What process.binding() hands out for two names that older packages still
// ask for: 'util' (a few value-kind checks) and 'natives' (the source text
// of every built-in module, by id).

const {
  ArrayPrototypeForEach,
  ObjectDefineProperty,
} = primordials;

// The checks packages used to take from the old util binding.
const kLegacyTypeChecks = [
  'isArrayBuffer',
  'isArrayBufferView',
  'isAsyncFunction',
  'isDataView',
  'isDate',
  'isExternal',
  'isMap',
  'isMapIterator',
  'isNativeError',
  'isPromise',
  'isRegExp',
  'isSet',
  'isSetIterator',
  'isTypedArray',
  'isUint8Array',
  'isAnyArrayBuffer',
];

module.exports = {
  util() {
    const types = require('internal/util/types');
    const result = { __proto__: null };
    ArrayPrototypeForEach(kLegacyTypeChecks, (name) => {
      result[name] = types[name];
    });
    return result;
  },
  natives() {
    const { natives, config } = internalBinding('builtins');
    const result = { __proto__: null, ...natives };
    // The build configuration text rides along as "config".
    ObjectDefineProperty(result, 'config', {
      __proto__: null,
      value: config,
      writable: true,
      configurable: true,
      enumerable: true,
    });
    return result;
  },
};
