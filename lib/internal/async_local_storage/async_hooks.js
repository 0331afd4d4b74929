'use strict';

// The store kept on execution resources would need an init hook for every
// promise, which the engine does not offer; the frame form carries stores
// across every boundary, so it serves when frames are switched off too.
module.exports = require('internal/async_local_storage/async_context_frame');
