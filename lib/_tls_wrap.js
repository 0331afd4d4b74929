'use strict';

process.emitWarning('The _tls_wrap module is deprecated. Use tls instead.',
                    'DeprecationWarning', 'DEP0192');
module.exports = require('internal/tls/wrap');
