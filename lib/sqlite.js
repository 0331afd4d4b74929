'use strict';

module.exports = internalBinding('sqlite');
