// args: --check
// exit: 1
// stderr: SyntaxError
// stderr: test-check-syntax-error.js:6
'use strict';
let value = ;
