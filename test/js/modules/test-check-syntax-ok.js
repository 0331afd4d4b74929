// args: --check
'use strict';

// --check compiles without running: this would fail if it ran.
throw new Error('ran although only checked');
