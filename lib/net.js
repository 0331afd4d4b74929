'use strict';

// Placeholder until this module is written: it loads, and calling one of
// its functions throws ERR_NOT_SUPPORTED_YET.
module.exports = require('internal/util').placeholderModule('net', [
  'BlockList', 'Server', 'Socket', 'SocketAddress', 'Stream', 'connect',
  'createConnection', 'createServer', 'getDefaultAutoSelectFamily',
  'getDefaultAutoSelectFamilyAttemptTimeout', 'isIP', 'isIPv4', 'isIPv6',
  'setDefaultAutoSelectFamily', 'setDefaultAutoSelectFamilyAttemptTimeout',
]);
