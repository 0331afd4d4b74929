// args: --no-async-context-frame
'use strict';

// With async context frames switched off, native code no longer installs
// frames around its callbacks; stores must still cross thread-pool,
// child-process, DNS and message-port callbacks.

require('./test-als-more-boundaries.js');
