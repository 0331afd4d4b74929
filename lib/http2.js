'use strict';

// Placeholder until this module is written: it loads, and calling one of
// its functions throws ERR_NOT_SUPPORTED_YET.
module.exports = require('internal/util').placeholderModule('http2', [
  'Http2ServerRequest', 'Http2ServerResponse', 'connect',
  'createSecureServer', 'createServer', 'getDefaultSettings',
  'getPackedSettings', 'getUnpackedSettings', 'performServerHandshake',
]);
