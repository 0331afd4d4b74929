'use strict';

// Placeholder until this module is written: it loads, and calling one of
// its functions throws ERR_NOT_SUPPORTED_YET.
module.exports = require('internal/util').placeholderModule('dns', [
  'Resolver', 'getDefaultResultOrder', 'getServers', 'lookup',
  'lookupService', 'resolve', 'resolve4', 'resolve6', 'resolveAny',
  'resolveCaa', 'resolveCname', 'resolveMx', 'resolveNaptr', 'resolveNs',
  'resolvePtr', 'resolveSoa', 'resolveSrv', 'resolveTxt', 'reverse',
  'setDefaultResultOrder', 'setServers',
]);
