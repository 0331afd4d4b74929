'use strict';
// exit: 7

// process.exit(code) emits 'exit' with the code, then ends the process
// with it.

process.on('exit', (code) => {
  if (code !== 7) process.reallyExit(1);
});
process.exit(7);
