'use strict';

// Placeholder until this module is written: loading it throws a coded error
// instead of handing out something that only looks like it works.
const error = new Error('The "stream/promises" module is not supported yet');
error.code = 'ERR_NOT_SUPPORTED_YET';
throw error;
