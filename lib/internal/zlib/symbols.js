'use strict';

// Options of the compression engines that only built-in modules may set.

const { Symbol } = primordials;

module.exports = {
  // Data after the end of the compressed stream is an error, not ignored.
  kRejectGarbage: Symbol('kRejectGarbage'),
};
