// args: --expose-gc
// exit: 1
// stderr: A FileHandle object was closed during garbage collection
// stderr: ERR_INVALID_STATE
// stderr: test-fs-filehandle-gc.js)
'use strict';

// A FileHandle that is dropped while open is closed when it is collected,
// and the program hears about it: an uncaught ERR_INVALID_STATE error that
// names the descriptor and the path it was opened with.

const fsp = require('fs/promises');

async function openAndDrop() {
  await fsp.open(__filename, 'r');
}

openAndDrop().then(() => {
  for (let i = 0; i < 5; i++) globalThis.gc();
  // Keep the loop alive long enough for the report to arrive.
  setTimeout(() => {}, 1000);
});
